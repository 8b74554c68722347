// Replay of received entries through the driver: writes made at the original replica, read
// out by the export road for the second replica and replayed there in replay mode; the skip
// of an entry naming a missing object, the retries, unsupported codes, the feature-level
// choice, batches and the trace output.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "event_comments.h"
#include "hvtest/messages.h"
#include "oplog/oplog_internal.h"
#include "oplog/received_entry.h"
#include "oplog/two_replicas.h"
#include "replay_row.h"
#include "replica/replica_write_fixture.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/oplog_w.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/utl.h"

namespace {

using namespace oplogtest;
using replicatest::caller_event;

// The well-known object index that SetUp looks up at the original through the map layer and at the
// second replica directly through the database; the fixture relies on the same index naming the
// predefined replica type in both.
constexpr int kWkReplicaType = 20;

// Plain substring test used on captured error, output and trace text; an empty part matches any
// text.
bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Expected message texts and SCOPED_TRACE labels are built from utl_oplog_op_to_str, so they
// follow whatever name that function prints for a code.
std::string word_of(vob_oplog_op_t op) { return utl_oplog_op_to_str(static_cast<int>(op)); }

// The calls the test rows below saw, and what they answer.
int row_calls = 0;
// The lambdas handed to vob_replay::TestRows capture nothing and reach these three through
// namespace scope; SetUp resets all of them so counts and answers never carry from one test into
// the next.
tbs_status_t row_answer = TBS_ST_OK;
// Rows append a marker per call, and tests compare the whole string, so the order of calls is
// checked as well as their number.
std::string row_seen;

// replica(0) is the original and replica(1) the second replica; entries written at the original
// are read out by exported() and replayed at the second through second_, which is left in replay
// mode for the original's oid.
class OplogReplay : public TwoReplicaTest {
protected:
    // Order matters: the base fixture first, then lookups and direct database edits at the second
    // replica, then a cache flush, and replay mode last.
    void SetUp() override {
        TwoReplicaTest::SetUp();
        // The handles may not exist after a fatal failure in the base SetUp, so nothing below may
        // run.
        if (HasFatalFailure()) return;
        // Trace settings are reset so a level raised by an earlier test is not kept.
        oplog_replay_reset_trace_settings();
        row_calls = 0;
        row_answer = TBS_ST_OK;
        row_seen.clear();
        // second_local_ is the second replica's own replica object, and original_at_second_ is the
        // dbid under which the second replica knows the original; both select epoch rows in
        // original_id().
        ASSERT_EQ(map_get_wk_obj(second_, MAP_WKOBJ_LOCAL_REPLICA, &second_local_), TBS_ST_OK);
        ASSERT_EQ(map_obj_oid_to_dbid(second_, &replica(0).replica_oid, &original_at_second_), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(original_, kWkReplicaType, &rptype_), TBS_ST_OK);
        // The predefined replica type is one object family-wide, as at VOB creation.
        tbs_oid_t rptype_oid{};
        ASSERT_EQ(map_obj_get_oid(original_, rptype_, &rptype_oid), TBS_ST_OK);
        // The oid of the second replica's predefined object is overwritten with the original's, so
        // entries naming the original's replica type resolve to it at the second.
        ASSERT_NO_FATAL_FAILURE(in_database(replica(1), [&](db_db_h_t dbh) {
            db_dbid_t predefined = 0;
            ASSERT_EQ(db_get_wk_obj(dbh, kWkReplicaType, &predefined), DB_OK);
            ASSERT_EQ(db_obj_set_oid(dbh, predefined, &rptype_oid), DB_OK);
        }));
        // The oid was changed beneath the map layer, so cached oid mappings are dropped before any
        // map lookup at the second replica.
        ASSERT_EQ(map_oid_cache_action(second_, MAP_CACHE_FLUSH), TBS_ST_OK);
        ASSERT_EQ(map_set_replay(second_, 1, &replica(0).replica_oid), TBS_ST_OK);
    }
    void TearDown() override {
        // second_ can be null if the base SetUp stopped early; replay mode is switched off before
        // the base teardown runs.
        if (second_ != nullptr) map_set_replay(second_, 0, &replica(0).replica_oid);
        // Resetting again keeps a trace level set during the test from reaching later tests.
        oplog_replay_reset_trace_settings();
        TwoReplicaTest::TearDown();
    }

    // What the original's log holds for the second replica and was not read before: the
    // export read filtered by the second replica's epoch row as the original keeps it.
    std::vector<ReceivedEntry> exported() {
        // Entries are copied out because each batch is freed before the next read; read_ makes
        // repeated calls return only writes made since the last call.
        std::vector<ReceivedEntry> out;
        vob_epoch_row_entry_t *row = nullptr;
        int row_count = 0;
        // The original's own copy of the second replica's epoch row filters the read, so only
        // entries that replica has not yet seen are returned.
        EXPECT_EQ(replica_get_epoch_row(original_, second_at_original_, STG_AREA_HEAP, &row, &row_count), TBS_ST_OK);
        oplog_cursor_t *cursor = nullptr;
        // Up to 16 entries per read; the arrays are zeroed anew on each pass.
        constexpr int kMost = 16;
        for (;;) {
            vob_oplog_entry_t entries[kMost] = {};
            vob_event_legacy_info_t events[kMost] = {};
            int count = 0;
            const tbs_status_t status =
                oplog_next_entries(original_, 0, 0, 0, row_count, row, kMost, 0, 0, events, &cursor, entries, &count);
            EXPECT_EQ(status, TBS_ST_OK);
            // EXPECT rather than ASSERT on the status, so the loop still ends here and the cursor
            // and epoch row are released below.
            if (status != TBS_ST_OK || count == 0) break;
            for (int i = 0; i < count; ++i) {
                // Order filter, for example with read_ at 5 and a batch of orders 4, 6, 7: entries
                // 6 and 7 are kept and read_ becomes 7.
                if (entries[i].order > read_) out.push_back(copy_of(entries[i]));
                read_ = std::max(read_, entries[i].order);
            }
            // The entries are copied just above, before this call releases what their pointers
            // refer to.
            EXPECT_EQ(oplog_free_entries(original_, cursor, count, entries), TBS_ST_OK);
        }
        EXPECT_EQ(oplog_close_cursor(original_, &cursor), TBS_ST_OK);
        replica_free_epoch_row(original_, second_at_original_, row, row_count);
        return out;
    }
    // Produces an owning copy: the body bytes are copied, and the event fields are copied only
    // when there is exactly one event and its pointer is set; otherwise has_event keeps its
    // default.
    static ReceivedEntry copy_of(const vob_oplog_entry_t &from) {
        ReceivedEntry entry;
        entry.op = from.op;
        entry.replica_oid = from.replica_oid;
        entry.oplog_id = from.oplog_id;
        entry.op_time = from.op_time;
        entry.order = from.order;
        entry.body.assign(from.data != nullptr ? from.data : "", from.data_size);
        if (from.event_count == 1 && from.event != nullptr) {
            entry.has_event = true;
            entry.event_kind = from.event->kind;
            entry.event_time = from.event->time;
            entry.login = or_empty(from.event->login_name);
            entry.group = or_empty(from.event->group_name);
            entry.full_name = or_empty(from.event->full_name);
            entry.host = or_empty(from.event->host_name);
            entry.comment = or_empty(from.event->comment);
            entry.event_op = from.event->op;
        }
        return entry;
    }

    tbs_status_t replay(ReceivedEntry &entry) {
        // The API takes a non-const entry; entry() is a view built over the ReceivedEntry's own
        // storage, so the entry must outlive the call.
        return vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(entry.entry()), nullptr, nullptr);
    }
    // ASSERT inside a helper only ends the helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE;
    // the first failing op is labelled through SCOPED_TRACE.
    void replay_all(std::vector<ReceivedEntry> &entries) {
        for (ReceivedEntry &entry : entries) {
            SCOPED_TRACE(word_of(entry.op));
            ASSERT_EQ(replay(entry), TBS_ST_OK);
        }
    }

    // The id of the original replica's log that the row of replica holds at vobh.
    vob_oplog_id_t original_id(vob_vob_h_t vobh, tbs_dbid_t row, tbs_dbid_t original) {
        // The entry is zero-initialized, so a missing row (TBS_ST_NOT_FOUND) reads as id 0; bare()
        // then sends id 1.
        vob_epoch_row_entry_t entry{};
        const tbs_status_t status = replica_get_epoch_row_entry(vobh, row, original, &entry);
        EXPECT_TRUE(status == TBS_ST_OK || status == TBS_ST_NOT_FOUND) << status;
        return entry.oplog_id;
    }
    // Reads the whole stored log of replica(at) through host_ and counts it; tests compare counts
    // before and after a replay to see whether anything was stored.
    std::size_t log_size(std::size_t at) {
        std::vector<ReceivedEntry> log;
        read_log(host_, replica(at), &log);
        return log.size();
    }
    // The front of the VOB object's event comments is taken as the latest; with no events the
    // result is an empty string, so before-and-after comparisons still work.
    std::string last_vob_comment(vob_vob_h_t vobh) {
        tbs_dbid_t vob_object = 0;
        EXPECT_EQ(map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
        const std::vector<std::string> comments = vobtest::event_comments(vobh, vob_object);
        return comments.empty() ? std::string() : comments.front();
    }
    tbs_dbid_t at_second(const tbs_oid_t &oid) {
        tbs_dbid_t dbid = 0;
        const tbs_status_t status = map_obj_oid_to_dbid(second_, &oid, &dbid);
        // 0 stands for an oid the second replica does not know; tests use a nonzero result as
        // proof that an object was copied.
        return status == TBS_ST_OK ? dbid : 0;
    }
    tbs_oid_t oid_at_original(tbs_dbid_t dbid) {
        tbs_oid_t oid{};
        EXPECT_EQ(map_obj_get_oid(original_, dbid, &oid), TBS_ST_OK);
        return oid;
    }
    std::string host_of(vob_vob_h_t vobh, tbs_dbid_t replica) {
        vob_replica_info_t info{};
        int mode = 0;
        EXPECT_EQ(replica_get_info(vobh, replica, STG_AREA_HEAP, &info, &mode), TBS_ST_OK);
        // The host text is copied before replica_free_info releases the info's storage.
        std::string host = info.host_id_str != nullptr ? info.host_id_str : "";
        replica_free_info(vobh, &info);
        return host;
    }
    // A replica type made at the original: its dbid there.
    tbs_dbid_t new_rptype(const char *name) {
        // One filter entry, matching the count of 1 in info; tests later redefine the type with
        // two entries and check a filter_count of 2 at the second replica.
        vob_rptype_filter_entry_db_t filter[] = {{2, 0}};
        const vob_rptype_info_t info{0, 1, filter};
        const vob_event_info_t event = caller_event();
        tbs_dbid_t made = 0;
        EXPECT_EQ(rptype_create(original_, name, rptype_, 1, &info, &event, nullptr, &made), TBS_ST_OK);
        return made;
    }
    // A received entry of code op from the original replica with the next id the second
    // replica expects and an empty body.
    ReceivedEntry bare(vob_oplog_op_t op) {
        // The id is one past the second replica's record of the original, so the entry is the next
        // one expected; order is 900 plus the code, for example code 80 gives order 980, which
        // error messages quote.
        ReceivedEntry entry;
        entry.op = op;
        entry.replica_oid = replica(0).replica_oid;
        entry.oplog_id = original_id(second_, second_local_, original_at_second_) + 1;
        entry.order = 900 + op;
        return entry;
    }

    tbs_dbid_t second_local_ = 0;
    tbs_dbid_t original_at_second_ = 0;
    tbs_dbid_t rptype_ = 0;
    // The highest order exported() has returned so far.
    vob_oplog_order_t read_ = 0;
};

// find takes a code, a feature level and, judging by the message on the code 46 check, whether the
// batch form is wanted; each listed code must have no row at all.
TEST(OplogReplayTable, EveryCodeHasOneRowPerLevelAndTheUnsupportedNone) {
    EXPECT_TRUE(vob_replay::overlapping_codes().empty());
    for (const vob_oplog_op_t code :
         {0, 58, 59, 60, 61, 62, 65, 66, 67, 69, 70, 86, 91, 97, 99, 107, 122, 123, 124, 158, 208, 212}) {
        EXPECT_FALSE(vob_replay::has_row(code)) << code;
    }
    EXPECT_NE(vob_replay::find(44, 7, true), nullptr);
    EXPECT_EQ(vob_replay::find(46, 7, true), nullptr) << "no batch write for attributes";
    EXPECT_TRUE(vob_replay::find(33, 7, false)->data_path);
    EXPECT_TRUE(vob_replay::find(172, 7, false)->data_path);
    EXPECT_FALSE(vob_replay::find(36, 7, false)->data_path);
    // Code 114 maps to different rows at levels 6 and 7, which
    // TheLevelChoosesTheRowAndABatchIsOneCall relies on.
    EXPECT_NE(vob_replay::find(114, 6, false), vob_replay::find(114, 7, false));
    EXPECT_NE(vob_replay::find(166, 6, false), nullptr);
}

// Replica-type and replica writes replayed in order leave the second replica with the same
// objects and the same place in the original's log; a second replay changes nothing.
TEST_F(OplogReplay, ReplicaWritesReplayInOrderAndOnceOnly) {
    const tbs_dbid_t type = new_rptype("filtered");
    char host[] = "hvhost4";
    const vob_replica_info_t info{host, 77};
    const vob_event_info_t event = caller_event();
    tbs_dbid_t third = 0;
    // Four write calls in all before the export; the exported sequence checked below has five
    // entries.
    ASSERT_EQ(replica_create(original_, "third", type, &info, MAP_PRESERVE_ALL, 0, &event, nullptr, &third), TBS_ST_OK);
    vob_rptype_filter_entry_db_t filter[] = {{2, 0}, {2, 0}};
    const vob_rptype_info_t wider{0, 2, filter};
    ASSERT_EQ(rptype_redefine(original_, type, &wider, &event, nullptr), TBS_ST_OK);
    char moved[] = "hvhost5";
    const vob_replica_info_t moved_info{moved, 0};
    ASSERT_EQ(replica_redefine(original_, third, &moved_info, 0, &event, nullptr, 1, 1), TBS_ST_OK);

    std::vector<ReceivedEntry> entries = exported();
    std::vector<vob_oplog_op_t> ops;
    for (const ReceivedEntry &entry : entries) ops.push_back(entry.op);
    // The exact codes and their order are pinned, so any change in what these writes log must be
    // reflected here.
    ASSERT_EQ(ops, (std::vector<vob_oplog_op_t>{146, 169, 132, 28, 168}));
    ASSERT_NO_FATAL_FAILURE(replay_all(entries));
    const tbs_dbid_t type_copy = at_second(oid_at_original(type));
    const tbs_dbid_t third_copy = at_second(oid_at_original(third));
    ASSERT_NE(type_copy, 0u);
    ASSERT_NE(third_copy, 0u);
    EXPECT_EQ(host_of(second_, third_copy), "hvhost5");
    vob_rptype_info_t copied{};
    ASSERT_EQ(rptype_get_info(second_, type_copy, STG_AREA_HEAP, &copied), TBS_ST_OK);
    EXPECT_EQ(copied.filter_count, 2u);
    rptype_free_info(second_, &copied);
    // The original's own id at its own local row is its newest id; after replay both of the second
    // replica's rows for the original must hold it, and the copied third replica's row must match
    // the third replica's row at the original.
    const vob_oplog_id_t newest = original_id(original_, original_local_, original_local_);
    EXPECT_EQ(original_id(second_, second_local_, original_at_second_), newest);
    EXPECT_EQ(original_id(second_, original_at_second_, original_at_second_), newest);
    EXPECT_EQ(original_id(second_, third_copy, original_at_second_), original_id(original_, third, original_local_));

    // In a second pass every entry is already applied: each must return OK with nothing on the
    // error stream, store nothing and leave the copied state unchanged.
    const std::size_t logged = log_size(1);
    for (ReceivedEntry &entry : entries) {
        SCOPED_TRACE(word_of(entry.op));
        hvtest::Messages messages;
        EXPECT_EQ(replay(entry), TBS_ST_OK);
        EXPECT_EQ(messages.err, "") << "already applied is silent untraced";
    }
    EXPECT_EQ(log_size(1), logged);
    EXPECT_EQ(original_id(second_, second_local_, original_at_second_), newest);
    EXPECT_EQ(host_of(second_, third_copy), "hvhost5");
}

// An entry naming an object the second replica lacks is recorded as skipped, with warnings,
// and the next entry of the origin applies; an unknown origin records nothing.
TEST_F(OplogReplay, AnEntryNamingAMissingObjectIsRecordedAsSkipped) {
    const vob_event_info_t event = caller_event();
    const tbs_dbid_t type = new_rptype("gone");
    vob_rptype_filter_entry_db_t filter[] = {{2, 0}, {2, 0}};
    const vob_rptype_info_t wider{0, 2, filter};
    ASSERT_EQ(rptype_redefine(original_, type, &wider, &event, nullptr), TBS_ST_OK);
    // Three entries: a create, a redefine of "gone" and a create of "later".
    const tbs_dbid_t later = new_rptype("later");
    std::vector<ReceivedEntry> entries = exported();
    ASSERT_EQ(entries.size(), 3u);
    ASSERT_EQ(replay(entries[0]), TBS_ST_OK);
    const tbs_oid_t missing = oid_at_original(type);
    // The copy of "gone" is deleted directly in the second replica's database, so the redefine in
    // entries[1] names an object that replica lacks.
    in_database(replica(1), [&](db_db_h_t dbh) { ASSERT_EQ(db_obj_delete(dbh, at_second(missing)), DB_OK); });
    ASSERT_EQ(map_oid_cache_action(second_, MAP_CACHE_FLUSH), TBS_ST_OK);

    const std::size_t logged = log_size(1);
    {
        hvtest::Messages messages;
        // The skip still returns OK; only the error stream and the VOB comment show it.
        ASSERT_EQ(replay(entries[1]), TBS_ST_OK);
        EXPECT_TRUE(has(messages.err, "Unable to replay oplog entry " + std::to_string(entries[1].order) + ": "))
            << messages.err;
        EXPECT_TRUE(has(messages.err, "Continuing replay despite the error.")) << messages.err;
    }
    char oid_text[TBS_ID_STR_SIZE];
    EXPECT_EQ(last_vob_comment(second_), "Skipped oplog entry \"" + word_of(entries[1].op) +
                                             "\" due to missing input: " + tbs_oid_to_str(&missing, oid_text));
    // The skipped entry is stored anyway, and the second replica's row for the original advances
    // to its id, so the next entry is accepted in sequence.
    EXPECT_EQ(log_size(1), logged + 1);
    EXPECT_EQ(original_id(second_, second_local_, original_at_second_), entries[1].oplog_id);
    ASSERT_EQ(replay(entries[2]), TBS_ST_OK);
    EXPECT_NE(at_second(oid_at_original(later)), 0u);

    // The origin itself unknown here: 1028, nothing recorded.
    ReceivedEntry stranger = entries[2];
    // A fresh oid names no replica the second replica knows.
    stranger.replica_oid = replicatest::fresh_oid();
    const std::string comment = last_vob_comment(second_);
    EXPECT_EQ(replay(stranger), TBS_ST_OPLOG_NO_REPLICA);
    // Still logged + 2, counting the skipped entry and entries[2].
    EXPECT_EQ(log_size(1), logged + 2);
    EXPECT_EQ(last_vob_comment(second_), comment);
}

// An entry of another replica that carries no id is stored with id 0, applied or recorded as
// skipped: only the local replica's own new entries take the next id of its log.
TEST_F(OplogReplay, AnUnnumberedEntryOfAnotherReplicaIsStoredWithoutAnId) {
    const vob_event_info_t event = caller_event();
    const tbs_dbid_t type = new_rptype("unnumbered");
    vob_rptype_filter_entry_db_t filter[] = {{2, 0}, {2, 0}};
    const vob_rptype_info_t wider{0, 2, filter};
    ASSERT_EQ(rptype_redefine(original_, type, &wider, &event, nullptr), TBS_ST_OK);
    ASSERT_EQ(rptype_redefine(original_, type, &wider, &event, nullptr), TBS_ST_OK);
    std::vector<ReceivedEntry> entries = exported();
    ASSERT_EQ(entries.size(), 3u);
    ASSERT_EQ(replay(entries[0]), TBS_ST_OK);
    // Reads the second replica's own log id from its database inside a read transaction.
    const auto own_id = [&] {
        vob_oplog_id_t id = 0;
        in_read_transaction(host_, replica(1), [&](db_db_h_t dbh) { EXPECT_EQ(db_oplog_get_info(dbh, &id), DB_OK); });
        return id;
    };
    const vob_oplog_id_t own_before = own_id();
    // The stored record must keep the original replica's oid with id 0, and the second replica's
    // own id must not move.
    const auto expect_stored_last = [&](const ReceivedEntry &sent) {
        std::vector<ReceivedEntry> log;
        read_log(host_, replica(1), &log);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().op, sent.op);
        EXPECT_TRUE(tbs_oid_eq(&log.back().replica_oid, &replica(0).replica_oid));
        EXPECT_EQ(log.back().oplog_id, 0u);
        EXPECT_EQ(own_id(), own_before) << "the second replica's own log id moved";
    };

    // With id 0 the entry is applied without the sequence check that bare() entries satisfy.
    entries[1].oplog_id = 0;
    ASSERT_EQ(replay(entries[1]), TBS_ST_OK);
    {
        SCOPED_TRACE("applied");
        expect_stored_last(entries[1]);
    }

    // The same direct delete as in the previous test forces the skip path for entries[2].
    const tbs_oid_t missing = oid_at_original(type);
    in_database(replica(1), [&](db_db_h_t dbh) { ASSERT_EQ(db_obj_delete(dbh, at_second(missing)), DB_OK); });
    ASSERT_EQ(map_oid_cache_action(second_, MAP_CACHE_FLUSH), TBS_ST_OK);
    entries[2].oplog_id = 0;
    const std::size_t logged = log_size(1);
    ASSERT_EQ(replay(entries[2]), TBS_ST_OK);
    ASSERT_EQ(log_size(1), logged + 1) << "recorded as skipped";
    {
        SCOPED_TRACE("skipped");
        expect_stored_last(entries[2]);
    }
}

// A write that keeps answering "modified concurrently" is called ten times; a batch retries
// only 1035; a code without a row is not supported.
TEST_F(OplogReplay, RetriesEndAtTheTenthCallAndUnknownCodesAreRefused) {
    // Both the single and batch writes for code 80 are replaced by counters that return
    // row_answer, so the driver's retry loop is measured alone.
    const vob_replay::TestRows rows({80}, {.write = [](const vob_replay::Call &) -> tbs_status_t {
                                               ++row_calls;
                                               return row_answer;
                                           },
                                           .batch =
                                               [](vob_vob_h_t, vob_oplog_entry_t *const *) {
                                                   ++row_calls;
                                                   return row_answer;
                                               }});
    struct Case {
        const char *what;
        bool batch;
        tbs_status_t answer;
        int calls;
        tbs_status_t status;
        bool message_20;
    } cases[] = {
        {"1034", false, TBS_ST_RETRY, 10, TBS_ST_FAILED, true},
        {"1035", false, TBS_ST_RETRY_2, 10, TBS_ST_FAILED, true},
        {"batch 1035", true, TBS_ST_RETRY_2, 10, TBS_ST_FAILED, true},
        {"batch 1034", true, TBS_ST_RETRY, 1, TBS_ST_RETRY, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Reset per case; bare(80) is rebuilt each time, and nothing earlier in this test advances
        // the second replica's row for the original.
        row_calls = 0;
        row_answer = c.answer;
        ReceivedEntry entry = bare(80);
        hvtest::Messages messages;
        if (c.batch) {
            // Batches are null-terminated arrays of entry pointers.
            vob_oplog_entry_t *batch[] = {const_cast<vob_oplog_entry_t *>(entry.entry()), nullptr};
            EXPECT_EQ(vob_oplog_replay_entries_in_batch(second_, batch, 0, nullptr), c.status);
        } else {
            EXPECT_EQ(replay(entry), c.status);
        }
        EXPECT_EQ(row_calls, c.calls);
        EXPECT_EQ(has(messages.err, "Element was modified 10 times during this operation.\n"), c.message_20)
            << messages.err;
    }

    // Code 66 is in the no-row list of the table test, so replay refuses it.
    ReceivedEntry unknown = bare(66);
    hvtest::Messages messages;
    EXPECT_EQ(replay(unknown), TBS_ST_FAILED);
    EXPECT_TRUE(has(messages.err, "Operation not supported: " + word_of(66) + ".\n")) << messages.err;
    // None of the entries in this test, whether failed after retries or refused, was stored at the
    // second replica.
    EXPECT_EQ(log_size(1), 0u);
}

// Code 114 goes by the VOB's feature level; a batch goes to its code's batch write in one
// call, never with mixed codes, and its failure leaves every entry to be replayed again.
TEST_F(OplogReplay, TheLevelChoosesTheRowAndABatchIsOneCall) {
    // Two rows for code 114: one used only below level 7, the other from level 7 on.
    const vob_replay::TestRows activity({114}, {.write = [](const vob_replay::Call &) -> tbs_status_t {
                                                    row_seen += "activity ";
                                                    return TBS_ST_OK;
                                                },
                                                .below_level = 7});
    const vob_replay::TestRows generic({114}, {.write = [](const vob_replay::Call &) -> tbs_status_t {
                                                   row_seen += "generic ";
                                                   return TBS_ST_OK;
                                               },
                                               .from_level = 7});
    // The current level is saved and restored afterwards so later steps run at the VOB's own
    // level.
    int level = 0;
    ASSERT_EQ(map_get_feature_level(second_, &level), TBS_ST_OK);
    ReceivedEntry entry = bare(114);
    for (const int at : {6, 7}) {
        ASSERT_EQ(map_raise_feature_level(second_, at), TBS_ST_OK);
        // The same entry is replayed at each level; both rows return OK without touching the
        // database.
        EXPECT_EQ(replay(entry), TBS_ST_OK);
    }
    ASSERT_EQ(map_raise_feature_level(second_, level), TBS_ST_OK);
    // Level 6 chose the activity row and level 7 the generic one.
    EXPECT_EQ(row_seen, "activity generic ");

    // Batch rows for codes 44 and 45 record every op they receive and count calls.
    const vob_replay::TestRows labels({44, 45}, {.batch = [](vob_vob_h_t, vob_oplog_entry_t *const *entries) {
                                          for (auto *const *each = entries; *each != nullptr; ++each) {
                                              row_seen += std::to_string((*each)->op) + " ";
                                          }
                                          ++row_calls;
                                          return row_answer;
                                      }});
    ReceivedEntry first = bare(44);
    ReceivedEntry second = bare(44);
    ReceivedEntry removal = bare(45);
    vob_oplog_entry_t *empty[] = {nullptr};
    // An empty batch returns OK and calls no row, which the count of 1 below confirms.
    EXPECT_EQ(vob_oplog_replay_entries_in_batch(second_, empty, 0, nullptr), TBS_ST_OK);
    // Clears the level markers left by the first half of the test.
    row_seen.clear();
    vob_oplog_entry_t *batch[] = {const_cast<vob_oplog_entry_t *>(first.entry()),
                                  const_cast<vob_oplog_entry_t *>(second.entry()), nullptr};
    EXPECT_EQ(vob_oplog_replay_entries_in_batch(second_, batch, 0, nullptr), TBS_ST_OK);
    // Two entries of the same code go to the batch write in a single call.
    EXPECT_EQ(row_calls, 1);
    EXPECT_EQ(row_seen, "44 44 ");
    {
        vob_oplog_entry_t *mixed[] = {const_cast<vob_oplog_entry_t *>(first.entry()),
                                      const_cast<vob_oplog_entry_t *>(removal.entry()), nullptr};
        hvtest::Messages messages;
        // Mixed codes are refused before any row is called, so row_calls stays at 1, and the error
        // names the removal entry.
        EXPECT_EQ(vob_oplog_replay_entries_in_batch(second_, mixed, 0, nullptr), TBS_ST_INVALID_ARG);
        EXPECT_EQ(row_calls, 1);
        EXPECT_TRUE(has(messages.err, "Unable to replay oplog entry " + std::to_string(removal.order))) << messages.err;
    }
    // The batch write answers "already applied" for its rolled-back transaction.
    row_answer = TBS_ST_OPLOG_APPLIED;
    hvtest::Messages messages;
    // The row's answer is returned as is; every entry in the batch is reported and none is treated
    // as a skip, since "Continuing replay" is absent.
    EXPECT_EQ(vob_oplog_replay_entries_in_batch(second_, batch, 0, nullptr), TBS_ST_OPLOG_APPLIED);
    EXPECT_TRUE(has(messages.err, "Unable to replay oplog entry " + std::to_string(first.order))) << messages.err;
    EXPECT_TRUE(has(messages.err, "Unable to replay oplog entry " + std::to_string(second.order))) << messages.err;
    EXPECT_FALSE(has(messages.err, "Continuing replay")) << messages.err;
}

// Trace level 2 gives each entry's one-line form before it; untraced, only a fatal failure
// dumps the entry after it.
TEST_F(OplogReplay, TraceLevelTwoNamesEachEntryAndAFatalFailureIsDumped) {
    const tbs_dbid_t type = new_rptype("traced");
    ASSERT_NE(type, 0u);
    std::vector<ReceivedEntry> entries = exported();
    ASSERT_EQ(entries.size(), 1u);
    // The trace line names the origin by this name at the second replica.
    char name[256] = "";
    ASSERT_EQ(obj_get_name_sil(second_, original_at_second_, sizeof name, name), TBS_ST_OK);
    {
        // The reset after raising the trace level makes the replay read the new level.
        hvtest::Traces traces("vob/oplog_replay", 2);
        oplog_replay_reset_trace_settings();
        ASSERT_EQ(replay(entries[0]), TBS_ST_OK);
        // Expected line: order, op word, origin name and id.
        EXPECT_TRUE(has(traces.text, std::to_string(entries[0].order) + ": op=" + word_of(entries[0].op) +
                                         " rep=" + name + " id=" + std::to_string(entries[0].oplog_id) + "\n"))
            << traces.text;
    }
    // Resets again after the Traces scope ends, so the next replay runs untraced.
    oplog_replay_reset_trace_settings();
    {
        hvtest::Messages messages;
        // The entry was applied just above, so this replay finds it already applied.
        ASSERT_EQ(replay(entries[0]), TBS_ST_OK);
        EXPECT_EQ(messages.out, "") << "an entry already applied is not dumped untraced";
    }
    // A row that always answers TBS_ST_NOT_FOUND: the status comes back unchanged, and the entry
    // is dumped on the output stream with its id.
    const vob_replay::TestRows failing(
        {80}, {.write = [](const vob_replay::Call &) -> tbs_status_t { return TBS_ST_NOT_FOUND; }});
    ReceivedEntry entry = bare(80);
    hvtest::Messages messages;
    EXPECT_EQ(replay(entry), TBS_ST_NOT_FOUND);
    EXPECT_TRUE(has(messages.err, "Unable to replay oplog entry " + std::to_string(entry.order))) << messages.err;
    EXPECT_TRUE(has(messages.out, "oplog_id= " + std::to_string(entry.oplog_id))) << messages.out;
}

}  // namespace
