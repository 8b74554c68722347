// The batch-cursor protocol over the whole-VOB object listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbwirelib/db_types.h"
#include "hvtest/messages.h"
#include "map/vob_session_fixture.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/ob_cursor.h"

namespace {

using vobtest::VobSessionTest;

// kNextObjs and kCursorClose are the call numbers that db_calls counts for a batch read and for
// closing a server cursor. The tests compare against these counts to see what each step sends.
constexpr u_int kNextObjs = 76;
constexpr u_int kCursorClose = 6;

class ObNext : public VobSessionTest {
protected:
    // The count of every batch of one iteration; the call that finds the cursor done counts 0.
    std::vector<int> iterate(vob_mtype_t mtype, int max, std::vector<tbs_dbid_t> *all) {
        std::vector<int> counts;
        ob_cursor_t *cursor = nullptr;
        // The loop stops after 20 calls. A protocol that never nulls the slot then ends here and
        // fails the null-cursor check below, so the test does not spin forever.
        for (int call = 0; call < 20; ++call) {
            // The batch is zero-filled and sized to max, and only its first count entries are
            // kept.
            std::vector<tbs_dbid_t> batch(static_cast<std::size_t>(max), 0);
            // count starts at -1, so a call that never sets it shows up as -1 in the returned
            // counts.
            int count = -1;
            EXPECT_EQ(ob_next_objs(vobh_, mtype, &cursor, max, batch.data(), &count), TBS_ST_OK);
            counts.push_back(count);
            // A null slot marks the call that found the cursor done. Its count is still recorded,
            // but its ids are not appended, so all only holds ids from calls that left the cursor
            // open.
            if (cursor == nullptr) break;
            all->insert(all->end(), batch.begin(), batch.begin() + count);
        }
        EXPECT_EQ(cursor, nullptr);
        return counts;
    }
    // The total number of objects of the meta type, read in one big batch.
    std::vector<tbs_dbid_t> listing(vob_mtype_t mtype) {
        std::vector<tbs_dbid_t> all;
        // The counts are dropped here; only the ids gathered by the calls that left the cursor
        // open are returned.
        iterate(mtype, 1000, &all);
        return all;
    }
};

TEST_F(ObNext, CursorProtocol) {
    // This is the baseline that every case must return open_cursors to once its iteration ends.
    const int open = vobh_->open_cursors;
    const std::vector<tbs_dbid_t> types = listing(VOB_MTYPE_ELEM_TYPE);
    ASSERT_GE(types.size(), 5u) << "the test VOB's predefined element types";
    const struct {
        const char *name;
        vob_mtype_t mtype;
        int max;
        const char *batch_size;
        std::vector<int> counts;
    } cases[] = {
        {"empty set: count 0, slot null at once", VOB_MTYPE_BASELINE, 8, "0", {0}},
        {"one batch, then a call that finds the cursor done", VOB_MTYPE_ELEM_TYPE, 1000, "0",
         {static_cast<int>(types.size()), 0}},
        {"batches of two", VOB_MTYPE_ELEM_TYPE, 8, "2", {}},
    };
    for (const auto &c : cases) {
        control().set_personality("db.batch_size", c.batch_size);
        std::vector<int> expected = c.counts;
        // An empty counts entry is filled in from the number of types. For example, 5 types give
        // left = 5, 3, 1, which is batches of 2, 2 and 1, then 0 for the done call: {2, 2, 1, 0}.
        // At least 5 types always make four or more entries.
        if (expected.empty()) {
            for (std::size_t left = types.size(); left > 0; left -= std::min<std::size_t>(left, 2)) {
                expected.push_back(static_cast<int>(std::min<std::size_t>(left, 2)));
            }
            expected.push_back(0);
            ASSERT_GE(expected.size(), 4u) << "at least three batches";
        }
        std::vector<tbs_dbid_t> all;
        // The call counts are reset so that db_calls below counts only this case's iteration.
        control().reset_calls();
        EXPECT_EQ(iterate(c.mtype, c.max, &all), expected) << c.name;
        if (c.mtype == VOB_MTYPE_ELEM_TYPE) {
            EXPECT_EQ(all, types) << c.name;
        }
        // The call that finds the cursor done asks the server nothing.
        EXPECT_EQ(db_calls(kNextObjs), expected.size() == 1 ? 1u : expected.size() - 1) << c.name;
        EXPECT_EQ(vobh_->open_cursors, open) << c.name;
        // No case may leave a read transaction open, whether its set was empty or read in many
        // batches.
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0) << c.name;
    }
}

TEST_F(ObNext, ClosingMidwayReleasesTheServerCursor) {
    control().set_personality("db.batch_size", "2");
    const int open = vobh_->open_cursors;
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t batch[8] = {};
    int count = -1;
    // With batch size 2 and room for 8, the first call returns 2 ids and keeps the cursor. That
    // open cursor is counted in open_cursors.
    ASSERT_EQ(ob_next_objs(vobh_, VOB_MTYPE_ELEM_TYPE, &cursor, 8, batch, &count), TBS_ST_OK);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(vobh_->open_cursors, open + 1);
    {
        // Messages captures the error text of the refused close, within this block only.
        hvtest::Messages messages;
        EXPECT_EQ(map_db_close(vobh_), TBS_ST_FAILED) << "an open cursor keeps the session";
        EXPECT_NE(messages.err.find("There are open cursors"), std::string::npos) << messages.err;
    }
    // The counts are reset so the kCursorClose count below covers only the close that follows.
    control().reset_calls();
    ASSERT_EQ(ob_cursor_close(vobh_, &cursor), TBS_ST_OK);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(db_calls(kCursorClose), 1u);
    EXPECT_EQ(vobh_->open_cursors, open);
    // Closing an already nulled slot succeeds and sends nothing, so the close count stays at 1.
    EXPECT_EQ(ob_cursor_close(vobh_, &cursor), TBS_ST_OK) << "a null slot";
    EXPECT_EQ(db_calls(kCursorClose), 1u);
}

TEST_F(ObNext, AFailedBatchKeepsTheCursorForTheCallerToClose) {
    const int open = vobh_->open_cursors;
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t batch[8] = {};
    int count = -1;
    {
        hvtest::Messages messages;
        // DB_TIMED_OUT is injected into the next kNextObjs read, and the call surfaces it as
        // TBS_ST_DB_TIMEOUT.
        control().inject(standin::Fault::status(DB_PROGRAM, kNextObjs, DB_TIMED_OUT, 1));
        EXPECT_EQ(ob_next_objs(vobh_, VOB_MTYPE_ELEM_TYPE, &cursor, 8, batch, &count), TBS_ST_DB_TIMEOUT);
    }
    EXPECT_EQ(count, 0);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0) << "the read is aborted";
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(vobh_->open_cursors, open + 1);
    control().reset_calls();
    ASSERT_EQ(ob_cursor_close(vobh_, &cursor), TBS_ST_OK);
    EXPECT_EQ(cursor, nullptr);
    // The cursor exists only on the client side because the failed read never got a server cursor.
    // Closing it therefore sends no server close.
    EXPECT_EQ(db_calls(kCursorClose), 0u) << "no server cursor was handed out";
    EXPECT_EQ(vobh_->open_cursors, open);
}

TEST_F(ObNext, MetaTypeUnknownAtTheFeatureLevelIsRefused) {
    // The personality sets level 7. The session is then closed and the feature-level cache
    // flushed, so the next call reads the new level.
    control().set_personality("db.feature_level", "7");
    ASSERT_EQ(map_db_close(vobh_), TBS_ST_OK);
    ASSERT_EQ(map_feature_level_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    const int open = vobh_->open_cursors;
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t batch[8] = {};
    int count = -1;
    hvtest::Messages messages;
    control().reset_calls();
    // VOB_MTYPE_POLICY is refused before any read is sent. The error names the type and the level,
    // count is 0 and no transaction remains.
    EXPECT_EQ(ob_next_objs(vobh_, VOB_MTYPE_POLICY, &cursor, 8, batch, &count), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("\"policy\" objects are not available at VOB feature level 7.\n"), std::string::npos)
        << messages.err;
    EXPECT_EQ(count, 0);
    EXPECT_EQ(db_calls(kNextObjs), 0u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    ASSERT_NE(cursor, nullptr) << "a failure keeps the cursor for the caller to close";
    ASSERT_EQ(ob_cursor_close(vobh_, &cursor), TBS_ST_OK);
    EXPECT_EQ(vobh_->open_cursors, open);

    // At this feature level ob_get_num_mtypes reports 43 meta types.
    int known = 0;
    ASSERT_EQ(ob_get_num_mtypes(vobh_, &known), TBS_ST_OK);
    EXPECT_EQ(known, 43);
}

}  // namespace
