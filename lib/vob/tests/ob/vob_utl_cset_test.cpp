// Change sets over Change hyperlinks: an activity holding \main\1 and two checkouts, each
// in its own view, of the version tree's element. (Project VOBs: tests/act/act_cset_test.cpp.)
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "hvtest/messages.h"
#include "kssvclib/grow_array.h"
#include "map/vob_session_fixture.h"
#include "ver/version_tree.h"
#include "vobstorlib/vob_utl_client.h"

namespace {

// The well-known object index that SetUp passes to map_get_wk_obj to get the Change hyperlink
// type.
constexpr int kWkChangeHltype = 25;

// Links one activity through Change hyperlinks to \main\1 and to both checkouts of the VersionTree
// element. The tests then read change sets and activities back.
class ChangeSets : public vobtest::VersionTree {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = VersionTree::vob_options();
        // With an unserved VOB the fixture provides unserved_vob_oid_, which the unavailable-end
        // test links to.
        options.unserved_vob = true;
        return options;
    }
    void SetUp() override {
        VersionTree::SetUp();
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkChangeHltype, &change_), TBS_ST_OK);
        // fix-1 is the name that the unavailable-version warning quotes.
        activity_ = create(VOB_MTYPE_ACTIVITY, "fix-1");
        // Adds one hyperlink per version, from the activity to the version. v1_ is checked in,
        // while checkedout_ and fix_checkedout_ are checkouts.
        for (const tbs_dbid_t version : {v1_, checkedout_, fix_checkedout_}) hyperlink(change_, activity_, version);
    }

    struct ChangeSet {
        tbs_status_t status;
        // count and unavailable start at -1, so a call that never writes them shows up.
        int count = -1;
        int unavailable = -1;
        std::set<tbs_dbid_t> versions;
    };
    // Calls vob_utl_get_change_set, checks that every returned VOB handle is the fixture's and
    // collects the versions into a set. It then frees both arrays and checks that no cursor was
    // left open.
    ChangeSet change_set(int checkouts_only, const tbs_uuid_t *view, int quiet = 0) {
        ChangeSet answer;
        vob_vob_h_t *vobs = nullptr;
        tbs_dbid_t *versions = nullptr;
        answer.status = vob_utl_get_change_set(vobh_, activity_, checkouts_only, view, quiet, &vobs, &versions,
                                               &answer.count, &answer.unavailable);
        // The null check keeps the loop from reading arrays when a call reports a count but
        // returns none.
        for (int i = 0; i < answer.count && versions != nullptr; ++i) {
            EXPECT_EQ(vobs[i], vobh_);
            answer.versions.insert(versions[i]);
        }
        grow_array_free(vobs);
        grow_array_free(versions);
        EXPECT_EQ(vobh_->open_cursors, 0);
        return answer;
    }

    tbs_dbid_t change_ = 0;
    tbs_dbid_t activity_ = 0;
};

TEST_F(ChangeSets, CheckedOutOnlyAndOneViewNarrowTheSet) {
    const tbs_uuid_t nil{};
    // The view filter applies only together with checkouts_only. With checkouts_only at 0 the view
    // changes nothing, since v1_ is not a checkout. A nil uuid counts as no view. With both set,
    // only checkedout_, the checkout in view_uuid_, is left.
    const struct {
        const char *name;
        int checkouts_only;
        const tbs_uuid_t *view;
        std::set<tbs_dbid_t> versions;
    } cases[] = {
        {"all", 0, nullptr, {v1_, checkedout_, fix_checkedout_}},
        {"the view is read only with checkouts", 0, &view_uuid_, {v1_, checkedout_, fix_checkedout_}},
        {"checked out", 1, nullptr, {checkedout_, fix_checkedout_}},
        {"nil names no view", 1, &nil, {checkedout_, fix_checkedout_}},
        {"checked out in the view", 1, &view_uuid_, {checkedout_}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ChangeSet answer = change_set(c.checkouts_only, c.view);
        ASSERT_EQ(answer.status, TBS_ST_OK);
        EXPECT_EQ(answer.count, static_cast<int>(c.versions.size()));
        EXPECT_EQ(answer.versions, c.versions);
        EXPECT_EQ(answer.unavailable, 0);
    }
    int count = -1;
    int unavailable = -1;
    // Null arrays are allowed. The count is still computed, here 1 for the one checkout in the
    // view.
    EXPECT_EQ(vob_utl_get_change_set(vobh_, activity_, 1, &view_uuid_, 0, nullptr, nullptr, &count, &unavailable),
              TBS_ST_OK);
    EXPECT_EQ(count, 1) << "counted without arrays";
}

TEST_F(ChangeSets, TheActivitiesOfAVersion) {
    // A second activity also holds checkedout_. So checkedout_ has two activities, v1_ has one and
    // v0_ has none.
    const tbs_dbid_t second = create(VOB_MTYPE_ACTIVITY, "fix-2");
    hyperlink(change_, second, checkedout_);
    const struct {
        tbs_dbid_t version;
        std::set<tbs_dbid_t> activities;
    } cases[] = {
        {checkedout_, {activity_, second}},
        {v1_, {activity_}},
        {v0_, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        int count = -1;
        int unavailable = -1;
        vob_vob_h_t *vobs = nullptr;
        tbs_dbid_t *activities = nullptr;
        ASSERT_EQ(vob_utl_get_activities(vobh_, c.version, 0, &count, &vobs, &activities, &unavailable), TBS_ST_OK);
        ASSERT_EQ(count, static_cast<int>(c.activities.size()));
        // Compared as sets, so the order in which the activities come back does not matter.
        EXPECT_EQ(std::set<tbs_dbid_t>(activities, activities + count), c.activities);
        EXPECT_EQ(unavailable, 0);
        grow_array_free(vobs);
        grow_array_free(activities);
        EXPECT_EQ(vobh_->open_cursors, 0);
    }
}

TEST_F(ChangeSets, UnavailableEndsAreCountedAndWarnedAboutUnlessQuiet) {
    tbs_oid_t vob{};
    tbs_oid_t activity{};
    tbs_oid_t version{};
    tbs_oid_t far{};
    // A nonzero first byte makes far differ from the nil oid.
    far.bytes[0] = 0x77;
    ASSERT_EQ(map_get_vob_oid(vobh_, &vob), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_oid(vobh_, activity_, &activity), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_oid(vobh_, v1_, &version), TBS_ST_OK);
    // Each link has one end in a VOB that no server serves. The first adds an unreachable version
    // to fix-1's change set; the second adds an unreachable activity to v1_.
    hyperlink_oids(change_, vob, activity, unserved_vob_oid_, far);  // a version no server serves
    hyperlink_oids(change_, unserved_vob_oid_, far, vob, version);   // an activity no server serves
    const std::string version_warning = "A version in the change set of activity \"fix-1\" is currently unavailable.";
    const std::string activity_warning = "This version is in an activity change set which is currently unavailable.";
    for (const int quiet : {0, 1}) {
        SCOPED_TRACE(quiet);
        hvtest::Messages messages;
        const ChangeSet answer = change_set(0, nullptr, quiet);
        ASSERT_EQ(answer.status, TBS_ST_OK);
        EXPECT_EQ(answer.versions, (std::set<tbs_dbid_t>{v1_, checkedout_, fix_checkedout_}));
        // The unreachable version is counted but not listed, so the three local versions stay as
        // they were.
        EXPECT_EQ(answer.unavailable, 1);

        int count = -1;
        int unavailable = -1;
        vob_vob_h_t *vobs = nullptr;
        tbs_dbid_t *activities = nullptr;
        ASSERT_EQ(vob_utl_get_activities(vobh_, v1_, quiet, &count, &vobs, &activities, &unavailable), TBS_ST_OK);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(activities[0], activity_);
        EXPECT_EQ(unavailable, 1);
        grow_array_free(vobs);
        grow_array_free(activities);

        // The warnings may go to either stream, so both are searched. They must appear exactly
        // when quiet is 0.
        const std::string printed = messages.err + messages.out;
        EXPECT_EQ(printed.find(version_warning) != std::string::npos, quiet == 0) << printed;
        EXPECT_EQ(printed.find(activity_warning) != std::string::npos, quiet == 0) << printed;
    }
}

}  // namespace
