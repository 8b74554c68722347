// Wide epoch rows: each entry of a replica's epoch row with the operation time of the log
// entry its id names, as far as the local log still holds it.
#include <gtest/gtest.h>

#include <vector>

#include "oplog/stored_log.h"
#include "oplog/two_replicas.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/replica.h"

namespace {

constexpr u_int kFindEntry = 237;
constexpr u_int kNextEntries = 231;

class ReplicaWideRowTest : public oplogtest::TwoReplicaTest {
protected:
    void SetUp() override {
        oplogtest::TwoReplicaTest::SetUp();
        if (HasFatalFailure()) return;
        // The local log: two entries of the second replica (ids 1 and 2, at 7001 and 7002)
        // and three of its own (ids 1 to 3, at 9001 to 9003).
        std::vector<oplogtest::Stored> entries(2);
        for (int i = 0; i < 2; ++i) {
            entries[static_cast<std::size_t>(i)].replica = second_at_original_;
            entries[static_cast<std::size_t>(i)].id = static_cast<vob_oplog_id_t>(i + 1);
            entries[static_cast<std::size_t>(i)].op_time = 7001 + i;
        }
        for (const oplogtest::Stored &own : oplogtest::own_entries(3, 9001)) entries.push_back(own);
        in_database(replica(0), [&](db_db_h_t dbh) { orders_ = oplogtest::append_entries(dbh, entries); });
    }

    // The local replica's row holds id of the second replica.
    void hold(vob_oplog_id_t id) {
        const vob_epoch_row_entry_t entry{second_at_original_, id};
        ASSERT_EQ(replica_set_epoch_row_entry(original_, original_local_, &entry, 0), TBS_ST_OK);
    }
    std::vector<vob_wide_epoch_row_entry_t> wide_row() {
        vob_wide_epoch_row_entry_t *entries = nullptr;
        int count = -1;
        EXPECT_EQ(replica_get_wide_epoch_row(original_, original_local_, STG_AREA_HEAP, &entries, &count), TBS_ST_OK);
        std::vector<vob_wide_epoch_row_entry_t> row(entries, entries + (count > 0 ? count : 0));
        EXPECT_EQ(replica_free_wide_epoch_row(original_, original_local_, entries, count), TBS_ST_OK);
        return row;
    }

    std::vector<vob_oplog_order_t> orders_;
};

TEST_F(ReplicaWideRowTest, EachEntryCarriesTheTimeOfTheEntryItsIdNames) {
    ASSERT_NO_FATAL_FAILURE(hold(2));
    const std::vector<vob_wide_epoch_row_entry_t> row = wide_row();
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[0].replica, second_at_original_);
    EXPECT_EQ(row[0].oplog_id, 2u);
    EXPECT_EQ(row[0].op_time, 7002);
    // The local replica's own entry ends the row with the newest entry's time.
    EXPECT_EQ(row[1].replica, original_local_);
    EXPECT_EQ(row[1].oplog_id, 3u);
    EXPECT_EQ(row[1].op_time, 9003);
}

TEST_F(ReplicaWideRowTest, AnIdTrimmedFromTheLogOrIdZeroKeepsTimeZero) {
    ASSERT_NO_FATAL_FAILURE(hold(2));
    in_database(replica(0), [&](db_db_h_t dbh) { EXPECT_EQ(db_oplog_delete_entries(dbh, &orders_[1], 1), DB_OK); });
    std::vector<vob_wide_epoch_row_entry_t> row = wide_row();
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[0].oplog_id, 2u);
    EXPECT_EQ(row[0].op_time, 0);

    ASSERT_NO_FATAL_FAILURE(hold(0));
    control().reset_calls();
    row = wide_row();
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[0].oplog_id, 0u);
    EXPECT_EQ(row[0].op_time, 0);
    // Only the local replica's own entry is looked up and read.
    EXPECT_EQ(control().calls(DB_PROGRAM, kFindEntry), 1u);
    EXPECT_EQ(control().calls(DB_PROGRAM, kNextEntries), 1u);
}

}  // namespace
