// Change sets of a project VOB's activities, below feature level 7 (activities, the
// change-set list and count of the process model) and from it (change-set activities): the
// changes between two positions, the versions of a change set, whether a version is in one,
// and the client utilities that pick the model by feature level.
//
// The activity's list, with its Change hyperlinks to versions of the version tree:
//   0 add \main\dev\0   1 add \main\1   2 remove \main\dev\0   3 add (hyperlink deleted)
//   --- committed: 4 ---
//   4 add the checkout on dev (view_)   5 add the checkout on fix (view2_)   6 add a version of
//   the VOB that no server serves
// \main\dev\fix\0 has a Change hyperlink without any entry.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "dbwirelib/db_pfl_procs.h"
#include "dbwirelib/db_process_model_procs.h"
#include "hvtest/messages.h"
#include "act/change_set_fixture.h"
#include "vobstorlib/act_cset.h"
#include "vobstorlib/pfl_activity.h"
#include "vobstorlib/vob_pfl_activity_cset.h"
#include "vobstorlib/vob_utl_client.h"

namespace {

// Passed as the committed count to set_change_set, so in the case table [0, kCommitted) is the
// committed part of the list and [kCommitted, 7) the pending part.
constexpr u_int kCommitted = 4;
// The error the change-set listing writes when it meets the version of the unserved VOB; tests
// count how often it appears, so a repeated warning is caught.
constexpr const char *kUnavailable = "A version in the change set of activity \"fix-1\" is currently unavailable.";

// Counts overlapping matches too, because each search restarts one character after the last hit:
// "aa" in "aaa" gives 2.
int occurrences(const std::string &text, const std::string &part) {
    int found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

// Parameterised by feature level: 6 stores the change set as an activity's timeline and count, 7
// as a change-set activity's list and mod_count, and each helper below branches on pfl() to call
// the matching model.
class ProjectChangeSets : public vobtest::ChangeSetTest, public ::testing::WithParamInterface<int> {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ChangeSetTest::vob_options();
        options.vob_type = 2;
        options.feature_level = GetParam();
        return options;
    }
    bool pfl() const { return GetParam() >= 7; }

    // The fixture's VOB is reset to type 2 at the parameter's level before this runs; each test
    // starts with the seven-entry list, whose first field is the hash that in_range reports.
    void SetUp() override {
        ChangeSetTest::SetUp();
        ASSERT_EQ(map_get_vob_oid(vobh_, &vob_oid_), TBS_ST_OK);
        // The object type must match the model pfl() selects, or the writes in set_change_set and
        // the range calls would be made against the wrong kind of activity.
        activity_ = create(pfl() ? VOB_MTYPE_CSET_ACTIVITY : VOB_MTYPE_ACTIVITY, "fix-1");
        dev0_link_ = change_to(dev0_);
        v1_link_ = change_to(v1_);
        co_link_ = change_to(checkedout_);
        fix_link_ = change_to(fix_checkedout_);
        // The arrow is not kept: this version gets a Change hyperlink but no list entry, which
        // ver_in_cset must report as a failure.
        change_to(fix0_);
        // Only one byte is set, which is enough to make this target differ from the second
        // unserved target used by the warning test.
        tbs_oid_t far{};
        far.bytes[0] = 0x77;
        gone_link_ = change_link(unserved_vob_oid_, far);
        // Entry 3 carries arrow 0, a hyperlink that no longer exists, which makes any range
        // covering it incomplete; entry 1's negative hash checks sign extension.
        set_change_set({{7, VOB_CSET_ENT_ADD_VER_ARROW, dev0_link_},
                        {-5, VOB_CSET_ENT_ADD_VER_ARROW, v1_link_},
                        {7, VOB_CSET_ENT_REMOVE_VER_ARROW, dev0_link_},
                        {9, VOB_CSET_ENT_ADD_VER_ARROW, 0},
                        {11, VOB_CSET_ENT_ADD_VER_ARROW, co_link_},
                        {12, VOB_CSET_ENT_ADD_VER_ARROW, fix_link_},
                        {13, VOB_CSET_ENT_ADD_VER_ARROW, gone_link_}},
                       kCommitted);
        // Calls made while building the fixture are cleared so tests count only their own database
        // calls.
        control().reset_calls();
    }

    // A Change hyperlink from the activity to an object given by its VOB and oid: its arrow.
    tbs_dbid_t change_link(const tbs_oid_t &to_vob, const tbs_oid_t &to) {
        // The activity's oid is looked up on every call because one test reassigns activity_
        // before making more links.
        tbs_oid_t from{};
        EXPECT_EQ(map_obj_get_oid(vobh_, activity_, &from), TBS_ST_OK);
        tbs_dbid_t arrow = 0;
        // The arrow dbid, not the hyperlink object, is what change-set entries refer to and what
        // the range calls return.
        hyperlink_oids(change_, vob_oid_, from, to_vob, to, &arrow);
        return arrow;
    }
    tbs_dbid_t change_to(tbs_dbid_t version) {
        tbs_oid_t to{};
        EXPECT_EQ(map_obj_get_oid(vobh_, version, &to), TBS_ST_OK);
        return change_link(vob_oid_, to);
    }
    // Each model is written in one write transaction, each step only if the previous one returned
    // DB_OK. The PFL model keeps the committed count in its info record; the older model sets its
    // title, timeline and separate count.
    void set_change_set(const std::vector<vob_timeline_t> &entries, u_int committed) {
        const auto count = static_cast<u_int>(entries.size());
        if (pfl()) {
            vob_pfl_activity_info_t info{};
            info.mod_count = committed;
            write([&](db_db_h_t dbh) {
                db_status_t status = db_pfl_activity_set_info(dbh, activity_, &info);
                if (status == DB_OK) status = db_pfl_activity_set_changeset(dbh, activity_, count, entries.data());
                return status;
            });
        } else {
            vob_activity_info_t info{};
            info.title = const_cast<char *>("fix-1");
            write([&](db_db_h_t dbh) {
                db_status_t status = db_activity_set_info(dbh, activity_, 0xffffffffu, &info);
                if (status == DB_OK) status = db_activity_set_timeline(dbh, activity_, count, entries.data());
                if (status == DB_OK) status = db_activity_cset_set_count(dbh, activity_, committed);
                return status;
            });
        }
    }

    // incomplete starts at -1 so that a call which never sets it cannot match an expected 0 or 1.
    struct Range {
        tbs_status_t status;
        std::vector<tbs_dbid_t> hlinks;
        std::vector<uint32_t> hashes;
        tbs_boolean_t incomplete = -1;
    };
    // count starts at 99 so that a failing or empty call must reset it to 0, checked below; the
    // returned arrays live in the area and are copied into vectors before it is deleted.
    Range in_range(u_int from, u_int to) {
        stg_area_t area = stg_create_area(256);
        tbs_dbid_t *hlinks = nullptr;
        uint32_t *hashes = nullptr;
        u_int count = 99;
        Range range;
        range.status = pfl() ? vob_pfl_activity_cset_in_range(vobh_, activity_, from, to, area, &hlinks, &hashes,
                                                               &count, &range.incomplete)
                             : vob_act_cset_in_range(vobh_, activity_, from, to, area, &hlinks, &hashes, &count,
                                                     &range.incomplete);
        if (range.status == TBS_ST_OK && count > 0) {
            range.hlinks.assign(hlinks, hlinks + count);
            range.hashes.assign(hashes, hashes + count);
        } else {
            EXPECT_EQ(count, 0u);
        }
        stg_delete_area(area);
        return range;
    }

    tbs_status_t ver_in_cset(tbs_dbid_t version, tbs_boolean_t *in) {
        return pfl() ? vob_pfl_activity_ver_in_cset(vobh_, activity_, vobh_, version, in)
                     : vob_act_ver_in_cset(vobh_, activity_, vobh_, version, in);
    }

    tbs_oid_t vob_oid_{};
    tbs_dbid_t dev0_link_ = 0;
    tbs_dbid_t v1_link_ = 0;
    tbs_dbid_t co_link_ = 0;
    tbs_dbid_t fix_link_ = 0;
    tbs_dbid_t gone_link_ = 0;
};

// Ranges are half-open: [0, 2) returns entries 0 and 1 but not the remove at 2. Results come
// latest first. dev0 is left out of the wider ranges because its latest entry in range is a
// remove; the arrow-0 entry at 3 sets incomplete only when the range covers it.
TEST_P(ProjectChangeSets, TheChangesBetweenTwoPositionsLatestFirst) {
    const struct {
        const char *name;
        u_int from, to;
        std::vector<tbs_dbid_t> hlinks;
        tbs_boolean_t incomplete;
    } cases[] = {
        {"everything", 0, 7, {gone_link_, fix_link_, co_link_, v1_link_}, 1},
        {"committed", 0, kCommitted, {v1_link_}, 1},
        {"checkouts", kCommitted, 7, {gone_link_, fix_link_, co_link_}, 0},
        {"before the remove", 0, 2, {v1_link_, dev0_link_}, 0},
        {"a remove alone", 2, 3, {}, 0},
        {"empty", 3, 3, {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Range range = in_range(c.from, c.to);
        ASSERT_EQ(range.status, TBS_ST_OK);
        EXPECT_EQ(range.hlinks, c.hlinks);
        EXPECT_EQ(range.incomplete, c.incomplete);
    }
    // The hash is the low word of the sign-extended entry.
    EXPECT_EQ(in_range(1, 2).hashes, std::vector<uint32_t>{0xfffffffbu});

    // Captures the error output the two refused ranges write, so it does not reach the test log.
    hvtest::Messages messages;
    EXPECT_EQ(in_range(0, 8).status, TBS_ST_FAILED) << "beyond the list";
    // from greater than to is refused as a bad argument before the list is read; a to past the
    // seven entries fails instead.
    EXPECT_EQ(in_range(5, 4).status, TBS_ST_INVALID_ARG) << "inverted";
    // Neither refusal may leave a database transaction open on the handle.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_P(ProjectChangeSets, UtilityListsTheVersionsOfTheRightModel) {
    hvtest::Messages messages;  // the lookups of the VOB no server serves
    expect_filters(1);          // the version of that VOB
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_P(ProjectChangeSets, AnUnavailableVersionIsWarnedAboutOncePerCallUnlessQuiet) {
    // A second hyperlink into the unserved VOB with no list entry; the expected unavailable count
    // of 1 shows that only gone_link_'s entry is counted.
    change_link(unserved_vob_oid_, tbs_oid_t{{0x78}});
    {
        hvtest::Messages messages;
        const ChangeSet answer = change_set(0, nullptr, 0);
        ASSERT_EQ(answer.status, TBS_ST_OK);
        EXPECT_EQ(answer.unavailable, 1) << "only the entries count";
        EXPECT_EQ(occurrences(messages.err, kUnavailable), 1) << messages.err;
    }
    hvtest::Messages messages;
    // The last argument set to 1 suppresses the warning on both output streams while the call
    // still succeeds.
    EXPECT_EQ(change_set(0, nullptr, 1).status, TBS_ST_OK);
    EXPECT_EQ(occurrences(messages.err + messages.out, kUnavailable), 0);
}

// Membership follows the latest entry for a version's arrow: dev0 was added and then removed, so
// it is out; the pending checkout entry at 4 still counts; a version with no Change hyperlink is
// simply out.
TEST_P(ProjectChangeSets, AVersionIsInTheSetWhenItsLatestEntryIsAnAdd) {
    const struct {
        const char *name;
        tbs_dbid_t version;
        tbs_boolean_t in;
    } cases[] = {
        {"committed add", v1_, 1},
        {"removed again", dev0_, 0},
        {"checkout entry", checkedout_, 1},
        {"no hyperlink", v0_, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tbs_boolean_t in = -1;
        ASSERT_EQ(ver_in_cset(c.version, &in), TBS_ST_OK);
        EXPECT_EQ(in, c.in);
    }
    hvtest::Messages messages;
    tbs_boolean_t in = -1;
    // fix0_ has a Change hyperlink but no entry, so the call fails and leaves in set to 0 rather
    // than untouched.
    EXPECT_EQ(ver_in_cset(fix0_, &in), TBS_ST_FAILED) << "a Change hyperlink without an entry";
    EXPECT_EQ(in, 0);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_P(ProjectChangeSets, TheActivitiesOfAVersionAreThoseWhoseSetHoldsIt) {
    // A second activity whose only entry for \main\dev\0 is a remove, and a third that holds it.
    const tbs_dbid_t first = activity_;
    // Reassigning activity_ makes change_to and set_change_set act on the new activity; first
    // keeps the one built in SetUp.
    activity_ = create(pfl() ? VOB_MTYPE_CSET_ACTIVITY : VOB_MTYPE_ACTIVITY, "fix-2");
    const tbs_dbid_t removed = change_to(dev0_);
    set_change_set({{1, VOB_CSET_ENT_ADD_VER_ARROW, removed}, {1, VOB_CSET_ENT_REMOVE_VER_ARROW, removed}}, 2);
    activity_ = create(pfl() ? VOB_MTYPE_CSET_ACTIVITY : VOB_MTYPE_ACTIVITY, "fix-3");
    set_change_set({{1, VOB_CSET_ENT_ADD_VER_ARROW, change_to(dev0_)}}, 1);
    const tbs_dbid_t third = activity_;

    expect_activities({
        {dev0_, {third}},  // three hyperlinks: membership is checked
        {v1_, {first}},    // one hyperlink: taken as it stands
    });
}

INSTANTIATE_TEST_SUITE_P(FeatureLevels, ProjectChangeSets, ::testing::Values(6, 7),
                         [](const ::testing::TestParamInfo<int> &info) {
                             // Gives the two instantiations readable names in place of the
                             // parameter values.
                             return info.param < 7 ? std::string("Activities") : std::string("CsetActivities");
                         });


// The process layer's change-set calls apply to project VOBs alone.
class OrdinaryVobChangeSets : public vobtest::VersionTree {};

// On a VOB of the VersionTree fixture each call fails and names its operation in the refusal; the
// loop checks every one, and the out-pointers must remain null afterwards.
TEST_F(OrdinaryVobChangeSets, AreRefusedNamingTheOperation) {
    const tbs_dbid_t activity = create(VOB_MTYPE_ACTIVITY, "fix-1");
    vob_timeline_t *entries = nullptr;
    tbs_dbid_t *hlinks = nullptr;
    uint32_t *hashes = nullptr;
    u_int size = 0;
    tbs_boolean_t flag = 0;
    int count = 0;
    int unavailable = 0;
    const struct {
        const char *operation;
        std::function<tbs_status_t()> call;
    } cases[] = {
        {"Get activity change set list",
         [&] { return act_get_cset_list(vobh_, activity, STG_AREA_HEAP, &entries, &size); }},
        {"vob_act_cset_in_range",
         [&] { return vob_act_cset_in_range(vobh_, activity, 0, 0, STG_AREA_HEAP, &hlinks, &hashes, &size, &flag); }},
        {"vob_act_ver_in_cset", [&] { return vob_act_ver_in_cset(vobh_, activity, vobh_, v1_, &flag); }},
        {"vob_act_cset_get_vers",
         [&] { return vob_act_cset_get_vers(vobh_, activity, 0, nullptr, 0, nullptr, nullptr, &count, &unavailable); }},
        {"vob_pfl_activity_cset_in_range",
         [&] {
             return vob_pfl_activity_cset_in_range(vobh_, activity, 0, 0, STG_AREA_HEAP, &hlinks, &hashes, &size,
                                                   &flag);
         }},
        {"vob_pfl_activity_ver_in_cset", [&] { return vob_pfl_activity_ver_in_cset(vobh_, activity, vobh_, v1_, &flag); }},
        {"vob_pfl_activity_cset_get_vers",
         [&] {
             return vob_pfl_activity_cset_get_vers(vobh_, activity, 0, nullptr, 0, nullptr, nullptr, &count,
                                                   &unavailable);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.operation);
        hvtest::Messages messages;
        EXPECT_EQ(c.call(), TBS_ST_FAILED);
        // The operation name in the message is taken from the table, so a table entry and its call
        // must agree.
        const std::string refusal = std::string("Operation \"") + c.operation + "\" not valid on non-PFL project VOBs.";
        EXPECT_NE(messages.err.find(refusal), std::string::npos) << messages.err;
    }
    EXPECT_EQ(entries, nullptr);
    EXPECT_EQ(hlinks, nullptr);
    // No refusal may leave a transaction open.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

}  // namespace
