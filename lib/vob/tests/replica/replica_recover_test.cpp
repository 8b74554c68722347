// Recovery of a restored replica: its restore request, the siblings' acknowledgements and
// the end of the restore, between the original replica (the restored one) and the second.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_replica_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "oplog/two_replicas.h"
#include "replica_write_fixture.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/replica.h"

namespace {

using ::testing::HasSubstr;
using replicatest::caller_event;
using Row = std::vector<std::pair<tbs_dbid_t, vob_oplog_id_t>>;

// The id that publish() expects on the logged request. It is also the id that
// replicatest::received() gives to hand-built entries, so any entry carrying it is applied without
// the sequence test.
constexpr vob_oplog_id_t kRequestId = 0xFFFFFFFFu;

// A family of two at feature level 3, each replica's identity record stored in both
// databases (incarnation 0); at the second, its own row and the original's hold the original
// at 7.
class ReplicaRecovery : public oplogtest::TwoReplicaTest {
protected:
    // Every test of this fixture runs at feature level 3.
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "3"}}; }

    // The base setup must come first because the handles and the dbids used below come from it. If
    // it failed fatally, none of the lookups or writes can run.
    void SetUp() override {
        oplogtest::TwoReplicaTest::SetUp();
        if (HasFatalFailure()) return;
        // These two dbids are local to the second replica's database. The records written at the
        // second must be keyed by them and not by the original's dbids.
        ASSERT_EQ(map_get_wk_obj(second_, MAP_WKOBJ_LOCAL_REPLICA, &second_local_), TBS_ST_OK);
        ASSERT_EQ(map_obj_oid_to_dbid(second_, &replica(0).replica_oid, &original_at_second_), TBS_ST_OK);
        // Both identity records use this host and incarnation 0. Any later incarnation that
        // incarnation() reads was therefore written by a recovery call.
        char host[] = "hvhost1";
        const vob_replica_info_t info{host, 0};
        ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t dbh) {
            ASSERT_EQ(db_replica_set_info(dbh, original_local_, &info), DB_OK);
            ASSERT_EQ(db_replica_set_info(dbh, second_at_original_, &info), DB_OK);
        }));
        ASSERT_NO_FATAL_FAILURE(in_database(replica(1), [&](db_db_h_t dbh) {
            ASSERT_EQ(db_replica_set_info(dbh, second_local_, &info), DB_OK);
            ASSERT_EQ(db_replica_set_info(dbh, original_at_second_, &info), DB_OK);
            // This one entry goes into two rows at the second: its own row and the original's row.
            // A report of the second's own row then shows the original at 7.
            const vob_epoch_row_entry_t entry{original_at_second_, 7};
            ASSERT_EQ(db_replica_set_epoch_row_entry(dbh, second_local_, &entry), DB_OK);
            ASSERT_EQ(db_replica_set_epoch_row_entry(dbh, original_at_second_, &entry), DB_OK);
        }));
    }

    // The original publishes its row {second: 4}; its log then holds the request alone.
    oplogtest::ReceivedEntry publish() {
        // Only the second's column is published, at 4. At the sibling, the columns left out of the
        // row are stored as 0.
        const vob_epoch_row_entry_t row[] = {{second_at_original_, 4}};
        const vob_event_info_t event = caller_event();
        // The call has the caller's event and no received entry, so it is a local publish. It logs
        // the request that the tests then hand to the second.
        EXPECT_EQ(replica_set_recovery_epoch_row(original_, original_local_, 1, row, &event, nullptr), TBS_ST_OK);
        std::vector<oplogtest::ReceivedEntry> log;
        oplogtest::read_log(host_, replica(0), &log);
        EXPECT_EQ(log.size(), 1u);
        // An empty log yields a default entry instead of calling back() on an empty vector. The
        // failed size expectation then reports the fault instead of a crash.
        return log.empty() ? oplogtest::ReceivedEntry{} : log.back();
    }

    // The objflags cache is flushed first, so the flag is read from the database after writes made
    // through other calls. A result of -1 means the read itself failed.
    int flag(vob_vob_h_t vobh, tbs_dbid_t object, vob_object_flags_t bit) {
        int on = -1;
        EXPECT_EQ(map_objflags_cache_action(vobh, MAP_CACHE_FLUSH), TBS_ST_OK);
        EXPECT_EQ(obj_get_flag(vobh, object, bit, &on), TBS_ST_OK);
        return on;
    }

    // The info is allocated in the heap area. The incarnation is copied out before
    // replica_free_info releases the record.
    int64_t incarnation(vob_vob_h_t vobh, tbs_dbid_t replica) {
        vob_replica_info_t info{};
        int mode = 0;
        EXPECT_EQ(replica_get_info(vobh, replica, STG_AREA_HEAP, &info, &mode), TBS_ST_OK);
        const int64_t time = info.incarnation;
        replica_free_info(vobh, &info);
        return time;
    }

    // The second replica's own replica object, as a dbid in its own database.
    tbs_dbid_t second_local_ = 0;
    // The original's replica object, as a dbid in the second's database.
    tbs_dbid_t original_at_second_ = 0;
};

TEST_F(ReplicaRecovery, ARequestTravelsOutsideTheLogAndRewritesTheRestoredRowAtTheSibling) {
    // The row is taken before publishing, so the test can show that publishing leaves the stored
    // row as it was.
    const Row own_row = replicatest::stored_row(host_, replica(0), original_local_);
    oplogtest::ReceivedEntry request = publish();
    EXPECT_EQ(request.op, 56u);
    EXPECT_EQ(request.oplog_id, kRequestId);
    // Publishing sets the original's incarnation to the request's operation time.
    EXPECT_EQ(incarnation(original_, original_local_), request.op_time);
    EXPECT_EQ(replicatest::stored_row(host_, replica(0), original_local_), own_row) << "the row is not the request's";
    vob_epoch_row_entry_t own{};
    // The original's own column in its own row stays at 0.
    ASSERT_EQ(replica_get_epoch_row_entry(original_, original_local_, original_local_, &own), TBS_ST_OK);
    EXPECT_EQ(own.oplog_id, 0u) << "the request takes no id of the log";

    // At the sibling: the published row with 0 in every other column, then the request
    // forwarded and acknowledged.
    ASSERT_EQ(replica_set_recovery_epoch_row(second_, 0, 0, nullptr, nullptr, request.entry()), TBS_ST_OK);
    // stored_row() returns its pairs sorted by dbid. The expected row is sorted too, because the
    // relative order of the two dbids is not known.
    Row published{{second_local_, 4}, {original_at_second_, 0}};
    std::sort(published.begin(), published.end());
    EXPECT_EQ(replicatest::stored_row(host_, replica(1), original_at_second_), published);
    EXPECT_EQ(incarnation(second_, original_at_second_), request.op_time);
    // At the second, the forwarded request (56) is followed by its acknowledgement (57).
    const std::vector<vob_oplog_op_t> acknowledged{56, 57};
    EXPECT_EQ(replicatest::logged_ops(host_, replica(1)), acknowledged);

    // The same request again is a duplicate, an older one stale: nothing changes.
    ASSERT_EQ(replica_set_recovery_epoch_row(second_, 0, 0, nullptr, nullptr, request.entry()), TBS_ST_OK);
    // Lowering the time by 10 turns the same request into an older, stale one.
    request.op_time -= 10;
    ASSERT_EQ(replica_set_recovery_epoch_row(second_, 0, 0, nullptr, nullptr, request.entry()), TBS_ST_OK);
    EXPECT_EQ(replicatest::logged_ops(host_, replica(1)), acknowledged);
    // The incarnation is still the first request's time, which is the current op_time plus 10
    // after the decrement.
    EXPECT_EQ(incarnation(second_, original_at_second_), request.op_time + 10);
    // Neither the duplicate nor the stale request leaves a transaction open.
    EXPECT_EQ(map_db_trans_in_progress(second_), 0);
}

TEST_F(ReplicaRecovery, ASiblingBeingRestoredReportsInsteadOfAcknowledging) {
    oplogtest::ReceivedEntry request = publish();
    // Marking the second as waiting for its own recovery (1) makes it a replica under restoration
    // when the request arrives.
    ASSERT_EQ(replica_waiting_for_recovery(second_, second_local_, 1), TBS_ST_OK);
    // Output is captured only from here on, so the setup calls add nothing to it.
    hvtest::Messages messages;
    // The call still returns TBS_ST_OK. The refusal to acknowledge is reported in messages, not as
    // a status.
    ASSERT_EQ(replica_set_recovery_epoch_row(second_, 0, 0, nullptr, nullptr, request.entry()), TBS_ST_OK);
    EXPECT_THAT(messages.err, HasSubstr("This replica is undergoing restoration.\nIt can not acknowledge the restore "
                                        "replica operation received from\nreplica \"" +
                                        replica(0).name + "\"."));
    EXPECT_THAT(messages.out, HasSubstr("=7")) << "its own epoch row, the original at 7";
    EXPECT_EQ(replicatest::logged_ops(host_, replica(1)), std::vector<vob_oplog_op_t>{56}) << "no acknowledgement";
}

TEST_F(ReplicaRecovery, OnlyTheAcknowledgementOfThePendingRequestEndsTheWaitForItsSender) {
    oplogtest::ReceivedEntry request = publish();
    // The original now awaits the second's acknowledgement. This is the OBJ_FLAG_REPLICA_RECOVERY
    // flag on the second's object at the original.
    ASSERT_EQ(replica_waiting_for_recovery(original_, second_at_original_, 1), TBS_ST_OK);

    // An acknowledgement of another time leaves the second replica awaited.
    vob_oplog_data_t other{};
    other.op = 57;
    other.body.ackrestorereplica.replica_oid = replica(0).replica_oid;
    // The time is one past the request's, so this acknowledges a different request.
    other.body.ackrestorereplica.op_time = request.op_time + 1;
    oplogtest::ReceivedEntry stale = replicatest::received(replica(1).replica_oid, other);
    ASSERT_EQ(replica_ack_recovery_epoch_row(original_, 0, 0, stale.entry()), TBS_ST_OK);
    EXPECT_EQ(flag(original_, second_at_original_, OBJ_FLAG_REPLICA_RECOVERY), 1);

    // The second replica's own acknowledgement of the request, as it logs it.
    ASSERT_EQ(replica_set_recovery_epoch_row(second_, 0, 0, nullptr, nullptr, request.entry()), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> log;
    oplogtest::read_log(host_, replica(1), &log);
    // The second's log holds the forwarded request and then its acknowledgement.
    ASSERT_EQ(log.size(), 2u);
    ASSERT_EQ(log[1].op, 57u);
    log[1].oplog_id = kRequestId;  // applied without the sequence test
    // Only this acknowledgement, which carries the pending request's time, clears the flag.
    ASSERT_EQ(replica_ack_recovery_epoch_row(original_, 0, 0, log[1].entry()), TBS_ST_OK);
    EXPECT_EQ(flag(original_, second_at_original_, OBJ_FLAG_REPLICA_RECOVERY), 0);
}

TEST_F(ReplicaRecovery, EndingTheWaitAtTheRestoredReplicaRemovesItsPendingRequestOnly) {
    publish();
    // The original waits for its own recovery. Clearing the second's wait afterwards must not
    // touch the pending request in the log.
    ASSERT_EQ(replica_waiting_for_recovery(original_, original_local_, 1), TBS_ST_OK);
    ASSERT_EQ(replica_waiting_for_recovery(original_, second_at_original_, 0), TBS_ST_OK);
    EXPECT_EQ(replicatest::logged_ops(host_, replica(0)), std::vector<vob_oplog_op_t>{56}) << "another replica's wait";
    // Ending the original's own wait removes the request, which leaves the log empty and the flag
    // cleared.
    ASSERT_EQ(replica_waiting_for_recovery(original_, original_local_, 0), TBS_ST_OK);
    EXPECT_TRUE(replicatest::logged_ops(host_, replica(0)).empty());
    EXPECT_EQ(flag(original_, original_local_, OBJ_FLAG_REPLICA_RECOVERY), 0);
}

TEST_F(ReplicaRecovery, RequestsForOtherReplicasAndUnprivilegedMarksAreRefused) {
    const vob_event_info_t event = caller_event();
    hvtest::Messages messages;
    // A dbid other than the local replica, with no received entry, is refused before anything is
    // written.
    EXPECT_EQ(replica_set_recovery_epoch_row(original_, second_at_original_, 0, nullptr, &event, nullptr),
              TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("Recovery not permitted for replicas other than current replica.\n"));
    // Turning the privileged override off makes the privilege check run. It is switched back on
    // right after the call so the following checks run as before.
    credutl_set_privileged_override(0);
    // The VOB server answers a stranger as the VOB owner.
    control().set_personality("vobsvr.owner", "4242");
    // With the owner cleared and the server reporting another owner, the caller is neither
    // privileged nor the owner.
    ASSERT_EQ(map_clear_vob_owner(original_), TBS_ST_OK);
    EXPECT_EQ(replica_mark_recovery(original_, original_local_, 1, &event, nullptr), TBS_ST_NOT_PRIVILEGED);
    credutl_set_privileged_override(1);
    EXPECT_TRUE(replicatest::logged_ops(host_, replica(0)).empty());
    // The refused mark leaves no transaction open.
    EXPECT_EQ(map_db_trans_in_progress(original_), 0);
}

TEST_F(ReplicaRecovery, TheEndOfARestoreIsLoggedAndRemovesTheFulfilledRequestAtTheSibling) {
    oplogtest::ReceivedEntry request = publish();
    // The second must first hold the request, so that the end of the restore has a request there
    // to remove.
    ASSERT_EQ(replica_set_recovery_epoch_row(second_, 0, 0, nullptr, nullptr, request.entry()), TBS_ST_OK);
    const vob_event_info_t event = caller_event();
    // A mark with 0 is the start of a restore and logs nothing.
    ASSERT_EQ(replica_mark_recovery(original_, original_local_, 0, &event, nullptr), TBS_ST_OK);
    EXPECT_EQ(replicatest::logged_ops(host_, replica(0)), std::vector<vob_oplog_op_t>{56}) << "a start is not logged";
    // A mark with 1 ends the restore and logs entry 79 after the request.
    ASSERT_EQ(replica_mark_recovery(original_, original_local_, 1, &event, nullptr), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> log;
    oplogtest::read_log(host_, replica(0), &log);
    ASSERT_EQ(log.size(), 2u);
    ASSERT_EQ(log[1].op, 79u);
    {
        // The decoded body sits in its own block, so it is freed as soon as the time has been
        // checked.
        replicatest::Decoded decoded(log[1].body);
        // The recovery time links the end of the restore to the request it fulfils.
        EXPECT_EQ(decoded.body.body.restore_complete.recovery_time, request.op_time);
    }
    // This is the same id as kRequestId, so the second applies the entry without the sequence
    // test.
    log[1].oplog_id = 0xFFFFFFFFu;
    // With no dbid, no event and a received entry, the call is replayed at the second. It drops
    // the fulfilled request 56 and logs 79 after 57.
    ASSERT_EQ(replica_mark_recovery(second_, 0, 0, nullptr, log[1].entry()), TBS_ST_OK);
    EXPECT_EQ(replicatest::logged_ops(host_, replica(1)), (std::vector<vob_oplog_op_t>{57, 79}))
        << "the fulfilled request is gone";
}

}  // namespace
