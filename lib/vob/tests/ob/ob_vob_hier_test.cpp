// The hierarchy walks over a hyperlink-end iterator that answers from a table of links.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hvtest/messages.h"
#include "kssvclib/grow_array.h"
#include "ob/ob_vob_three_fixture.h"
#include "ob/ob_cursor_internal.h"
#include "ob/ob_vob_internal.h"
#include "vobstorlib/map_obj.h"

namespace {

using ob_vob::HierarchyKind;

// kFrom and kTo are the direction values that fake_ends looks up. In these tests administrative
// links sit under kFrom and client links under kTo, while relocation walks read both.
constexpr int kFrom = 1;
constexpr int kTo = 0;

// The links the fake iterator answers: per VOB and direction, the VOB at the other end of
// each hyperlink (null: a VOB that cannot be reached), and the hyperlink type asked for.
struct Links {
    // For each VOB and direction, this holds the ends in the order fake_ends hands them out.
    std::map<std::pair<vob_vob_h_t, int>, std::vector<vob_vob_h_t>> ends;
    std::map<vob_vob_h_t, tbs_dbid_t> hltypes;
    // This is the read position of each open cursor, so a later batch on the same cursor carries
    // on where the last one stopped.
    std::map<ob_cursor_t *, std::size_t> offsets;
    int calls = 0;
    bool wrong_type = false;
};
Links *g_links = nullptr;

tbs_status_t fake_ends(vob_vob_h_t vobh, tbs_dbid_t, tbs_dbid_t hltype, int, int direction, int, int,
                       ob_cursor_t **cursor, int max, vob_vob_h_t *vobhs, tbs_dbid_t *dbids, int *unavailable,
                       int *count) {
    ++g_links->calls;
    // Only VOBs that expect_type gave an entry are checked. Any other hyperlink type asked for
    // sets wrong_type.
    if (g_links->hltypes.count(vobh) != 0 && g_links->hltypes[vobh] != hltype) g_links->wrong_type = true;
    tbs_status_t status = TBS_ST_OK;
    // When ob_cursor_enter returns false, the call returns the status it set without touching the
    // table.
    if (!ob_cursor_enter(vobh, cursor, count, &status)) return status;
    const std::vector<vob_vob_h_t> &all = g_links->ends[{vobh, direction}];
    std::size_t &offset = g_links->offsets[*cursor];
    int got = 0;
    for (; got < max && offset < all.size(); ++got, ++offset) {
        vobhs[got] = all[offset];
        // A reachable end gets dbid 1. A null end gets dbid 0 and is flagged in unavailable.
        dbids[got] = all[offset] != nullptr ? 1 : 0;
        unavailable[got] = all[offset] == nullptr ? 1 : 0;
    }
    *count = got;
    const bool more = offset < all.size();
    (*cursor)->db_cursor = more ? 1 : 0;
    // The offset is dropped once the ends run out, so a later cursor at the same address starts
    // again from 0.
    if (!more) g_links->offsets.erase(*cursor);
    ob_cursor_settle(vobh, cursor, got);
    return TBS_ST_OK;
}

class ObHierarchy : public vobtest::ThreeVobTest {
protected:
    void SetUp() override {
        ThreeVobTest::SetUp();
        a_ = vobhs_[0];
        b_ = vobhs_[1];
        c_ = vobhs_[2];
        // fake_ends is a plain function pointer with no context argument, so it reaches the table
        // through g_links. TearDown clears that pointer before the fixture goes away.
        g_links = &links_;
    }
    void TearDown() override {
        g_links = nullptr;
        ThreeVobTest::TearDown();
    }
    void expect_type(int wk_index) {
        for (vob_vob_h_t vobh : {a_, b_, c_}) {
            // Each VOB's well-known object at wk_index becomes the hyperlink type fake_ends
            // expects. It must be nonzero for the check to mean anything.
            ASSERT_EQ(map_get_wk_obj(vobh, wk_index, &links_.hltypes[vobh]), TBS_ST_OK);
            ASSERT_NE(links_.hltypes[vobh], 0u);
        }
    }
    // The walk's result as a list; the heap array is freed.
    tbs_status_t walk(HierarchyKind kind, int recursive, int quiet, std::vector<vob_vob_h_t> *found) {
        int count = -1;
        vob_vob_h_t *vobhs = nullptr;
        const tbs_status_t status =
            ob_vob::walk_hierarchy(a_, kind, recursive, quiet, STG_AREA_HEAP, fake_ends, &count, &vobhs);
        found->assign(vobhs, vobhs + (vobhs != nullptr ? count : 0));
        if (vobhs != nullptr) grow_array_free(vobhs);
        // A failed walk must hand back neither a count nor an array.
        if (status != TBS_ST_OK) {
            EXPECT_EQ(count, 0);
            EXPECT_EQ(vobhs, nullptr);
        }
        return status;
    }

    Links links_;
    vob_vob_h_t a_ = nullptr;
    vob_vob_h_t b_ = nullptr;
    vob_vob_h_t c_ = nullptr;
};

TEST_F(ObHierarchy, AdministrativeVobsNearestFirstEachOnce) {
    expect_type(35);
    // Links: a to b and to itself, b to c, c to a and b. One level from a gives only b.
    // Recursively, b leads to c, and c's ends are a and b. b was already found, so only a is
    // added, giving {b, c, a}.
    links_.ends[{a_, kFrom}] = {b_, a_};
    links_.ends[{b_, kFrom}] = {c_};
    links_.ends[{c_, kFrom}] = {a_, b_};
    const struct {
        const char *name;
        int recursive;
        std::vector<vob_vob_h_t> expected;
    } cases[] = {
        {"one level; a link to itself is not added", 0, {b_}},
        {"depth first through a cycle: the deepest level adds the start", 1, {b_, c_, a_}},
    };
    const int open = a_->open_cursors;
    for (const auto &c : cases) {
        std::vector<vob_vob_h_t> found;
        ASSERT_EQ(walk(HierarchyKind::admin, c.recursive, 0, &found), TBS_ST_OK) << c.name;
        EXPECT_EQ(found, c.expected) << c.name;
    }
    EXPECT_FALSE(links_.wrong_type) << "AdminVOB hyperlinks are asked for";
    // Every walk closes the cursors it opened.
    EXPECT_EQ(a_->open_cursors, open);
}

TEST_F(ObHierarchy, AnAdministrativeVobThatCannotBeDeterminedFails) {
    // The first end cannot be reached, and the administrative walk fails on it even though b would
    // be reachable next.
    links_.ends[{a_, kFrom}] = {nullptr, b_};
    const int open = a_->open_cursors;
    hvtest::Messages messages;
    std::vector<vob_vob_h_t> found;
    EXPECT_EQ(walk(HierarchyKind::admin, 1, 0, &found), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Unable to determine administrative VOB of VOB \"" + name() + "\"."),
              std::string::npos)
        << messages.err;
    EXPECT_EQ(a_->open_cursors, open) << "the cursor is closed";
}

TEST_F(ObHierarchy, ClientVobsSkipWhatCannotBeDetermined) {
    // The client walk reads kTo ends. It skips the unreachable one and finds b, then c through b.
    // a's kFrom link is never read as a client.
    links_.ends[{a_, kTo}] = {nullptr, b_};
    links_.ends[{b_, kTo}] = {c_};
    links_.ends[{a_, kFrom}] = {c_};  // an administrative link: not a client
    for (const int quiet : {1, 0}) {
        hvtest::Messages messages;
        std::vector<vob_vob_h_t> found;
        ASSERT_EQ(walk(HierarchyKind::client, 1, quiet, &found), TBS_ST_OK);
        EXPECT_EQ(found, (std::vector<vob_vob_h_t>{b_, c_}));
        const bool warned =
            messages.err.find("Unable to determine client VOB of VOB \"" + name() + "\".") != std::string::npos;
        EXPECT_EQ(warned, quiet == 0) << messages.err;
    }
}

TEST_F(ObHierarchy, RelocationVobsBothWaysSilently) {
    expect_type(36);
    links_.ends[{a_, kFrom}] = {b_};
    // The relocation walk takes b from kFrom and then, from kTo, skips the null end, adds c and
    // does not repeat b: {b, c}. Unreachable ends give no message here.
    links_.ends[{a_, kTo}] = {nullptr, c_, b_};
    hvtest::Messages messages;
    std::vector<vob_vob_h_t> found;
    ASSERT_EQ(walk(HierarchyKind::relocation, 0, 0, &found), TBS_ST_OK);
    EXPECT_EQ(found, (std::vector<vob_vob_h_t>{b_, c_}));
    EXPECT_EQ(messages.err, "");
    EXPECT_FALSE(links_.wrong_type) << "RelocationVOB hyperlinks are asked for";
}

TEST_F(ObHierarchy, ManyEndsComeInBatchesOfEightIntoTheCallersArea) {
    // Worked example: 19 copies of b plus c make 20 ends. They are read in batches of 8, 8 and 4,
    // and a fourth call finds the end. The duplicates collapse to {b, c}.
    links_.ends[{a_, kFrom}] = std::vector<vob_vob_h_t>(19, b_);
    links_.ends[{a_, kFrom}].push_back(c_);
    std::vector<vob_vob_h_t> found;
    ASSERT_EQ(walk(HierarchyKind::admin, 0, 0, &found), TBS_ST_OK);
    EXPECT_EQ(found, (std::vector<vob_vob_h_t>{b_, c_}));
    EXPECT_EQ(links_.calls, 4) << "batches of 8: 8, 8, 4, then the end";

    // The walk is given a new storage area, and a two-level chain is used so that the result array
    // has to hold more than one handle.
    stg_area_t area = stg_create_area(0);
    ASSERT_NE(area, STG_AREA_NULL);
    links_.ends[{a_, kFrom}] = {b_};
    links_.ends[{b_, kFrom}] = {c_};
    int count = 0;
    vob_vob_h_t *vobhs = nullptr;
    ASSERT_EQ(ob_vob::walk_hierarchy(a_, HierarchyKind::admin, 1, 0, area, fake_ends, &count, &vobhs), TBS_ST_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(grow_array_header(vobhs)->fields.area, area) << "made in the caller's area";
    stg_delete_area(area);
}

}  // namespace
