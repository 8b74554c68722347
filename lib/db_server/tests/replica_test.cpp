// Replica types, replicas, epoch and export rows and the operation log through the stand-in.
#include <functional>
#include <string>
#include <vector>

#include "db_session_fixture.h"
#include "dbwirelib/db_replica.h"

namespace {

using dbtest::DbSessionTest;

// Adds nothing to the session fixture.
class Replica : public DbSessionTest {};

// pair labels a case for SCOPED_TRACE; run performs it on an open handle.
struct RoundTrip {
    const char *pair;
    std::function<void(db_db_h_t)> run;
};

// Each case writes a record, reads it back, compares and releases what the read handed out.
TEST_F(Replica, SetGetPairsReturnEqualRecords) {
    // All cases share one transaction and run in order; an ASSERT failure returns only from its
    // lambda, so the later cases still run.
    const std::vector<RoundTrip> cases = {
        {"222/223 replica type", [](db_db_h_t dbh) {
             vob_rptype_filter_entry_db_t filter[2] = {{1, 40}, {2, 41}};
             // Two filter entries, each with a kind and an object id, read back in the order
             // given.
             const vob_rptype_info_t written{7, 2, filter};
             ASSERT_EQ(db_rptype_set_info(dbh, 30, &written), DB_OK);
             vob_rptype_info_t read{};
             ASSERT_EQ(db_rptype_get_info(dbh, 30, &read), DB_OK);
             EXPECT_EQ(read.gateway_dbid, 7u);
             ASSERT_EQ(read.filter_count, 2u);
             EXPECT_EQ(read.filter[1].kind, 2u);
             EXPECT_EQ(read.filter[1].obj_dbid, 41u);
             EXPECT_EQ(db_rptype_free_info(dbh, &read), DB_OK);
         }},
        {"303/304 replica", [](db_db_h_t dbh) {
             // The host id sits in a writable array because the record's field is a char*.
             char host_id[] = "hvhost1:/vobs/src";
             const vob_replica_info_t written{host_id, 1700000000};
             ASSERT_EQ(db_replica_set_info(dbh, 31, &written), DB_OK);
             vob_replica_info_t read{};
             ASSERT_EQ(db_replica_get_info(dbh, 31, &read), DB_OK);
             EXPECT_STREQ(read.host_id_str, host_id);
             EXPECT_EQ(read.incarnation, 1700000000);
             EXPECT_EQ(db_replica_free_info(dbh, &read), DB_OK);
         }},
        {"325/324 feature level", [](db_db_h_t dbh) {
             // Raising to 8 succeeds and lowering to 7 is refused, so the level reads back as 8.
             ASSERT_EQ(db_replica_raise_feature_level(dbh, 31, 8), DB_OK);
             EXPECT_EQ(db_replica_raise_feature_level(dbh, 31, 7), DB_INCOMPATIBLE) << "levels are only raised";
             vob_feature_level_t level = 0;
             ASSERT_EQ(db_replica_get_feature_level(dbh, 31, &level), DB_OK);
             EXPECT_EQ(level, 8);
         }},
        {"226/227 epoch row", [](db_db_h_t dbh) {
             const vob_epoch_row_entry_t first{31, 12};
             const vob_epoch_row_entry_t second{32, 5};
             // Rows are keyed by replica within row 30: entries for 31 and 32 are set, and
             // deleting 32 leaves only 31's.
             ASSERT_EQ(db_replica_set_epoch_row_entry(dbh, 30, &first), DB_OK);
             ASSERT_EQ(db_replica_set_epoch_row_entry(dbh, 30, &second), DB_OK);
             ASSERT_EQ(db_replica_delete_epoch_row_entry(dbh, 30, 32), DB_OK);
             vob_epoch_row_entry_t *entries = nullptr;
             int count = 0;
             ASSERT_EQ(db_replica_get_epoch_row(dbh, 30, &entries, &count), DB_OK);
             ASSERT_EQ(count, 1);
             EXPECT_EQ(entries[0].replica_dbid, 31u);
             EXPECT_EQ(entries[0].oplog_id, 12u);
             EXPECT_EQ(db_replica_free_epoch_row(dbh, entries, count), DB_OK);
         }},
        {"277/278 export row", [](db_db_h_t dbh) {
             const vob_epoch_row_entry_t row[3] = {{30, 1}, {31, 2}, {32, 3}};
             // An export row is keyed by replica 31 and its time; one second later there is no
             // row, hence DB_NOT_FOUND.
             ASSERT_EQ(db_replica_set_exprt_row(dbh, 31, 1700000100, 3, row), DB_OK);
             vob_epoch_row_entry_t *entries = nullptr;
             int count = 0;
             ASSERT_EQ(db_replica_get_exprt_row(dbh, 31, 1700000100, &entries, &count), DB_OK);
             ASSERT_EQ(count, 3);
             EXPECT_EQ(entries[2].replica_dbid, 32u);
             EXPECT_EQ(entries[2].oplog_id, 3u);
             EXPECT_EQ(db_replica_free_export_row(dbh, entries, count), DB_OK);
             EXPECT_EQ(db_replica_get_exprt_row(dbh, 31, 1700000101, &entries, &count), DB_NOT_FOUND);
         }},
    };
    ASSERT_EQ(begin(), DB_OK);
    for (const RoundTrip &c : cases) {
        SCOPED_TRACE(c.pair);
        c.run(dbh_);
    }
    EXPECT_EQ(commit(), DB_OK);
}

TEST_F(Replica, ExportTimesAreReadInBatchesUntilTheCursorComesBackZero) {
    // With the batch size set to 2, each answer holds at most two times even though the caller
    // offers room for eight.
    control().set_personality("db.batch_size", "2");
    ASSERT_EQ(begin(), DB_OK);
    const vob_epoch_row_entry_t entry{30, 1};
    // Written out of order, the three times come back sorted: the first call gives 100 and 200
    // with a nonzero cursor, the second gives 300 with cursor 0.
    for (int64_t time : {300, 100, 200}) {
        ASSERT_EQ(db_replica_set_exprt_row(dbh_, 31, time, 1, &entry), DB_OK);
    }
    ASSERT_EQ(commit(), DB_OK);

    std::vector<int64_t> seen;
    db_rcursor_h_t cursor = 0;
    int calls = 0;
    do {
        int64_t times[8] = {};
        int count = -1;
        ASSERT_EQ(db_replica_next_exprt_times(dbh_, 31, &cursor, 8, times, &count), DB_OK);
        seen.insert(seen.end(), times, times + count);
        ++calls;
    } while (cursor != 0 && calls < 5);
    EXPECT_EQ(seen, (std::vector<int64_t>{100, 200, 300}));
    EXPECT_EQ(calls, 2) << "the last batch carries an item and cursor 0";
}

// Replica 21 is the local one (its well-known slot); append_three appends three of its
// unnumbered entries in one transaction.
class Oplog : public DbSessionTest {
protected:
    static constexpr db_dbid_t kLocal = 21;

    // Opens a write transaction with kLocal named the local replica.
    void begin_local() {
        ASSERT_EQ(begin(), DB_OK);
        ASSERT_EQ(db_set_wk_obj(dbh_, 21, kLocal), DB_OK);
    }
    void append_three() {
        // The ASSERTs inside begin_local only return from that helper, so this check stops
        // append_three as well.
        ASSERT_NO_FATAL_FAILURE(begin_local());
        for (int i = 0; i < 3; ++i) {
            // Each entry gets its own first event, 100 + i, so the reads below can tell the
            // entries apart.
            db_dbid_t events[2] = {static_cast<db_dbid_t>(100 + i), 200};
            char body[] = "op-body";
            db_oplog_entry_t entry{};
            entry.replica = 21;
            entry.op_time = 1700000000 + i;
            entry.op_code = 4;
            entry.event_count = 2;
            entry.events = events;
            entry.body_length = i;  // bodies of 0, 1 and 2 bytes
            entry.body = body;
            entry.second_time = 7;
            // Each append reports the order it was given into orders_[i], which the tests compare
            // against.
            ASSERT_EQ(db_oplog_append_entry(dbh_, &entry, &orders_[i]), DB_OK);
        }
        ASSERT_EQ(commit(), DB_OK);
    }

    // The orders the log holds from the start, read two at a time, each read after the last
    // order seen.
    std::vector<vob_oplog_order_t> log_orders() {
        // Starts at order 0 and moves start to the last order seen, so each read continues after
        // it; a batch of fewer than two ends the walk, so three entries take calls of 2 and 1.
        std::vector<vob_oplog_order_t> orders;
        vob_oplog_order_t start = 0;
        for (;;) {
            db_oplog_entry_t entries[2] = {};
            int count = 0;
            EXPECT_EQ(db_oplog_next_entries(dbh_, 0, start, 2, entries, &count), DB_OK);
            for (int i = 0; i < count; ++i) {
                orders.push_back(entries[i].order);
                start = entries[i].order;
            }
            // The batch is freed on every pass, including an empty one.
            db_oplog_free_entries(dbh_, entries, count);
            if (count < 2) {
                return orders;
            }
        }
    }

    // Filled by append_three with the orders of its three entries.
    vob_oplog_order_t orders_[3] = {};
};

TEST_F(Oplog, EntriesOfOneTransactionGetConsecutiveIdsAndReadBackInOrder) {
    append_three();
    vob_oplog_id_t last_id = 0;
    ASSERT_EQ(db_oplog_get_info(dbh_, &last_id), DB_OK);
    // Three appends of the local replica take ids 1, 2 and 3, so the last id is 3.
    EXPECT_EQ(last_id, 3u);

    db_oplog_entry_t entries[5] = {};
    // A marker in slot 3 shows that slots past the returned count are left untouched.
    entries[3].order = 999;
    int count = 0;
    // Reads begin after the given order, so one before orders_[0] includes the first entry.
    ASSERT_EQ(db_oplog_next_entries(dbh_, 0, orders_[0] - 1, 5, entries, &count), DB_OK);
    ASSERT_EQ(count, 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Ids run last_id - 2 + i, here 1, 2 and 3, matching the append order.
        EXPECT_EQ(entries[i].id, last_id - 2 + static_cast<vob_oplog_id_t>(i));
        EXPECT_EQ(entries[i].order, orders_[i]);
        EXPECT_EQ(entries[i].op_time, 1700000000 + i);
        ASSERT_EQ(entries[i].event_count, 2);
        EXPECT_EQ(entries[i].events[0], static_cast<db_dbid_t>(100 + i));
        ASSERT_EQ(entries[i].body_length, static_cast<uint64_t>(i));
        // Bodies of i bytes read back as "", "o" and "op".
        EXPECT_EQ(std::string(entries[i].body, entries[i].body_len), std::string("op-body", i));
    }
    EXPECT_EQ(orders_[1], orders_[0] + 1);
    EXPECT_EQ(orders_[2], orders_[1] + 1);
    EXPECT_EQ(entries[3].order, 999u) << "entries past the number are left alone";
    EXPECT_EQ(db_oplog_free_entries(dbh_, entries, count), DB_OK);

    vob_oplog_order_t order = 0;
    // Id 2 of replica 21 maps to the second entry's order.
    ASSERT_EQ(db_oplog_id_to_order(dbh_, 21, last_id - 1, &order), DB_OK);
    EXPECT_EQ(order, orders_[1]);
    vob_oplog_order_t first = 0;
    vob_oplog_order_t last = 0;
    // For id 1, first is that entry's order and last is the order of the replica's newest entry,
    // orders_[2].
    ASSERT_EQ(db_oplog_find_entry(dbh_, 21, last_id - 2, &first, &last), DB_OK);
    EXPECT_EQ(first, orders_[0]);
    EXPECT_EQ(last, orders_[2]);
    EXPECT_EQ(db_oplog_find_entry(dbh_, 21, 0xFFFFFFFFu, &first, &last), DB_NOT_FOUND) << "no restore request";
    EXPECT_EQ(db_oplog_find_entry(dbh_, 22, 1, &first, &last), DB_NOT_FOUND);
}

// Identifier -1 names a replica's pending restore request, never its first entry.
TEST_F(Oplog, IdentifierMinusOneFindsTheRestoreRequest) {
    // A request with id 0xFFFFFFFF (-1 as an unsigned 32-bit number) is appended after the three
    // numbered entries; finding it by that id gives its order as both first and last.
    append_three();
    ASSERT_EQ(begin(), DB_OK);
    db_oplog_entry_t request{};
    request.replica = 21;
    request.id = 0xFFFFFFFFu;
    request.op_time = 1700000100;
    request.op_code = 56;
    vob_oplog_order_t request_order = 0;
    ASSERT_EQ(db_oplog_append_entry(dbh_, &request, &request_order), DB_OK);
    ASSERT_EQ(commit(), DB_OK);
    vob_oplog_order_t found = 0;
    vob_oplog_order_t last = 0;
    ASSERT_EQ(db_oplog_find_entry(dbh_, 21, 0xFFFFFFFFu, &found, &last), DB_OK);
    EXPECT_EQ(found, request_order);
    EXPECT_EQ(last, request_order);
    vob_oplog_id_t last_id = 0;
    ASSERT_EQ(db_oplog_get_info(dbh_, &last_id), DB_OK);
    EXPECT_EQ(last_id, 3u) << "the request takes no number of the log";
}

TEST_F(Oplog, ReadsStartAfterTheGivenOrderForwardAndBeforeItInReverse) {
    append_three();
    struct Case {
        tbs_boolean_t reverse;
        vob_oplog_order_t start;
        std::vector<vob_oplog_order_t> expected;
    };
    // Forward reads from an order exclude it and move up, reverse reads exclude it and move down,
    // and a reverse read from order 0 starts at the newest entry.
    const Case cases[] = {
        {0, orders_[0], {orders_[1], orders_[2]}},
        {0, orders_[2], {}},
        {1, orders_[2], {orders_[1], orders_[0]}},
        {1, orders_[0], {}},
        {1, 0, {orders_[2], orders_[1], orders_[0]}},  // reverse from no order: from the newest
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "reverse " << c.reverse << " start " << c.start);
        db_oplog_entry_t entries[4] = {};
        int count = -1;
        ASSERT_EQ(db_oplog_next_entries(dbh_, c.reverse, c.start, 4, entries, &count), DB_OK);
        std::vector<vob_oplog_order_t> orders;
        for (int i = 0; i < count; ++i) orders.push_back(entries[i].order);
        EXPECT_EQ(orders, c.expected);
        db_oplog_free_entries(dbh_, entries, count);
    }
}

TEST_F(Oplog, TrimmingBelowAnEntryLeavesTheLaterOnes) {
    append_three();
    ASSERT_EQ(begin(), DB_OK);
    // Trimming with orders_[0] removes that entry and leaves the two later ones; a null list with
    // count 0 removes nothing.
    ASSERT_EQ(db_oplog_delete_entries(dbh_, orders_, 1), DB_OK);
    ASSERT_EQ(db_oplog_delete_entries(dbh_, nullptr, 0), DB_OK) << "an empty trim";
    ASSERT_EQ(commit(), DB_OK);
    EXPECT_EQ(log_orders(), (std::vector<vob_oplog_order_t>{orders_[1], orders_[2]}));

    ASSERT_EQ(begin(), DB_OK);
    // Trimming with orders_[1] then leaves only the newest entry.
    ASSERT_EQ(db_oplog_delete_entries(dbh_, &orders_[1], 1), DB_OK);
    ASSERT_EQ(commit(), DB_OK);
    EXPECT_EQ(log_orders(), (std::vector<vob_oplog_order_t>{orders_[2]}));
}

// After a reset to 40, the next local entry is numbered 41, which get_info then reports.
TEST_F(Oplog, AResetIdentifierNumbersTheNextEntry) {
    ASSERT_NO_FATAL_FAILURE(begin_local());
    ASSERT_EQ(db_oplog_reset_oplog_id(dbh_, 40), DB_OK);
    db_oplog_entry_t entry{};
    entry.replica = kLocal;
    vob_oplog_order_t order = 0;
    ASSERT_EQ(db_oplog_append_entry(dbh_, &entry, &order), DB_OK);
    // An entry of another replica keeps its own identifier, none (0) included.
    entry.replica = 22;
    vob_oplog_order_t unnumbered = 0;
    ASSERT_EQ(db_oplog_append_entry(dbh_, &entry, &unnumbered), DB_OK);
    entry.id = 7;
    ASSERT_EQ(db_oplog_append_entry(dbh_, &entry, &order), DB_OK);
    ASSERT_EQ(commit(), DB_OK);
    vob_oplog_id_t id = 0;
    ASSERT_EQ(db_oplog_get_info(dbh_, &id), DB_OK);
    EXPECT_EQ(id, 41u);
    ASSERT_EQ(db_oplog_id_to_order(dbh_, 22, 7, nullptr), DB_OK);
    db_oplog_entry_t stored[1] = {};
    int count = 0;
    // Reading one entry after unnumbered - 1 returns the replica-22 entry, stored with id 0.
    ASSERT_EQ(db_oplog_next_entries(dbh_, 0, unnumbered - 1, 1, stored, &count), DB_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(stored[0].replica, 22u);
    EXPECT_EQ(stored[0].id, 0u);
    db_oplog_free_entries(dbh_, stored, count);
}

}  // namespace
