// Version-tree ancestry: the ancestor test and the common ancestor of two versions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <sstream>
#include <string>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "dbwirelib/db_types.h"
#include "hvtest/messages.h"
#include "kssvclib/clock.h"
#include "kssvclib/imsg.h"
#include "obj/obj_rel_fixture.h"
#include "version_tree.h"
#include "ver/ver_anc_internal.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/ver_anc.h"
#include "vobstorlib/vob_ver_anc.h"

namespace {

using vobtest::VersionTree;

// The tree described above the first test is built by VersionTree. The cases name its versions
// directly.
class VerAnc : public VersionTree {
protected:
    // The vtree common ancestor of a and b in a read transaction and area of this call.
    tbs_status_t common(tbs_dbid_t a, tbs_dbid_t b, tbs_dbid_t *ancestor) {
        // The search needs an open read transaction and a caller-made area. The handle is passed
        // by address, and the transaction is ended through that same variable afterwards.
        db_db_h_t dbh = nullptr;
        EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &dbh), TBS_ST_OK);
        stg_area_t area = stg_create_area(1024);
        const tbs_status_t status = ver_find_vtree_common_anc_ver(area, vobh_, &dbh, a, b, ancestor);
        stg_delete_area(area);
        EXPECT_EQ(map_db_end_trans(vobh_, &dbh), TBS_ST_OK);
        return status;
    }
    // Calls of the reads the search makes: branch, element, number, predecessor, checkout,
    // branch point.
    std::uint32_t db_calls() {
        // Only differences of this sum are compared, so the counts since the last reset do not
        // matter.
        std::uint32_t total = 0;
        for (const u_int procedure : {39u, 40u, 38u, 140u, 70u, 42u}) total += control().calls(DB_PROGRAM, procedure);
        return total;
    }
};

// The tree: \main\0, \main\1; dev from \main\1 with dev\0 and a checkout; fix from dev\0 with
// fix\0 and a checkout.
TEST_F(VerAnc, AncestorTestFollowsPredecessorsAndBranchPointsOnly) {
    // x is tested as an ancestor of y. A version is its own ancestor, and a checkout descends from
    // its predecessor. Neither a later version nor a version on a sibling branch counts.
    const struct {
        const char *name;
        tbs_dbid_t x;
        tbs_dbid_t y;
        int answer;
    } cases[] = {
        {"itself", v1_, v1_, 1},
        {"checked-out itself", checkedout_, checkedout_, 1},
        {"earlier on the branch", v0_, v1_, 1},
        {"later on the branch", v1_, v0_, 0},
        {"branch point", v1_, dev0_, 1},
        {"two branches up", v0_, fix0_, 1},
        {"predecessor of a checkout", dev0_, checkedout_, 1},
        {"checkout of the predecessor", checkedout_, dev0_, 0},
        {"sub-branch against parent", fix0_, checkedout_, 0},
        {"other checkout", checkedout_, fix_checkedout_, 0},
        {"grandparent of a checkout", v1_, fix_checkedout_, 1},
    };
    for (const auto &c : cases) {
        int answer = -1;
        ASSERT_EQ(ver_is_anc_ver(vobh_, c.x, c.y, &answer), TBS_ST_OK) << c.name;
        EXPECT_EQ(answer, c.answer) << c.name;
    }
    // The ancestor test must end whatever transaction it opened itself.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// Worked case "two checkouts": fix_checkedout_ sits on fix, which sprouted from dev0_, while
// checkedout_ follows dev0_ on dev. The first shared branch is dev, and the lower position there
// is dev0_.
TEST_F(VerAnc, CommonAncestorIsTheLowerVersionOnTheFirstSharedBranch) {
    const struct {
        const char *name;
        tbs_dbid_t a;
        tbs_dbid_t b;
        tbs_dbid_t ancestor;
    } cases[] = {
        {"identical", dev0_, dev0_, dev0_},
        {"one branch", v1_, v0_, v0_},
        {"one branch reversed", v0_, v1_, v0_},
        {"sub-branch against main", dev0_, v0_, v0_},
        {"sub-branch against its branch point", fix0_, v1_, v1_},
        {"checkout against its predecessor", checkedout_, dev0_, dev0_},
        {"two checkouts", fix_checkedout_, checkedout_, dev0_},
        {"checkout against main", checkedout_, v0_, v0_},
    };
    for (const auto &c : cases) {
        tbs_dbid_t ancestor = 0;
        ASSERT_EQ(common(c.a, c.b, &ancestor), TBS_ST_OK) << c.name;
        EXPECT_EQ(ancestor, c.ancestor) << c.name;
    }
}

TEST_F(VerAnc, VersionsOfTwoElementsHaveNoCommonAncestor) {
    tbs_dbid_t other = 0;
    const tbs_dbid_t directory_version = directory(&other);
    tbs_dbid_t ancestor = 0;
    // Versions of two elements give TBS_ST_NOT_FOUND with ancestor left 0. The ancestor test
    // treats the same pair as an ordinary "no".
    EXPECT_EQ(common(v1_, directory_version, &ancestor), TBS_ST_NOT_FOUND);
    EXPECT_EQ(ancestor, 0u);
    int answer = -1;
    ASSERT_EQ(ver_is_anc_ver(vobh_, directory_version, v1_, &answer), TBS_ST_OK);
    EXPECT_EQ(answer, 0);
}

TEST_F(VerAnc, TheGeneralHeapIsRefusedAsTheSearchArea) {
    db_db_h_t dbh = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &dbh), TBS_ST_OK);
    tbs_dbid_t ancestor = 0;
    // Refused with TBS_ST_FAILED. The caller's transaction is still ended afterwards.
    EXPECT_EQ(ver_find_vtree_common_anc_ver(STG_AREA_HEAP, vobh_, &dbh, v0_, v1_, &ancestor), TBS_ST_FAILED);
    EXPECT_EQ(map_db_end_trans(vobh_, &dbh), TBS_ST_OK);
}

// While a search's cache is active, a repeated question is answered without the database.
TEST_F(VerAnc, ActiveCacheAnswersRepeatedReadsWithoutTheDatabase) {
    stg_area_t area = stg_create_area(1024);
    ver_anc_cache_t cache{};
    // The cache is bound to area and is the one active cache. That is why ver_is_anc_ver, which
    // takes no area, is also served by it.
    ver_anc::start_cache(&cache, area);
    db_db_h_t dbh = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &dbh), TBS_ST_OK);
    tbs_dbid_t first = 0;
    tbs_dbid_t second = 0;
    int answer = 0;
    EXPECT_EQ(ver_find_vtree_common_anc_ver(area, vobh_, &dbh, fix_checkedout_, checkedout_, &first), TBS_ST_OK);
    EXPECT_EQ(ver_is_anc_ver(vobh_, dev0_, fix_checkedout_, &answer), TBS_ST_OK);
    // Baselines taken after the first pair of calls has filled the cache.
    const std::uint32_t calls = db_calls();
    const int hits = cache.hits;
    EXPECT_EQ(ver_find_vtree_common_anc_ver(area, vobh_, &dbh, fix_checkedout_, checkedout_, &second), TBS_ST_OK);
    EXPECT_EQ(ver_is_anc_ver(vobh_, dev0_, fix_checkedout_, &answer), TBS_ST_OK);
    // The repeated calls must cost no database reads at all and must raise the hit count.
    EXPECT_EQ(db_calls(), calls);
    EXPECT_EQ(map_db_end_trans(vobh_, &dbh), TBS_ST_OK);
    // The cache was started on area, so it is ended before the area is deleted. After that no
    // cache is active.
    ver_anc::end_cache();
    stg_delete_area(area);
    EXPECT_EQ(first, dev0_);
    EXPECT_EQ(second, dev0_);
    EXPECT_EQ(answer, 1);
    EXPECT_GT(cache.hits, hits);
    EXPECT_EQ(ver_anc::active_cache(), nullptr);
}

// An element of its own: main/0 to main/6, dev sprouted at main/2 with dev/0 to dev/3, fix
// sprouted at main/1 with fix/0 to fix/2; each test adds the Merge arrows it needs.
class VerAncMerges : public vobtest::ObjRelTestOn<VersionTree> {
protected:
    // wk(13) is the object that merge() and the hand-made arrows of the last test use as the Merge
    // hyperlink type.
    static constexpr int kWkMergeHltype = 13;

    void SetUp() override {
        ObjRelTestOn::SetUp();
        const tbs_dbid_t main = file_element("merge.c", &merge_element_);
        for (vob_ver_num_t n = 0; n < 7; ++n) main_[n] = add_version(main, n);
        const tbs_dbid_t dev = sprout(main_[2], dev_type_);
        for (vob_ver_num_t n = 0; n < 4; ++n) dev_[n] = add_version(dev, n);
        const tbs_dbid_t fix = sprout(main_[1], fix_type_);
        for (vob_ver_num_t n = 0; n < 3; ++n) fix_[n] = add_version(fix, n);
        // Counts start at zero after the tree is built, so tests see only the reads of their own
        // searches.
        control().reset_calls();
    }
    void merge(tbs_dbid_t from, tbs_dbid_t to) { add_hlinks(wk(kWkMergeHltype), from, to); }

    struct AncestorCase {
        const char *name;
        std::vector<tbs_dbid_t> versions;
        tbs_dbid_t ancestor;
    };
    // The search answers the case's ancestor, prints nothing and leaves no transaction.
    void expect_silent_answer(const AncestorCase &c) {
        hvtest::Messages messages;
        tbs_dbid_t ancestor = 0;
        ASSERT_EQ(ver_find_anc_ver(vobh_, c.versions.data(), static_cast<int>(c.versions.size()), 0, &ancestor),
                  TBS_ST_OK)
            << c.name;
        EXPECT_EQ(ancestor, c.ancestor) << c.name;
        EXPECT_EQ(messages.err, "") << c.name;
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0) << c.name;
    }

    tbs_dbid_t merge_element_ = 0;
    tbs_dbid_t main_[7] = {};
    tbs_dbid_t dev_[4] = {};
    tbs_dbid_t fix_[3] = {};
};

// Arrows are main4 to dev2, fix1 to dev1 and dev3 to main5. "two merges back" traces fix1 to dev1,
// along dev to dev3, then to main5 and on to main6. dev3 to main5 does not make main5 an ancestor
// of dev3, since the chase only follows arrows forward. The plain vtree test ignores every arrow.
TEST_F(VerAncMerges, ChaseFollowsMergeArrowsIntoTheVersionsItPasses) {
    merge(main_[4], dev_[2]);
    merge(fix_[1], dev_[1]);
    merge(dev_[3], main_[5]);
    const struct {
        const char *name;
        tbs_dbid_t x;
        tbs_dbid_t y;
        int chased;
        int vtree;
    } cases[] = {
        {"merged-from version", main_[4], dev_[3], 1, 0},
        {"ancestor of the merged-from version", main_[3], dev_[3], 1, 0},
        {"after the merged-from version", main_[6], dev_[3], 0, 0},
        {"before the merge", main_[4], dev_[1], 0, 0},
        {"two merges back", fix_[1], main_[6], 1, 0},
        {"later on the merged branch", fix_[2], main_[6], 0, 0},
        {"merge target is no ancestor of its source", main_[5], dev_[3], 0, 0},
        {"itself", dev_[2], dev_[2], 1, 1},
        {"branch point", main_[2], dev_[0], 1, 1},
    };
    for (const auto &c : cases) {
        int chased = -1;
        int vtree = -1;
        ASSERT_EQ(ver_is_anc_ver_chase(vobh_, c.x, c.y, &chased), TBS_ST_OK) << c.name;
        ASSERT_EQ(ver_is_anc_ver(vobh_, c.x, c.y, &vtree), TBS_ST_OK) << c.name;
        EXPECT_EQ(chased, c.chased) << c.name;
        EXPECT_EQ(vtree, c.vtree) << c.name;
    }
    // The searches were made without a cache started by the caller and must leave none active.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    EXPECT_EQ(ver_anc::active_cache(), nullptr);
}

TEST_F(VerAncMerges, MergesFromAnotherElementAreNotFollowed) {
    // The arrow from another element's version is ignored by the chase. main_[0] still reaches
    // dev_[3] through the branch point.
    merge(v1_, dev_[1]);  // v1_ is a version of the fixture's other element
    int chased = -1;
    ASSERT_EQ(ver_is_anc_ver_chase(vobh_, v1_, dev_[3], &chased), TBS_ST_OK);
    EXPECT_EQ(chased, 0);
    ASSERT_EQ(ver_is_anc_ver_chase(vobh_, main_[0], dev_[3], &chased), TBS_ST_OK);
    EXPECT_EQ(chased, 1);
}

// The public calls give the same answers as the internal ones and end their own transactions.
TEST_F(VerAncMerges, PublicCallsAnswerAndLeaveNoTransaction) {
    merge(main_[4], dev_[2]);
    int chased = -1;
    int vtree = -1;
    ASSERT_EQ(vob_ver_is_anc_ver_chase(vobh_, main_[4], dev_[3], &chased), TBS_ST_OK);
    ASSERT_EQ(vob_ver_is_anc_ver(vobh_, main_[4], dev_[3], &vtree), TBS_ST_OK);
    EXPECT_EQ(chased, 1);
    EXPECT_EQ(vtree, 0);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// Without arrows the answer is the branch structure alone. For dev3, main5 and fix1, dev sprouted
// at main2 and fix at main1, so main1 is common to all three.
TEST_F(VerAncMerges, CommonAncestorOfTwoOrMoreVersions) {
    const AncestorCase cases[] = {
        {"identical", {dev_[1], dev_[1]}, dev_[1]},
        {"one branch", {main_[5], main_[3]}, main_[3]},
        {"one branch, older first", {main_[3], main_[5]}, main_[3]},
        {"checkout and its predecessor", {checkedout_, dev0_}, dev0_},
        {"sub-branch against main", {dev_[2], main_[4]}, main_[2]},
        {"three versions", {dev_[3], main_[5], fix_[1]}, main_[1]},
    };
    for (const auto &c : cases) expect_silent_answer(c);
}

// A server that knows no branch point leaves the paths of dev and main apart.
TEST_F(VerAncMerges, NoSharedBranchGivesNoAncestorAndSaysSoUnlessQuiet) {
    merge(main_[4], dev_[2]);
    // Procedure 42 fails with DB_NOT_FOUND until the faults are cleared. Even the merge arrow then
    // yields no ancestor.
    control().inject(standin::Fault::status(DB_PROGRAM, 42, DB_NOT_FOUND));
    const tbs_dbid_t pair[] = {dev_[3], main_[6]};
    for (const int quiet : {0, 1}) {
        hvtest::Messages messages;
        // Starts at 99 to show the search overwrites it with 0 while still returning TBS_ST_OK.
        tbs_dbid_t ancestor = 99;
        ASSERT_EQ(ver_find_anc_ver(vobh_, pair, 2, quiet, &ancestor), TBS_ST_OK) << quiet;
        EXPECT_EQ(ancestor, 0u) << quiet;
        if (quiet) {
            EXPECT_EQ(messages.err, "");
        } else {
            EXPECT_NE(messages.err.find("No common ancestor version found.\n"), std::string::npos) << messages.err;
        }
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0) << quiet;
    }
    control().clear_faults();
}

// With the arrow main4 to dev2, main6 and dev3 meet at main4, nearer than the branch point main2.
// dev1 precedes the merge target and falls back to main2. With three versions the arrows are
// ignored, which also gives main2.
TEST_F(VerAncMerges, MergeArrowsGiveANearerBaseForTwoVersionsOnly) {
    merge(main_[4], dev_[2]);
    const AncestorCase cases[] = {
        {"through the merge", {main_[6], dev_[3]}, main_[4]},
        {"through the merge, reversed", {dev_[3], main_[6]}, main_[4]},
        {"merged-from version reached by the chase", {dev_[3], main_[4]}, main_[4]},
        {"before the merge", {main_[6], dev_[1]}, main_[2]},
        {"three versions ignore arrows", {main_[6], dev_[3], main_[5]}, main_[2]},
    };
    for (const auto &c : cases) expect_silent_answer(c);
    tbs_dbid_t ancestor = 0;
    const tbs_dbid_t pair[] = {main_[6], dev_[3]};
    // The public wrapper, quiet, gives the same nearer base and leaves no cache active.
    ASSERT_EQ(vob_ver_find_anc_ver(vobh_, pair, 2, 1, &ancestor), TBS_ST_OK);
    EXPECT_EQ(ancestor, main_[4]);
    EXPECT_EQ(ver_anc::active_cache(), nullptr);
}

// Merges both ways between main and dev leave two equally near candidates.
class VerAncCrissCross : public VerAncMerges {
protected:
    void SetUp() override {
        VerAncMerges::SetUp();
        // For main5 and dev3, main3 is common through the first arrow and dev1 through the second.
        // Neither is an ancestor of the other. The two create events give them times 5000 and 6000
        // for the time-based choice.
        merge(main_[3], dev_[2]);
        merge(dev_[1], main_[4]);
        VersionTree::add_event(dev_[1], VOB_EVKIND_CREATE, 5000, 0);
        VersionTree::add_event(main_[3], VOB_EVKIND_CREATE, 6000, 0);
    }
    void TearDown() override {
        // Unset so a test that sets it cannot change later searches in the same process.
        unsetenv("HVANE_LCA_USE_TIME");
        VerAncMerges::TearDown();
    }
    tbs_status_t find(int quiet, tbs_dbid_t *ancestor) {
        const tbs_dbid_t pair[] = {main_[5], dev_[3]};
        return ver_find_anc_ver(vobh_, pair, 2, quiet, ancestor);
    }
};

// Not quiet: the header and the selected dev1 go to the error stream, and the other candidate
// \main\3 is printed on the output stream.
TEST_F(VerAncCrissCross, SeveralCandidatesAreListedAndTheFirstNearestChosen) {
    hvtest::Messages messages;
    tbs_dbid_t ancestor = 0;
    ASSERT_EQ(find(0, &ancestor), TBS_ST_OK);
    EXPECT_EQ(ancestor, dev_[1]);
    EXPECT_NE(messages.err.find("Found more than one common ancestor version:\n"), std::string::npos) << messages.err;
    EXPECT_NE(messages.err.find("Selected ancestor version \"\\main\\dev\\1\".\n"), std::string::npos)
        << messages.err;
    EXPECT_NE(messages.out.find("\\main\\3"), std::string::npos) << messages.out;
}

TEST_F(VerAncCrissCross, QuietSearchPrintsNothing) {
    hvtest::Messages messages;
    tbs_dbid_t ancestor = 0;
    ASSERT_EQ(find(1, &ancestor), TBS_ST_OK);
    EXPECT_EQ(ancestor, dev_[1]);
    EXPECT_EQ(messages.err, "");
    EXPECT_EQ(messages.out, "");
}

// An empty value is enough to switch the choice to creation time. main3 is then selected, its
// event at 6000 being later than dev1's at 5000.
TEST_F(VerAncCrissCross, CreationTimeDecidesBetweenEqualCandidatesWhenAsked) {
    setenv("HVANE_LCA_USE_TIME", "", 1);
    hvtest::Messages messages;
    tbs_dbid_t ancestor = 0;
    ASSERT_EQ(find(0, &ancestor), TBS_ST_OK);
    EXPECT_EQ(ancestor, main_[3]);
    EXPECT_NE(messages.err.find("Selected ancestor version \"\\main\\3\".\n"), std::string::npos) << messages.err;
}

TEST_F(VerAncMerges, VersionsOfTwoElementsAreRefusedWithoutTracing) {
    // The handle is left at read intent, so a write transaction would change it (5 or 322).
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    control().reset_calls();
    hvtest::Messages messages;
    const tbs_dbid_t pair[] = {main_[3], v1_};
    tbs_dbid_t ancestor = 99;
    // Two elements: TBS_ST_FAILED with ancestor reset to 0 and a message printed. This happens
    // before any write transaction, arrow read or cache.
    EXPECT_EQ(ver_find_anc_ver(vobh_, pair, 2, 0, &ancestor), TBS_ST_FAILED);
    EXPECT_EQ(ancestor, 0u);
    EXPECT_NE(messages.err, "");
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    EXPECT_EQ(control().calls(DB_PROGRAM, 5) + control().calls(DB_PROGRAM, 322), 0u);
    EXPECT_EQ(control().calls(DB_PROGRAM, 164) + control().calls(DB_PROGRAM, 149), 0u);  // no arrow read either
    EXPECT_EQ(ver_anc::active_cache(), nullptr);
    const tbs_dbid_t one[] = {main_[3]};
    ancestor = 99;
    // A single version also fails, but ancestor is left at 99.
    EXPECT_EQ(ver_find_anc_ver(vobh_, one, 1, 0, &ancestor), TBS_ST_FAILED);
    EXPECT_EQ(ancestor, 99u);
}

// Runs the search on the fake clock, advancing it by seconds at each trace line of
// "vob/ver_anc" (at level) that starts with trigger; other output goes where it went.
class ClockDuringSearch {
public:
    ClockDuringSearch(int level, const char *trigger, time_t seconds) {
        // The state is static because the trace callback is a captureless lambda used as a plain
        // function pointer and cannot reach this object.
        state = State{trigger, seconds, 0};
        ks_clock_use_fake(1'800'000'000);
        // All current procs and their context are saved. Only the trace slot is replaced, so other
        // kinds of output go where they went.
        imsg_get_redirect_procs(IMSG_KIND_COUNT, saved_, &saved_context_);
        imsg_out_proc_t procs[IMSG_KIND_COUNT];
        std::copy(std::begin(saved_), std::end(saved_), procs);
        procs[IMSG_TRACE] = [](void *, const char *line) {
            // A prefix test. An empty trigger matches every trace line, so the clock then advances
            // at each one.
            if (std::string(line).rfind(state.trigger, 0) == 0) {
                ks_clock_advance(state.seconds, 0);
                ++state.advances;
            }
        };
        imsg_set_redirect_procs(IMSG_KIND_COUNT, procs, saved_context_);
        imsg_set_trace("vob/ver_anc", level);
    }
    ~ClockDuringSearch() {
        // Tracing is switched off before the old procs come back, so no trace line reaches the
        // replacement callback after restoration.
        imsg_set_trace("vob/ver_anc", 0);
        imsg_set_redirect_procs(IMSG_KIND_COUNT, saved_, saved_context_);
        ks_clock_use_real();
    }
    // Copies are deleted because each copy would restore the procs and the real clock again on
    // destruction.
    ClockDuringSearch(const ClockDuringSearch &) = delete;
    ClockDuringSearch &operator=(const ClockDuringSearch &) = delete;

    struct State {
        std::string trigger;
        time_t seconds;
        int advances;
    };
    // One state for the whole process, so only one ClockDuringSearch may be live at a time.
    static inline State state;

private:
    imsg_out_proc_t saved_[IMSG_KIND_COUNT] = {};
    void *saved_context_ = nullptr;
};

class VerAncSlowSearch : public VerAncMerges {
protected:
    void SetUp() override {
        VerAncMerges::SetUp();
        merge(main_[4], dev_[2]);
        // The file is named per process under the test temp directory and removed beforehand, so a
        // leftover file cannot pass as this search's log.
        log_path_ = std::string(::testing::TempDir()) + "ver_anc_slow_" + std::to_string(getpid()) + ".log";
        unlink(log_path_.c_str());
        setenv("HVANE_VER_ANC_LOG_PATH", log_path_.c_str(), 1);
        setenv("HVANE_VER_ANC_LOG_THRESHOLD", "10", 1);
    }
    void TearDown() override {
        unsetenv("HVANE_VER_ANC_LOG_PATH");
        unsetenv("HVANE_VER_ANC_LOG_THRESHOLD");
        unlink(log_path_.c_str());
        VerAncMerges::TearDown();
    }
    // The search of main/6 and dev/3 with the clock advanced by seconds inside it: what the
    // log file then holds ("" when it was not made) and what was printed as warnings.
    void search(time_t seconds, std::string *logged, std::string *printed) {
        hvtest::Messages messages;
        {
            ClockDuringSearch clock(2, "Find vtree common ancestor", seconds);
            const tbs_dbid_t pair[] = {main_[6], dev_[3]};
            tbs_dbid_t ancestor = 0;
            ASSERT_EQ(ver_find_anc_ver(vobh_, pair, 2, 0, &ancestor), TBS_ST_OK);
            EXPECT_EQ(ancestor, main_[4]);
            EXPECT_EQ(ClockDuringSearch::state.advances, 1);
        }
        std::ifstream file(log_path_);
        std::stringstream text;
        text << file.rdbuf();
        *logged = text.str();
        *printed = messages.err;
    }
    std::string log_path_;
};

TEST_F(VerAncSlowSearch, ASearchOfAMinuteOrMoreIsLogged) {
    const struct {
        time_t seconds;
        const char *elapsed;  // null: nothing logged
    } cases[] = {
        {59, nullptr},
        {61, "00:01:01"},
        {100 * 3600, "99:59:59"},
    };
    for (const auto &c : cases) {
        std::string logged;
        std::string printed;
        ASSERT_NO_FATAL_FAILURE(search(c.seconds, &logged, &printed));
        if (c.elapsed == nullptr) {
            EXPECT_EQ(logged, "") << c.seconds;
            EXPECT_EQ(printed, "") << c.seconds;
            continue;
        }
        const std::string tail = " element dbid:" + std::to_string(merge_element_) +
                                 " [from \\main\\6 to \\main\\dev\\3 base \\main\\4] elapsed time: " + c.elapsed + "\n";
        ASSERT_GT(logged.size(), tail.size()) << c.seconds;
        EXPECT_EQ(logged.front(), '<') << logged;
        // The log holds exactly one line, starting with '<' and ending in the element, both
        // versions, the base and the elapsed time. The same tail is printed as a warning.
        EXPECT_EQ(logged.substr(logged.size() - tail.size()), tail) << logged;
        EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
        EXPECT_NE(printed.find(tail), std::string::npos) << printed;
        struct stat info {};
        ASSERT_EQ(stat(log_path_.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // Removed per case so the next case's search must create the file anew.
        unlink(log_path_.c_str());
    }
}

TEST_F(VerAncMerges, ShortQuantumRestartsTheReadTransactionAndKeepsTheAnswer) {
    constexpr u_int kDbEndTrans = 80;
    merge(main_[4], dev_[2]);
    merge(dev_[3], main_[5]);
    const tbs_dbid_t pair[] = {main_[6], fix_[2]};
    tbs_dbid_t steady = 0;
    control().reset_calls();
    ASSERT_EQ(ver_find_anc_ver(vobh_, pair, 2, 1, &steady), TBS_ST_OK);
    // A baseline of end-transaction calls for the same search with default settings.
    const std::uint32_t steady_ends = control().calls(DB_PROGRAM, kDbEndTrans);

    setenv("HELVANE_FM_TRANS_QUANTUM", "1", 1);
    setenv("HELVANE_FM_STATIC_DIVISOR", "1", 1);
    // The new environment only takes effect after the settings are reread. They are reread again
    // after unsetting, so later tests get the defaults.
    ver_anc::reread_settings_for_tests();
    tbs_dbid_t restarted = 0;
    {
        // An empty trigger advances the clock 2 seconds at every level-3 trace line. This makes
        // the one-second quantum run out during the search.
        ClockDuringSearch clock(3, "", 2);
        control().reset_calls();
        ASSERT_EQ(ver_find_anc_ver(vobh_, pair, 2, 1, &restarted), TBS_ST_OK);
        EXPECT_GT(ClockDuringSearch::state.advances, 0);
    }
    unsetenv("HELVANE_FM_TRANS_QUANTUM");
    unsetenv("HELVANE_FM_STATIC_DIVISOR");
    ver_anc::reread_settings_for_tests();
    // The restarted search must reach the same answer while ending more transactions than the
    // baseline.
    EXPECT_EQ(restarted, steady);
    EXPECT_GT(control().calls(DB_PROGRAM, kDbEndTrans), steady_ends);
}

// Runs body on a thread with a stack of stack_size bytes; false when it cannot start.
bool run_on_small_stack(size_t stack_size, void (*body)(void *), void *argument) {
    // Call lives on the caller's stack. That holds because the thread is joined before this
    // function returns.
    struct Call {
        void (*body)(void *);
        void *argument;
    } call{body, argument};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stack_size);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attributes,
        [](void *raw) -> void * {
            auto *c = static_cast<Call *>(raw);
            c->body(c->argument);
            return nullptr;
        },
        &call);
    pthread_attr_destroy(&attributes);
    // A failed start returns at once. Otherwise the join waits for body to finish.
    if (started != 0) return false;
    pthread_join(thread, nullptr);
    return true;
}

TEST_F(VerAncMerges, LongChainIsSearchedOnASmallStack) {
    constexpr int kChain = 2000;
    // A 2000-version branch sprouted at main3.
    const tbs_dbid_t branch = sprout(main_[3], branch_type("long"));
    std::vector<tbs_dbid_t> chain(kChain);
    VersionTree::write([&](db_db_h_t dbh) {
        // Versions are numbered 0 to 1999, and the write stops at the first failing status, which
        // it returns.
        for (int n = 0; n < kChain; ++n) {
            db_status_t status = db_obj_create(dbh, nullptr, VOB_MTYPE_VERSION, "", 0, 0, nullptr, &chain[n]);
            if (status == DB_OK) status = db_branch_add_ver(dbh, branch, chain[n], nullptr);
            if (status == DB_OK) status = db_ver_set_ver_num(dbh, chain[n], static_cast<vob_ver_num_t>(n));
            if (status != DB_OK) return status;
        }
        return DB_OK;
    });
    // A merge from main into the middle of the chain, and merges out of the chain to dev that
    // the search passes over.
    merge(main_[4], chain[kChain / 2]);
    // Arrows leave chain versions 100, 500, 900, 1300 and 1700 for dev3. These are the merges the
    // search passes over.
    for (int n = 100; n < kChain; n += 400) merge(chain[n], dev_[3]);
    struct Result {
        vob_vob_h_t vobh;
        tbs_dbid_t tip;
        tbs_dbid_t merged_from;
        tbs_dbid_t other;
        int chased;
        tbs_dbid_t ancestor;
        tbs_status_t chase_status;
        tbs_status_t find_status;
    } result{vobh_, chain.back(), main_[4], main_[6], -1, 0, 0, 0};
    // The test passes only if both searches finish on a 256 KiB stack. The chase reaches the tip
    // from main4 through the arrow into chain[1000], and the tip and main6 meet at main4.
    ASSERT_TRUE(run_on_small_stack(256 * 1024, [](void *raw) {
        auto *r = static_cast<Result *>(raw);
        r->chase_status = ver_is_anc_ver_chase(r->vobh, r->merged_from, r->tip, &r->chased);
        const tbs_dbid_t pair[] = {r->tip, r->other};
        r->find_status = ver_find_anc_ver(r->vobh, pair, 2, 1, &r->ancestor);
    }, &result));
    EXPECT_EQ(result.chase_status, TBS_ST_OK);
    EXPECT_EQ(result.chased, 1);
    EXPECT_EQ(result.find_status, TBS_ST_OK);
    EXPECT_EQ(result.ancestor, main_[4]);
}

// Merges from branch to branch, each into the next branch sprouted from main/5: the chase and
// the merge passes follow one arrow after another.
TEST_F(VerAncMerges, ManyMergesInARowAreFollowedOnASmallStack) {
    constexpr int kBranches = 400;
    tbs_oid_t vob{};
    ASSERT_EQ(map_get_vob_oid(vobh_, &vob), TBS_ST_OK);
    const tbs_dbid_t merge_type = wk(kWkMergeHltype);
    std::vector<tbs_dbid_t> firsts(kBranches);
    VersionTree::write([&](db_db_h_t dbh) {
        // 400 branches zig0 to zig399 all sprout from main5, each with one version 0.
        for (int i = 0; i < kBranches; ++i) {
            const std::string name = "zig" + std::to_string(i);
            tbs_dbid_t type = 0;
            tbs_dbid_t branch = 0;
            db_status_t status = db_obj_create(dbh, nullptr, VOB_MTYPE_BRANCH_TYPE, name.c_str(), 0, 0, nullptr, &type);
            if (status == DB_OK) status = db_obj_create(dbh, nullptr, VOB_MTYPE_BRANCH, "", type, 0, nullptr, &branch);
            if (status == DB_OK) status = db_ver_sprout_branch(dbh, main_[5], branch);
            if (status == DB_OK) status = db_obj_create(dbh, nullptr, VOB_MTYPE_VERSION, "", 0, 0, nullptr, &firsts[i]);
            if (status == DB_OK) status = db_branch_add_ver(dbh, branch, firsts[i], nullptr);
            if (status == DB_OK) status = db_ver_set_ver_num(dbh, firsts[i], 0);
            // Errors end the write. The first branch has no predecessor, so it gets no arrow.
            if (status != DB_OK || i == 0) {
                if (status != DB_OK) return status;
                continue;
            }
            tbs_dbid_t hlink = 0;
            tbs_oid_t hlink_oid{};
            tbs_oid_t from{};
            tbs_oid_t to{};
            tbs_dbid_t arrow = 0;
            status = db_obj_create(dbh, nullptr, VOB_MTYPE_HLINK, nullptr, merge_type, 0, nullptr, &hlink);
            if (status == DB_OK) status = db_obj_get_oid(dbh, hlink, &hlink_oid);
            if (status == DB_OK) status = db_obj_get_oid(dbh, firsts[i - 1], &from);
            if (status == DB_OK) status = db_obj_get_oid(dbh, firsts[i], &to);
            if (status == DB_OK) {
                // All three ends are in the same VOB, so its oid is given for each. Arrows run
                // from each branch's version to the next branch's, 399 in all.
                status = db_arrow_create(dbh, merge_type, &vob, &hlink_oid, &vob, &from, &vob, &to, &arrow);
            }
            if (status != DB_OK) return status;
        }
        return DB_OK;
    });
    struct Result {
        vob_vob_h_t vobh;
        tbs_dbid_t first;
        tbs_dbid_t last;
        tbs_dbid_t other;
        int chased;
        int chased_back;
        tbs_dbid_t ancestor;
        tbs_status_t status;
    } result{vobh_, firsts.front(), firsts.back(), main_[6], -1, -1, 0, 0};
    // The chase goes from first to last through 399 arrows, and fails backwards because arrows
    // only lead forward. The last and main6 meet at main5. Each call runs only when the previous
    // one succeeded.
    ASSERT_TRUE(run_on_small_stack(256 * 1024, [](void *raw) {
        auto *r = static_cast<Result *>(raw);
        r->status = ver_is_anc_ver_chase(r->vobh, r->first, r->last, &r->chased);
        if (r->status == TBS_ST_OK) r->status = ver_is_anc_ver_chase(r->vobh, r->last, r->first, &r->chased_back);
        const tbs_dbid_t pair[] = {r->last, r->other};
        if (r->status == TBS_ST_OK) r->status = ver_find_anc_ver(r->vobh, pair, 2, 1, &r->ancestor);
    }, &result));
    EXPECT_EQ(result.status, TBS_ST_OK);
    EXPECT_EQ(result.chased, 1);
    EXPECT_EQ(result.chased_back, 0);
    EXPECT_EQ(result.ancestor, main_[5]);
}

}  // namespace
