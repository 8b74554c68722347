// Replica types: the public creation, redefinition and deletion with their info records, the
// predefined "unfiltered" type, and what a replicated VOB logs, replays and refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "kssvclib/stg.h"
#include "oplog/two_replicas.h"
#include "replica_write_fixture.h"
#include "vob_standin_test.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/type.h"
#include "vobstorlib/vob_resolve_sel.h"
#include "vobstorlib/vob_replica.h"

namespace {

using ::testing::HasSubstr;
using replicatest::caller_event;

// Well-known object number read as the predefined replica type; after rptype_define_default it
// resolves to the type named "unfiltered", which has no supertype.
constexpr int kWkDefaultRptype = 20;

// An unreplicated VOB, the caller privileged.
class RptypeWrite : public vobtest::VobStandinTest {
protected:
    // Each test runs with the privileged override at 1 and the VOB opened by tag, and TearDown
    // puts the override back to -1. unfiltered_ and vob_object_ are the well-known objects 20 and
    // 1, looked up once here.
    void SetUp() override {
        vobtest::VobStandinTest::SetUp();
        credutl_set_privileged_override(1);
        vob_vob_h_t &vobh = keep();
        ASSERT_EQ(map_vobtag_to_vobh("/vobs/test", 0, &vobh), TBS_ST_OK);
        vobh_ = vobh;
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkDefaultRptype, &unfiltered_), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(vobh_, 1, &vob_object_), TBS_ST_OK);
    }
    void TearDown() override {
        credutl_set_privileged_override(-1);
        vobtest::VobStandinTest::TearDown();
    }

    // Creates a type through the public call with gateway 0 and two filter entries: kind 1 naming
    // vob_object_, and kind 2 naming no object. The filter array and info live on this frame, so
    // the call must be done with them before it returns; made receives the new type's dbid.
    tbs_status_t create(const char *name, tbs_dbid_t supertype, tbs_dbid_t *made) {
        vob_rptype_filter_entry_db_t filter[] = {{1, vob_object_}, {2, 0}};
        const vob_rptype_info_t info{0, 2, filter};
        const vob_event_info_t event = caller_event();
        return vob_rptype_create(vobh_, name, supertype, &info, nullptr, &event, made);
    }

    vob_vob_h_t vobh_ = nullptr;
    tbs_dbid_t unfiltered_ = 0;
    tbs_dbid_t vob_object_ = 0;
};

// The filter written by create comes back in order with count 2, both from the heap and from a
// caller area of 256 bytes. The heap copy needs vob_rptype_free_info, while the area copy goes
// away when the area is deleted, and neither read leaves a transaction open.
TEST_F(RptypeWrite, ACreatedTypeKeepsItsFilterAndReadsBackInEitherArea) {
    tbs_dbid_t made = 0;
    ASSERT_EQ(create("filtered", unfiltered_, &made), TBS_ST_OK);
    ASSERT_NE(made, 0u);
    tbs_dbid_t supertype = 0;
    ASSERT_EQ(type_get_supertype(vobh_, made, &supertype), TBS_ST_OK);
    EXPECT_EQ(supertype, unfiltered_);

    vob_rptype_info_t info{};
    ASSERT_EQ(vob_rptype_get_info(vobh_, made, STG_AREA_HEAP, &info), TBS_ST_OK);
    ASSERT_EQ(info.filter_count, 2u);
    EXPECT_EQ(info.filter[0].obj_dbid, vob_object_);
    EXPECT_EQ(info.filter[1].kind, 2);
    EXPECT_EQ(vob_rptype_free_info(vobh_, &info), TBS_ST_OK);

    const stg_area_t area = stg_create_area(256);
    ASSERT_EQ(vob_rptype_get_info(vobh_, made, area, &info), TBS_ST_OK);
    ASSERT_EQ(info.filter_count, 2u);
    EXPECT_EQ(info.filter[0].kind, 1);
    stg_delete_area(area);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(RptypeWrite, APublicCreationWithoutASupertypeIsAnInternalError) {
    // Both trace settings must fail the same way: status FAILED, made reset from 99 to 0, and no
    // type resolvable under the name afterwards, so nothing was committed.
    for (const int tracing : {0, 1}) {
        SCOPED_TRACE(tracing);
        imsg_set_trace("vob/rptype", tracing);
        tbs_dbid_t made = 99;
        hvtest::Messages messages;
        EXPECT_EQ(create("orphan", 0, &made), TBS_ST_FAILED);
        EXPECT_EQ(made, 0u);
        tbs_dbid_t found = 0;
        EXPECT_NE(vob_resolve_type(vobh_, VOB_MTYPE_REPLICA_TYPE, "orphan", 0, 1, &found), TBS_ST_OK);
    }
    // The loop leaves tracing at 1, so it is set back to 0 here.
    imsg_set_trace("vob/rptype", 0);
}

TEST_F(RptypeWrite, ARedefinitionReplacesTheFilterAndTheGateway) {
    tbs_dbid_t made = 0;
    ASSERT_EQ(create("filtered", unfiltered_, &made), TBS_ST_OK);
    // A redefinition with no gateway and no filter entries must clear both the two entries that
    // create wrote and the gateway.
    const vob_rptype_info_t empty{0, 0, nullptr};
    const vob_event_info_t event = caller_event();
    ASSERT_EQ(vob_rptype_redefine(vobh_, made, &empty, nullptr, &event), TBS_ST_OK);
    vob_rptype_info_t info{};
    ASSERT_EQ(vob_rptype_get_info(vobh_, made, STG_AREA_HEAP, &info), TBS_ST_OK);
    EXPECT_EQ(info.filter_count, 0u);
    EXPECT_EQ(info.gateway_dbid, 0u);
    vob_rptype_free_info(vobh_, &info);
}

TEST_F(RptypeWrite, DeletionNeedsATypeWithoutSubtypes) {
    tbs_dbid_t parent = 0;
    tbs_dbid_t child = 0;
    ASSERT_EQ(create("parent", unfiltered_, &parent), TBS_ST_OK);
    ASSERT_EQ(create("child", parent, &child), TBS_ST_OK);
    const vob_event_info_t event = caller_event();
    {
        hvtest::Messages messages;
        // The parent still has child as a subtype, so this delete fails with the subtypes message;
        // deleting the child first lets the parent go, and then its name no longer resolves.
        EXPECT_EQ(vob_rptype_delete(vobh_, parent, 0, nullptr, &event), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("There are subtypes of type \"parent\".\n"));
    }
    ASSERT_EQ(vob_rptype_delete(vobh_, child, 1, nullptr, &event), TBS_ST_OK);
    ASSERT_EQ(vob_rptype_delete(vobh_, parent, 0, nullptr, &event), TBS_ST_OK);
    tbs_dbid_t found = 0;
    EXPECT_NE(vob_resolve_type(vobh_, VOB_MTYPE_REPLICA_TYPE, "parent", 0, 1, &found), TBS_ST_OK);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(RptypeWrite, DefineDefaultMakesUnfilteredWithoutASupertype) {
    // The existing predefined type is renamed to "seeded" directly in the database, and the name
    // cache is flushed so the VOB sees the rename; rptype_define_default then has to make a new
    // type named "unfiltered".
    ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t dbh) {
        ASSERT_EQ(db_obj_set_name(dbh, unfiltered_, "seeded"), DB_OK);
    }));
    ASSERT_EQ(map_name_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    const vob_event_info_t event = caller_event();
    ASSERT_EQ(rptype_define_default(vobh_, &event), TBS_ST_OK);
    // The well-known object cache is flushed so map_get_wk_obj returns the newly defined type and
    // not the cached old dbid.
    ASSERT_EQ(map_wkobj_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    tbs_dbid_t predefined = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkDefaultRptype, &predefined), TBS_ST_OK);
    EXPECT_NE(predefined, unfiltered_);
    char name[64] = "";
    ASSERT_EQ(map_obj_get_name(vobh_, predefined, sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, "unfiltered");
    tbs_dbid_t supertype = 99;
    ASSERT_EQ(type_get_supertype(vobh_, predefined, &supertype), TBS_ST_OK);
    EXPECT_EQ(supertype, 0u);
}

// A replicated family of two at the feature level of the parameter.
class RptypeWriteReplicated : public oplogtest::TwoReplicaTest, public ::testing::WithParamInterface<int> {
protected:
    // Each instance runs both replicas at the feature level given by the test parameter.
    std::map<std::string, std::string> switches() const override {
        return {{"db.feature_level", std::to_string(GetParam())}};
    }
    void SetUp() override {
        oplogtest::TwoReplicaTest::SetUp();
        // A fatal failure in the base SetUp leaves the replicas unusable, so the lookup is
        // skipped.
        if (HasFatalFailure()) return;
        ASSERT_EQ(map_get_wk_obj(original_, kWkDefaultRptype, &unfiltered_), TBS_ST_OK);
    }
    tbs_dbid_t unfiltered_ = 0;
};

TEST_P(RptypeWriteReplicated, ACreationIsLoggedByFeatureLevelAndReplayedUnderItsOid) {
    // The creation goes through the inner call with the second replica as gateway, and exactly one
    // entry must reach replica 0's log.
    const vob_rptype_info_t info{second_at_original_, 0, nullptr};
    const vob_event_info_t event = caller_event();
    tbs_dbid_t made = 0;
    ASSERT_EQ(rptype_create(original_, "gatewayed", unfiltered_, 1, &info, &event, nullptr, &made), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> log;
    oplogtest::read_log(host_, replica(0), &log);
    ASSERT_EQ(log.size(), 1u);
    // The logged op follows the feature level: 25 at level 0, 63 at level 1, and 146 at 2 and
    // above. Parameters 0, 1 and 3 take each branch once.
    const vob_oplog_op_t expected = GetParam() >= 2 ? 146 : GetParam() == 1 ? 63 : 25;
    EXPECT_EQ(log[0].op, expected);

    // The supertype as the second replica knows it (each database has its own predefined
    // objects).
    replicatest::Decoded decoded(log[0].body);
    tbs_dbid_t unfiltered_at_second = 0;
    ASSERT_EQ(map_get_wk_obj(second_, kWkDefaultRptype, &unfiltered_at_second), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_oid(second_, unfiltered_at_second, &decoded.body.body.mkrptype.supertype_oid), TBS_ST_OK);
    oplogtest::ReceivedEntry creation = replicatest::received(replica(0).replica_oid, decoded.body);
    tbs_dbid_t replayed = 0;
    // Replay passes no name, supertype or info, only the entry received from replica 0, and the
    // type must come out under the same oid it has at the original.
    ASSERT_EQ(rptype_create(second_, nullptr, 0, 0, nullptr, nullptr, creation.entry(), &replayed), TBS_ST_OK);
    tbs_oid_t made_oid{};
    tbs_oid_t replayed_oid{};
    ASSERT_EQ(map_obj_get_oid(original_, made, &made_oid), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_oid(second_, replayed, &replayed_oid), TBS_ST_OK);
    EXPECT_TRUE(tbs_oid_eq(&made_oid, &replayed_oid));
    vob_rptype_info_t stored{};
    ASSERT_EQ(rptype_get_info(second_, replayed, STG_AREA_HEAP, &stored), TBS_ST_OK);
    // The gateway was the second replica as the original knows it. Replayed at the second replica,
    // it is stored as that database's local replica, so it travels by oid and not by dbid.
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(second_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    EXPECT_EQ(stored.gateway_dbid, local) << "the gateway by its oid";
    rptype_free_info(second_, &stored);
}

TEST_P(RptypeWriteReplicated, DeletionIsRefusedAlsoWhenReplayed) {
    const vob_event_info_t event = caller_event();
    tbs_dbid_t made = 0;
    const vob_rptype_info_t info{0, 0, nullptr};
    ASSERT_EQ(rptype_create(original_, "doomed", unfiltered_, 1, &info, &event, nullptr, &made), TBS_ST_OK);
    {
        hvtest::Messages messages;
        // With the VOB replicated, the public delete is refused with the message below.
        EXPECT_EQ(vob_rptype_delete(original_, made, 1, nullptr, &event), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Can't delete replica types when VOB is replicated.\n"));
    }
    // A removal of the same type is built by hand as if received from replica 1, then replayed. It
    // is refused the same way, and the type's name still reads, so the object survives both
    // attempts.
    vob_oplog_data_t body{};
    body.op = 26;
    ASSERT_EQ(map_obj_get_oid(original_, made, &body.body.rmtype.type_oid), TBS_ST_OK);
    oplogtest::ReceivedEntry removal = replicatest::received(replica(1).replica_oid, body);
    hvtest::Messages messages;
    EXPECT_EQ(rptype_delete(original_, 0, 0, nullptr, removal.entry()), TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("Can't delete replica types when VOB is replicated.\n"));
    char name[64] = "";
    EXPECT_EQ(map_obj_get_name(original_, made, sizeof name, name), TBS_ST_OK);
}

// Level 3 exercises the branch for feature levels of 2 and above.
INSTANTIATE_TEST_SUITE_P(Levels, RptypeWriteReplicated, ::testing::Values(0, 1, 3));

// A replayed level-1 layout on a VOB at feature level 0.
class RptypeWriteLevelZero : public oplogtest::TwoReplicaTest {
protected:
    // Both replicas run at feature level 0.
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "0"}}; }
};

TEST_F(RptypeWriteLevelZero, AReplayedV3CreationIsRefused) {
    // A hand-made entry with op 63, a fresh oid and the name "late" is replayed as if received
    // from replica 1. It is refused with FEATURE_LEVEL_LOW, made is reset from 99 to 0, and
    // nothing is logged at replica 0.
    vob_oplog_data_t body{};
    body.op = 63;
    body.body.mkrptype.rptype_oid = replicatest::fresh_oid();
    char name[] = "late";
    body.body.mkrptype.name_p = name;
    oplogtest::ReceivedEntry creation = replicatest::received(replica(1).replica_oid, body);
    hvtest::Messages messages;
    tbs_dbid_t made = 99;
    EXPECT_EQ(rptype_create(original_, nullptr, 0, 0, nullptr, nullptr, creation.entry(), &made),
              TBS_ST_FEATURE_LEVEL_LOW);
    EXPECT_THAT(messages.err,
                HasSubstr("Operation \"v3 mkrptype\" not valid while VOB feature level is less than 1.\n"));
    EXPECT_EQ(made, 0u);
    EXPECT_TRUE(replicatest::logged_ops(host_, replica(0)).empty());
}

}  // namespace
