// Change sets over Change hyperlinks: an activity holding \main\1 and two checkouts, each
// in its own view, of the version tree's element. (Project VOBs: tests/act/act_cset_test.cpp.)
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "hvtest/messages.h"
#include "act/change_set_fixture.h"

namespace {

class ChangeSets : public vobtest::ChangeSetTest {
protected:
    void SetUp() override {
        ChangeSetTest::SetUp();
        activity_ = create(VOB_MTYPE_ACTIVITY, "fix-1");
        // Each of the three versions gets its own Change hyperlink from activity_, so the
        // activity's change set starts with exactly these three, and the tests below build on that
        // set.
        for (const tbs_dbid_t version : {v1_, checkedout_, fix_checkedout_}) hyperlink(change_, activity_, version);
    }
};

TEST_F(ChangeSets, CheckedOutOnlyAndOneViewNarrowTheSet) { expect_filters(0); }

TEST_F(ChangeSets, TheActivitiesOfAVersion) {
    const tbs_dbid_t second = create(VOB_MTYPE_ACTIVITY, "fix-2");
    // A second activity sharing checkedout_ shows that a version can be in several change sets at
    // once, while v0_, never linked, is in none.
    hyperlink(change_, second, checkedout_);
    expect_activities({
        {checkedout_, {activity_, second}},
        {v1_, {activity_}},
        {v0_, {}},
    });
}

TEST_F(ChangeSets, UnavailableEndsAreCountedAndWarnedAboutUnlessQuiet) {
    tbs_oid_t vob{};
    tbs_oid_t activity{};
    tbs_oid_t version{};
    tbs_oid_t far{};
    far.bytes[0] = 0x77;
    ASSERT_EQ(map_get_vob_oid(vobh_, &vob), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_oid(vobh_, activity_, &activity), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_oid(vobh_, v1_, &version), TBS_ST_OK);
    // Each hyperlink has one end in unserved_vob_oid_. The first gives fix-1 a version that cannot
    // be fetched, and the second gives v1_ an activity that cannot be fetched.
    hyperlink_oids(change_, vob, activity, unserved_vob_oid_, far);  // a version no server serves
    hyperlink_oids(change_, unserved_vob_oid_, far, vob, version);   // an activity no server serves
    const std::string version_warning = "A version in the change set of activity \"fix-1\" is currently unavailable.";
    const std::string activity_warning = "This version is in an activity change set which is currently unavailable.";
    for (const int quiet : {0, 1}) {
        SCOPED_TRACE(quiet);
        hvtest::Messages messages;
        // The end that cannot be resolved is not added to the set. It only raises unavailable to
        // 1, and the three local versions still come back with status OK.
        const ChangeSet answer = change_set(0, nullptr, quiet);
        ASSERT_EQ(answer.status, TBS_ST_OK);
        EXPECT_EQ(answer.versions, (std::set<tbs_dbid_t>{v1_, checkedout_, fix_checkedout_}));
        EXPECT_EQ(answer.unavailable, 1);

        const Activities activities = activities_of(v1_, quiet);
        ASSERT_EQ(activities.status, TBS_ST_OK);
        EXPECT_EQ(activities.activities, std::set<tbs_dbid_t>{activity_});
        EXPECT_EQ(activities.unavailable, 1);

        const std::string printed = messages.err + messages.out;
        // Both warnings must appear when quiet is 0 and neither when it is 1, while the counts
        // above are the same either way.
        EXPECT_EQ(printed.find(version_warning) != std::string::npos, quiet == 0) << printed;
        EXPECT_EQ(printed.find(activity_warning) != std::string::npos, quiet == 0) << printed;
    }
}

}  // namespace
