// Removal of replicas at the original replica of a family of three: the refusals, the
// mastership check and its replay, the purge, the marking for deletion and the end of
// replication when the last sibling goes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_replica_procs.h"
#include "hvtest/messages.h"
#include "oplog/stored_log.h"
#include "oplog/two_replicas.h"
#include "replica_write_fixture.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/replica.h"

namespace {

using ::testing::HasSubstr;
using replicatest::caller_event;

// The family of three at feature level 3, the replica objects and the VOB object mastered by
// the original in its database; with third_deleted() the third replica is deleted, else the
// second masters the branch type "sib_br".
class ReplicaRemove : public oplogtest::TwoReplicaTest {
protected:
    // By default the third replica is deleted. ReplicaRemoveMastering overrides this to keep all
    // three alive.
    virtual bool third_deleted() const { return true; }
    // The third replica is always created. The branch type is mastered by the second only when the
    // third is alive.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = oplogtest::TwoReplicaTest::vob_options();
        options.third_replica = true;
        options.third_replica_deleted = third_deleted();
        if (!third_deleted()) options.sibling_mastered_brtypes = {"sib_br"};
        return options;
    }
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "3"}}; }

    // The base setup must come first, since replica(2) and the handles come from it. If it failed
    // fatally, the rest is skipped.
    void SetUp() override {
        oplogtest::TwoReplicaTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(map_obj_oid_to_dbid(original_, &replica(2).replica_oid, &third_at_original_), TBS_ST_OK);
        ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t dbh) {
            db_dbid_t vob_object = 0;
            ASSERT_EQ(db_get_wk_obj(dbh, 1, &vob_object), DB_OK);
            // All four objects are mastered by the original. Any mastership held by the second
            // therefore comes only from "sib_br".
            for (const db_dbid_t object : {vob_object, original_local_, second_at_original_, third_at_original_}) {
                ASSERT_EQ(db_obj_set_master(dbh, object, original_local_), DB_OK);
            }
        }));
    }

    // An entry of origin in the original's log ("restore complete", code 79).
    void append_entry(tbs_dbid_t origin, vob_oplog_id_t id) {
        // The body is encoded through received(), so the stored bytes decode like a real entry.
        // Only the origin and the id are chosen by the caller.
        vob_oplog_data_t body{};
        body.op = kLoggedOp;
        body.body.restore_complete.replica_oid = replica(0).replica_oid;
        const oplogtest::ReceivedEntry encoded = replicatest::received(replica(0).replica_oid, body);
        ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t dbh) {
            db_oplog_entry_t entry{};
            entry.replica = origin;
            entry.id = id;
            entry.op_code = kLoggedOp;
            // entry.body is a plain char pointer. The encoded string stays alive until the append
            // returns.
            entry.body = const_cast<char *>(encoded.body.data());
            entry.body_length = encoded.body.size();
            // Both length fields are filled from the same size.
            entry.body_len = static_cast<u_int>(encoded.body.size());
            vob_oplog_order_t order = 0;
            ASSERT_EQ(db_oplog_append_entry(dbh, &entry, &order), DB_OK);
        }));
    }
    static constexpr vob_oplog_op_t kLoggedOp = 79;

    // The name cache is flushed so that a rename made by replica_delete is seen. The buffer holds
    // up to 299 characters.
    std::string name_of(tbs_dbid_t object) {
        char name[300] = "";
        EXPECT_EQ(map_name_cache_action(original_, MAP_CACHE_FLUSH), TBS_ST_OK);
        EXPECT_EQ(map_obj_get_name(original_, object, sizeof name, name), TBS_ST_OK);
        return name;
    }

    // The oid cache is flushed first. A replica counts as absent when the lookup fails or yields
    // dbid 0.
    bool exists(const vobtest::TestReplica &which) {
        tbs_dbid_t dbid = 0;
        EXPECT_EQ(map_oid_cache_action(original_, MAP_CACHE_FLUSH), TBS_ST_OK);
        return map_obj_oid_to_dbid(original_, &which.replica_oid, &dbid) == TBS_ST_OK && dbid != 0;
    }

    // The objflags cache is flushed before the read. A result of -1 means replica_is_deleted
    // failed.
    int deleted(tbs_dbid_t replica) {
        int on = -1;
        EXPECT_EQ(map_objflags_cache_action(original_, MAP_CACHE_FLUSH), TBS_ST_OK);
        EXPECT_EQ(replica_is_deleted(original_, replica, &on), TBS_ST_OK);
        return on;
    }

    // The third replica's object, as a dbid in the original's database.
    tbs_dbid_t third_at_original_ = 0;
};

// The same family with all three alive and "sib_br" mastered by the second.
class ReplicaRemoveMastering : public ReplicaRemove {
protected:
    // With the third alive, the second masters "sib_br" and the third is a further sibling.
    bool third_deleted() const override { return false; }
};

TEST_F(ReplicaRemove, TheLocalReplicaCannotBeRemoved) {
    const vob_event_info_t event = caller_event();
    hvtest::Messages messages;
    // The last argument is the purge switch that the Purge tests set to 1. Here it is 0.
    EXPECT_EQ(replica_delete(original_, original_local_, &event, nullptr, 1, 0), TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("Cannot delete the local replica object.\n"));
    // The refused call leaves the local replica unmarked.
    EXPECT_EQ(deleted(original_local_), 0);
    EXPECT_EQ(map_db_trans_in_progress(original_), 0);
}

TEST_F(ReplicaRemove, RemovingTheLastSiblingEndsReplication) {
    // One entry of the original's own, at id 0, and one of the second, at id 5, so the log is not
    // empty before the removal.
    ASSERT_NO_FATAL_FAILURE(append_entry(original_local_, 0));
    ASSERT_NO_FATAL_FAILURE(append_entry(second_at_original_, 5));
    const vob_event_info_t event = caller_event();
    // The trace of "vob/replica" at level 2 catches the message of the purge of the whole log.
    hvtest::Traces traces("vob/replica", 2);
    // The third is already deleted in this fixture, so the second is the last sibling.
    ASSERT_EQ(replica_delete(original_, second_at_original_, &event, nullptr, 1, 0), TBS_ST_OK);
    EXPECT_THAT(traces.text, HasSubstr("About to delete all existing oplogs, through order number: "));

    EXPECT_TRUE(replicatest::logged_ops(host_, replica(0)).empty()) << "the rmreplica entry went with the log";
    oplogtest::in_read_transaction(host_, replica(0), [&](db_db_h_t dbh) {
        // The seed of 99 shows that db_oplog_get_info wrote the id.
        vob_oplog_id_t id = 99;
        ASSERT_EQ(db_oplog_get_info(dbh, &id), DB_OK);
        // The log id starts again at 0 once replication ends.
        EXPECT_EQ(id, 0u);
    });
    EXPECT_TRUE(exists(replica(0)));
    EXPECT_FALSE(exists(replica(1)));
    // The deleted third is removed along with the second.
    EXPECT_FALSE(exists(replica(2)));
    int replicated = -1;
    ASSERT_EQ(map_is_replicated(original_, &replicated), TBS_ST_OK);
    // The VOB is no longer replicated.
    EXPECT_EQ(replicated, 0);
}

// The end of replication empties the whole log whatever the times of its entries, those made
// from 2038 on included: the log id starts again at 0 and no old entry may stay to clash.
TEST_F(ReplicaRemove, EndingReplicationEmptiesTheLogWhateverTheTimesOfItsEntries) {
    std::vector<oplogtest::Stored> stored = oplogtest::own_entries(4);
    // 0x7fffffff is the largest signed 32-bit value, so these times lie on both sides of that
    // limit.
    const int64_t times[] = {0x7ffffffe, 0x7fffffff, 0x80000000, 4'102'444'800};
    // Both the operation time and the creation time of each entry take the same value.
    for (std::size_t i = 0; i < stored.size(); ++i) stored[i].op_time = stored[i].created = times[i];
    ASSERT_NO_FATAL_FAILURE(
        in_database(replica(0), [&](db_db_h_t dbh) { EXPECT_EQ(oplogtest::append_entries(dbh, stored).size(), 4u); }));
    ASSERT_EQ(replicatest::logged_ops(host_, replica(0)).size(), 4u);

    // Replayed, the removal of the last sibling trims nothing before its write: the end of
    // replication is left to empty the log.
    vob_oplog_data_t body{};
    body.op = 73;
    body.body.rmreplica.replica_oid = replica(1).replica_oid;
    oplogtest::ReceivedEntry removal = replicatest::received(replica(1).replica_oid, body);
    // A dbid of 0, no event and a received entry from the second make this a replayed removal.
    ASSERT_EQ(replica_delete(original_, 0, nullptr, removal.entry(), 1, 0), TBS_ST_OK);
    EXPECT_TRUE(replicatest::logged_ops(host_, replica(0)).empty());
    int replicated = -1;
    ASSERT_EQ(map_is_replicated(original_, &replicated), TBS_ST_OK);
    EXPECT_EQ(replicated, 0);
}

TEST_F(ReplicaRemove, ANameTooLongForTheDeletedSuffixChangesNothing) {
    // A 250-character name is long enough that its renamed form is refused as
    // TBS_ST_NAME_TOO_LONG.
    const std::string long_name(250, 'r');
    ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t dbh) {
        ASSERT_EQ(db_obj_set_name(dbh, second_at_original_, long_name.c_str()), DB_OK);
    }));
    // The log holds an entry that the failed call must leave in place.
    ASSERT_NO_FATAL_FAILURE(append_entry(second_at_original_, 5));
    const vob_event_info_t event = caller_event();
    EXPECT_EQ(replica_delete(original_, second_at_original_, &event, nullptr, 1, 0), TBS_ST_NAME_TOO_LONG);
    EXPECT_EQ(replicatest::logged_ops(host_, replica(0)), std::vector<vob_oplog_op_t>{kLoggedOp}) << "the log is untouched";
    EXPECT_EQ(name_of(second_at_original_), long_name);
    EXPECT_EQ(deleted(second_at_original_), 0);
    int replicated = -1;
    ASSERT_EQ(map_is_replicated(original_, &replicated), TBS_ST_OK);
    // The VOB stays replicated after the failure.
    EXPECT_EQ(replicated, 1);
    EXPECT_EQ(map_db_trans_in_progress(original_), 0);
}

TEST_F(ReplicaRemoveMastering, AMasteringReplicaIsRefusedWhateverWayMastershipIsRead) {
    const vob_event_info_t event = caller_event();
    // The first pass lets the server procedure answer. The second fails procedure 419 as
    // DB_INCOMPATIBLE, which forces the client scan.
    for (const bool server_answers : {true, false}) {
        SCOPED_TRACE(server_answers ? "procedure 419" : "client scan");
        // Faults are cleared on each pass, so the first pass runs without the injected one.
        control().clear_faults();
        if (!server_answers) control().inject(standin::Fault::status(DB_PROGRAM, 419, DB_INCOMPATIBLE));
        hvtest::Messages messages;
        EXPECT_EQ(replica_delete(original_, second_at_original_, &event, nullptr, 1, 0), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("There are still objects mastered by this replica.\n"));
        EXPECT_EQ(deleted(second_at_original_), 0);
    }
    // Neither refusal logs a removal.
    EXPECT_TRUE(replicatest::logged_ops(host_, replica(0)).empty());
}

TEST_F(ReplicaRemoveMastering, ReplayedTheRemovalOfAMasteringReplicaIsWarnedAndApplied) {
    vob_oplog_data_t body{};
    body.op = 73;
    body.body.rmreplica.replica_oid = replica(1).replica_oid;
    // The origin is the third replica, so the removal arrives as a received entry.
    oplogtest::ReceivedEntry removal = replicatest::received(replica(2).replica_oid, body);
    // The fault forces the client scan, which still finds "sib_br" mastered by the second.
    control().inject(standin::Fault::status(DB_PROGRAM, 419, DB_INCOMPATIBLE));
    hvtest::Messages messages;
    // Replayed, the removal returns TBS_ST_OK despite the mastership. It only warns.
    ASSERT_EQ(replica_delete(original_, 0, nullptr, removal.entry(), 1, 0), TBS_ST_OK);
    EXPECT_THAT(messages.err, HasSubstr("There are still objects mastered by replica \"replica2\""));
    EXPECT_EQ(deleted(second_at_original_), 1);
    // The second is kept under its name with the ".deleted" suffix and flagged as deleted.
    EXPECT_EQ(name_of(second_at_original_), "replica2.deleted");
    // The replayed removal is itself logged as 73.
    EXPECT_EQ(replicatest::logged_ops(host_, replica(0)), std::vector<vob_oplog_op_t>{73});
}

TEST_F(ReplicaRemoveMastering, PurgeDeletesAReplicaOnlyWhenTheLogHoldsNothingOfIt) {
    const vob_event_info_t event = caller_event();
    // Purge (the last argument 1) of the third, which has no entries in the log.
    ASSERT_EQ(replica_delete(original_, third_at_original_, &event, nullptr, 1, 1), TBS_ST_OK);
    EXPECT_FALSE(exists(replica(2)));
    std::vector<oplogtest::ReceivedEntry> log;
    oplogtest::read_log(host_, replica(0), &log);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].op, 73u);
    replicatest::Decoded decoded(log[0].body);
    EXPECT_TRUE(tbs_oid_eq(&decoded.body.body.rmreplica.replica_oid, &replica(2).replica_oid));
    // The logged removal names the third replica and carries force, which the purge sets.
    EXPECT_TRUE(decoded.body.body.rmreplica.force);
}

TEST_F(ReplicaRemoveMastering, PurgeRenamesAReplicaWhoseEntriesAreStillInTheLog) {
    // An entry of the third at id 3 keeps it in the log, so the purge renames it instead of
    // removing it.
    ASSERT_NO_FATAL_FAILURE(append_entry(third_at_original_, 3));
    const vob_event_info_t event = caller_event();
    ASSERT_EQ(replica_delete(original_, third_at_original_, &event, nullptr, 1, 1), TBS_ST_OK);
    EXPECT_TRUE(exists(replica(2)));
    EXPECT_EQ(name_of(third_at_original_), "replica3.deleted");
    EXPECT_EQ(deleted(third_at_original_), 1);
}

TEST_F(ReplicaRemoveMastering, OnlyAReplicaMasteredHereOrByItselfIsMarkedForDeletion) {
    ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t dbh) {
        // The second is now mastered by the third, which is neither the current replica nor the
        // second itself.
        ASSERT_EQ(db_obj_set_master(dbh, second_at_original_, third_at_original_), DB_OK);
    }));
    // The master cache is flushed so that the new master is seen.
    ASSERT_EQ(map_master_cache_action(original_, MAP_CACHE_FLUSH), TBS_ST_OK);
    {
        hvtest::Messages messages;
        EXPECT_EQ(replica_mark_for_delete(original_, second_at_original_), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Replica not mastered by current replica nor by itself.\n"));
    }
    // The third is still mastered by the original, so it can be marked.
    ASSERT_EQ(replica_mark_for_delete(original_, third_at_original_), TBS_ST_OK);
    int in_progress = -1;
    // The objflags cache is flushed before the in-progress flag is read.
    ASSERT_EQ(map_objflags_cache_action(original_, MAP_CACHE_FLUSH), TBS_ST_OK);
    ASSERT_EQ(replica_delete_is_inprogress(original_, third_at_original_, &in_progress), TBS_ST_OK);
    EXPECT_EQ(in_progress, 1);
    EXPECT_TRUE(replicatest::logged_ops(host_, replica(0)).empty()) << "not logged";
}

}  // namespace
