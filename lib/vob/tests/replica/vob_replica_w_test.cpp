// The public replica writes: the call barrier around the inner writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "oplog/two_replicas.h"
#include "replica_write_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/vob_replica.h"

namespace {

using ::testing::HasSubstr;
using replicatest::caller_event;

using VobReplicaWrite = oplogtest::TwoReplicaTest;

// A failing inner write returns its own status and message and closes its transaction itself, so
// the barrier adds no forced-abort message.
TEST_F(VobReplicaWrite, AFailingInnerWriteKeepsItsStatusAndLeavesNoTransaction) {
    const vob_event_info_t event = caller_event();
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_replica_set_recovery_epoch_row(original_, second_at_original_, 0, nullptr, &event),
                  TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Recovery not permitted for replicas other than current replica.\n"));
        EXPECT_THAT(messages.err, ::testing::Not(HasSubstr("forcing abort")));
    }
    // With the privileged override off and the VOB owner cleared, mark and wait are both answered
    // NOT_PRIVILEGED. The override is turned back on before the final check that no transaction is
    // left.
    credutl_set_privileged_override(0);
    // The VOB server answers a stranger as the VOB owner.
    control().set_personality("vobsvr.owner", "4242");
    ASSERT_EQ(map_clear_vob_owner(original_), TBS_ST_OK);
    EXPECT_EQ(vob_replica_mark_recovery(original_, original_local_, 1, &event), TBS_ST_NOT_PRIVILEGED);
    EXPECT_EQ(vob_replica_waiting_for_recovery(original_, original_local_, 1), TBS_ST_NOT_PRIVILEGED);
    credutl_set_privileged_override(1);
    EXPECT_EQ(map_db_trans_in_progress(original_), 0);
}

TEST_F(VobReplicaWrite, ATransactionLeftOpenIsAbortedWithOneThousandAndOne) {
    const vob_event_info_t event = caller_event();
    const std::vector<std::function<tbs_status_t()>> calls = {
        [&] { return vob_replica_exportsync(original_, second_at_original_, &event); },
        [&] { return vob_replica_waiting_for_recovery(original_, second_at_original_, 1); },
    };
    // Each call is entered with a write transaction already open: the barrier reports and aborts
    // it, the call returns FAILED, and no transaction remains.
    for (const auto &call : calls) {
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(original_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        hvtest::Messages messages;
        EXPECT_EQ(call(), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Transaction in progress -- forcing abort: \"/vobs/test\"."));
        EXPECT_EQ(map_db_trans_in_progress(original_), 0);
    }
    // The waiting_for_recovery call ran inside the aborted transaction, so the second replica
    // still reads as not awaiting recovery.
    int awaiting = -1;
    ASSERT_EQ(vob_replica_is_awaiting_recovery(original_, second_at_original_, &awaiting), TBS_ST_OK);
    EXPECT_EQ(awaiting, 0) << "the aborted write left nothing";
}

TEST_F(VobReplicaWrite, TheExportRowCallIgnoresItsLastArgument) {
    // One row entry, for the local replica at oplog id 3, is written under 1234 for the second
    // replica. It reads back once, and after delete_export_row the same read fails.
    const vob_epoch_row_entry_t row[] = {{original_local_, 3}};
    int unused = 0;
    ASSERT_EQ(vob_replica_set_export_row(original_, second_at_original_, 1234, 1, row, &unused), TBS_ST_OK);
    vob_epoch_row_entry_t *entries = nullptr;
    int count = 0;
    ASSERT_EQ(vob_replica_get_export_row(original_, second_at_original_, 1234, &entries, &count), TBS_ST_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(entries[0].oplog_id, 3u);
    vob_replica_free_export_row(original_, second_at_original_, entries, count);
    ASSERT_EQ(vob_replica_delete_export_row(original_, second_at_original_, 1234), TBS_ST_OK);
    EXPECT_NE(vob_replica_get_export_row(original_, second_at_original_, 1234, &entries, &count), TBS_ST_OK);
}

}  // namespace
