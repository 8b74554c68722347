// The trim of the local log, by creation time and by order, batch by batch; and the storing
// of a long config-record chain, committed in parts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kssvclib/credutl.h"
#include "stored_log.h"
#include "vob_standin_test.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/oplog.h"

namespace {

// These are procedure numbers of DB_PROGRAM counted through control().calls: reading entries,
// deleting entries, starting a transaction, committing and setting intent.
constexpr u_int kNextEntries = 231;
constexpr u_int kDeleteEntries = 233;
constexpr u_int kStartTransaction = 322;
constexpr u_int kCommit = 80;
constexpr u_int kSetIntent = 5;
// This is 2^32 = 4294967296. The cases use it to put times and limits past the 32-bit range.
constexpr int64_t k2To32 = int64_t{1} << 32;

// Sets HELVANE_MAX_OPLOG_TRIM_ENTRIES while it lives (null: unset).
class TrimBatch {
public:
    // The value is set when given and removed when null. The destructor always removes it, so one
    // case's batch size never reaches the next case.
    explicit TrimBatch(const char *value) {
        if (value != nullptr) {
            setenv("HELVANE_MAX_OPLOG_TRIM_ENTRIES", value, 1);
        } else {
            unsetenv("HELVANE_MAX_OPLOG_TRIM_ENTRIES");
        }
    }
    ~TrimBatch() { unsetenv("HELVANE_MAX_OPLOG_TRIM_ENTRIES"); }
};

// The VOB is replicated because only a replicated VOB has a log to trim; the last test shows an
// unreplicated one trims nothing.
class OplogTrimTest : public vobtest::VobStandinTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.replicated = true;
        return options;
    }
    void SetUp() override {
        vobtest::VobStandinTest::SetUp();
        vob_vob_h_t &vobh = keep();
        ASSERT_EQ(map_vobtag_to_vobh("/vobs/test", 0, &vobh), TBS_ST_OK);
        vobh_ = vobh;
    }

    // Entries are written straight into replica 0's database through in_database, bypassing the
    // oplog calls. The orders the database assigns come back in append order.
    std::vector<vob_oplog_order_t> append(const std::vector<oplogtest::Stored> &entries) {
        std::vector<vob_oplog_order_t> orders;
        in_database(replica(0), [&](db_db_h_t dbh) { orders = oplogtest::append_entries(dbh, entries); });
        return orders;
    }
    // Entries created at the given times.
    std::vector<vob_oplog_order_t> append_created(const std::vector<int64_t> &times) {
        std::vector<oplogtest::Stored> entries(times.size());
        for (std::size_t i = 0; i < times.size(); ++i) entries[i].created = times[i];
        return append(entries);
    }
    // The orders the log holds.
    std::vector<vob_oplog_order_t> log_orders() {
        // At most 500 entries are read, from the start of the log, in one call. The entries are
        // freed before the cursor is closed.
        std::vector<vob_oplog_entry_t> entries(500);
        oplog_cursor_t *cursor = nullptr;
        int count = 0;
        EXPECT_EQ(oplog_next_entries(vobh_, 0, 0, 0, 0, nullptr, 500, 0, 1, nullptr, &cursor, entries.data(), &count),
                  TBS_ST_OK);
        std::vector<vob_oplog_order_t> orders;
        for (int i = 0; i < count; ++i) orders.push_back(entries[static_cast<std::size_t>(i)].order);
        oplog_free_entries(vobh_, cursor, count, entries.data());
        oplog_close_cursor(vobh_, &cursor);
        return orders;
    }
    // 0xFFFFFFFF is the largest 32-bit order, so by order every entry counts as old. Each case
    // ends with this call so that the next case starts from an empty log.
    void empty_log() {
        int count = 0;
        ASSERT_EQ(oplog_trim_entries(vobh_, 0, 0, 0xFFFFFFFFu, &count), TBS_ST_OK);
        ASSERT_TRUE(log_orders().empty());
    }

    vob_vob_h_t vobh_ = nullptr;
};

// The trim time k2To32 * 4 lies after every entry's creation time, so every entry goes. With "1",
// 3 entries take 3 delete calls. With "500", "abc" or the variable unset, 101 entries take 2
// calls, so a pass holds fewer than 101 entries: "500" raises nothing, and "abc" acts as unset.
TEST_F(OplogTrimTest, TheBatchVariableCanOnlyLowerTheEntriesPerTransaction) {
    struct Case {
        const char *variable;
        int entries;
        unsigned deletes;  // one delete call per pass when every entry of the pass is old
    };
    const Case cases[] = {{"1", 3, 3}, {"500", 101, 2}, {"abc", 101, 2}, {nullptr, 101, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.variable != nullptr ? c.variable : "unset");
        const std::vector<vob_oplog_order_t> orders = append(oplogtest::own_entries(c.entries));
        // The batch is set only after the append, and reset_calls follows it, so only the trim's
        // delete calls are counted.
        TrimBatch batch(c.variable);
        control().reset_calls();
        int count = -1;
        ASSERT_EQ(oplog_trim_entries(vobh_, 1, k2To32 * 4, 0, &count), TBS_ST_OK);
        EXPECT_EQ(count, c.entries);
        EXPECT_EQ(control().calls(DB_PROGRAM, kDeleteEntries), c.deletes);
        EXPECT_TRUE(log_orders().empty());
    }
}

// An entry is old when created before the time (the whole 64-bit times compared) or at or
// below the order limit; the first entry that is not old ends the trim, one by one.
TEST_F(OplogTrimTest, TheFirstEntryThatIsNotOldEndsTheTrim) {
    struct Case {
        const char *name;
        std::vector<int64_t> created;
        int by_time;
        int64_t time;
        int limit_index;  // by order: the index of the limit's entry
        int deleted;
    };
    // Worked cases: with entries created at now, now+5, now+1 and a time of now+3, now+5 is not
    // old and stops the trim, so now+1 stays. With a limit of 2^32+1 over now, now+1 and 2^32+9,
    // two entries go. In the order case the limit is the order of the third of six entries, so
    // three go, each in its own delete.
    const int64_t now = 1'700'000'000;
    const Case cases[] = {
        {"a time before every entry", {now, now + 1, now + 2}, 1, now - 1, 0, 0},
        {"a time after every entry", {now, now + 1, now + 2}, 1, now + 3, 0, 3},
        {"a time between", {now, now + 1, now + 2}, 1, now + 1, 0, 1},
        {"an older entry after a newer one stays", {now, now + 5, now + 1}, 1, now + 3, 0, 1},
        {"a limit past 2^32 over entries below it", {now, now + 1, k2To32 + 9}, 1, k2To32 + 1, 0, 2},
        {"entries past 2^32 under a limit below it", {k2To32 + 5, k2To32 + 6}, 1, now, 0, 0},
        {"an order limit inside the batch", {0, 0, 0, 0, 0, 0}, 0, 0, 2, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<vob_oplog_order_t> orders = append_created(c.created);
        control().reset_calls();
        int count = -1;
        // A trim by time passes order limit 0; a trim by order passes time 0 and the order of the
        // chosen entry.
        const vob_oplog_order_t limit = c.by_time != 0 ? 0 : orders[static_cast<std::size_t>(c.limit_index)];
        ASSERT_EQ(oplog_trim_entries(vobh_, c.by_time, c.time, limit, &count), TBS_ST_OK);
        EXPECT_EQ(count, c.deleted);
        // A trim only ever removes a prefix of the log, so the entries kept are the appended ones
        // after the first `deleted`.
        const std::vector<vob_oplog_order_t> kept(orders.begin() + c.deleted, orders.end());
        EXPECT_EQ(log_orders(), kept);
        if (c.by_time == 0) {
            EXPECT_EQ(control().calls(DB_PROGRAM, kDeleteEntries), 3u) << "one by one";
        }
        ASSERT_NO_FATAL_FAILURE(empty_log());
    }
}

// The caller's write transaction is opened first. The trim deletes all three entries inside it and
// leaves it open, so aborting it brings every order back.
TEST_F(OplogTrimTest, InsideACallersTransactionTheTrimAbortsWithIt) {
    const std::vector<vob_oplog_order_t> orders = append(oplogtest::own_entries(3));
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    int count = -1;
    ASSERT_EQ(oplog_trim_entries(vobh_, 0, 0, orders.back(), &count), TBS_ST_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 1) << "the caller's level stays open";
    ASSERT_EQ(map_db_abort_trans(vobh_, &token), TBS_ST_OK);
    EXPECT_EQ(log_orders(), orders);
}

// A chain of 2500 records stored with a counter: every 1000th record ends the open levels
// (a commit) and starts them again.
TEST_F(OplogTrimTest, AChainOf2500RecordsIsCommittedInParts) {
    // The privileged override is on for the store and is set back to -1 at the end.
    credutl_set_privileged_override(1);
    constexpr int kLeaves = 2499;
    static char text[] = "cr";
    // Every record shares one content. Each record gets its own oid from a fresh uuid: one for
    // each of the 2499 leaves and the last one for the root.
    tbs_cr_compressed_t content{1, 2, text};
    std::vector<tbs_oid_t> dos(kLeaves + 1);
    for (tbs_oid_t &oid : dos) {
        tbs_uuid_t uuid{};
        tbs_uuid_gen(&uuid);
        tbs_uuid_to_oid(&uuid, &oid);
    }
    std::vector<oplog_cr_info_t> leaves(kLeaves);
    std::vector<oplog_cr_ref_t> refs(kLeaves);
    for (int i = 0; i < kLeaves; ++i) {
        oplog_cr_info_t &leaf = leaves[static_cast<std::size_t>(i)];
        leaf = oplog_cr_info_t{};
        leaf.data = &content;
        leaf.do_count = 1;
        leaf.dos = &dos[static_cast<std::size_t>(i)];
        // Kind 2 makes each ref point to a nested leaf. The root with its 2499 subs makes 2500
        // records, the count the counter is expected to reach.
        refs[static_cast<std::size_t>(i)].kind = 2;
        refs[static_cast<std::size_t>(i)].u.nested = &leaves[static_cast<std::size_t>(i)];
    }
    oplog_cr_info_t root{};
    root.data = &content;
    root.do_count = 1;
    root.dos = &dos.back();
    root.sub_count = kLeaves;
    root.subs = refs.data();

    db_db_h_t token = nullptr;
    // The store runs inside the caller's write transaction. With a commit every 1000 records, 2500
    // records commit at 1000 and at 2000, so 2 commit calls; the last 500 records are committed by
    // map_db_end_trans.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    control().reset_calls();
    int counter = 0;
    tbs_dbid_t record = 0;
    ASSERT_EQ(oplog_store_cr(vobh_, &root, &record, &counter), TBS_ST_OK);
    EXPECT_EQ(counter, 2500);
    EXPECT_EQ(control().calls(DB_PROGRAM, kCommit), 2u);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    EXPECT_NE(record, 0u);
    credutl_set_privileged_override(-1);
}

class OplogTrimUnreplicatedTest : public vobtest::VobStandinTest {};

// Without replication the trim answers OK with a count of 0. It reads no entries, starts no
// transaction and sets no intent.
TEST_F(OplogTrimUnreplicatedTest, AnUnreplicatedVobHasNothingToTrim) {
    vob_vob_h_t &vobh = keep();
    ASSERT_EQ(map_vobtag_to_vobh("/vobs/test", 0, &vobh), TBS_ST_OK);
    control().reset_calls();
    int count = -1;
    EXPECT_EQ(oplog_trim_entries(vobh, 1, k2To32, 0, &count), TBS_ST_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(control().calls(DB_PROGRAM, kNextEntries), 0u);
    EXPECT_EQ(control().calls(DB_PROGRAM, kStartTransaction), 0u);
    EXPECT_EQ(control().calls(DB_PROGRAM, kSetIntent), 0u);
}

}  // namespace
