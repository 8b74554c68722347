// An activity whose change set holds \main\1 of the version tree and its two checkouts (view_'s
// on dev, view2_'s on fix), read through the client utility, with the filters every kind of
// change set honours. The VOB that no server serves is registered for unreachable ends.
#ifndef VOBSTORLIB_TESTS_CHANGE_SET_FIXTURE_H
#define VOBSTORLIB_TESTS_CHANGE_SET_FIXTURE_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>

#include "kssvclib/grow_array.h"
#include "ver/version_tree.h"
#include "vobstorlib/vob_utl_client.h"

namespace vobtest {

class ChangeSetTest : public VersionTree {
protected:
    // The well-known object looked up with this index in SetUp is kept in change_.
    static constexpr int kWkChangeHltype = 25;

    VobOptions vob_options() const override {
        VobOptions options = VersionTree::vob_options();
        // Turns on the unserved VOB, so that listings can meet versions they cannot reach.
        options.unserved_vob = true;
        return options;
    }
    void SetUp() override {
        VersionTree::SetUp();
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkChangeHltype, &change_), TBS_ST_OK);
    }

    // Count and unavailable start at -1, so an output the call never writes stays visible.
    struct ChangeSet {
        tbs_status_t status;
        int count = -1;
        int unavailable = -1;
        std::set<tbs_dbid_t> versions;
    };
    // Copies the returned versions into a set, checking that each one comes from this VOB, and
    // stops early if the array is null. It then frees both grow arrays and checks that no cursor
    // is left open.
    ChangeSet change_set(int checkouts_only, const tbs_uuid_t *view, int quiet = 0) {
        ChangeSet answer;
        vob_vob_h_t *vobs = nullptr;
        tbs_dbid_t *versions = nullptr;
        answer.status = vob_utl_get_change_set(vobh_, activity_, checkouts_only, view, quiet, &vobs, &versions,
                                               &answer.count, &answer.unavailable);
        for (int i = 0; i < answer.count && versions != nullptr; ++i) {
            EXPECT_EQ(vobs[i], vobh_);
            answer.versions.insert(versions[i]);
        }
        grow_array_free(vobs);
        grow_array_free(versions);
        EXPECT_EQ(vobh_->open_cursors, 0);
        return answer;
    }

    // The counterpart of ChangeSet for vob_utl_get_activities.
    struct Activities {
        tbs_status_t status;
        int unavailable = -1;
        std::set<tbs_dbid_t> activities;
    };
    // vob_utl_get_activities of the version, every activity of the test VOB.
    Activities activities_of(tbs_dbid_t version, int quiet = 0) {
        Activities answer;
        int count = -1;
        vob_vob_h_t *vobs = nullptr;
        tbs_dbid_t *activities = nullptr;
        answer.status = vob_utl_get_activities(vobh_, version, quiet, &count, &vobs, &activities, &answer.unavailable);
        for (int i = 0; i < count && activities != nullptr; ++i) {
            EXPECT_EQ(vobs[i], vobh_);
            answer.activities.insert(activities[i]);
        }
        // Equality with the set's size means the utility listed no activity twice.
        EXPECT_EQ(count, static_cast<int>(answer.activities.size())) << "each activity once";
        grow_array_free(vobs);
        grow_array_free(activities);
        EXPECT_EQ(vobh_->open_cursors, 0);
        return answer;
    }

    // Each version's activities are the expected ones, none unavailable.
    struct ActivitiesCase {
        tbs_dbid_t version;
        std::set<tbs_dbid_t> activities;
    };
    // A failed status assertion returns from this function, which skips the remaining cases.
    void expect_activities(std::initializer_list<ActivitiesCase> cases) {
        for (const ActivitiesCase &c : cases) {
            SCOPED_TRACE(c.version);
            const Activities answer = activities_of(c.version);
            ASSERT_EQ(answer.status, TBS_ST_OK);
            EXPECT_EQ(answer.activities, c.activities);
            EXPECT_EQ(answer.unavailable, 0);
        }
    }

    // Checked-out-only and a view narrow the set; every listing counts unavailable versions.
    void expect_filters(int unavailable) {
        const tbs_uuid_t nil{};
        // Without checkouts_only the view has no effect. With it, each view keeps only its own
        // checkout: checkedout_ for view_ and fix_checkedout_ for view2_.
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
            {"checked out in the other view", 1, &view2_uuid_, {fix_checkedout_}},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            // Quiet is 1, so that unreachable versions are counted rather than reported.
            const ChangeSet answer = change_set(c.checkouts_only, c.view, 1);
            ASSERT_EQ(answer.status, TBS_ST_OK);
            EXPECT_EQ(answer.count, static_cast<int>(c.versions.size()));
            EXPECT_EQ(answer.versions, c.versions);
            EXPECT_EQ(answer.unavailable, unavailable);
        }
        int count = -1;
        int missing = -1;
        // With null arrays the utility still fills in the count: one checkout in view_.
        EXPECT_EQ(vob_utl_get_change_set(vobh_, activity_, 1, &view_uuid_, 1, nullptr, nullptr, &count, &missing),
                  TBS_ST_OK);
        EXPECT_EQ(count, 1) << "counted without arrays";
    }

    tbs_dbid_t change_ = 0;
    // The activity whose change set change_set asks for.
    tbs_dbid_t activity_ = 0;
};

}  // namespace vobtest

#endif
