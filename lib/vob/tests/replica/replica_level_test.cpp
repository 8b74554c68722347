// Redefinition and preserve modes of replicas, their feature levels, connectivity and the
// VOB's import switch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "hvtest/messages.h"
#include "oplog/two_replicas.h"
#include "replica_write_fixture.h"
#include "vob_standin_test.h"
#include "vobstorlib/attype.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/replica.h"

namespace {

using ::testing::HasSubstr;
using replicatest::caller_event;

constexpr int kWkFeatureLevel = 70;

// The replicated family of two at the feature level of feature_level().
class ReplicaRedefine : public oplogtest::TwoReplicaTest {
protected:
    virtual int feature_level() const { return 3; }
    std::map<std::string, std::string> switches() const override {
        return {{"db.feature_level", std::to_string(feature_level())}};
    }

    // The original replica masters both replica objects in its database, the second one its
    // own in its database.
    void SetUp() override {
        oplogtest::TwoReplicaTest::SetUp();
        if (HasFatalFailure()) return;
        // Runs in replica 0's database, so the original replica is set as master of the second
        // replica's object as the original records it.
        ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t dbh) {
            ASSERT_EQ(db_obj_set_master(dbh, second_at_original_, original_local_), DB_OK);
        }));
        // The second replica's own object is looked up through the second VOB's handle and kept in
        // second_local_ for the replay checks.
        ASSERT_EQ(map_get_wk_obj(second_, MAP_WKOBJ_LOCAL_REPLICA, &second_local_), TBS_ST_OK);
        ASSERT_NO_FATAL_FAILURE(in_database(replica(1), [&](db_db_h_t dbh) {
            ASSERT_EQ(db_obj_set_master(dbh, second_local_, second_local_), DB_OK);
        }));
    }

    tbs_dbid_t second_local_ = 0;

    // Reads the replica's info into the heap area and copies the host string, or an empty string
    // when it is null, before replica_free_info releases it, so the returned value outlives the
    // freed info.
    std::string stored_host(vob_vob_h_t vobh, tbs_dbid_t replica) {
        vob_replica_info_t info{};
        int mode = 0;
        EXPECT_EQ(replica_get_info(vobh, replica, STG_AREA_HEAP, &info, &mode), TBS_ST_OK);
        const std::string host = info.host_id_str != nullptr ? info.host_id_str : "";
        replica_free_info(vobh, &info);
        return host;
    }

    // Flushes the object-flag cache first, so a flag written since the last read is seen; returns
    // -1 if obj_get_flag leaves the output untouched.
    int flag(vob_vob_h_t vobh, tbs_dbid_t object, vob_object_flags_t bit) {
        int on = -1;
        EXPECT_EQ(map_objflags_cache_action(vobh, MAP_CACHE_FLUSH), TBS_ST_OK);
        EXPECT_EQ(obj_get_flag(vobh, object, bit, &on), TBS_ST_OK);
        return on;
    }
};

// At feature level 3, a redefine that gives only a new host and mode 0 must log one record and
// keep the preserve flag as it was.
TEST_F(ReplicaRedefine, OnlyTheHostAtLevelThreeLogsAV4RecordThatLeavesThePreserveModeAlone) {
    char host[] = "newhost";
    const vob_replica_info_t info{host, 0};
    const vob_event_info_t event = caller_event();
    // Captured before the redefine so the later check compares against the flag's prior value,
    // whatever it was.
    const int preserving = flag(original_, second_at_original_, OBJ_FLAG_PRESERVE_BOTH);
    ASSERT_EQ(replica_redefine(original_, second_at_original_, &info, 0, &event, nullptr, 1, 1), TBS_ST_OK);
    EXPECT_EQ(stored_host(original_, second_at_original_), "newhost");
    EXPECT_EQ(flag(original_, second_at_original_, OBJ_FLAG_PRESERVE_BOTH), preserving);

    std::vector<oplogtest::ReceivedEntry> log;
    ASSERT_NO_FATAL_FAILURE(oplogtest::read_log(host_, replica(0), &log));
    // Exactly one entry, of op 138, is in the original replica's log after the redefine.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].op, 138u);
    {
        // Kept in its own block so the decoded body exists only for these checks.
        replicatest::Decoded decoded(log[0].body);
        // Mode 0 was passed, so the logged record must not ask for a preserve change.
        EXPECT_FALSE(decoded.body.body.modreplica.set_preserve);
        ASSERT_NE(decoded.body.body.modreplica.replica_info, nullptr);
        EXPECT_STREQ(decoded.body.body.modreplica.replica_info->host_id_str, "newhost");
    }

    // Replayed at the second replica: its own identity changes, its preserve mode does not.
    const tbs_dbid_t second_local = second_local_;
    const int second_preserving = flag(second_, second_local, OBJ_FLAG_PRESERVE_BOTH);
    // The oplog id of the copied entry is overwritten before the entry is handed to the replay.
    log[0].oplog_id = 0xFFFFFFFFu;
    // With object 0 and null info and event, only the logged entry says what to change; the next
    // check shows the host landing on the second replica's own object.
    ASSERT_EQ(replica_redefine(second_, 0, nullptr, 0, nullptr, log[0].entry(), 1, 1), TBS_ST_OK);
    EXPECT_EQ(stored_host(second_, second_local), "newhost");
    EXPECT_EQ(flag(second_, second_local, OBJ_FLAG_PRESERVE_BOTH), second_preserving);
}

// At level 3, asking for MAP_PRESERVE_PERMS fails with TBS_ST_FEATURE_LEVEL_LOW and leaves flags,
// calls and transactions as they were.
TEST_F(ReplicaRedefine, ModeThreeBelowLevelFourIsRefusedAndChangesNothing) {
    const vob_event_info_t event = caller_event();
    const int preserving = flag(original_, second_at_original_, OBJ_FLAG_PRESERVE_BOTH);
    // Resets call counts so the count checked below covers only this redefine.
    control().reset_calls();
    // Collects the error output written while this object is in scope.
    hvtest::Messages messages;
    EXPECT_EQ(replica_redefine(original_, second_at_original_, nullptr, MAP_PRESERVE_PERMS, &event, nullptr, 1, 1),
              TBS_ST_FEATURE_LEVEL_LOW);
    EXPECT_THAT(messages.err,
              HasSubstr("Operation \"v6 replica set preserve perms\" not valid while VOB feature level is less than 4.\n"));
    EXPECT_EQ(flag(original_, second_at_original_, OBJ_FLAG_PRESERVE_BOTH), preserving);
    // Neither the both-ways flag nor the perms-only flag may be set by the refused request.
    EXPECT_EQ(flag(original_, second_at_original_, OBJ_FLAG_PRESERVE_PERMS_ONLY), 0);
    EXPECT_EQ(control().calls(DB_PROGRAM, 230), 0u);
    // The refusal must not leave a database transaction open.
    EXPECT_EQ(map_db_trans_in_progress(original_), 0);
}

// Null info together with mode 0 gives nothing to change and fails; once the replica is flagged
// removed, even a real mode is refused.
TEST_F(ReplicaRedefine, NothingToChangeAndADeletedReplicaAreRefused) {
    const vob_event_info_t event = caller_event();
    EXPECT_EQ(replica_redefine(original_, second_at_original_, nullptr, 0, &event, nullptr, 1, 1), TBS_ST_FAILED);
    ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t dbh) {
        // Sets the removed flag directly in the database, outside the map layer.
        ASSERT_EQ(db_obj_set_info(dbh, second_at_original_, OBJ_FLAG_REPLICA_REMOVED), DB_OK);
    }));
    // Without this flush the map layer could still answer from its cached flags and not see the
    // removal.
    ASSERT_EQ(map_objflags_cache_action(original_, MAP_CACHE_FLUSH), TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(replica_redefine(original_, second_at_original_, nullptr, MAP_PRESERVE_NOT, &event, nullptr, 1, 1),
              TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("Replica has been deleted.\n"));
}

// A VOB that is not replicated, its local replica at the recorded level of the test.
class ReplicaRedefineUnreplicated : public vobtest::VobStandinTest {
protected:
    // Gives the local replica object the OBJ_FLAG_PREDEFINED flag in the database, then opens the
    // VOB by tag.
    void SetUp() override {
        vobtest::VobStandinTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t dbh) {
            ASSERT_EQ(db_get_wk_obj(dbh, MAP_WKOBJ_LOCAL_REPLICA, &local_), DB_OK);
            ASSERT_EQ(db_obj_set_info(dbh, local_, OBJ_FLAG_PREDEFINED), DB_OK);
        }));
        // keep() returns a handle slot of the fixture; the handle opened into it is also copied to
        // vobh_ for the tests.
        vob_vob_h_t &vobh = keep();
        ASSERT_EQ(map_vobtag_to_vobh("/vobs/test", 0, &vobh), TBS_ST_OK);
        vobh_ = vobh;
        // Reset after setup so each test counts only its own calls.
        control().reset_calls();
    }

    // Writes the local replica's feature level straight into the database, bypassing the replica
    // layer.
    void record_level(int level) {
        ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t dbh) {
            ASSERT_EQ(db_replica_raise_feature_level(dbh, local_, level), DB_OK);
        }));
    }

    // Unlike flag() above, no cache flush happens here before the flag is read.
    int preserving() {
        int on = -1;
        EXPECT_EQ(obj_get_flag(vobh_, local_, OBJ_FLAG_PRESERVE_BOTH, &on), TBS_ST_OK);
        return on;
    }

    vob_vob_h_t vobh_ = nullptr;
    db_dbid_t local_ = 0;
};

// The loop records level 7, then 8, on the same VOB; the switch warns both times, but the flag
// reads 0 at 7 and 1 at 8.
TEST_F(ReplicaRedefineUnreplicated, ImportPreserveWarnsAndTakesModeOneOnlyFromReplicaLevelEight) {
    const vob_event_info_t event = caller_event();
    for (const int level : {7, 8}) {
        // Labels any failure inside the loop with the level being tried.
        SCOPED_TRACE(level);
        ASSERT_NO_FATAL_FAILURE(record_level(level));
        hvtest::Messages messages;
        ASSERT_EQ(replica_import_set_preserve(vobh_, MAP_PRESERVE_ALL, &event), TBS_ST_OK);
        EXPECT_THAT(messages.err, HasSubstr("This VOB is not replicated\n"));
        EXPECT_EQ(preserving(), level >= 8 ? 1 : 0);
    }
    // Neither import call may produce a DB_PROGRAM call 230.
    EXPECT_EQ(control().calls(DB_PROGRAM, 230), 0u);
}

// Feature levels of replicas on a VOB at feature level feature_level() (replicated, one
// replica), with the switches of release().
class ReplicaFeatureLevel : public vobtest::VobStandinTest {
protected:
    // Subclasses override these two hooks; by default the VOB is at level 5 and release() adds no
    // switches.
    virtual int feature_level() const { return 5; }
    virtual std::map<std::string, std::string> release() const { return {}; }
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.replicated = true;
        return options;
    }
    // The release() switches come first and db.feature_level is written over them, so the level
    // always comes from feature_level().
    std::map<std::string, std::string> switches() const override {
        std::map<std::string, std::string> all = release();
        all["db.feature_level"] = std::to_string(feature_level());
        return all;
    }

    // The local replica masters its own object and the VOB object; the VOB has
    // no "FeatureLevel" attribute type yet (the seeded one is renamed).
    void SetUp() override {
        vobtest::VobStandinTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t dbh) {
            db_dbid_t local = 0;
            // Both the local replica object and the VOB object are made mastered by the local
            // replica.
            ASSERT_EQ(db_get_wk_obj(dbh, MAP_WKOBJ_LOCAL_REPLICA, &local), DB_OK);
            ASSERT_EQ(db_obj_set_master(dbh, local, local), DB_OK);
            db_dbid_t vob_object = 0;
            ASSERT_EQ(db_get_wk_obj(dbh, MAP_WKOBJ_VOB, &vob_object), DB_OK);
            ASSERT_EQ(db_obj_set_master(dbh, vob_object, local), DB_OK);
            db_dbid_t seeded = 0;
            // If a seeded attribute type sits in slot kWkFeatureLevel it is renamed and the slot
            // cleared, so a raise finds no type and must create one.
            ASSERT_EQ(db_get_wk_obj(dbh, kWkFeatureLevel, &seeded), DB_OK);
            if (seeded != 0) {
                ASSERT_EQ(db_obj_set_name(dbh, seeded, "SeededFeatureLevel"), DB_OK);
                ASSERT_EQ(db_set_wk_obj(dbh, kWkFeatureLevel, 0), DB_OK);
            }
        }));
        vob_vob_h_t &vobh = keep();
        ASSERT_EQ(map_vobtag_to_vobh("/vobs/test", 0, &vobh), TBS_ST_OK);
        vobh_ = vobh;
        // local_ is taken through the map layer, as the dbid the tests pass to
        // replica_get_feature_level.
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local_), TBS_ST_OK);
        control().reset_calls();
    }
    // Puts the privileged override back to -1 before the base teardown runs.
    void TearDown() override {
        credutl_set_privileged_override(-1);
        vobtest::VobStandinTest::TearDown();
    }

    // Raises the local replica (argument 0) and returns the error text through err even on
    // success, replacing what it held.
    tbs_status_t raise(int level, std::string *err) {
        const vob_event_info_t event = caller_event();
        hvtest::Messages messages;
        const tbs_status_t status = replica_raise_feature_level(vobh_, 0, level, 0, &event, nullptr);
        *err = messages.err;
        return status;
    }

    // Starts at -2 so an untouched output stays apart from -1, which a test expects when no level
    // is stored.
    int level_of(tbs_dbid_t replica) {
        int level = -2;
        EXPECT_EQ(replica_get_feature_level(vobh_, replica, &level), TBS_ST_OK);
        return level;
    }

    vob_vob_h_t vobh_ = nullptr;
    tbs_dbid_t local_ = 0;
};

class ReplicaFeatureLevelServerSeven : public ReplicaFeatureLevel {
protected:
    // Sets db.release_level to 7 for this fixture.
    std::map<std::string, std::string> release() const override { return {{"db.release_level", "7"}}; }
};

TEST_F(ReplicaFeatureLevelServerSeven, TheHighestLevelAsksForNineAndPassesWhatTheServerSupports) {
    std::string err;
    // The largest int exceeds the release level 7, so the raise fails and the message names 7 as
    // the limit.
    EXPECT_EQ(raise(0x7fffffff, &err), TBS_ST_FAILED);
    EXPECT_THAT(err, HasSubstr("The replica feature level can not be set higher than what this replica\ncan support (7).\n"));
    // Raising to exactly 7 is allowed.
    EXPECT_EQ(raise(7, &err), TBS_ST_OK) << err;
    EXPECT_EQ(level_of(local_), 7);
    // Asking again for 7 fails: the new level must be strictly greater than the stored one.
    EXPECT_EQ(raise(7, &err), TBS_ST_FAILED);
    EXPECT_THAT(err, HasSubstr("The new replica feature level must be greater than the current replica\nfeature level (7)\n"));
}

class ReplicaFeatureLevelSchema54 : public ReplicaFeatureLevel {
protected:
    // Keeps the replicated option of the base fixture and sets schema version 54.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ReplicaFeatureLevel::vob_options();
        options.schema_version = 54;
        return options;
    }
};

// With schema 54, level 7 fails with two messages, the second giving 6 as the replica's limit, and
// makes no DB_PROGRAM call 230.
TEST_F(ReplicaFeatureLevelSchema54, LevelsAboveSixNeedANewerSchema) {
    std::string err;
    EXPECT_EQ(raise(7, &err), TBS_ST_FAILED);
    EXPECT_THAT(err,
              HasSubstr("Unable to raise replica feature level. Feature level (7) is not supported with VOB schema "
                        "version (54).\n"));
    EXPECT_THAT(err, HasSubstr("The replica feature level can not be set higher than what this replica\ncan support (6).\n"));
    EXPECT_EQ(control().calls(DB_PROGRAM, 230), 0u);
}

class ReplicaFeatureLevelOne : public ReplicaFeatureLevel {
protected:
    int feature_level() const override { return 1; }
};

TEST_F(ReplicaFeatureLevelOne, TheFirstRaiseMakesTheAttributeTypeAndLogsItsOwnWritesOnly) {
    std::string err;
    ASSERT_EQ(raise(5, &err), TBS_ST_OK) << err;
    tbs_dbid_t attype = 0;
    // The raise filled slot kWkFeatureLevel, which setup had cleared, with a newly made type named
    // "FeatureLevel".
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkFeatureLevel, &attype), TBS_ST_OK);
    ASSERT_NE(attype, 0u);
    char name[64] = "";
    // The buffer size is passed so the name is bounded to 64 bytes.
    ASSERT_EQ(map_obj_get_name(vobh_, attype, sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, "FeatureLevel");
    EXPECT_EQ(level_of(local_), 5);
    // The attribute-type creation (81 at level 1) and the attribute (46); no 132.
    EXPECT_EQ(replicatest::logged_ops(host_, replica(0)), (std::vector<vob_oplog_op_t>{81, 46}));

    // The next raise finds the type and applies the attribute again.
    ASSERT_EQ(raise(6, &err), TBS_ST_OK) << err;
    EXPECT_EQ(level_of(local_), 6);
    // The type already exists now, so only another 46 is appended and no second 81.
    EXPECT_EQ(replicatest::logged_ops(host_, replica(0)), (std::vector<vob_oplog_op_t>{81, 46, 46}));
}

// The family of two at feature level 1: what the attribute way logs at the original replica
// replays at the second one.
class ReplicaFeatureLevelRelayed : public oplogtest::TwoReplicaTest {
protected:
    // The whole family runs at feature level 1.
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "1"}}; }
    void SetUp() override {
        oplogtest::TwoReplicaTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t dbh) {
            db_dbid_t vob_object = 0;
            ASSERT_EQ(db_get_wk_obj(dbh, MAP_WKOBJ_VOB, &vob_object), DB_OK);
            ASSERT_EQ(db_obj_set_master(dbh, vob_object, original_local_), DB_OK);
            ASSERT_EQ(db_obj_set_master(dbh, original_local_, original_local_), DB_OK);
            // Unlike ReplicaFeatureLevel::SetUp, the seeded type is renamed and its slot cleared
            // without first checking that one exists.
            db_dbid_t seeded = 0;
            ASSERT_EQ(db_get_wk_obj(dbh, kWkFeatureLevel, &seeded), DB_OK);
            ASSERT_EQ(db_obj_set_name(dbh, seeded, "SeededFeatureLevel"), DB_OK);
            ASSERT_EQ(db_set_wk_obj(dbh, kWkFeatureLevel, 0), DB_OK);
        }));
    }
};

TEST_F(ReplicaFeatureLevelRelayed, TheAttributeTypeAndTheAttributeReplayUnderTheirOids) {
    const vob_event_info_t event = caller_event();
    // Raising the original to 5 logs two entries, 81 then 46, checked below.
    ASSERT_EQ(replica_raise_feature_level(original_, 0, 5, 0, &event, nullptr), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> log;
    ASSERT_NO_FATAL_FAILURE(oplogtest::read_log(host_, replica(0), &log));
    ASSERT_EQ(log.size(), 2u);
    ASSERT_EQ(log[0].op, 81u);
    ASSERT_EQ(log[1].op, 46u);
    // The second replica replays what the original exports.
    ASSERT_EQ(map_set_replay(second_, 1, &replica(0).replica_oid), TBS_ST_OK);
    tbs_dbid_t made = 0;
    // Only the log entry is given; made receives the dbid of the type created at the second
    // replica.
    ASSERT_EQ(attype_create(second_, nullptr, 0, 0, 0, 0, nullptr, nullptr, log[0].entry(), 1, &made), TBS_ST_OK);
    ASSERT_EQ(obj_add_attr(second_, 0, 0, nullptr, 0, 0, nullptr, log[1].entry(), 1), TBS_ST_OK);
    tbs_dbid_t at_original = 0;
    ASSERT_EQ(map_get_wk_obj(original_, kWkFeatureLevel, &at_original), TBS_ST_OK);
    tbs_oid_t original_oid{};
    tbs_oid_t second_oid{};
    ASSERT_EQ(map_obj_get_oid(original_, at_original, &original_oid), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_oid(second_, made, &second_oid), TBS_ST_OK);
    // The replayed type carries the same oid as the original's, so the attribute entry can find
    // it.
    EXPECT_TRUE(tbs_oid_eq(&original_oid, &second_oid));
    tbs_dbid_t original_at_second = 0;
    // Finds the original replica's object at the second replica by its oid; the attribute was set
    // on it.
    ASSERT_EQ(map_obj_oid_to_dbid(second_, &replica(0).replica_oid, &original_at_second), TBS_ST_OK);
    vob_value_t value{};
    ASSERT_EQ(obj_get_attr(second_, original_at_second, made, STG_AREA_HEAP, &value), TBS_ST_OK);
    EXPECT_EQ(value.vtype, static_cast<vob_vtype_t>(VOB_VTYPE_INTEGER));
    EXPECT_EQ(value.value.integer, 5);
    // The second replica's own log records the same two ops after replaying them.
    EXPECT_EQ(replicatest::logged_ops(host_, replica(1)), (std::vector<vob_oplog_op_t>{81, 46}));
}

class ReplicaFeatureLevelInDatabase : public ReplicaFeatureLevelOne {
protected:
    // Sets db.release_flags to 0; the error below shows the level then goes to the database rather
    // than to attributes.
    std::map<std::string, std::string> release() const override { return {{"db.release_flags", "0"}}; }
};

// With release flags 0 and the VOB at level 1, the raise fails and the replica keeps no level, so
// level_of returns -1.
TEST_F(ReplicaFeatureLevelInDatabase, ALevelKeptInTheDatabaseNeedsVobLevelTwo) {
    std::string err;
    EXPECT_EQ(raise(5, &err), TBS_ST_FAILED);
    EXPECT_NE(err.find("DB doesn't use attrs to represent feature levels but the VOB family's current\nfeature (1) "
                       "level is below FL 2.\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(level_of(local_), -1);
}

TEST_F(ReplicaFeatureLevel, ARaiseFromNoLevelIsRecordedAndLoggedAs132) {
    std::string err;
    ASSERT_EQ(raise(5, &err), TBS_ST_OK) << err;
    EXPECT_EQ(level_of(local_), 5);
    // After a raise from no level, the last op in the original's log is 132.
    const std::vector<vob_oplog_op_t> ops = replicatest::logged_ops(host_, replica(0));
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.back(), 132u);
    std::vector<std::string> comments;
    // Pages through the local replica's events eight at a time until the cursor comes back null,
    // keeping the comments of op 87 events and freeing each event after reading it.
    ob_cursor_t *cursor = nullptr;
    do {
        vob_event_info_t events[8]{};
        int count = 0;
        ASSERT_EQ(obj_next_events(vobh_, local_, 0, STG_AREA_HEAP, &cursor, 8, events, &count), TBS_ST_OK);
        for (int i = 0; i < count; ++i) {
            if (events[i].op == 87) comments.emplace_back(events[i].comment != nullptr ? events[i].comment : "");
            event_info_free(vobh_, &events[i]);
        }
    } while (cursor != nullptr);
    // Exactly one op 87 event must exist, carrying the raise comment with the new level 5.
    ASSERT_EQ(comments.size(), 1u);
    EXPECT_THAT(comments[0], HasSubstr("Raised replica feature level to 5."));

    // A null event pointer is accepted, and the level moves from 5 to 6.
    EXPECT_EQ(replica_raise_feature_level(vobh_, 0, 6, 0, nullptr, nullptr), TBS_ST_OK);
    EXPECT_EQ(level_of(local_), 6);
}

// Connectivity of replicas and the import switch, in a family of two at the original.
class ReplicaFeatureLevelStateFlags : public oplogtest::TwoReplicaTest {};

TEST_F(ReplicaFeatureLevelStateFlags, OnlyASiblingCanBeMarkedDisconnected) {
    const vob_event_info_t event = caller_event();
    {
        hvtest::Messages messages;
        // The original cannot change the connectivity of its own local replica.
        EXPECT_EQ(replica_set_connected(original_, original_local_, 0, &event), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("You cannot change the connectivity state for your own replica.\n"));
    }
    int connected = -1;
    // The sibling is marked disconnected, then connected again, with each state read back.
    ASSERT_EQ(replica_set_connected(original_, second_at_original_, 0, &event), TBS_ST_OK);
    ASSERT_EQ(replica_is_connected(original_, second_at_original_, &connected), TBS_ST_OK);
    EXPECT_EQ(connected, 0);
    ASSERT_EQ(replica_set_connected(original_, second_at_original_, 1, &event), TBS_ST_OK);
    ASSERT_EQ(replica_is_connected(original_, second_at_original_, &connected), TBS_ST_OK);
    EXPECT_EQ(connected, 1);
    // Toggling connectivity makes no DB_PROGRAM call 230.
    EXPECT_EQ(control().calls(DB_PROGRAM, 230), 0u) << "not logged";
}

TEST_F(ReplicaFeatureLevelStateFlags, TheImportSwitchNeedsAPrivilegedCallerAndTheVobObject) {
    tbs_dbid_t vob_object = 0;
    ASSERT_EQ(map_get_wk_obj(original_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
    // Flushes the flag cache before each read so the value written by the last switch call is
    // seen.
    const auto switched = [&] {
        int on = -1;
        EXPECT_EQ(map_objflags_cache_action(original_, MAP_CACHE_FLUSH), TBS_ST_OK);
        EXPECT_EQ(obj_get_flag(original_, vob_object, OBJ_FLAG_ALLOW_IMPORT_FROM_GHOST, &on), TBS_ST_OK);
        return on;
    };
    // With the override at 0 the caller is not privileged.
    credutl_set_privileged_override(0);
    // The VOB server answers a stranger as the VOB owner.
    control().set_personality("vobsvr.owner", "4242");
    ASSERT_EQ(map_clear_vob_owner(original_), TBS_ST_OK);
    {
        hvtest::Messages messages;
        // An unprivileged, non-owner caller is refused with TBS_ST_NOT_PRIVILEGED, an error
        // message, and no flag change.
        EXPECT_EQ(replica_set_import_switch(original_, vob_object, 1), TBS_ST_NOT_PRIVILEGED);
        EXPECT_FALSE(messages.err.empty());
    }
    EXPECT_EQ(switched(), 0);
    credutl_set_privileged_override(1);
    {
        hvtest::Messages messages;
        // Even a privileged caller fails when the object given is a replica object rather than the
        // VOB object.
        EXPECT_EQ(replica_set_import_switch(original_, second_at_original_, 1), TBS_ST_FAILED);
    }
    // On the VOB object the switch turns on and then off, each state read back after a cache
    // flush.
    ASSERT_EQ(replica_set_import_switch(original_, vob_object, 1), TBS_ST_OK);
    EXPECT_EQ(switched(), 1);
    ASSERT_EQ(replica_set_import_switch(original_, vob_object, 0), TBS_ST_OK);
    EXPECT_EQ(switched(), 0);
}

}  // namespace
