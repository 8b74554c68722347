// Checkpoint differences below feature level 7: histories of isolated activities made of
// checkpoints and Integrate and Foundation hyperlinks, the kinds and counts of their
// differences with the scan's flags, the refusals, and the full walk compared with the turbo
// walks on a generated graph.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "act/legacy_activity_fixture.h"
#include "pfl/pfl_write_test.h"
#include "actype/actype_records.h"
#include "vobstorlib/chkpnt.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/vob_diffchkpnt.h"
#include "vobstorlib/vob_pfl_baseline.h"
#include "vobstorlib/vob_pfl_component.h"
#include "vobstorlib/vob_pfl_timeline.h"

namespace {

// Each test builds checkpoint histories on a legacy-activity VOB, diffs two positions with
// vob_diffchkpnt_diff, scans the record with vob_diffchkpnt_next_diff until NOT_FOUND, and
// releases it with vob_diffchkpnt_termdiff. A Position names an activity, a checkpoint or a NOW
// marker, a starting change-set list and a limit on how far arcs are followed, -1 for none. A Diff
// is one activity's kind and its two counts, -1 where a side has none. As the tests show, kind 1
// is side one only, 2 is side two only, 3 is count1 above count2 and 4 is below. EnvVar picks walk
// modes through HELVANE_DCP_TURBO and HELVANE_DCP_TURBO_NEW for a scope, and Output captures
// trace, warning and error lines.
constexpr int kWkIntegrate = 23;
constexpr int kWkFoundation = 32;

// Counts are int64, so unsigned 32-bit counts up to 0xFFFFFFFF and the absent marker -1 both fit.
struct Diff {
    tbs_dbid_t activity;
    int kind;
    int64_t count1;
    int64_t count2;
    bool operator==(const Diff &other) const {
        return activity == other.activity && kind == other.kind && count1 == other.count1 && count2 == other.count2;
    }
};

// Lets gtest print a Diff in failure messages instead of raw bytes.
void PrintTo(const Diff &diff, std::ostream *out) {
    *out << "{" << diff.activity << ", kind " << diff.kind << ", " << diff.count1 << ", " << diff.count2 << "}";
}

// Sets an environment variable while it lives.
class EnvVar {
public:
    // setenv overwrites any value. The destructor unsets rather than restores, and name_ keeps the
    // caller's pointer, so the name must outlive the object, as string literals do.
    EnvVar(const char *name, const char *value) : name_(name) { setenv(name, value, 1); }
    ~EnvVar() { unsetenv(name_); }
    EnvVar(const EnvVar &) = delete;
    EnvVar &operator=(const EnvVar &) = delete;

private:
    const char *name_;
};

// Collects trace lines, warnings and errors while it lives.
class Output {
public:
    // Saves the current redirect procs and context, then installs captureless lambdas that append
    // each trace, warning or error line to the matching string. this is the context; every other
    // kind gets a null proc. The destructor puts back what was saved, and copying is disabled
    // because the context points at this object.
    Output() {
        imsg_get_redirect_procs(IMSG_KIND_COUNT, saved_, &saved_context_);
        imsg_out_proc_t procs[IMSG_KIND_COUNT] = {};
        procs[IMSG_TRACE] = [](void *self, const char *line) { static_cast<Output *>(self)->trace += line; };
        procs[IMSG_WARNING] = [](void *self, const char *line) { static_cast<Output *>(self)->warnings += line; };
        procs[IMSG_ERROR] = [](void *self, const char *line) { static_cast<Output *>(self)->errors += line; };
        imsg_set_redirect_procs(IMSG_KIND_COUNT, procs, this);
    }
    ~Output() { imsg_set_redirect_procs(IMSG_KIND_COUNT, saved_, saved_context_); }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    std::string trace;
    std::string warnings;
    std::string errors;

private:
    imsg_out_proc_t saved_[IMSG_KIND_COUNT] = {};
    void *saved_context_ = nullptr;
};

// The Integrate and Foundation hyperlink types flagged predefined, as VOB creation leaves
// them: only then do the hyperlinks' creations place them on timelines.
void flag_arc_types_predefined(db_db_h_t token) {
    for (const int index : {kWkIntegrate, kWkFoundation}) {
        db_dbid_t type = 0;
        ASSERT_EQ(db_get_wk_obj(token, static_cast<ks_uint32_t>(index), &type), DB_OK);
        // OBJ_FLAG_PREDEFINED is written as the type's whole info.
        ASSERT_EQ(db_obj_set_info(token, type, OBJ_FLAG_PREDEFINED), DB_OK);
    }
}

// Runs body on a thread with a 256 KiB stack; false when the thread cannot be made.
bool on_small_stack(const std::function<void()> &body) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    // If the stack size cannot be set, no thread is made and the call returns false.
    const bool sized = pthread_attr_setstacksize(&attributes, 256 * 1024) == 0;
    pthread_t thread{};
    // The body travels as void* to a captureless lambda that serves as the thread start; the
    // const_cast only fits that pointer type.
    const bool made = sized && pthread_create(&thread, &attributes,
                                              [](void *run) -> void * {
                                                  (*static_cast<const std::function<void()> *>(run))();
                                                  return nullptr;
                                              },
                                              const_cast<std::function<void()> *>(&body)) == 0;
    pthread_attr_destroy(&attributes);
    // Joining before returning keeps body, owned by the caller, alive for the whole run; when no
    // thread was made there is nothing to join.
    return made && pthread_join(thread, nullptr) == 0;
}

// One side of a difference.
struct Position {
    tbs_dbid_t activity = 0;
    // A default Position, activity 0 at NOW with an empty list, serves as the empty other side of
    // a diff.
    int64_t point = VOB_DIFFCHKPNT_NOW;
    std::vector<vob_checkpoint_cset_list_t> list;
    int limit = -1;
};

class DiffChkpnt : public acttest::LegacyActivityTest {
protected:
    int feature_level() const override { return 6; }
    void SetUp() override {
        LegacyActivityTest::SetUp();
        // Flagged at the first replica only, where every write of these tests goes.
        ASSERT_NO_FATAL_FAILURE(in_database(replica(0), flag_arc_types_predefined));
    }

    tbs_dbid_t activity(const char *name, bool isolated = true) {
        return legacy_activity(name, isolated ? ACT_FLAG_ISOLATED : 0, 1)[0];
    }
    // Names run chk1, chk2 and so on from made_. Position -1 with no moves appends the checkpoint
    // to its owner's timeline.
    tbs_dbid_t checkpoint(tbs_dbid_t owner, std::vector<vob_checkpoint_cset_list_t> list) {
        const std::string name = "chk" + std::to_string(++made_);
        tbs_dbid_t made = 0;
        EXPECT_EQ(vob_chkpnt_create_and_reorder(original_, name.c_str(), "", owner, 1, "", static_cast<u_int>(list.size()),
                                                list.data(), nullptr, -1, 0, nullptr, &event_, &made),
                  TBS_ST_OK);
        return made;
    }
    // A hyperlink of the well-known type index from the checkpoint into the activity; its
    // creation places it on the activity's timeline.
    void arc(tbs_dbid_t from, tbs_dbid_t to, int index = kWkIntegrate) {
        tbs_dbid_t hlink = 0;
        ASSERT_EQ(hlink_create_wk(original_, from, original_, to, index, &event_, &hlink), TBS_ST_OK);
    }
    // Sets the activity's own change-set count directly; a NOW position reads it, as the limit-0
    // test shows with 9.
    void set_count(tbs_dbid_t owner, u_int count) {
        ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t token) {
            ASSERT_EQ(db_activity_cset_set_count(token, owner, count), DB_OK);
        }));
    }

    // Both sides use original_ for all three VOB handles; each list pointer and length come from
    // its Position.
    tbs_status_t diff(const Position &one, const Position &two, vob_diffchkpnt_t **record, int no_chase = 0) {
        return vob_diffchkpnt_diff(original_, one.activity, one.point, original_, one.list.data(),
                                   static_cast<u_int>(one.list.size()), one.limit, original_, two.activity, two.point,
                                   original_, two.list.data(), static_cast<u_int>(two.list.size()), two.limit,
                                   no_chase, record);
    }
    // After the loop, one more call must still give NOT_FOUND, so an exhausted record stays
    // exhausted.
    static std::vector<Diff> scan(vob_diffchkpnt_t *record, int zero_absent = 0, int forward_only = 0) {
        std::vector<Diff> found;
        Diff next{};
        vob_vob_h_t vobh = nullptr;
        while (vob_diffchkpnt_next_diff(record, zero_absent, forward_only, &vobh, &next.activity, &next.kind,
                                        &next.count1, &next.count2) == TBS_ST_OK) {
            found.push_back(next);
        }
        EXPECT_EQ(vob_diffchkpnt_next_diff(record, zero_absent, forward_only, &vobh, &next.activity, &next.kind,
                                           &next.count1, &next.count2),
                  TBS_ST_NOT_FOUND);
        return found;
    }
    // The differences of the two positions, the record released.
    std::vector<Diff> differences(const Position &one, const Position &two, int zero_absent = 0,
                                  int forward_only = 0, int no_chase = 0) {
        vob_diffchkpnt_t *record = nullptr;
        EXPECT_EQ(diff(one, two, &record, no_chase), TBS_ST_OK);
        // When diff fails and leaves no record, returns empty; the failed EXPECT has already
        // marked the test.
        if (record == nullptr) return {};
        std::vector<Diff> found = scan(record, zero_absent, forward_only);
        vob_diffchkpnt_termdiff(&record);
        // termdiff must null the caller's pointer.
        EXPECT_EQ(record, nullptr);
        return found;
    }

    int made_ = 0;
};

// A and B integrate each other's checkpoints; C flows into A between A1 and A2 only.
class DiffChkpntHistory : public DiffChkpnt {
protected:
    // Creation order is timeline order. A's timeline becomes B1 arc, A1, C1 arc, B2 Foundation
    // arc, A2 at indices 0 to 4; B's is B1, B2 and C's is C1.
    void SetUp() override {
        DiffChkpnt::SetUp();
        a_ = activity("A");
        b_ = activity("B");
        c_ = activity("C");
        b1_ = checkpoint(b_, {{b_, 3}});
        arc(b1_, a_);
        a1_ = checkpoint(a_, {{a_, 2}});
        c1_ = checkpoint(c_, {{c_, 7}});
        arc(c1_, a_);
        b2_ = checkpoint(b_, {{b_, 5}});
        arc(b2_, a_, kWkFoundation);
        a2_ = checkpoint(a_, {{a_, 4}});
    }
    // The point plus a starting list giving owner the count.
    Position at(tbs_dbid_t owner, tbs_dbid_t point, uint32_t count) const {
        return Position{owner, point, {{owner, count}}, -1};
    }

    tbs_dbid_t a_ = 0, b_ = 0, c_ = 0, a1_ = 0, a2_ = 0, b1_ = 0, b2_ = 0, c1_ = 0;
};

TEST_F(DiffChkpntHistory, KindsAndCountsFollowTheArcsOfBothCheckpoints) {
    const Position later = at(a_, a2_, 4);
    const Position earlier = at(a_, a1_, 2);
    // From A2 the walk reaches A at 4, B2 at 5 and C1 at 7; from A1 it reaches A at 2 and B1 at 3.
    // So A and B are kind 3, and C, reached on side one only, is kind 1 with count2 -1.
    EXPECT_EQ(differences(later, earlier),
              (std::vector<Diff>{{a_, 3, 4, 2}, {b_, 3, 5, 3}, {c_, 1, 7, -1}}));
    EXPECT_EQ(differences(earlier, later),
              (std::vector<Diff>{{a_, 4, 2, 4}, {b_, 4, 3, 5}, {c_, 2, -1, 7}}));
    EXPECT_EQ(differences(earlier, later, 0, 1), std::vector<Diff>{}) << "forward only skips kinds 2 and 4";
    // Forward only keeps kinds 1 and 3, so the later-to-earlier differences pass through
    // unchanged.
    EXPECT_EQ(differences(later, earlier, 0, 1),
              (std::vector<Diff>{{a_, 3, 4, 2}, {b_, 3, 5, 3}, {c_, 1, 7, -1}}));
    // The turbo walk reached A2 and B2 on side 1, A1 and B1 on side 2.
    vob_diffchkpnt_t *record = nullptr;
    ASSERT_EQ(diff(later, earlier, &record), TBS_ST_OK);
    int pos1 = 0, pos2 = 0;
    // Gives, for an activity, the timeline index each side's walk reached, -1 where a side did not
    // reach it or the id is not in the record.
    vob_diffchkpnt_timeline_indices(record, original_, a_, &pos1, &pos2);
    EXPECT_EQ(pos1, 4);  // B1 arc, A1, C1 arc, B2 arc, A2
    EXPECT_EQ(pos2, 1);
    vob_diffchkpnt_timeline_indices(record, original_, b_, &pos1, &pos2);
    EXPECT_EQ(pos1, 1);
    EXPECT_EQ(pos2, 0);
    vob_diffchkpnt_timeline_indices(record, original_, 99999, &pos1, &pos2);
    EXPECT_EQ(pos1, -1);
    EXPECT_EQ(pos2, -1);
    // incomplete starts at 1, so only the call's write can make it 0.
    int incomplete = 1;
    vob_diffchkpnt_is_incomplete(record, &incomplete);
    EXPECT_EQ(incomplete, 0);
    vob_diffchkpnt_termdiff(&record);
}

TEST_F(DiffChkpntHistory, EveryWalkGivesTheSameDifferences) {
    const std::vector<Diff> expected{{a_, 3, 4, 2}, {b_, 3, 5, 3}, {c_, 1, 7, -1}};
    // Each EnvVar lives one iteration, so every mode is unset again before the next.
    for (const char *mode : {"4", "9", "3", "5"}) {
        EnvVar turbo("HELVANE_DCP_TURBO", mode);
        Output output;
        EXPECT_EQ(differences(at(a_, a2_, 4), at(a_, a1_, 2)), expected) << "mode " << mode;
    }
    // The newer turbo runs with HELVANE_DCP_TURBO unset and announces itself in the trace.
    EnvVar newer("HELVANE_DCP_TURBO_NEW", "1");
    Output output;
    EXPECT_EQ(differences(at(a_, a2_, 4), at(a_, a1_, 2)), expected);
    EXPECT_EQ(output.trace, "DCP: new turbo mode.\n");
}

TEST_F(DiffChkpntHistory, TheSamePositionOnBothSidesHasNoDifference) {
    // Both a checkpoint position and a NOW position with an empty list give no differences against
    // themselves.
    for (const Position &position : {at(a_, a2_, 4), Position{a_, VOB_DIFFCHKPNT_NOW, {}, -1}}) {
        vob_diffchkpnt_t *record = nullptr;
        ASSERT_EQ(diff(position, position, &record), TBS_ST_OK);
        Diff next{};
        vob_vob_h_t vobh = nullptr;
        EXPECT_EQ(vob_diffchkpnt_next_diff(record, 0, 0, &vobh, &next.activity, &next.kind, &next.count1, &next.count2),
                  TBS_ST_NOT_FOUND);
        vob_diffchkpnt_termdiff(&record);
    }
}

TEST_F(DiffChkpntHistory, NoChaseCountsTheStartingListsAndCheckpointsOnly) {
    // With no_chase 1, B and C drop out; only A's starting counts, 4 against 2, remain.
    EXPECT_EQ(differences(at(a_, a2_, 4), at(a_, a1_, 2), 0, 0, 1), (std::vector<Diff>{{a_, 3, 4, 2}}));
}

TEST_F(DiffChkpntHistory, ALimitOfZeroNowCountsTheActivitysOwnListOnly) {
    // A's own count becomes 9, which the NOW position reports.
    ASSERT_NO_FATAL_FAILURE(set_count(a_, 9));
    vob_diffchkpnt_t *record = nullptr;
    // Limit 0 against an empty side lists A alone, as kind 1.
    ASSERT_EQ(diff(Position{a_, VOB_DIFFCHKPNT_NOW, {}, 0}, Position{}, &record), TBS_ST_OK);
    EXPECT_EQ(scan(record), (std::vector<Diff>{{a_, 1, 9, -1}}));
    int pos1 = 0, pos2 = 0;
    vob_diffchkpnt_timeline_indices(record, original_, a_, &pos1, &pos2);
    EXPECT_EQ(pos1, 5) << "now: the timeline's length";
    EXPECT_EQ(pos2, -1);
    vob_diffchkpnt_termdiff(&record);
    // Without a limit A's arcs are followed to B2 and C1.
    EXPECT_EQ(differences(Position{a_, VOB_DIFFCHKPNT_NOW, {}, -1}, Position{}),
              (std::vector<Diff>{{a_, 1, 9, -1}, {b_, 1, 5, -1}, {c_, 1, 7, -1}}));
    // A limit of 1 reaches B1 only.
    EXPECT_EQ(differences(Position{a_, VOB_DIFFCHKPNT_NOW, {}, 1}, Position{}),
              (std::vector<Diff>{{a_, 1, 9, -1}, {b_, 1, 3, -1}}));
}

TEST_F(DiffChkpnt, CountsCompareUnsignedAndAllOfThemAreReal) {
    const tbs_dbid_t a = activity("A");
    // Each case has one count per side and the expected result with zero_absent on and off.
    struct Case {
        uint32_t one;
        uint32_t two;
        std::vector<Diff> zero_absent;
        std::vector<Diff> plain;
    };
    // 0xFFFFFFF0 against 5 is kind 3, so counts compare unsigned, not as -16. 0 against 5 reads as
    // absent with zero_absent, giving kind 2 and count1 -1, but as kind 4 without it. Equal counts
    // give nothing.
    const Case cases[] = {
        {0xFFFFFFF0u, 5, {{a, 3, 0xFFFFFFF0LL, 5}}, {{a, 3, 0xFFFFFFF0LL, 5}}},
        {5, 0xFFFFFFF0u, {{a, 4, 5, 0xFFFFFFF0LL}}, {{a, 4, 5, 0xFFFFFFF0LL}}},
        {0xFFFFFFFFu, 0xFFFFFFFEu, {{a, 3, 0xFFFFFFFFLL, 0xFFFFFFFELL}}, {{a, 3, 0xFFFFFFFFLL, 0xFFFFFFFELL}}},
        {0xFFFFFFFFu, 0xFFFFFFFFu, {}, {}},
        {0, 5, {{a, 2, -1, 5}}, {{a, 4, 0, 5}}},
        {0, 0, {}, {}},
    };
    for (const Case &each : cases) {
        // NOW_LIST with limit 0 compares just the lists given, one entry each.
        const Position one{a, VOB_DIFFCHKPNT_NOW_LIST, {{a, each.one}}, 0};
        const Position two{a, VOB_DIFFCHKPNT_NOW_LIST, {{a, each.two}}, 0};
        EXPECT_EQ(differences(one, two, 1), each.zero_absent) << each.one << " " << each.two;
        EXPECT_EQ(differences(one, two, 0), each.plain) << each.one << " " << each.two;
    }
    // A count of 0xFFFFFFFF on one side only is a count, not "none".
    EXPECT_EQ(differences(Position{a, VOB_DIFFCHKPNT_NOW_LIST, {{a, 0xFFFFFFFFu}}, 0},
                          Position{a, VOB_DIFFCHKPNT_NOW_LIST, {}, 0}),
              (std::vector<Diff>{{a, 1, 0xFFFFFFFFLL, -1}}));
}

TEST_F(DiffChkpnt, AStartingActivityThatIsNotIsolatedIsRefused) {
    const tbs_dbid_t loose = activity("loose", false);
    Output output;
    // record starts non-null, pointing at output, so a null afterwards shows that the failed diff
    // reset it.
    vob_diffchkpnt_t *record = reinterpret_cast<vob_diffchkpnt_t *>(&output);
    EXPECT_EQ(diff(Position{loose, VOB_DIFFCHKPNT_NOW, {}, -1}, Position{}, &record), TBS_ST_FAILED);
    EXPECT_EQ(record, nullptr);
    EXPECT_NE(output.errors.find("Activity is not isolated: \""), std::string::npos) << output.errors;
}

TEST_F(DiffChkpnt, AnArcFromAVobThatCannotBeReachedLeavesTheDifferenceIncomplete) {
    const tbs_dbid_t a = activity("A");
    tbs_oid_t to{};
    ASSERT_EQ(map_obj_get_oid(original_, a, &to), TBS_ST_OK);
    // The arc's source VOB is a fresh oid that no open VOB has, so the walk cannot open it.
    const tbs_oid_t nowhere = pfltest::new_oid();
    const tbs_oid_t from = pfltest::new_oid();
    const tbs_oid_t hlink = pfltest::new_oid();
    db_dbid_t arrow = 0;
    ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t token) {
        db_dbid_t hltype = 0;
        ASSERT_EQ(db_get_wk_obj(token, kWkIntegrate, &hltype), DB_OK);
        tbs_oid_t copy = hlink;
        db_dbid_t object = 0;
        // The hyperlink object is made first, so the arrow's hyperlink oid names an existing
        // object.
        ASSERT_EQ(db_obj_create(token, &copy, VOB_MTYPE_HLINK, nullptr, hltype, 0, nullptr, &object), DB_OK);
        ASSERT_EQ(db_arrow_create(token, hltype, &vob_oid_, &hlink, &nowhere, &from, &vob_oid_, &to, &arrow), DB_OK);
    }));
    // The arc goes on A's timeline at time 1, before A1 is appended.
    ASSERT_NO_FATAL_FAILURE(set_timeline(0, a, {{1, 2, arrow}}));
    const tbs_dbid_t a1 = checkpoint(a, {{a, 1}});
    for (const char *mode : {"0", "4"}) {
        EnvVar turbo("HELVANE_DCP_TURBO", mode);
        Output output;
        vob_diffchkpnt_t *record = nullptr;
        // The diff still returns OK, warns and marks the record incomplete, reporting only A's own
        // count of 1.
        ASSERT_EQ(diff(Position{a, a1, {{a, 1}}, -1}, Position{}, &record), TBS_ST_OK) << mode << output.errors;
        EXPECT_NE(output.warnings.find("Unable to chase Foundation or Integration arc to checkpoint which flows into"),
                  std::string::npos)
            << mode << output.warnings;
        EXPECT_NE(output.warnings.find("Continuing but the checkpoint difference computation is not complete.\n"),
                  std::string::npos)
            << mode << output.warnings;
        int incomplete = 0;
        vob_diffchkpnt_is_incomplete(record, &incomplete);
        EXPECT_EQ(incomplete, 1) << mode;
        EXPECT_EQ(scan(record), (std::vector<Diff>{{a, 1, 1, -1}})) << mode;
        vob_diffchkpnt_termdiff(&record);
    }
}

// Arrows are numbered apart from objects, so an arc's handle can equal a checkpoint's dbid.
// The checkpoint still stands at its own entry: both walks chase every arc before it (the
// turbo walk spans up to and including that entry, the full walk up to the one before), and
// test mode finds them agree.
TEST_F(DiffChkpnt, AnArcWhoseHandleIsTheCheckpointsDbidLeavesTheCheckpointInPlace) {
    const tbs_dbid_t a = activity("A");
    const tbs_dbid_t b = activity("B");
    const tbs_dbid_t c = activity("C");
    const tbs_dbid_t b1 = checkpoint(b, {{b, 3}});
    const tbs_dbid_t c1 = checkpoint(c, {{c, 7}});
    const tbs_dbid_t a1 = checkpoint(a, {{a, 2}});
    db_dbid_t from_b = 0;
    db_dbid_t from_c = 0;
    ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t token) {
        db_dbid_t hltype = 0;
        ASSERT_EQ(db_get_wk_obj(token, kWkIntegrate, &hltype), DB_OK);
        tbs_oid_t to{}, from_b_oid{}, from_c_oid{};
        ASSERT_EQ(db_obj_get_oid(token, a, &to), DB_OK);
        ASSERT_EQ(db_obj_get_oid(token, b1, &from_b_oid), DB_OK);
        ASSERT_EQ(db_obj_get_oid(token, c1, &from_c_oid), DB_OK);
        const auto arrow = [&](const tbs_oid_t &from, db_dbid_t *made) {
            const tbs_oid_t hlink = pfltest::new_oid();
            return db_arrow_create(token, hltype, &vob_oid_, &hlink, &vob_oid_, &from, &vob_oid_, &to, made);
        };
        // Arrows from B1 until one takes A1's dbid as its handle; only that one goes on the
        // timeline.
        do {
            ASSERT_EQ(arrow(from_b_oid, &from_b), DB_OK);
        } while (from_b < a1);
        ASSERT_EQ(from_b, a1) << "the arrows were numbered past the checkpoint";
        ASSERT_EQ(arrow(from_c_oid, &from_c), DB_OK);
    }));
    // Times 1 to 3 place B's arc, C's arc, then A1 on A's timeline.
    ASSERT_NO_FATAL_FAILURE(set_timeline(
        0, a, {{1, ACT_TIMELINE_INTEGRATION, from_b}, {2, ACT_TIMELINE_INTEGRATION, from_c}, {3, ACT_TIMELINE_CHECKPOINT, a1}}));
    const Position at_a1{a, a1, {{a, 2}}, -1};
    for (const char *mode : {"0", "4"}) {
        EnvVar turbo("HELVANE_DCP_TURBO", mode);
        Output output;
        vob_diffchkpnt_t *record = nullptr;
        ASSERT_EQ(diff(at_a1, Position{}, &record), TBS_ST_OK) << mode;
        // Both arcs before A1 are chased, yielding C at 7 and B at 3 after A's own 2.
        EXPECT_EQ(scan(record), (std::vector<Diff>{{a, 1, 2, -1}, {c, 1, 7, -1}, {b, 1, 3, -1}})) << mode;
        int pos1 = 0, pos2 = 0;
        vob_diffchkpnt_timeline_indices(record, original_, a, &pos1, &pos2);
        // Index 2 is A1's own entry, not the arc sharing its dbid.
        EXPECT_EQ(pos1, 2) << mode;
        vob_diffchkpnt_termdiff(&record);
    }
    // Mode 2, as used here, runs both walks and traces whether they agree.
    EnvVar test_mode("HELVANE_DCP_TURBO", "2");
    Output output;
    vob_diffchkpnt_t *record = nullptr;
    EXPECT_EQ(diff(at_a1, Position{}, &record), TBS_ST_OK) << output.trace;
    EXPECT_NE(output.trace.find("full and turbo get same results\n"), std::string::npos) << output.trace;
    vob_diffchkpnt_termdiff(&record);
}

// A history 5,000 arcs deep, followed by the full walk on a thread of 256 KiB stack: a walk
// that called itself per arc would need more than that. Two activities take turns: checkpoint
// k+1 flows into the owner of checkpoint k just before it, so from checkpoint 0 each visit
// reaches one arc further. Built in the database directly; only the chain's ends are
// checkpoints with records, the others objects the arcs name.
TEST_F(DiffChkpnt, TheFullWalkFollowsADeepChainOnASmallStack) {
    constexpr int kArcs = 5000;  // even: the last checkpoint is P's
    const tbs_dbid_t owners[2] = {activity("P"), activity("Q")};
    std::vector<tbs_dbid_t> chain(kArcs + 1, 0);
    // Counts 1 and 2 at the near end, 8 and 9 at the far end, so the result shows the walk reached
    // the end.
    chain[0] = checkpoint(owners[0], {{owners[0], 1}});
    chain[1] = checkpoint(owners[1], {{owners[1], 2}});
    chain[kArcs - 1] = checkpoint(owners[1], {{owners[1], 8}});
    chain[kArcs] = checkpoint(owners[0], {{owners[0], 9}});
    std::vector<vob_timeline_t> timelines[2];
    ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t token) {
        db_dbid_t hltype = 0;
        ASSERT_EQ(db_get_wk_obj(token, kWkIntegrate, &hltype), DB_OK);
        tbs_oid_t owner_oids[2] = {};
        for (int side = 0; side < 2; ++side) ASSERT_EQ(db_obj_get_oid(token, owners[side], &owner_oids[side]), DB_OK);
        std::vector<tbs_oid_t> oids(chain.size());
        // Every other chain slot becomes a bare checkpoint object with a fresh oid and no record.
        for (size_t i = 0; i < chain.size(); ++i) {
            if (chain[i] != 0) {
                ASSERT_EQ(db_obj_get_oid(token, chain[i], &oids[i]), DB_OK);
                continue;
            }
            oids[i] = pfltest::new_oid();
            tbs_oid_t copy = oids[i];
            ASSERT_EQ(db_obj_create(token, &copy, VOB_MTYPE_CHECKPOINT, nullptr, 0, 0, nullptr, &chain[i]), DB_OK);
        }
        // One hyperlink oid is shared by every arrow.
        const tbs_oid_t hlink = pfltest::new_oid();
        // Arrow i runs from chain[i+1] into owner i%2 and sits at time 1000+i just before chain[i]
        // on that owner's timeline. For i=0, Q's chain[1] flows into P just before chain[0].
        for (size_t i = 0; i + 1 < chain.size(); ++i) {
            db_dbid_t arrow = 0;
            ASSERT_EQ(db_arrow_create(token, hltype, &vob_oid_, &hlink, &vob_oid_, &oids[i + 1], &vob_oid_,
                                      &owner_oids[i % 2], &arrow),
                      DB_OK);
            const int64_t time = 1000 + static_cast<int64_t>(i);
            timelines[i % 2].push_back({time, ACT_TIMELINE_INTEGRATION, arrow});
            timelines[i % 2].push_back({time, ACT_TIMELINE_CHECKPOINT, chain[i]});
        }
        // P's last checkpoint follows at time 1000+kArcs.
        timelines[0].push_back({1000 + kArcs, ACT_TIMELINE_CHECKPOINT, chain[kArcs]});
        for (int side = 0; side < 2; ++side) {
            ASSERT_EQ(db_activity_set_timeline(token, owners[side], static_cast<u_int>(timelines[side].size()),
                                               timelines[side].data()),
                      DB_OK);
        }
    }));
    EnvVar full("HELVANE_DCP_TURBO", "4");
    Output output;
    vob_diffchkpnt_t *record = nullptr;
    tbs_status_t status = TBS_ST_FAILED;
    // The whole diff, mode 4 included, runs on the 256 KiB thread.
    ASSERT_TRUE(on_small_stack([&] {
        status = diff(Position{owners[0], chain[0], {{owners[0], 1}}, -1}, Position{}, &record);
    }));
    ASSERT_EQ(status, TBS_ST_OK) << output.errors;
    EXPECT_EQ(scan(record), (std::vector<Diff>{{owners[0], 1, 9, -1}, {owners[1], 1, 8, -1}}));
    int pos1 = 0, pos2 = 0;
    vob_diffchkpnt_timeline_indices(record, original_, owners[0], &pos1, &pos2);
    // P gets two entries for each even i from 0 to 4998, 5000 in all, so its last checkpoint sits
    // at index 5000. Q's odd i give indices 0 to 4999, and its last checkpoint chain[4999] sits at
    // index 4999.
    EXPECT_EQ(pos1, kArcs) << "P's last checkpoint";
    vob_diffchkpnt_timeline_indices(record, original_, owners[1], &pos1, &pos2);
    EXPECT_EQ(pos1, kArcs - 1) << "Q's last checkpoint";
    int incomplete = 1;
    vob_diffchkpnt_is_incomplete(record, &incomplete);
    EXPECT_EQ(incomplete, 0);
    vob_diffchkpnt_termdiff(&record);
}

TEST_F(DiffChkpnt, TermdiffOfNothingDoesNothing) {
    // Both a null pointer and a pointer to null are accepted.
    vob_diffchkpnt_termdiff(nullptr);
    vob_diffchkpnt_t *record = nullptr;
    vob_diffchkpnt_termdiff(&record);
    EXPECT_EQ(record, nullptr);
}

// count activities, each with rounds checkpoints; before each of its checkpoints an activity
// integrates the latest checkpoint of up to two others (a Foundation hyperlink for the first
// arc an activity takes).
struct Graph {
    std::vector<tbs_dbid_t> activities;
    std::vector<std::vector<tbs_dbid_t>> checkpoints;
};

class DiffChkpntGraph : public DiffChkpnt {
protected:
    // mt19937's sequence is fixed by the standard, so a seed always gives the same graph. Each
    // activity tries 0 to 2 arcs per round, skipped when the source is itself or has no checkpoint
    // yet.
    Graph generate(int count, int rounds, unsigned seed) {
        Graph graph;
        std::mt19937 random(seed);
        for (int i = 0; i < count; ++i) {
            graph.activities.push_back(activity(("G" + std::to_string(i)).c_str()));
            graph.checkpoints.emplace_back();
        }
        // An activity's first arc is a Foundation hyperlink, and every later one an Integrate
        // hyperlink.
        std::vector<bool> founded(count, false);
        for (int round = 0; round < rounds; ++round) {
            for (int i = 0; i < count; ++i) {
                const int arcs = static_cast<int>(random() % 3);
                for (int k = 0; k < arcs; ++k) {
                    const int from = static_cast<int>(random() % count);
                    if (from == i || graph.checkpoints[from].empty()) continue;
                    arc(graph.checkpoints[from].back(), graph.activities[i],
                        founded[i] ? kWkIntegrate : kWkFoundation);
                    founded[i] = true;
                }
                // round*10 plus 0 to 9 keeps each round's counts above the previous round's.
                const uint32_t mod = static_cast<uint32_t>(round * 10 + random() % 10);
                graph.checkpoints[i].push_back(checkpoint(graph.activities[i], {{graph.activities[i], mod}}));
            }
        }
        return graph;
    }
};

TEST_F(DiffChkpntGraph, TestModeFindsFullAndTurboWalksAgree) {
    const Graph graph = generate(50, 3, 7);
    // Stops before indexing the graph if any creation failed.
    ASSERT_FALSE(HasFailure());
    // The indices assume at least 50 activities and 3 rounds, matching generate(50, 3, 7).
    const Position pairs[][2] = {
        {{graph.activities[0], VOB_DIFFCHKPNT_NOW, {}, -1}, {graph.activities[1], VOB_DIFFCHKPNT_NOW, {}, -1}},
        {{graph.activities[10], graph.checkpoints[10][2], {}, -1}, {graph.activities[10], graph.checkpoints[10][0], {}, -1}},
        {{graph.activities[49], graph.checkpoints[49][1], {}, -1}, {graph.activities[3], VOB_DIFFCHKPNT_NOW, {}, -1}},
    };
    for (const char *newer : {"0", "1"}) {
        EnvVar turbo_new("HELVANE_DCP_TURBO_NEW", newer);
        for (const auto &pair : pairs) {
            std::vector<Diff> turbo;
            {
                // Turbo's differences, mode 9, are collected first for comparison.
                EnvVar mode("HELVANE_DCP_TURBO", "9");
                Output output;
                turbo = differences(pair[0], pair[1]);
            }
            EnvVar mode("HELVANE_DCP_TURBO", "2");
            Output output;
            vob_diffchkpnt_t *record = nullptr;
            EXPECT_EQ(diff(pair[0], pair[1], &record), TBS_ST_OK) << output.trace;
            EXPECT_NE(output.trace.find("full and turbo get same results\n"), std::string::npos) << output.trace;
            EXPECT_EQ(output.trace.find("different"), std::string::npos) << output.trace;
            ASSERT_NE(record, nullptr);
            // The record kept in test mode holds the turbo result.
            EXPECT_EQ(scan(record), turbo) << "the turbo record is returned";
            // A non-empty result keeps the comparison from passing vacuously.
            EXPECT_FALSE(turbo.empty());
            vob_diffchkpnt_termdiff(&record);
        }
    }
}

// Feature level 8: a stream's timeline object integrates baselines of a component, whose
// baselines read as a timeline of their own.
class DiffChkpntLevel8 : public pfltest::PflWriteTest {
protected:
    vobtest::VobOptions vob_options() const override { return replica_pair(8); }
    void SetUp() override {
        PflWriteTest::SetUp();
        for (const vobtest::TestReplica &each : replicas_) {
            ASSERT_NO_FATAL_FAILURE(in_database(each, [&](db_db_h_t token) {
                // The timeline and component actypes are made at each replica, and the arc types
                // flagged there, before the replicas are opened.
                vobtest::make_actype(token, "timeline", "%n%Nd", 0, 62);
                vobtest::make_actype(token, "component", "%n%Nd", 0, 61);
                flag_arc_types_predefined(token);
            }));
        }
        ASSERT_NO_FATAL_FAILURE(open_replicas());
    }
    tbs_dbid_t baseline(const char *name, vob_mtype_t kind, tbs_dbid_t parent,
                        std::vector<vob_checkpoint_cset_list_t> list) {
        tbs_dbid_t made = 0;
        // Position -1 with no moves appends the baseline to its parent's timeline.
        EXPECT_EQ(vob_pfl_baseline_create(original_, name, nullptr, kind, parent, nullptr, static_cast<int>(list.size()),
                                          list.data(), -1, 0, nullptr, &event_, &made),
                  TBS_ST_OK);
        return made;
    }
    // An Integrate hyperlink from the baseline into the timeline; its creation places it there.
    void integrate(tbs_dbid_t from, tbs_dbid_t timeline) {
        tbs_dbid_t hlink = 0;
        ASSERT_EQ(hlink_create_wk(original_, from, original_, timeline, kWkIntegrate, &event_, &hlink), TBS_ST_OK);
    }
};

TEST_F(DiffChkpntLevel8, AStreamTimelineAndAComponentsBaselines) {
    tbs_dbid_t timeline = 0;
    ASSERT_EQ(vob_pfl_timeline_create(original_, "T", 0, &event_, &timeline), TBS_ST_OK);
    tbs_dbid_t component = 0;
    ASSERT_EQ(vob_pfl_component_create(original_, "K", &event_, &component), TBS_ST_OK);
    // The counts are keyed by the component and the timeline themselves.
    const tbs_dbid_t kX = component;
    const tbs_dbid_t kY = timeline;
    const tbs_dbid_t k1 = baseline("K1", VOB_MTYPE_COMPONENT, component, {{kX, 3}});
    const tbs_dbid_t k2 = baseline("K2", VOB_MTYPE_COMPONENT, component, {{kX, 6}});
    ASSERT_NO_FATAL_FAILURE(integrate(k1, timeline));
    // T's timeline becomes K1 arc, T1, K2 arc, T2, and K's becomes K1, K2.
    const tbs_dbid_t t1 = baseline("T1", VOB_MTYPE_TIMELINE, timeline, {{kY, 1}});
    ASSERT_NO_FATAL_FAILURE(integrate(k2, timeline));
    const tbs_dbid_t t2 = baseline("T2", VOB_MTYPE_TIMELINE, timeline, {{kY, 2}});
    const vob_checkpoint_cset_list_t list1[] = {{kY, 2}};
    const vob_checkpoint_cset_list_t list2[] = {{kY, 1}};
    for (const char *mode : {"0", "4"}) {
        EnvVar turbo("HELVANE_DCP_TURBO", mode);
        Output output;
        vob_diffchkpnt_t *record = nullptr;
        // Side one is T2 with kY at 2 and side two is T1 with kY at 1; both sides are on the
        // timeline, with no limit.
        ASSERT_EQ(vob_diffchkpnt_diff(original_, timeline, t2, original_, list1, 1, -1, original_, timeline, t1,
                                      original_, list2, 1, -1, 0, &record),
                  TBS_ST_OK)
            << output.errors;
        std::vector<Diff> found;
        Diff next{};
        vob_vob_h_t vobh = nullptr;
        while (vob_diffchkpnt_next_diff(record, 1, 0, &vobh, &next.activity, &next.kind, &next.count1,
                                        &next.count2) == TBS_ST_OK) {
            found.push_back(next);
        }
        // kY differs 2 against 1, and kX, through K2's arc against K1's, 6 against 3; both are
        // kind 3.
        EXPECT_EQ(found, (std::vector<Diff>{{kY, 3, 2, 1}, {kX, 3, 6, 3}})) << "mode " << mode;
        int pos1 = 0, pos2 = 0;
        // On K's own timeline side one reached K2 at index 1 and side two K1 at index 0.
        vob_diffchkpnt_timeline_indices(record, original_, component, &pos1, &pos2);
        EXPECT_EQ(pos1, 1);
        EXPECT_EQ(pos2, 0);
        vob_diffchkpnt_termdiff(&record);
    }
}


}  // namespace
