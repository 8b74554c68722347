// The export read of the local log at the original replica: filtered by the second
// replica's epoch row, by start and stop orders, forward and in reverse, batch by batch
// through one cursor, and the checks of a receiver's positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_event_procs.h"
#include "hvtest/messages.h"
#include "stored_log.h"
#include "two_replicas.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/replica.h"

namespace {

constexpr u_int kNextEntries = 231;

// Fixture over two replicas: it writes and trims entries in the original replica's log and reads
// them back as an export to the second replica. SetUp finds the dbids that receiver_row needs at
// the second replica.
class OplogExportTest : public oplogtest::TwoReplicaTest {
protected:
    // The base SetUp can fail fatally. Returning then keeps the lookups below from running against
    // replicas that were never set up.
    void SetUp() override {
        oplogtest::TwoReplicaTest::SetUp();
        if (HasFatalFailure()) return;
        // The second replica's own dbid, whose epoch row receiver_row writes and reads.
        ASSERT_EQ(map_get_wk_obj(second_, MAP_WKOBJ_LOCAL_REPLICA, &second_local_), TBS_ST_OK);
        // The original replica as the second one names it. This is the row entry that records how
        // much of the original's log the second holds.
        ASSERT_EQ(map_obj_oid_to_dbid(second_, &replica(0).replica_oid, &original_at_second_), TBS_ST_OK);
    }

    // Appends at the original replica and returns the order given to each entry, in append order.
    // Tests index the result as o[i], so o[i] holds the entry with id i + 1.
    std::vector<vob_oplog_order_t> append(const std::vector<oplogtest::Stored> &entries) {
        std::vector<vob_oplog_order_t> orders;
        in_database(replica(0), [&](db_db_h_t dbh) { orders = oplogtest::append_entries(dbh, entries); });
        return orders;
    }
    // Removes entries by their orders, leaving gaps in the id sequence that the reads must handle.
    void delete_entries(std::vector<vob_oplog_order_t> orders) {
        in_database(replica(0), [&](db_db_h_t dbh) {
            EXPECT_EQ(db_oplog_delete_entries(dbh, orders.data(), static_cast<int>(orders.size())), DB_OK);
        });
    }

    // The second replica's epoch row as the original one names its replicas, after recording
    // that it holds the original's entries up to held.
    std::vector<vob_epoch_row_entry_t> receiver_row(vob_oplog_id_t held) {
        // Sets the second replica's row entry for the original to held before the row is read
        // back, so each case gets its own position.
        const vob_epoch_row_entry_t entry{original_at_second_, held};
        EXPECT_EQ(replica_set_epoch_row_entry(second_, second_local_, &entry, 0), TBS_ST_OK);
        vob_epoch_row_entry_t *row = nullptr;
        int count = 0;
        // The row comes back in the heap area and must be released through replica_free_epoch_row
        // once it has been translated.
        EXPECT_EQ(replica_get_epoch_row(second_, second_local_, STG_AREA_HEAP, &row, &count), TBS_ST_OK);
        std::vector<vob_epoch_row_entry_t> filter;
        // Row dbids are local to the second replica's database, so each is mapped to its oid and
        // then to the original's dbid. The filter is applied at the original, so it must use the
        // original's names for replicas.
        for (int i = 0; i < count; ++i) {
            tbs_oid_t oid{};
            tbs_dbid_t here = 0;
            EXPECT_EQ(map_obj_get_oid(second_, row[i].replica_dbid, &oid), TBS_ST_OK);
            EXPECT_EQ(map_obj_oid_to_dbid(original_, &oid, &here), TBS_ST_OK);
            filter.push_back({here, row[i].oplog_id});
        }
        replica_free_epoch_row(second_, second_local_, row, count);
        return filter;
    }

    // One read of at most max entries at the original replica: their orders (the entries
    // released), the status into *status.
    struct Read {
        // Nonzero reads toward lower orders.
        int reverse = 0;
        // An order of 0 means no bound: a start of 0 reads from the first entry, and a stop of 0
        // reads to the end, as the cases below show.
        vob_oplog_order_t start = 0;
        vob_oplog_order_t stop = 0;
        std::vector<vob_epoch_row_entry_t> filter;
        // Also sets the size of the entry buffer that read allocates.
        int max = 500;
        int one_only = 0;
    };
    // One call of oplog_next_entries. The cursor is passed in and out, so repeated calls with the
    // same Read continue one scan. Extras are always off and no event buffer is passed, so only
    // orders and ids are collected.
    std::vector<vob_oplog_order_t> read(const Read &how, oplog_cursor_t **cursor, tbs_status_t *status,
                                        std::vector<vob_oplog_id_t> *ids = nullptr) {
        std::vector<vob_oplog_entry_t> entries(static_cast<size_t>(how.max));
        // Starts at -1 so a call that never sets the count fails the check below.
        int count = -1;
        *status = oplog_next_entries(original_, how.reverse, how.start, how.stop, static_cast<int>(how.filter.size()),
                                     how.filter.empty() ? nullptr : how.filter.data(), how.max, how.one_only, 1,
                                     nullptr, cursor, entries.data(), &count);
        EXPECT_GE(count, 0);
        std::vector<vob_oplog_order_t> orders;
        for (int i = 0; i < count; ++i) {
            orders.push_back(entries[static_cast<size_t>(i)].order);
            if (ids != nullptr) ids->push_back(entries[static_cast<size_t>(i)].oplog_id);
        }
        // Entries are released before returning, so only the copied orders and ids outlive the
        // call.
        EXPECT_EQ(oplog_free_entries(original_, *cursor, count, entries.data()), TBS_ST_OK);
        return orders;
    }

    tbs_dbid_t second_local_ = 0;
    tbs_dbid_t original_at_second_ = 0;
};

TEST_F(OplogExportTest, AReceiverRowPassesOnlyWhatItLacksReadingTheLogIn128EntryBatches) {
    ASSERT_EQ(append(oplogtest::own_entries(300)).size(), 300u);
    struct Case {
        vob_oplog_id_t held;
        std::vector<vob_oplog_id_t> expected;
    };
    // The receiver holds none of its own entries (id 0 in its row): the read starts at the
    // beginning of the log, ceil(300 / 128) fetches.
    for (const Case &c : {Case{300, {}}, Case{299, {300}}}) {
        SCOPED_TRACE(c.held);
        Read how;
        how.filter = receiver_row(c.held);
        // Resets the counter so the fetch count covers only this case's read.
        control().reset_calls();
        oplog_cursor_t *cursor = nullptr;
        tbs_status_t status = TBS_ST_FAILED;
        std::vector<vob_oplog_id_t> ids;
        read(how, &cursor, &status, &ids);
        EXPECT_EQ(status, TBS_ST_OK);
        EXPECT_EQ(ids, c.expected);
        // Three fetches in both cases: a row that passes no entry still reads every batch of the
        // log.
        EXPECT_EQ(control().calls(DB_PROGRAM, kNextEntries), 3u);
        // Closing also sets the caller's pointer to null, which the next line checks.
        EXPECT_EQ(oplog_close_cursor(original_, &cursor), TBS_ST_OK);
        EXPECT_EQ(cursor, nullptr);
    }
}

TEST_F(OplogExportTest, StartStopOneOnlyAndReverseSelectWhereTheReadRuns) {
    const std::vector<vob_oplog_order_t> o = append(oplogtest::own_entries(6));
    ASSERT_EQ(o.size(), 6u);
    struct Case {
        const char *name;
        Read how;
        std::vector<std::vector<vob_oplog_order_t>> calls;  // the orders of each call in turn
        unsigned fetches;                                     // calls of procedure 231 in all
    };
    // Worked case "reverse from a start" with max 3: o4, o3, o2, then o1, o0, then nothing, all in
    // two fetches. With max 1, six calls return o0 to o5 one at a time, and a seventh returns
    // nothing.
    const Case cases[] = {
        {"start forward", {0, o[4], 0, {}, 10, 0}, {{o[4], o[5]}, {}}, 2},
        {"start and stop, one only", {0, o[4], o[4], {}, 10, 1}, {{o[4]}, {}}, 1},
        {"reverse from a start", {1, o[4], 0, {}, 3, 0}, {{o[4], o[3], o[2]}, {o[1], o[0]}, {}}, 2},
        {"a stop ends every later call", {0, 0, o[2], {}, 10, 0}, {{o[0], o[1], o[2]}, {}}, 1},
        {"maximum 1 resumes in the buffer",
         {0, 0, 0, {}, 1, 0},
         {{o[0]}, {o[1]}, {o[2]}, {o[3]}, {o[4]}, {o[5]}, {}},
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        control().reset_calls();
        oplog_cursor_t *cursor = nullptr;
        // The cursor lives across every call of a case. The first call creates it, and later calls
        // resume from where it stopped.
        for (std::size_t call = 0; call < c.calls.size(); ++call) {
            SCOPED_TRACE(call);
            tbs_status_t status = TBS_ST_FAILED;
            EXPECT_EQ(read(c.how, &cursor, &status), c.calls[call]);
            EXPECT_EQ(status, TBS_ST_OK);
            // With max 1, when call + 2 == 7, call 5 has just returned o[5] from the first buffer.
            // Only the seventh call, which finds nothing, makes the second fetch.
            if (call + 2 == c.calls.size() && c.fetches == 2 && c.how.max == 1) {
                EXPECT_EQ(control().calls(DB_PROGRAM, kNextEntries), 1u) << "one buffer serves every call";
            }
        }
        // Fetches counted after the final empty call. Once a stop has been reached, the later call
        // returns empty without fetching.
        EXPECT_EQ(control().calls(DB_PROGRAM, kNextEntries), c.fetches);
        EXPECT_EQ(oplog_close_cursor(original_, &cursor), TBS_ST_OK);
    }
}

// Positions a receiver gives that this log cannot serve: the next entry gone (with or
// without a later one of the replica) and the position itself trimmed.
TEST_F(OplogExportTest, APositionWhoseNextEntryIsMissingOrWhichIsTrimmedFails) {
    const std::vector<vob_oplog_order_t> o = append(oplogtest::own_entries(9));
    ASSERT_EQ(o.size(), 9u);
    // The ids left are 2, 3, 5 and 6, which decides each case below.
    delete_entries({o[0], o[3], o[6], o[7], o[8]});  // ids 1, 4, 7, 8 and 9
    struct Case {
        vob_oplog_id_t position;
        tbs_status_t status;
        std::vector<std::string> messages;
    };
    // Position 1 is itself trimmed, giving NOT_FOUND. At 3 the next id, 4, is gone but 5 follows,
    // so the message names 5. At 6, id 7 is gone with nothing later. At 5 the next id, 6, exists,
    // so the read returns o[5].
    const Case cases[] = {
        {1, TBS_ST_NOT_FOUND, {}},
        {3,
         TBS_ST_FAILED,
         {"Can not find oplog from replica \"original\" with id 3", "First oplog entry from replica \"original\" is 5",
          "Gap in oplog entries may indicate missing oplog entries."}},
        {6,
         TBS_ST_FAILED,
         {"Can not find oplog from replica \"original\" with id 6",
          "Gap in oplog entries may indicate missing oplog entries."}},
        {5, TBS_ST_OK, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        hvtest::Messages messages;
        Read how;
        // A filter of the original's own replica alone, positioned at c.position.
        how.filter = {{original_local_, c.position}};
        oplog_cursor_t *cursor = nullptr;
        // Starts at OK so each failing case must be reported by the call itself.
        tbs_status_t status = TBS_ST_OK;
        const std::vector<vob_oplog_order_t> orders = read(how, &cursor, &status);
        EXPECT_EQ(status, c.status);
        for (const std::string &text : c.messages) EXPECT_NE(messages.err.find(text), std::string::npos) << messages.err;
        if (c.status != TBS_ST_OK) {
            EXPECT_EQ(cursor, nullptr) << "a cursor made by a failed call is closed";
            EXPECT_TRUE(orders.empty());
        } else {
            EXPECT_EQ(orders, (std::vector<vob_oplog_order_t>{o[5]}));
        }
        // Only the case with three messages may name a first entry.
        if (c.messages.size() < 3) {
            EXPECT_EQ(messages.err.find("First oplog entry"), std::string::npos);
        }
        // Called in every case with its status unchecked, since failed reads leave the cursor
        // null.
        oplog_close_cursor(original_, &cursor);
    }
}

// Each entry comes with its event (in the caller's area, legacy form) unless extras are
// off; an event the database no longer holds leaves the entry without one.
TEST_F(OplogExportTest, EventsTravelWithTheEntriesUnlessExtrasAreOff) {
    db_dbid_t event = 0;
    in_database(replica(0), [&](db_db_h_t dbh) {
        vob_event_info_t info{};
        info.kind = VOB_EVKIND_CREATE;
        info.time.tv_sec = 1234567;
        info.login_name = const_cast<char *>("alice");
        info.group_name = const_cast<char *>("staff");
        info.full_name = const_cast<char *>("Alice");
        info.host_name = const_cast<char *>("host");
        info.comment = const_cast<char *>("made");
        ASSERT_EQ(db_event_create(dbh, original_local_, 0, &info, &event), DB_OK);
    });
    oplogtest::Stored with_event;
    with_event.event = event;
    with_event.op_time = 77;
    oplogtest::Stored event_gone;
    // An event id the database does not hold, so the second entry travels without an event.
    event_gone.event = event + 100000;
    ASSERT_EQ(append({with_event, event_gone}).size(), 2u);
    for (const int no_extras : {0, 1}) {
        SCOPED_TRACE(no_extras);
        // Four slots for two entries. Untouched slots stay zeroed, which the loop over all entries
        // relies on.
        vob_oplog_entry_t entries[4] = {};
        vob_event_legacy_info_t events[4] = {};
        oplog_cursor_t *cursor = nullptr;
        int count = 0;
        ASSERT_EQ(oplog_next_entries(original_, 0, 0, 0, 0, nullptr, 4, 0, no_extras, events, &cursor, entries, &count),
                  TBS_ST_OK);
        ASSERT_EQ(count, 2);
        EXPECT_EQ(entries[0].op, VOB_OPLOG_OP_RMDOMAIN);
        EXPECT_TRUE(tbs_oid_eq(&entries[0].replica_oid, &replica(0).replica_oid));
        EXPECT_EQ(entries[0].oplog_id, 1u);
        EXPECT_EQ(entries[0].op_time, 77);
        EXPECT_NE(entries[0].create_time, 0) << "the log stamps the time it stored the entry";
        EXPECT_EQ(std::string(entries[0].data, entries[0].data_size), oplogtest::deletion_body());
        if (no_extras == 0) {
            ASSERT_EQ(entries[0].event_count, 1);
            // The entry's event points into the caller's events array, slot for slot.
            ASSERT_EQ(entries[0].event, &events[0]);
            EXPECT_EQ(std::string(events[0].login_name), "alice");
            EXPECT_EQ(std::string(events[0].comment), "made");
            EXPECT_EQ(events[0].time, 1234567);
        } else {
            EXPECT_EQ(entries[0].event_count, 0);
            EXPECT_EQ(entries[0].event, nullptr);
        }
        EXPECT_EQ(entries[1].event_count, 0);
        EXPECT_EQ(entries[1].event, nullptr);
        // Covers all four slots, including the two the read never filled.
        for (const vob_oplog_entry_t &entry : entries) {
            EXPECT_TRUE(tbs_oid_eq(&entry.version_oid, &TBS_OID_NULL));
            EXPECT_EQ(entry.cr_info, nullptr);
        }
        EXPECT_EQ(oplog_free_entries(original_, cursor, count, entries), TBS_ST_OK);
        // Freeing clears the event pointer that referred to the caller's buffer.
        EXPECT_EQ(entries[0].event, nullptr);
        EXPECT_EQ(oplog_close_cursor(original_, &cursor), TBS_ST_OK);
    }
}

TEST_F(OplogExportTest, IdToOrderFindsAnEntryUntilItIsTrimmed) {
    const std::vector<vob_oplog_order_t> o = append(oplogtest::own_entries(2));
    vob_oplog_order_t order = 0;
    // Id 2 is the second entry appended, so its order is o[1].
    ASSERT_EQ(oplog_id_to_order(original_, original_local_, 2, &order), TBS_ST_OK);
    EXPECT_EQ(order, o[1]);
    delete_entries({o[1]});
    // Captures vob/oplog traces at level 2 so the note about the trimmed id can be checked.
    hvtest::Traces traces("vob/oplog", 2);
    EXPECT_EQ(oplog_id_to_order(original_, original_local_, 2, &order), TBS_ST_NOT_FOUND);
    EXPECT_NE(traces.text.find("appears to have been scrubbed"), std::string::npos) << traces.text;
}

}  // namespace
