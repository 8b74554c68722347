// Creation of replicas: the first replica of a new VOB, a new replica of a family of three
// with its epoch rows, log entry and feature level, and creations replayed from received
// entries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "hvtest/messages.h"
#include "oplog/two_replicas.h"
#include "replica_write_fixture.h"
#include "vob_standin_test.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/replica.h"

namespace {

using ::testing::HasSubstr;
using replicatest::caller_event;
using Row = std::vector<std::pair<tbs_dbid_t, vob_oplog_id_t>>;

Row sorted(Row row) {
    // Pairs sort by replica dbid, then by id, so rows compare the same whatever order the database
    // returns them in.
    std::sort(row.begin(), row.end());
    return row;
}

// A well-known object index, used with map_get_wk_obj to find the replica type object.
constexpr int kWkReplicaType = 20;

// A new VOB before its first replica: the seeded replica object renamed and no local replica.
class ReplicaCreate : public vobtest::VobStandinTest {
protected:
    // Works directly on the first replica's database: renames the seeded local replica object to
    // "seeded" and sets the local-replica well-known entry to 0. The handle is opened only
    // afterwards, so it sees a VOB with no local replica.
    void SetUp() override {
        vobtest::VobStandinTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t dbh) {
            db_dbid_t seeded = 0;
            ASSERT_EQ(db_get_wk_obj(dbh, MAP_WKOBJ_LOCAL_REPLICA, &seeded), DB_OK);
            ASSERT_EQ(db_obj_set_name(dbh, seeded, "seeded"), DB_OK);
            ASSERT_EQ(db_set_wk_obj(dbh, MAP_WKOBJ_LOCAL_REPLICA, 0), DB_OK);
        }));
        // The handle is opened into the slot keep() returns, and the member copy is what the tests
        // use.
        vob_vob_h_t &vobh = keep();
        ASSERT_EQ(map_vobtag_to_vobh("/vobs/test", 0, &vobh), TBS_ST_OK);
        vobh_ = vobh;
    }
    vob_vob_h_t vobh_ = nullptr;
};

TEST_F(ReplicaCreate, DefineDefaultMakesOriginalTheLocalReplicaUnderTheGivenOid) {
    const tbs_oid_t oid = replicatest::fresh_oid();
    const vob_event_info_t event = caller_event();
    // Only calls made from here on are counted, so the counts checked at the end belong to
    // replica_define_default alone.
    control().reset_calls();
    ASSERT_EQ(replica_define_default(vobh_, &oid, &event), TBS_ST_OK);

    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    ASSERT_NE(local, 0u);
    tbs_oid_t stored_oid{};
    ASSERT_EQ(map_obj_get_oid(vobh_, local, &stored_oid), TBS_ST_OK);
    EXPECT_TRUE(tbs_oid_eq(&stored_oid, &oid));
    char name[64] = "";
    ASSERT_EQ(map_obj_get_name(vobh_, local, sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, "original");
    int preserve = 0;
    ASSERT_EQ(map_replica_get_fk_preserve(vobh_, local, &preserve), TBS_ST_OK);
    EXPECT_EQ(preserve, MAP_PRESERVE_ALL);
    vob_replica_info_t info{};
    int mode = 0;
    // The info strings are allocated in the heap area and released with replica_free_info.
    ASSERT_EQ(replica_get_info(vobh_, local, STG_AREA_HEAP, &info, &mode), TBS_ST_OK);
    EXPECT_STREQ(info.host_id_str, host_.c_str());
    EXPECT_EQ(info.incarnation, 0);
    replica_free_info(vobh_, &info);
    int level = 0;
    ASSERT_EQ(replica_get_feature_level(vobh_, local, &level), TBS_ST_OK);
    EXPECT_EQ(level, -1) << "no feature level raised";
    // No epoch row is stored for the new local replica.
    EXPECT_TRUE(replicatest::stored_row(host_, replica(0), local).empty());
    EXPECT_EQ(control().calls(DB_PROGRAM, 226), 0u) << "no epoch-row entry";
    EXPECT_EQ(control().calls(DB_PROGRAM, 230), 0u) << "no log entry";
}

// A family of three whose third replica is deleted, at feature level GetParam() of the
// database stand-in; the original replica's row holds replica2 at 3 and replica3 at 2.
class ReplicaCreateFamily : public vobtest::VobStandinTest, public ::testing::WithParamInterface<int> {
protected:
    // Three replicas, with the third flagged deleted, so a creation has a dead sibling to skip.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.replicated = true;
        options.two_replicas = true;
        options.third_replica = true;
        options.third_replica_deleted = true;
        return options;
    }
    std::map<std::string, std::string> switches() const override {
        return {{"db.feature_level", std::to_string(GetParam())}};
    }

    // The privileged override lets replica_create pass its privilege check, and TearDown sets it
    // back to -1. The original replica's row is written directly in the database, then the call
    // counts are reset so the tests count only their own calls.
    void SetUp() override {
        vobtest::VobStandinTest::SetUp();
        credutl_set_privileged_override(1);
        vob_vob_h_t &vobh = keep();
        ASSERT_EQ(map_vobtag_to_vobh("/vobs/test", 0, &vobh), TBS_ST_OK);
        vobh_ = vobh;
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local_), TBS_ST_OK);
        ASSERT_EQ(map_obj_oid_to_dbid(vobh_, &replica(1).replica_oid, &second_), TBS_ST_OK);
        ASSERT_EQ(map_obj_oid_to_dbid(vobh_, &replica(2).replica_oid, &third_), TBS_ST_OK);
        // The replica type object is needed as the rptype argument of replica_create.
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkReplicaType, &rptype_), TBS_ST_OK);
        ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t dbh) {
            const vob_epoch_row_entry_t entries[] = {{second_, 3}, {third_, 2}};
            for (const vob_epoch_row_entry_t &entry : entries) {
                ASSERT_EQ(db_replica_set_epoch_row_entry(dbh, local_, &entry), DB_OK);
            }
        }));
        control().reset_calls();
    }
    void TearDown() override {
        credutl_set_privileged_override(-1);
        vobtest::VobStandinTest::TearDown();
    }

    tbs_status_t create(const char *name, tbs_dbid_t *made) {
        // A writable array, because the info record takes a non-const host string.
        char host[] = "hvhost4";
        const vob_replica_info_t info{host, 77};
        const vob_event_info_t event = caller_event();
        // No received entry is passed, so this is a local creation that writes its own log entry.
        return replica_create(vobh_, name, rptype_, &info, MAP_PRESERVE_ALL, 0, &event, nullptr, made);
    }

    vob_vob_h_t vobh_ = nullptr;
    tbs_dbid_t local_ = 0;
    tbs_dbid_t second_ = 0;
    // Flagged deleted by vob_options, so creation must not add the new replica to this row.
    tbs_dbid_t third_ = 0;  // deleted
    tbs_dbid_t rptype_ = 0;
};

TEST_P(ReplicaCreateFamily, TheNewReplicaJoinsTheRowsOfTheLiveReplicasAndIsLoggedByFeatureLevel) {
    tbs_dbid_t made = 0;
    ASSERT_EQ(create("replica4", &made), TBS_ST_OK);
    ASSERT_NE(made, 0u);
    // A successful creation leaves no database transaction open.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    // The creating site's row (with its own entry, id 0 before the creation) and {new, 0}.
    EXPECT_EQ(replicatest::stored_row(host_, replica(0), made),
              sorted({{local_, 0}, {second_, 3}, {third_, 2}, {made, 0}}));
    // Tells whether a row holds the new replica at id 0.
    const auto has_new = [&](tbs_dbid_t row_replica) {
        const Row row = replicatest::stored_row(host_, replica(0), row_replica);
        return std::find(row.begin(), row.end(), std::make_pair(made, vob_oplog_id_t{0})) != row.end();
    };
    EXPECT_TRUE(has_new(local_));
    EXPECT_TRUE(has_new(second_));
    EXPECT_FALSE(has_new(third_)) << "a deleted replica's row is left alone";

    const std::vector<vob_oplog_op_t> ops = replicatest::logged_ops(host_, replica(0));
    ASSERT_FALSE(ops.empty());
    // The first logged op depends on the feature level. at() throws for a level missing from this
    // map, so any level added to the instantiation needs an entry here.
    const vob_oplog_op_t expected_op = std::map<int, vob_oplog_op_t>{{0, 1}, {1, 77}, {3, 140}, {4, 169}}.at(GetParam());
    EXPECT_EQ(ops.front(), expected_op);
    std::vector<oplogtest::ReceivedEntry> log;
    ASSERT_NO_FATAL_FAILURE(oplogtest::read_log(host_, replica(0), &log));
    replicatest::Decoded decoded(log.front().body);
    const vob_oplog_mkreplica_t &record = decoded.body.body.mkreplica;
    EXPECT_STREQ(record.name_p, "replica4");
    // The new row has four entries, local, second, third and the new replica, so leaving out its
    // own gives 3.
    EXPECT_EQ(record.epoch_count, 3) << "every entry of the new row but its own";
    // Level 0 fills the second-version info field. The other levels fill replica_info, which
    // records incarnation 0.
    if (GetParam() == 0) {
        ASSERT_NE(record.replica_info_v2, nullptr);
        EXPECT_STREQ(record.replica_info_v2->host_id_str, "hvhost4");
    } else {
        ASSERT_NE(record.replica_info, nullptr);
        EXPECT_STREQ(record.replica_info->host_id_str, "hvhost4");
        EXPECT_EQ(record.replica_info->incarnation, 0);
    }
    // Only level 4 records the preserve mode itself; lower levels record the boolean flag alone.
    if (GetParam() == 4) {
        EXPECT_EQ(record.preserve_mode, static_cast<vob_fk_preserve_t>(MAP_PRESERVE_ALL));
    } else {
        EXPECT_TRUE(record.preserve);
    }

    // -2 differs from the -1 reported when no level is recorded, so an unwritten output is caught.
    int level = -2;
    ASSERT_EQ(replica_get_feature_level(vobh_, made, &level), TBS_ST_OK);
    EXPECT_EQ(level, GetParam()) << "raised to the VOB's feature level";
    int preserve = 0;
    ASSERT_EQ(map_replica_get_fk_preserve(vobh_, made, &preserve), TBS_ST_OK);
    EXPECT_EQ(preserve, MAP_PRESERVE_ALL);
}

TEST_P(ReplicaCreateFamily, AFailedCreationLeavesNothingAndHandsBackNoReplica) {
    // Preset non-zero so the test proves a failure writes 0 back.
    tbs_dbid_t made = 12345;
    hvtest::Messages messages;
    EXPECT_EQ(create("replica2", &made), TBS_ST_FAILED) << "the name is taken";
    EXPECT_EQ(made, 0u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    EXPECT_EQ(control().calls(DB_PROGRAM, 230), 0u);

    made = 12345;
    // With no replica info and no event, the call is refused as an invalid argument before
    // anything is created.
    EXPECT_EQ(replica_create(vobh_, "replica5", rptype_, nullptr, 0, 0, nullptr, nullptr, &made), TBS_ST_INVALID_ARG);
    EXPECT_EQ(made, 0u);
    tbs_dbid_t none = 0;
    EXPECT_EQ(map_obj_resolve_name(vobh_, VOB_MTYPE_REPLICA, "replica5", &none), TBS_ST_NOT_FOUND);
}

// These values must match the keys of the expected-op map in the logging test.
INSTANTIATE_TEST_SUITE_P(Levels, ReplicaCreateFamily, ::testing::Values(0, 1, 3, 4));

// Creations replayed at the second replica from entries of the original one, the VOB at
// feature level 4 unless a test says otherwise.
class ReplicaCreateReplay : public oplogtest::TwoReplicaTest {
protected:
    // Virtual so a subclass can replay at a lower level, and switches() picks it up before the VOB
    // opens.
    virtual int feature_level() const { return 4; }
    std::map<std::string, std::string> switches() const override {
        return {{"db.feature_level", std::to_string(feature_level())}};
    }

    void SetUp() override {
        oplogtest::TwoReplicaTest::SetUp();
        // Stops if the base setup failed, since second_ would then be unusable.
        if (HasFatalFailure()) return;
        ASSERT_EQ(map_get_wk_obj(second_, MAP_WKOBJ_LOCAL_REPLICA, &second_local_), TBS_ST_OK);
        tbs_dbid_t rptype = 0;
        ASSERT_EQ(map_get_wk_obj(second_, kWkReplicaType, &rptype), TBS_ST_OK);
        ASSERT_EQ(map_obj_get_oid(second_, rptype, &rptype_oid_), TBS_ST_OK);
        // The second site's local replica preserves identities, which the ownership check of the
        // first replay test relies on.
        ASSERT_EQ(replica_preserve_mode_set_flags(MAP_PRESERVE_ALL, second_, second_local_), TBS_ST_OK);
    }

    // A "mkreplica" body of code op for a replica named name, owned by uid 4242 / gid 4243.
    vob_oplog_data_t body(vob_oplog_op_t op, const char *name) {
        // The record points at fixture members, not copies: the name, the info in info_ and the
        // epochs in epochs_. The returned data is valid only while the fixture lives and until
        // body is called again.
        vob_oplog_data_t data{};
        data.op = op;
        vob_oplog_mkreplica_t &record = data.body.mkreplica;
        record.replica_oid = new_oid_;
        record.name_p = const_cast<char *>(name);
        record.rptype_oid = rptype_oid_;
        record.replica_info = &info_;
        record.preserve = 1;
        record.preserve_mode = static_cast<vob_fk_preserve_t>(MAP_PRESERVE_ALL);
        record.epoch_count = 2;
        epochs_[0] = {replica(0).replica_oid, 4};
        epochs_[1] = {replicatest::fresh_oid(), 9};  // a replica unknown at the second site
        record.epochs = epochs_;
        // Owner and group come from uid 4242 and gid 4243, to be checked after replay.
        credutl_uid_to_sid(4242, &record.obj_fstat_db.owner);
        credutl_gid_to_sid(4243, &record.obj_fstat_db.group);
        return data;
    }

    tbs_status_t replay(oplogtest::ReceivedEntry &entry, tbs_dbid_t *made) {
        // A replay passes only the received entry; name, type, info, flags and event come from the
        // entry.
        return replica_create(second_, nullptr, 0, nullptr, 0, 0, nullptr, entry.entry(), made);
    }

    tbs_dbid_t replayed() {
        tbs_dbid_t made = 0;
        // Finds the replica by the oid the entry carried; 0 means nothing was created.
        const tbs_status_t status = map_obj_oid_to_dbid(second_, &new_oid_, &made);
        return status == TBS_ST_OK ? made : 0;
    }

    // A fresh oid per test, so replays never collide with existing replicas.
    tbs_oid_t new_oid_ = replicatest::fresh_oid();
    tbs_oid_t rptype_oid_{};
    char host_id_[16] = "hvhost5";
    // Points into host_id_, so the info stays valid for the fixture's life.
    vob_replica_info_t info_{host_id_, 0};
    vob_oplog_replica_id_t epochs_[2]{};
    tbs_dbid_t second_local_ = 0;
};

TEST_F(ReplicaCreateReplay, AReplayedCreationKeepsTheOidAndDropsEpochsOfUnknownReplicas) {
    oplogtest::ReceivedEntry entry = replicatest::received(replica(0).replica_oid, body(169, "replica5"));
    tbs_dbid_t made = 0;
    ASSERT_EQ(replay(entry, &made), TBS_ST_OK);
    EXPECT_EQ(made, replayed());
    tbs_dbid_t origin = 0;
    ASSERT_EQ(map_obj_oid_to_dbid(second_, &replica(0).replica_oid, &origin), TBS_ST_OK);
    tbs_dbid_t master = 0;
    ASSERT_EQ(map_get_master(second_, made, &master), TBS_ST_OK);
    EXPECT_EQ(master, origin);
    // The entry for the original at 4 is kept, while the entry at 9 for an unknown oid is dropped.
    // The second site's local replica and the new replica join at 0, giving three entries.
    EXPECT_EQ(replicatest::stored_row(host_, replica(1), made), sorted({{origin, 4}, {second_local_, 0}, {made, 0}}));
    tbs_fstat_db_t fstat{};
    ASSERT_EQ(map_obj_get_fstat_db(second_, made, &fstat), TBS_ST_OK);
    credutl_sid_t owner{};
    credutl_uid_to_sid(4242, &owner);
    EXPECT_TRUE(credutl_sid_eq(&fstat.owner, &owner)) << "both replicas preserve identities";
    // The replay appends the received op to the second replica's log, and nothing else is logged.
    EXPECT_EQ(replicatest::logged_ops(host_, replica(1)), std::vector<vob_oplog_op_t>{169});
}

TEST_F(ReplicaCreateReplay, AReplayedNameInUseGivesWayToAGeneratedOneWhileTheEntryKeepsIt) {
    oplogtest::ReceivedEntry entry = replicatest::received(replica(0).replica_oid, body(169, "replica2"));
    tbs_dbid_t made = 0;
    hvtest::Messages messages;
    ASSERT_EQ(replay(entry, &made), TBS_ST_OK);
    char name[256] = "";
    ASSERT_EQ(map_obj_get_name(second_, made, sizeof name, name), TBS_ST_OK);
    // "replica2" already names a replica at the second site, so the new one gets another name, and
    // the error stream reports it.
    EXPECT_STRNE(name, "replica2");
    EXPECT_NE(messages.err.find(name), std::string::npos) << messages.err;
    std::vector<oplogtest::ReceivedEntry> log;
    ASSERT_NO_FATAL_FAILURE(oplogtest::read_log(host_, replica(1), &log));
    ASSERT_EQ(log.size(), 1u);
    // The logged body is byte for byte the received one, still naming "replica2".
    EXPECT_EQ(log[0].body, entry.body) << "appended as received";
}

TEST_F(ReplicaCreateReplay, WithLocalPreserveModeTwoTheVobOwnerOwnsTheReplayedReplica) {
    // With the local replica no longer preserving identities, the uid 4242 and gid 4243 in the
    // entry give way to the VOB owner's user and group.
    ASSERT_EQ(replica_preserve_mode_set_flags(MAP_PRESERVE_NOT, second_, second_local_), TBS_ST_OK);
    oplogtest::ReceivedEntry entry = replicatest::received(replica(0).replica_oid, body(169, "replica5"));
    tbs_dbid_t made = 0;
    ASSERT_EQ(replay(entry, &made), TBS_ST_OK);
    tbs_fstat_db_t fstat{};
    ASSERT_EQ(map_obj_get_fstat_db(second_, made, &fstat), TBS_ST_OK);
    const credutl_sid_credentials_t *owner = nullptr;
    ASSERT_EQ(map_get_vob_owner(second_, &owner), TBS_ST_OK);
    EXPECT_TRUE(credutl_sid_eq(&fstat.owner, &owner->user));
    EXPECT_TRUE(credutl_sid_eq(&fstat.group, &owner->group));
}

TEST_F(ReplicaCreateReplay, AReplayedCreationWithoutItsIdentityIsRefused) {
    vob_oplog_data_t data = body(169, "replica5");
    // A replayed entry without replica info is refused: nothing is created and nothing is logged.
    data.body.mkreplica.replica_info = nullptr;
    oplogtest::ReceivedEntry entry = replicatest::received(replica(0).replica_oid, data);
    tbs_dbid_t made = 12345;
    control().reset_calls();
    EXPECT_EQ(replay(entry, &made), TBS_ST_INVALID_ARG);
    EXPECT_EQ(made, 0u);
    EXPECT_EQ(replayed(), 0u);
    EXPECT_EQ(control().calls(DB_PROGRAM, 230), 0u);
}

class ReplicaCreateReplayLevel3 : public ReplicaCreateReplay {
protected:
    int feature_level() const override { return 3; }
};

// At feature level 3 the same entry is refused with a feature-level status and message, and
// nothing is created.
TEST_F(ReplicaCreateReplayLevel3, AV6CreationBelowLevelFourIsRefused) {
    oplogtest::ReceivedEntry entry = replicatest::received(replica(0).replica_oid, body(169, "replica5"));
    tbs_dbid_t made = 12345;
    hvtest::Messages messages;
    EXPECT_EQ(replay(entry, &made), TBS_ST_FEATURE_LEVEL_LOW);
    EXPECT_THAT(messages.err, HasSubstr("Operation \"v6 mkreplica\" not valid while VOB feature level is less than 4.\n"));
    EXPECT_EQ(made, 0u);
    EXPECT_EQ(replayed(), 0u);
}

}  // namespace
