// Label-type creation: what a replicated VOB logs by feature level, what a replica admits of a
// received creation, and the unreplicated and failure cases.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "oplog/received_entry.h"
#include "oplog/two_replicas.h"
#include "replica/replica_write_fixture.h"
#include "vob_standin_test.h"
#include "vobstorlib/lbtype.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/type.h"
#include "vobstorlib/vob_resolve_sel.h"

namespace {

using ::testing::HasSubstr;
using replicatest::caller_event;

constexpr vob_occurs_t kPerBranch = 2;

// Succeeds only when the lookup returns TBS_ST_OK and also fills a nonzero dbid, so a lookup that
// reports OK without finding the label type still counts as absent.
bool exists(vob_vob_h_t vobh, const char *name) {
    tbs_dbid_t found = 0;
    return vob_resolve_type(vobh, VOB_MTYPE_LABEL_TYPE, name, 0, 1, &found) == TBS_ST_OK && found != 0;
}

// Two replicas at the feature level of the parameter.
class LbtypeWrites : public oplogtest::TwoReplicaTest, public ::testing::WithParamInterface<int> {
protected:
    // Each instantiation in Levels (0, 1, 2) starts both replicas with db.feature_level set to its
    // parameter, and the expectations below branch on that value.
    std::map<std::string, std::string> switches() const override {
        return {{"db.feature_level", std::to_string(GetParam())}};
    }
    // This is an original creation: it passes the caller's event and a null entry, always
    // per-branch and unshared mastership, so the callee must log rather than replay.
    tbs_status_t create(vob_vob_h_t vobh, const char *name, int globalness, tbs_dbid_t *made) {
        const vob_event_info_t event = caller_event();
        return lbtype_create(vobh, name, kPerBranch, globalness, 0, TYPE_MASTER_UNSHARED, &event, nullptr, made);
    }
    // The second replica replays the entry as the replay driver would, exporter the origin.
    tbs_status_t replay(const oplogtest::ReceivedEntry &received, tbs_dbid_t *made) {
        // The copy gives map_set_replay a modifiable oid without altering the caller's entry,
        // which the first test replays twice.
        oplogtest::ReceivedEntry copy = received;
        // Replay mode is switched on with the origin's oid before the call and off after it;
        // EXPECT rather than ASSERT keeps the switch-off running even when the switch-on fails, so
        // later calls on second_ are not treated as replays.
        EXPECT_EQ(map_set_replay(second_, 1, &copy.replica_oid), TBS_ST_OK);
        // Name, occurrence, globalness and event are all null or zero here because the received
        // entry supplies the creation's data.
        const tbs_status_t status = lbtype_create(second_, nullptr, 0, 0, 0, 0, nullptr, copy.entry(), made);
        EXPECT_EQ(map_set_replay(second_, 0, nullptr), TBS_ST_OK);
        return status;
    }
};

TEST_P(LbtypeWrites, ACreationLogsOneEntryOfItsLevelAndReplaysUnderItsOid) {
    // Resetting the counters makes the count checked below cover only this one creation.
    control().reset_calls();
    tbs_dbid_t made = 0;
    ASSERT_EQ(create(original_, "REL1", 0, &made), TBS_ST_OK);
    EXPECT_EQ(control().calls(DB_PROGRAM, 230), 1u);
    oplogtest::Relay relay(host_, replica(0));
    std::vector<oplogtest::ReceivedEntry> entries;
    ASSERT_NO_FATAL_FAILURE(relay.next(&entries));
    ASSERT_EQ(entries.size(), 1u);
    // The logged operation depends on the level: for example, parameter 1 fails the first test and
    // takes the middle branch, giving 85; parameter 2 or above gives 145 and 0 gives 21.
    const vob_oplog_op_t expected = GetParam() >= 2 ? 145 : GetParam() == 1 ? 85 : 21;
    EXPECT_EQ(entries[0].op, expected);
    EXPECT_TRUE(tbs_oid_eq(&entries[0].replica_oid, &replica(0).replica_oid));

    tbs_dbid_t replayed = 0;
    ASSERT_EQ(replay(entries[0], &replayed), TBS_ST_OK);
    tbs_oid_t made_oid{};
    tbs_oid_t replayed_oid{};
    ASSERT_EQ(map_obj_get_oid(original_, made, &made_oid), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_oid(second_, replayed, &replayed_oid), TBS_ST_OK);
    // Replaying must reuse the origin's object oid rather than mint a new one, even though the two
    // dbids may differ.
    EXPECT_TRUE(tbs_oid_eq(&made_oid, &replayed_oid));
    tbs_dbid_t master = 0;
    tbs_dbid_t origin = 0;
    ASSERT_EQ(obj_get_master(second_, replayed, 0, &master), TBS_ST_OK);
    ASSERT_EQ(map_obj_oid_to_dbid(second_, &replica(0).replica_oid, &origin), TBS_ST_OK);
    // The origin's replica oid is mapped to a dbid on the second replica; the replayed type must
    // be mastered there and keep the unshared master kind it was created with.
    EXPECT_EQ(master, origin);
    int kind = 0;
    ASSERT_EQ(type_get_master_kind(second_, replayed, &kind), TBS_ST_OK);
    EXPECT_EQ(kind, TYPE_MASTER_UNSHARED);

    // The same entry again is already applied and makes nothing.
    tbs_dbid_t again = 99;
    EXPECT_EQ(replay(entries[0], &again), TBS_ST_OPLOG_APPLIED);
    EXPECT_EQ(again, 0u);
}

TEST_P(LbtypeWrites, AGapInTheOriginsIdsIsRefused) {
    const char *names[] = {"A1", "A2", "A3", "A4", "A5", "A6"};
    for (const char *name : names) {
        tbs_dbid_t made = 0;
        ASSERT_EQ(create(original_, name, 0, &made), TBS_ST_OK);
    }
    oplogtest::Relay relay(host_, replica(0));
    std::vector<oplogtest::ReceivedEntry> entries;
    ASSERT_NO_FATAL_FAILURE(relay.next(&entries));
    ASSERT_EQ(entries.size(), 6u);
    for (int i = 0; i < 5; ++i) {
        tbs_dbid_t made = 0;
        ASSERT_EQ(replay(entries[i], &made), TBS_ST_OK);
    }
    oplogtest::ReceivedEntry skipping = entries[5];
    // Ids run 1 to 6, so entries[4] holds 5 and the sixth is rewritten to 7; the replica expects 6
    // after 5 and refuses, and the message names both numbers.
    skipping.oplog_id = entries[4].oplog_id + 2;
    hvtest::Messages messages;
    tbs_dbid_t made = 99;
    EXPECT_EQ(replay(skipping, &made), TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("Nonsequential oplog ids detected: expected this oplog id to be 6.\n"
                                        "The previous oplog id from the replica is 5.\n"));
    EXPECT_EQ(made, 0u);
    // The refusal leaves the sixth type uncreated, even though the first five replays succeeded.
    EXPECT_FALSE(exists(second_, "A6"));
}

TEST_P(LbtypeWrites, AnEntryFromAnUnknownOriginIsRemembered) {
    tbs_dbid_t made = 0;
    ASSERT_EQ(create(original_, "FAR", 0, &made), TBS_ST_OK);
    oplogtest::Relay relay(host_, replica(0));
    std::vector<oplogtest::ReceivedEntry> entries;
    ASSERT_NO_FATAL_FAILURE(relay.next(&entries));
    ASSERT_EQ(entries.size(), 1u);
    // An origin oid that the second replica does not know gives TBS_ST_OPLOG_NO_REPLICA, and
    // nothing is created.
    entries[0].replica_oid = replicatest::fresh_oid();
    EXPECT_EQ(replay(entries[0], &made), TBS_ST_OPLOG_NO_REPLICA);
    EXPECT_FALSE(exists(second_, "FAR"));
}

TEST_P(LbtypeWrites, GlobalTypesAndTheV4LayoutNeedTheirLevels) {
    {
        hvtest::Messages messages;
        tbs_dbid_t made = 99;
        // Globalness 1 needs feature level 1; at level 0 the creation is refused, writes 0 to made
        // and leaves no label type behind.
        const tbs_status_t status = create(original_, "GLOBAL", 1, &made);
        if (GetParam() == 0) {
            EXPECT_EQ(status, TBS_ST_FEATURE_LEVEL_LOW);
            EXPECT_THAT(messages.err, HasSubstr("Operation \"create global label type\" not valid while VOB feature "
                                                "level is less than 1.\n"));
            EXPECT_EQ(made, 0u);
            EXPECT_FALSE(exists(original_, "GLOBAL"));
        } else {
            ASSERT_EQ(status, TBS_ST_OK);
            int globalness = 0;
            ASSERT_EQ(type_get_globalness(original_, made, &globalness), TBS_ST_OK);
            EXPECT_EQ(globalness, 1);
        }
    }
    // An entry with operation 145 is built by hand with shared mastership and a fresh oid, so the
    // level check on replay can be tested even at levels where the origin would never log it; at
    // level 1 a global type is allowed, but this entry still needs level 2.
    vob_oplog_data_t body{};
    body.op = 145;
    body.body.mklbtype.lbtype_oid = replicatest::fresh_oid();
    char name[] = "LATE";
    body.body.mklbtype.name_p = name;
    body.body.mklbtype.occurs = kPerBranch;
    body.body.mklbtype.master_kind = static_cast<vob_master_kind_t>(TYPE_MASTER_SHARED);
    oplogtest::ReceivedEntry creation = replicatest::received(replica(0).replica_oid, body);
    hvtest::Messages messages;
    tbs_dbid_t made = 99;
    const tbs_status_t status = replay(creation, &made);
    if (GetParam() < 2) {
        EXPECT_EQ(status, TBS_ST_FEATURE_LEVEL_LOW);
        EXPECT_THAT(messages.err,
                    HasSubstr("Operation \"v4 mklbtype\" not valid while VOB feature level is less than 2.\n"));
        EXPECT_FALSE(exists(second_, "LATE"));
    } else {
        EXPECT_EQ(status, TBS_ST_OK);
        EXPECT_TRUE(exists(second_, "LATE"));
    }
}

TEST_P(LbtypeWrites, AnEntryOfAnotherOperationIsAnInternalError) {
    vob_oplog_data_t body{};
    // An entry whose operation and body belong to a type removal is refused as failed, and made is
    // still zeroed.
    body.op = 22;
    body.body.rmtype.type_oid = replicatest::fresh_oid();
    oplogtest::ReceivedEntry removal = replicatest::received(replica(0).replica_oid, body);
    hvtest::Messages messages;
    tbs_dbid_t made = 99;
    EXPECT_EQ(replay(removal, &made), TBS_ST_FAILED);
    EXPECT_EQ(made, 0u);
}

INSTANTIATE_TEST_SUITE_P(Levels, LbtypeWrites, ::testing::Values(0, 1, 2));

// An unreplicated VOB logs nothing.
class LbtypeWritesUnreplicated : public vobtest::VobStandinTest {};

TEST_F(LbtypeWritesUnreplicated, ACreationAppendsNoEntry) {
    // Every lbtype_create here runs with the privileged override set; it is set back with -1 at
    // the end.
    credutl_set_privileged_override(1);
    vob_vob_h_t &vobh = keep();
    ASSERT_EQ(map_vobtag_to_vobh("/vobs/test", 0, &vobh), TBS_ST_OK);
    control().reset_calls();
    const vob_event_info_t event = caller_event();
    tbs_dbid_t made = 0;
    EXPECT_EQ(lbtype_create(vobh, "REL2", kPerBranch, 0, 0, TYPE_MASTER_UNSHARED, &event, nullptr, &made),
              TBS_ST_OK);
    EXPECT_NE(made, 0u);
    // The creation succeeds and the type can be looked up, but the counter checked in the
    // replicated tests stays at zero.
    EXPECT_EQ(control().calls(DB_PROGRAM, 230), 0u);
    EXPECT_TRUE(exists(vobh, "REL2"));
    tbs_dbid_t twice = 99;
    {
        hvtest::Messages messages;
        // Creating an existing name again is refused; it must still zero its output and must not
        // leave a transaction open on the handle.
        EXPECT_NE(lbtype_create(vobh, "REL2", kPerBranch, 0, 0, TYPE_MASTER_UNSHARED, &event, nullptr, &twice),
                  TBS_ST_OK);
    }
    EXPECT_EQ(twice, 0u);
    EXPECT_EQ(map_db_trans_in_progress(vobh), 0);
    credutl_set_privileged_override(-1);
}

}  // namespace
