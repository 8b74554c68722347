// The public state change of an activity with work set in a view the view-server stand-in
// serves: leaving the active kind removes the work, names the view by its registry tag and
// ends the view's set-work step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "act/process_activities.h"
#include "do/cr_view_fixture.h"
#include "hvtest/messages.h"
#include "standin/journal.h"
#include "viewclilib/view_handle.h"
#include "vobstorlib/act.h"
#include "vobstorlib/vob_act.h"
#include "vobstorlib/work.h"

namespace {

// The same global and host paths go into both registry entries below; the host path is also the
// one the view server is registered at and the one work_set_user is given with host hvhost1.
constexpr const char *kGlobalPath = "/net/hvhost1/views/built.vws";
constexpr const char *kHostPath = "/views/built.vws";

// The activity "task", Active and assigned to "ann", with her work set in the view "built".
class ActStateMachineView : public vobtest::ProcessActivities {
protected:
    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options = ProcessActivities::standin_options();
        options.programs.push_back("view");
        return options;
    }
    void SetUp() override {
        ProcessActivities::SetUp();
        tbs_uuid_gen(&view_);
        // The view is entered twice under one uuid and the same paths, once as a tag entry and
        // once as an object entry.
        ASSERT_NO_FATAL_FAILURE(crtest::register_view_entry(RGY_CLASS_VIEW_TAG, view_, kGlobalPath, kHostPath));
        ASSERT_NO_FATAL_FAILURE(crtest::register_view_entry(RGY_CLASS_VIEW_OBJECT, view_, kGlobalPath, kHostPath));
        control().register_server(VIEW_PROGRAM, view_, kHostPath, "view_server");
        // The test later moves task to 48 and then to 46, and expects it to settle at 47.
        procdef_ = definition(v1_, {48, 46, 47, 49}, {}, 0);
        ann_ = create(VOB_MTYPE_USER, "ann");
        task_ = activity("task", procdef_, state_[48], 0);
        // Makes ann the activity's only user straight in the database; ACT_FETCH_USERS picks the
        // users part of info to write.
        vob_activity_info_t info{};
        info.users_count = 1;
        info.users = &ann_;
        write([&](db_db_h_t dbh) { return db_activity_set_info(dbh, task_, ACT_FETCH_USERS, &info); });
        // Ann's work in the view has to exist before the test, so that leaving the active state
        // has work to remove.
        ASSERT_EQ(work_set_user(vobh_, ann_, "hvhost1", kHostPath, &view_, 1, &task_, event_, nullptr), TBS_ST_OK);
    }
    void TearDown() override {
        // Cached view handles are released before the parent's teardown runs.
        view_free_cached_handles();
        ProcessActivities::TearDown();
    }
    // Counts task's work items in batches of 4 until the cursor comes back null; a count is added
    // even if the status check fails.
    size_t work_items() {
        size_t found = 0;
        ob_cursor_t *cursor = nullptr;
        do {
            vob_work_item_t batch[4] = {};
            int count = 0;
            EXPECT_EQ(act_next_work(vobh_, task_, &cursor, 4, batch, &count), TBS_ST_OK);
            found += static_cast<size_t>(count);
        } while (cursor != nullptr);
        return found;
    }

    tbs_uuid_t view_{};
    tbs_uuid_t procdef_{};
    tbs_dbid_t ann_ = 0;
    tbs_dbid_t task_ = 0;
};

TEST_F(ActStateMachineView, LeavingActiveUnsetsTheWorkAndEndsTheViewsSetworkStep) {
    // The journal is taken before any change, so that later reads can be compared against it.
    const std::string before = standin::read_journal("view_server", "work_list");
    // The move to 48 keeps the work and sends nothing to the view server.
    ASSERT_EQ(vob_act_change_state(vobh_, task_, state_[48], 1, "built", event_), TBS_ST_OK);
    EXPECT_EQ(work_items(), 1u) << "a move to active keeps the work";
    EXPECT_EQ(standin::read_journal("view_server", "work_list"), before);

    hvtest::Messages messages;
    ASSERT_EQ(vob_act_change_state(vobh_, task_, state_[46], 1, "built", event_), TBS_ST_OK) << messages.err;
    EXPECT_EQ(work_items(), 0u);
    EXPECT_EQ(messages.out, "Unsetworked activity \"task\" for user \"ann\" in view \"built\".\n");
    // Leaving the active state appends exactly one line to the view server's journal.
    EXPECT_EQ(standin::read_journal("view_server", "work_list"), before + "setwork cleanup 0\n");
    EXPECT_EQ(info_of(task_).state, state_[47]) << "nothing holds it waiting";
}

}  // namespace
