// The task links a VOB holds for one task, listed through a cursor and handed out as texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_task.h"
#include "dbwirelib/db_task_procs.h"
#include "hvtest/messages.h"
#include "obj/obj_rel_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/task.h"
#include "vobstorlib/vob_task.h"

namespace {

// Procedure numbers that db_calls counts and that faults target: the listing's fetch is counted
// under kNextTasks and a cursor close on the server under kCursorClose.
constexpr u_int kNextTasks = 481;
constexpr u_int kCursorClose = 6;
// The task type used both when SetUp links the tasks and when next lists them.
constexpr vob_task_type_t kKind = 1;

// Four file elements, each linked to one task name of kind kKind, so the match "PROJ" finds three
// links and "OTHER-1" must be left out.
class TaskListing : public vobtest::ObjRelTest {
protected:
    void SetUp() override {
        vobtest::ObjRelTest::SetUp();
        for (const char *task : {"PROJ-1", "PROJ-2", "PROJ-3", "OTHER-1"}) {
            const tbs_dbid_t object = add_object(VOB_MTYPE_FILE_ELEM);
            write([&](db_db_h_t token) {
                vob_task_info_t link{kKind, 0, const_cast<char *>(task)};
                // Each name goes on its own element, and the link record is given back once the
                // association is stored.
                ASSERT_EQ(db_obj_tasks_associate(token, object, 0, 1, &link), DB_OK);
                db_obj_free_tasks(token, 1, &link);
            });
        }
        // Counters are cleared after the setup writes so that db_calls in each test counts only
        // the calls made by the listing under test.
        control().reset_calls();
    }

    // One call of the public listing: its status, texts and count.
    struct Step {
        tbs_status_t status;
        std::vector<std::string> texts;
        int count;
    };
    // Calls vob_task_next_tasks once with room for max texts. It copies the texts only on success,
    // with a null text becoming "", and frees them only on success. count starts at 77 so a test
    // can tell whether the call wrote it, as on failure, where 0 is expected.
    Step next(const char *match, ob_cursor_t **cursor, int max) {
        std::vector<char *> texts(static_cast<std::size_t>(max), nullptr);
        int count = 77;
        const tbs_status_t status = vob_task_next_tasks(vobh_, kKind, match, cursor, max, texts.data(), &count);
        Step step{status, {}, count};
        for (int i = 0; i < count && status == TBS_ST_OK; ++i) step.texts.emplace_back(texts[i] ? texts[i] : "");
        if (status == TBS_ST_OK) vob_task_free_tasks(vobh_, count, texts.data());
        return step;
    }
};

// Three matches with max 3 fill the first batch exactly, so the cursor stays open. The second call
// returns 0 texts and clears the cursor, yet kNextTasks is counted once in all: the end was
// already known from the first fetch.
TEST_F(TaskListing, AFullLastBatchEndsWithOneMoreCall) {
    ob_cursor_t *cursor = nullptr;
    Step step = next("PROJ", &cursor, 3);
    ASSERT_EQ(step.status, TBS_ST_OK);
    EXPECT_EQ(step.texts, (std::vector<std::string>{"PROJ-1", "PROJ-2", "PROJ-3"}));
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(vobh_->open_cursors, 1);
    step = next("PROJ", &cursor, 3);
    EXPECT_EQ(step.status, TBS_ST_OK);
    EXPECT_EQ(step.count, 0);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(vobh_->open_cursors, 0);
    EXPECT_EQ(db_calls(kNextTasks), 1u) << "the finished cursor goes without a call";

    // Nothing found: the cursor goes on the first call.
    step = next("NONE", &cursor, 3);
    EXPECT_EQ(step.status, TBS_ST_OK);
    EXPECT_EQ(step.count, 0);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(vobh_->open_cursors, 0);
}

// The caller stops after two of three matches. Closing the still-open cursor costs exactly one
// close call on the server and brings open_cursors back to 0.
TEST_F(TaskListing, AListingLeftEarlyIsClosedOnTheServer) {
    ob_cursor_t *cursor = nullptr;
    const Step step = next("PROJ", &cursor, 2);
    EXPECT_EQ(step.texts, (std::vector<std::string>{"PROJ-1", "PROJ-2"}));
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(ob_cursor_close(vobh_, &cursor), TBS_ST_OK);
    EXPECT_EQ(db_calls(kCursorClose), 1u);
    EXPECT_EQ(vobh_->open_cursors, 0);
}

TEST_F(TaskListing, AnOlderServerIsNamedAndTheCallFails) {
    // Every kNextTasks call now answers DB_INCOMPATIBLE, so the listing fails on its first fetch.
    control().inject(standin::Fault::status(DB_PROGRAM, kNextTasks, DB_INCOMPATIBLE));
    hvtest::Messages messages;
    ob_cursor_t *cursor = nullptr;
    const Step step = next("PROJ", &cursor, 3);
    EXPECT_NE(step.status, TBS_ST_OK);
    EXPECT_EQ(step.count, 0);
    EXPECT_NE(messages.err.find("VOB server must be at version 8.0.0.2 or later to process client request.\n"),
              std::string::npos)
        << messages.err;
    // The cursor survives the failure, and the fault must be cleared before the close, or the
    // close could meet it too; afterwards no transaction may be left open.
    EXPECT_NE(cursor, nullptr) << "kept for the caller to close";
    control().clear_faults();
    EXPECT_EQ(ob_cursor_close(vobh_, &cursor), TBS_ST_OK);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(TaskListing, BelowFeatureLevelSevenNothingIsListed) {
    // The feature level is only read again after the database is closed and the cached level
    // flushed. Calls are reset after that, so the reopening is not counted.
    control().set_personality("db.feature_level", "6");
    ASSERT_EQ(map_db_close(vobh_), TBS_ST_OK);
    ASSERT_EQ(map_feature_level_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    control().reset_calls();
    ob_cursor_t *cursor = nullptr;
    const Step step = next("PROJ", &cursor, 3);
    EXPECT_EQ(step.status, TBS_ST_OK);
    EXPECT_EQ(step.count, 0);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(vobh_->open_cursors, 0);
    // At level 6 the listing returns success with nothing, drops the cursor and never fetches.
    EXPECT_EQ(db_calls(kNextTasks), 0u);
    vob_task_info_t records[1] = {};
    EXPECT_EQ(task_free_tasks(vobh_, 1, records), TBS_ST_OK);
}

// Each refused call fails before any fetch, so the cursor stays null and count is forced from 5 to
// 0.
TEST_F(TaskListing, MissingArgumentsAreRefused) {
    ob_cursor_t *cursor = nullptr;
    vob_task_info_t records[2] = {};
    int count = 5;
    hvtest::Messages messages;
    EXPECT_EQ(task_next_tasks(vobh_, kKind, "PROJ", nullptr, STG_AREA_HEAP, 2, records, &count), TBS_ST_INVALID_ARG);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(task_next_tasks(vobh_, kKind, "PROJ", &cursor, STG_AREA_NULL, 2, records, &count), TBS_ST_INVALID_ARG);
    EXPECT_EQ(task_next_tasks(vobh_, kKind, "PROJ", &cursor, STG_AREA_HEAP, 2, nullptr, &count), TBS_ST_INVALID_ARG);
    EXPECT_EQ(task_free_tasks(vobh_, 1, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(db_calls(kNextTasks), 0u);
}

}  // namespace
