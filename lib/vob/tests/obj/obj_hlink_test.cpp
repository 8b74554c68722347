// The hyperlinks at an object: batches by direction and type, the batched reader against an
// older server, the objects at the other ends in batches of at most 128, and the searches for
// the hyperlink between two objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "obj/obj_rel_fixture.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/obj_rel.h"

namespace {

using standin::Fault;
using vobtest::ObjRelTest;
using vobtest::TraceObj;

// kNextArrows and kNextBatchArrows are the procedure numbers passed to db_calls to tell which
// reader a call went through; a test can expect one of them and not the other.
constexpr u_int kNextArrows = 145;
constexpr u_int kNextBatchArrows = 488;
// Passed to db_calls to count how many cursors a search closed.
constexpr u_int kCursorClose = 6;
// Well-known object numbers: two are given to wk() to get the hyperlink types, and all of them can
// be passed straight to obj_find_wk_hlink.
constexpr int kWkMerge = 13;
constexpr int kWkIntegrate = 23;
constexpr int kWkFileElemType = 7;

// Each test starts with two file elements a and b and the merge and integrate hyperlink types. The
// call counters are reset and the open cursor count is saved after setup, so db_calls and
// expect_clean see only what the test itself does.
class ObjHlink : public ObjRelTest {
protected:
    void SetUp() override {
        ObjRelTest::SetUp();
        merge_ = wk(kWkMerge);
        integrate_ = wk(kWkIntegrate);
        a_ = add_object(VOB_MTYPE_FILE_ELEM, "a");
        b_ = add_object(VOB_MTYPE_FILE_ELEM, "b");
        // Reset after the adds, so the calls that created a and b never count in a test's db_calls
        // checks.
        control().reset_calls();
        open_ = vobh_->open_cursors;
    }
    // Every test ends here: it checks that no cursor was left open and no transaction is still in
    // progress.
    void expect_clean() {
        EXPECT_EQ(vobh_->open_cursors, open_);
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
    // Every hyperlink of an iteration, calling next until the slot is null.
    template <class Next>
    std::vector<tbs_dbid_t> drain(Next next) {
        std::vector<tbs_dbid_t> all;
        // The cursor starts null so that the first call opens it. The loop goes on until a call
        // sets it back to null, so a callee that never clears it would keep the loop running.
        ob_cursor_t *cursor = nullptr;
        do {
            // A batch of three makes any result of more than three spread over several calls; for
            // example, five hyperlinks come back as 3 and then 2.
            tbs_dbid_t batch[3] = {};
            // Set to -1 so that a call which never writes count ends the loop, instead of
            // appending values from the batch that were never filled.
            int count = -1;
            EXPECT_EQ(next(&cursor, batch, &count), TBS_ST_OK);
            if (count < 0) break;
            all.insert(all.end(), batch, batch + count);
        } while (cursor != nullptr);
        return all;
    }

    tbs_dbid_t merge_ = 0;
    tbs_dbid_t integrate_ = 0;
    tbs_dbid_t a_ = 0;
    tbs_dbid_t b_ = 0;
    int open_ = 0;
};

TEST_F(ObjHlink, HyperlinksComeByDirectionAndType) {
    // Four merges go from a to b and one integration goes from b to a. In the cases, a type of 0
    // means every type, and the direction picks the side the object is on.
    const auto merges = add_hlinks(merge_, a_, b_, 4);
    const auto integrates = add_hlinks(integrate_, b_, a_, 1);
    const struct {
        const char *name;
        tbs_dbid_t object;
        tbs_dbid_t hltype;
        int direction;
        std::size_t count;
    } cases[] = {
        {"merges from a", a_, merge_, OBJ_HLINK_FROM_OBJ, 4},
        {"every type from a", a_, 0, OBJ_HLINK_FROM_OBJ, 4},
        {"every type to a", a_, 0, OBJ_HLINK_TO_OBJ, 1},
        {"integrations to b", b_, integrate_, OBJ_HLINK_TO_OBJ, 0},
        {"merges to b", b_, merge_, OBJ_HLINK_TO_OBJ, 4},
    };
    for (const auto &c : cases) {
        const auto got = drain([&](ob_cursor_t **cursor, tbs_dbid_t *batch, int *count) {
            return obj_next_hlinks(vobh_, c.object, c.hltype, c.direction, cursor, 3, batch, count);
        });
        EXPECT_EQ(got.size(), c.count) << c.name;
    }
    // The single hyperlink to a must be the integration, checked by its handle.
    const auto to_a = drain([&](ob_cursor_t **cursor, tbs_dbid_t *batch, int *count) {
        return obj_next_hlinks(vobh_, a_, 0, OBJ_HLINK_TO_OBJ, cursor, 3, batch, count);
    });
    ASSERT_EQ(to_a.size(), 1u);
    EXPECT_EQ(to_a[0], integrates[0].handle);
    expect_clean();
}

TEST_F(ObjHlink, ATypeOfAnotherKindIsRefusedOnlyWhileTracing) {
    // Without tracing, passing element b as the type is not checked and just finds nothing. Under
    // TraceObj the kind is checked and the call fails with a "not supported" message.
    add_hlinks(merge_, a_, b_, 1);
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t batch[2];
    int count = -1;
    ASSERT_EQ(obj_next_hlinks(vobh_, a_, b_, OBJ_HLINK_FROM_OBJ, &cursor, 2, batch, &count), TBS_ST_OK);
    EXPECT_EQ(count, 0) << "unchecked, the element is asked as a type";
    {
        TraceObj trace;
        hvtest::Messages messages;
        EXPECT_EQ(obj_next_hlinks(vobh_, a_, b_, OBJ_HLINK_FROM_OBJ, &cursor, 2, batch, &count), TBS_ST_FAILED);
        EXPECT_EQ(count, 0);
        EXPECT_NE(messages.err.find("Operation \"obj_next_hlinks\" not supported"), std::string::npos)
            << messages.err;
        // Closes whatever cursor the calls above left open, so that expect_clean still holds at
        // the end.
        EXPECT_EQ(ob_cursor_close(vobh_, &cursor), TBS_ST_OK);
    }
    // Reset so that the argument checks below can be shown to reach the reader procedure zero
    // times.
    control().reset_calls();
    hvtest::Messages messages;
    // Each call is refused before any database work: a null VOB handle, a null object, a null
    // batch, and a batch size of zero.
    EXPECT_EQ(obj_next_hlinks(nullptr, a_, 0, 1, &cursor, 2, batch, &count), TBS_ST_INVALID_ARG);
    EXPECT_EQ(obj_next_hlinks(vobh_, 0, 0, 1, &cursor, 2, batch, &count), TBS_ST_INVALID_ARG);
    EXPECT_EQ(obj_next_hlinks(vobh_, a_, 0, 1, &cursor, 2, nullptr, &count), TBS_ST_INVALID_ARG);
    EXPECT_EQ(obj_next_hlinks(vobh_, a_, 0, 1, &cursor, 0, batch, &count), TBS_ST_INVALID_ARG);
    // A null cursor slot is refused for the batched reader, and the error message names it.
    EXPECT_EQ(obj_next_batch_hlinks(vobh_, a_, 0, 1, nullptr, 2, 10, batch, &count), TBS_ST_INVALID_ARG);
    EXPECT_NE(messages.err.find("obj_next_batch_hlinks"), std::string::npos) << messages.err;
    EXPECT_EQ(db_calls(kNextArrows), 0u);
    expect_clean();
}

TEST_F(ObjHlink, TheBatchedReaderAsksTheNewProcedure) {
    // Five merges read three at a time take two calls, and both go to the batched procedure only.
    add_hlinks(merge_, a_, b_, 5);
    const auto got = drain([&](ob_cursor_t **cursor, tbs_dbid_t *batch, int *count) {
        return obj_next_batch_hlinks(vobh_, a_, merge_, OBJ_HLINK_FROM_OBJ, cursor, 3, 100, batch, count);
    });
    EXPECT_EQ(got.size(), 5u);
    EXPECT_EQ(db_calls(kNextBatchArrows), 2u);
    EXPECT_EQ(db_calls(kNextArrows), 0u);
    expect_clean();
}

class ObjHlinkOlderServer : public ObjHlink {
protected:
    // The switch makes the database act as an older server, so the batched procedure cannot be
    // used.
    std::map<std::string, std::string> switches() const override { return {{"db.older_server", "1"}}; }
};

// The batched reader still returns all five hyperlinks in creation order. On each call it asks the
// batched procedure first and then falls back to the older one.
TEST_F(ObjHlinkOlderServer, TheBatchedReaderFallsBackOnEveryCall) {
    const auto made = add_hlinks(merge_, a_, b_, 5);
    control().reset_calls();
    const auto got = drain([&](ob_cursor_t **cursor, tbs_dbid_t *batch, int *count) {
        return obj_next_batch_hlinks(vobh_, a_, merge_, OBJ_HLINK_FROM_OBJ, cursor, 3, 100, batch, count);
    });
    ASSERT_EQ(got.size(), 5u);
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], made[i].handle) << i;
    // A missing batched procedure is not remembered, so each of the two calls asks it again before
    // falling back.
    EXPECT_EQ(db_calls(kNextBatchArrows), 2u) << "asked again on every call";
    EXPECT_EQ(db_calls(kNextArrows), 2u);
    expect_clean();
}

TEST_F(ObjHlink, TheObjectsAtTheOtherEndComeAtMost128PerCall) {
    // 130 merges with room for 500: the first call gives only 128 and leaves the cursor open, and
    // the next call gives the remaining 2.
    add_hlinks(merge_, a_, b_, 130);
    ob_cursor_t *cursor = nullptr;
    std::vector<vob_vob_h_t> vobhs(500);
    std::vector<tbs_dbid_t> dbids(500);
    std::vector<int> unavailable(500, -1);
    int count = 0;
    ASSERT_EQ(obj_next_hlink_objs(vobh_, a_, merge_, OBJ_HLINK_FROM_OBJ, &cursor, 500, vobhs.data(), dbids.data(),
                                  unavailable.data(), &count),
              TBS_ST_OK);
    ASSERT_EQ(count, 128);
    ASSERT_NE(cursor, nullptr);
    // Every far end is b in this same VOB, and each is reported as available (0).
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(vobhs[i], vobh_) << i;
        EXPECT_EQ(dbids[i], b_) << i;
        EXPECT_EQ(unavailable[i], 0) << i;
    }
    ASSERT_EQ(obj_next_hlink_objs(vobh_, a_, merge_, OBJ_HLINK_FROM_OBJ, &cursor, 500, vobhs.data(), dbids.data(),
                                  unavailable.data(), &count),
              TBS_ST_OK);
    EXPECT_EQ(count, 2);
    // The cursor may still be open after the last two; if so, one more call must close it.
    if (cursor != nullptr) {
        ASSERT_EQ(obj_next_hlink_objs(vobh_, a_, merge_, OBJ_HLINK_FROM_OBJ, &cursor, 500, vobhs.data(),
                                      dbids.data(), unavailable.data(), &count),
                  TBS_ST_OK);
    }
    EXPECT_EQ(cursor, nullptr);

    // Reading in the other direction, the far end of a hyperlink that ends at b is its start, a.
    // Only one is read, so the cursor stays open and is closed by hand.
    ASSERT_EQ(obj_next_hlink_objs(vobh_, b_, merge_, OBJ_HLINK_TO_OBJ, &cursor, 1, vobhs.data(), dbids.data(),
                                  unavailable.data(), &count),
              TBS_ST_OK);
    EXPECT_EQ(dbids[0], a_) << "the from-end of a hyperlink to b";
    EXPECT_EQ(ob_cursor_close(vobh_, &cursor), TBS_ST_OK);
    expect_clean();
}

TEST_F(ObjHlink, HasAndFindAnswerAndCloseTheirCursors) {
    const tbs_dbid_t c = add_object(VOB_MTYPE_FILE_ELEM, "c");
    // a has two merges to c and one to b, so a search from a finds a match at once.
    add_hlinks(merge_, a_, c, 2);
    const auto to_b = add_hlinks(merge_, a_, b_, 1);
    control().reset_calls();
    int has = -1;
    ASSERT_EQ(obj_has_hlink(vobh_, a_, merge_, OBJ_HLINK_FROM_OBJ, &has), TBS_ST_OK);
    EXPECT_EQ(has, 1);
    // obj_has_hlink stops at the first match and closes its cursor exactly once.
    EXPECT_EQ(db_calls(kCursorClose), 1u) << "stopped after the first";
    ASSERT_EQ(obj_has_hlink(vobh_, a_, integrate_, OBJ_HLINK_FROM_OBJ, &has), TBS_ST_OK);
    EXPECT_EQ(has, 0);
    // A type of 0 matches any type. b is the end of a's merge, so it has a hyperlink to it.
    ASSERT_EQ(obj_has_hlink(vobh_, b_, 0, OBJ_HLINK_TO_OBJ, &has), TBS_ST_OK);
    EXPECT_EQ(has, 1);

    vob_vob_h_t hlink_vobh = nullptr;
    tbs_dbid_t hlink = 0;
    // obj_find_hlink returns the a-to-b merge and the VOB it lives in, not one of the merges to c.
    ASSERT_EQ(obj_find_hlink(vobh_, a_, vobh_, b_, merge_, &hlink_vobh, &hlink), TBS_ST_OK);
    EXPECT_EQ(hlink, to_b[0].hlink);
    EXPECT_EQ(hlink_vobh, vobh_);
    // Hyperlinks have a direction, so b to a is not found, and both outputs are cleared to null
    // and 0.
    EXPECT_EQ(obj_find_hlink(vobh_, b_, vobh_, a_, merge_, &hlink_vobh, &hlink), TBS_ST_NOT_FOUND);
    EXPECT_EQ(hlink, 0u);
    EXPECT_EQ(hlink_vobh, nullptr);
    hvtest::Messages messages;
    EXPECT_EQ(obj_find_hlink(vobh_, a_, vobh_, b_, a_, &hlink_vobh, &hlink), TBS_ST_INVALID_ARG)
        << "an element is no hyperlink type, traced or not";
    // A null output for the hyperlink is refused as well.
    EXPECT_EQ(obj_find_hlink(vobh_, a_, vobh_, b_, merge_, &hlink_vobh, nullptr), TBS_ST_INVALID_ARG);
    expect_clean();
}

TEST_F(ObjHlink, TheWellKnownSearchScansTheShorterSide) {
    const tbs_dbid_t c = add_object(VOB_MTYPE_FILE_ELEM, "c");
    const tbs_dbid_t d = add_object(VOB_MTYPE_FILE_ELEM, "d");
    // Counts from these adds: a has 13 outgoing (12 to c, 1 to b) and b has 6 incoming (5 from d,
    // 1 from a). d has 6 outgoing and c has 13 incoming, so each case name tells which side is the
    // shorter.
    add_hlinks(merge_, a_, c, 12);         // a has many
    add_hlinks(merge_, d, b_, 5);          // b has more than three
    const auto a_to_b = add_hlinks(merge_, a_, b_, 1);
    const auto d_to_c = add_hlinks(merge_, d, c, 1);
    const struct {
        const char *name;
        tbs_dbid_t from;
        tbs_dbid_t to;
        tbs_status_t status;
        tbs_dbid_t hlink;
    } cases[] = {
        {"a to b: b's side is the shorter", a_, b_, TBS_ST_OK, a_to_b[0].hlink},
        {"d to c: d's own side is the shorter", d, c, TBS_ST_OK, d_to_c[0].hlink},
        {"b to a: nothing ends at a", b_, a_, TBS_ST_NOT_FOUND, 0},
        {"c to d: d has no merge ending there", c, d, TBS_ST_NOT_FOUND, 0},
    };
    for (const auto &k : cases) {
        vob_vob_h_t hlink_vobh = nullptr;
        // Primed to 7 to show that a search which finds nothing writes 0.
        tbs_dbid_t hlink = 7;
        EXPECT_EQ(obj_find_wk_hlink(vobh_, k.from, vobh_, k.to, kWkMerge, &hlink_vobh, &hlink), k.status) << k.name;
        EXPECT_EQ(hlink, k.hlink) << k.name;
        // The VOB handle is set only when a hyperlink is found.
        EXPECT_EQ(hlink_vobh, k.hlink != 0 ? vobh_ : nullptr) << k.name;
        expect_clean();
    }
    hvtest::Messages messages;
    tbs_dbid_t hlink = 0;
    // A well-known number that is not a hyperlink type, with a null VOB output, is refused, and
    // the error message names the function.
    EXPECT_EQ(obj_find_wk_hlink(vobh_, a_, vobh_, b_, kWkFileElemType, nullptr, &hlink), TBS_ST_INVALID_ARG);
    EXPECT_NE(messages.err.find("obj_find_wk_hlink"), std::string::npos) << messages.err;
    expect_clean();
}

TEST_F(ObjHlink, AFailedSearchClosesItsCursorAndAborts) {
    add_hlinks(merge_, a_, b_, 3);
    // An injected timeout makes the search return TBS_ST_DB_TIMEOUT. The cursor is still closed
    // once, and no transaction is left open.
    control().inject(Fault::status(DB_PROGRAM, 144, DB_TIMED_OUT, 1));
    hvtest::Messages messages;
    vob_vob_h_t hlink_vobh = nullptr;
    tbs_dbid_t hlink = 0;
    EXPECT_EQ(obj_find_hlink(vobh_, a_, vobh_, b_, merge_, &hlink_vobh, &hlink), TBS_ST_DB_TIMEOUT);
    EXPECT_EQ(db_calls(kCursorClose), 1u);
    expect_clean();
}

}  // namespace
