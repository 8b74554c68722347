// The public calls of the operation log and the replica reads at the original replica: the
// range read without extras, the trim by time, and what the replica reads hand out released
// by their public frees.
#include <gtest/gtest.h>

#include <vector>

#include "dbwirelib/db_event_procs.h"
#include "stored_log.h"
#include "tbssvclib/tbs_ids.h"
#include "two_replicas.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/vob_replica.h"

namespace {

constexpr u_int kLegacyEventInfo = 213;
constexpr u_int kEventInfo = 469;

class VobOplogTest : public oplogtest::TwoReplicaTest {
protected:
    std::vector<vob_oplog_order_t> append(const std::vector<oplogtest::Stored> &entries) {
        std::vector<vob_oplog_order_t> orders;
        in_database(replica(0), [&](db_db_h_t dbh) { orders = oplogtest::append_entries(dbh, entries); });
        return orders;
    }
    std::uint32_t event_reads() {
        return control().calls(DB_PROGRAM, kLegacyEventInfo) + control().calls(DB_PROGRAM, kEventInfo);
    }
};

// The range read for a log listing reads entries only: no event is asked for and neither
// version nor config-record chain is set; the read with extras brings the event.
TEST_F(VobOplogTest, TheInitialRangeReadsNoEvents) {
    db_dbid_t event = 0;
    in_database(replica(0), [&](db_db_h_t dbh) {
        vob_event_info_t info{};
        info.kind = VOB_EVKIND_CREATE;
        info.login_name = const_cast<char *>("alice");
        info.comment = const_cast<char *>("made");
        ASSERT_EQ(db_event_create(dbh, original_local_, 0, &info, &event), DB_OK);
    });
    oplogtest::Stored with_event;
    with_event.event = event;
    ASSERT_EQ(append({with_event, with_event}).size(), 2u);

    control().reset_calls();
    vob_oplog_entry_t entries[4] = {};
    oplog_cursor_t *cursor = nullptr;
    int count = 0;
    ASSERT_EQ(vob_oplog_init_oplog_range(original_, 0, 0, 0, 4, &cursor, entries, &count), TBS_ST_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(event_reads(), 0u);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(entries[i].event_count, 0);
        EXPECT_EQ(entries[i].event, nullptr);
        EXPECT_TRUE(tbs_oid_eq(&entries[i].version_oid, &TBS_OID_NULL));
        EXPECT_EQ(entries[i].cr_info, nullptr);
    }
    EXPECT_EQ(vob_oplog_free_entries(original_, cursor, count, entries), TBS_ST_OK);
    EXPECT_EQ(vob_oplog_close_cursor(original_, &cursor), TBS_ST_OK);
    EXPECT_EQ(cursor, nullptr);

    vob_event_legacy_info_t events[4] = {};
    ASSERT_EQ(vob_oplog_next_entries_in_range(original_, 0, 0, 0, 4, 0, events, &cursor, entries, &count), TBS_ST_OK);
    ASSERT_EQ(count, 2);
    EXPECT_GT(event_reads(), 0u);
    ASSERT_NE(entries[0].event, nullptr);
    EXPECT_STREQ(entries[0].event->comment, "made");
    EXPECT_EQ(vob_oplog_free_entries(original_, cursor, count, entries), TBS_ST_OK);
    EXPECT_EQ(vob_oplog_close_cursor(original_, &cursor), TBS_ST_OK);
}

// The public trim goes by creation time: entries created before it go, the first newer one
// ends the trim, and the orders of trimmed entries are no longer found.
TEST_F(VobOplogTest, TheTrimGoesByCreationTime) {
    std::vector<oplogtest::Stored> stored(3);
    for (std::size_t i = 0; i < stored.size(); ++i) stored[i].created = 1000 + 100 * static_cast<int64_t>(i);
    ASSERT_EQ(append(stored).size(), 3u);
    int count = -1;
    ASSERT_EQ(vob_oplog_trim_entries(original_, 1150, &count), TBS_ST_OK);
    EXPECT_EQ(count, 2);
    vob_oplog_order_t order = 0;
    EXPECT_EQ(vob_oplog_id_to_order(original_, original_local_, 2, &order), TBS_ST_NOT_FOUND);
    EXPECT_EQ(vob_oplog_id_to_order(original_, original_local_, 3, &order), TBS_ST_OK);
}

// What the public replica reads hand out is released by the public frees (the sanitizers see
// a leak otherwise); the reads answer as the inner ones.
TEST_F(VobOplogTest, ReplicaReadsAndTheirFrees) {
    const vob_epoch_row_entry_t sent[] = {{original_local_, 4}, {second_at_original_, 2}};
    ASSERT_EQ(replica_set_export_row(original_, second_at_original_, 300, 2, sent), TBS_ST_OK);

    vob_epoch_row_entry_t *row = nullptr;
    int count = 0;
    ASSERT_EQ(vob_replica_get_export_row(original_, second_at_original_, 300, &row, &count), TBS_ST_OK);
    ASSERT_EQ(count, 2);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(row[i].replica_dbid, sent[i].replica_dbid);
        EXPECT_EQ(row[i].oplog_id, sent[i].oplog_id);
    }
    EXPECT_EQ(vob_replica_free_export_row(original_, second_at_original_, row, count), TBS_ST_OK);

    ob_cursor_t *cursor = nullptr;
    int64_t times[4] = {};
    ASSERT_EQ(vob_replica_next_export_times(original_, second_at_original_, &cursor, 4, times, &count), TBS_ST_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(times[0], 300);
    if (cursor != nullptr) ob_cursor_close(original_, &cursor);

    ASSERT_EQ(vob_replica_get_epoch_row(original_, original_local_, STG_AREA_HEAP, &row, &count), TBS_ST_OK);
    ASSERT_GT(count, 0);
    EXPECT_EQ(row[count - 1].replica_dbid, original_local_) << "the local replica's own entry ends its row";
    EXPECT_EQ(vob_replica_free_epoch_row(original_, original_local_, row, count), TBS_ST_OK);

    vob_wide_epoch_row_entry_t *wide = nullptr;
    ASSERT_EQ(vob_replica_get_wide_epoch_row(original_, original_local_, STG_AREA_HEAP, &wide, &count), TBS_ST_OK);
    ASSERT_GT(count, 0);
    EXPECT_EQ(wide[count - 1].replica, original_local_);
    EXPECT_EQ(vob_replica_free_wide_epoch_row(original_, original_local_, wide, count), TBS_ST_OK);

    int awaiting = -1;
    EXPECT_EQ(vob_replica_is_awaiting_recovery(original_, second_at_original_, &awaiting), TBS_ST_OK);
    EXPECT_EQ(awaiting, 0);
    int level = 0;
    int inner_level = 0;
    EXPECT_EQ(vob_replica_get_feature_level(original_, second_at_original_, &level), TBS_ST_OK);
    EXPECT_EQ(replica_get_feature_level(original_, second_at_original_, &inner_level), TBS_ST_OK);
    EXPECT_EQ(level, inner_level);
}

}  // namespace
