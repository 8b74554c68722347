// The trigger types, parent directories and task links of an object.
#include <gtest/gtest.h>

#include <string>

#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_task.h"
#include "dbwirelib/db_task_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "hvtest/messages.h"
#include "obj/obj_rel_fixture.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/obj_rel.h"

namespace {

using vobtest::ObjRelTest;
using vobtest::TraceObj;

// Passed to db_calls to count the parent directory and task procedures.
constexpr u_int kNextParents = 56;
constexpr u_int kGetTasks = 463;

class ObjLinks : public ObjRelTest {};

TEST_F(ObjLinks, TriggerTypesByList) {
    const tbs_dbid_t dir = add_object(VOB_MTYPE_DIR_ELEM, "d");
    tbs_dbid_t trtypes[6];
    for (int i = 0; i < 6; ++i) trtypes[i] = add_object(VOB_MTYPE_TRIGGER_TYPE, ("t" + std::to_string(i)).c_str());
    // The last argument puts t0 to t4 on the attached list and t5 on the inherited list, which is
    // what the cases below expect.
    write([&](db_db_h_t token) {
        for (int i = 0; i < 5; ++i) ASSERT_EQ(db_obj_add_trtype(token, dir, trtypes[i], 1), DB_OK);
        ASSERT_EQ(db_obj_add_trtype(token, dir, trtypes[5], 0), DB_OK);
    });
    const int open = vobh_->open_cursors;
    const struct {
        tbs_dbid_t trtype;
        int list;
        int has;
    } cases[] = {
        {trtypes[0], OBJ_TRIGGERS_ATTACHED, 1},
        {trtypes[4], OBJ_TRIGGERS_ATTACHED, 1},  // in the second batch of four
        {trtypes[5], OBJ_TRIGGERS_ATTACHED, 0},
        {trtypes[5], OBJ_TRIGGERS_INHERITED, 1},
        {trtypes[0], OBJ_TRIGGERS_INHERITED, 0},
    };
    // Each lookup must close its cursors and its transaction whether or not it finds the trigger
    // type.
    for (const auto &c : cases) {
        int has = -1;
        ASSERT_EQ(obj_has_trigger(vobh_, dir, c.trtype, c.list, &has), TBS_ST_OK);
        EXPECT_EQ(has, c.has) << c.trtype << " list " << c.list;
        EXPECT_EQ(vobh_->open_cursors, open);
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
}

TEST_F(ObjLinks, ParentDirectoriesAndTheKindCheckedWhileTracing) {
    const tbs_dbid_t file = add_object(VOB_MTYPE_FILE_ELEM, "f");
    const tbs_dbid_t dir_version = add_object(VOB_MTYPE_DIR_VERSION);
    // Cataloging the file under name "f" in a directory version makes that version its single
    // parent.
    write([&](db_db_h_t token) { ASSERT_EQ(db_nsdir_ver_catalog_obj(token, dir_version, "f", file), DB_OK); });
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t dirs[4] = {};
    int count = 0;
    ASSERT_EQ(obj_next_parent_nsdirs(vobh_, file, 0, &cursor, 4, dirs, &count), TBS_ST_OK);
    EXPECT_EQ(count, 1);
    ob_cursor_close(vobh_, &cursor);

    // Counters are reset here, so the final db_calls check counts only the branch lookup. That
    // untraced call reaches the parent procedure even though a branch is not a file.
    const tbs_dbid_t branch = add_object(VOB_MTYPE_BRANCH);
    control().reset_calls();
    ASSERT_EQ(obj_next_parent_nsdirs(vobh_, branch, 0, &cursor, 4, dirs, &count), TBS_ST_OK) << "unchecked";
    ob_cursor_close(vobh_, &cursor);
    {
        hvtest::Messages quiet;
        EXPECT_EQ(obj_next_parent_nsdirs(vobh_, 0, 0, &cursor, 4, dirs, &count), TBS_ST_INVALID_ARG)
            << "a null object is refused without tracing too";
    }
    TraceObj trace;
    hvtest::Messages messages;
    // Under TraceObj the kind is checked, so the by-element lookup on a branch fails with a "not
    // supported for object of type" message and makes no database call.
    EXPECT_EQ(obj_next_parent_nsdir_vers_byelem(vobh_, branch, 0, &cursor, 4, dirs, &count), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("not supported for object of type"), std::string::npos) << messages.err;
    EXPECT_EQ(obj_next_parent_nsdirs(vobh_, 0, 0, &cursor, 4, dirs, &count), TBS_ST_INVALID_ARG);
    ob_cursor_close(vobh_, &cursor);
    EXPECT_EQ(db_calls(kNextParents), 1u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ObjLinks, TaskLinksAreReadAndFreedThroughTheDatabaseLayer) {
    const tbs_dbid_t version = add_object(VOB_MTYPE_VERSION);
    // Associates one task with the version inside a write, then frees the task info that the write
    // used.
    write([&](db_db_h_t token) {
        vob_task_info_t task{1, 0, const_cast<char *>("TASK-7")};
        ASSERT_EQ(db_obj_tasks_associate(token, version, 0, 1, &task), DB_OK);
        db_obj_free_tasks(token, 1, &task);
    });
    control().reset_calls();
    ob_cursor_t *cursor = nullptr;
    vob_task_info_t tasks[4] = {};
    int count = 0;
    ASSERT_EQ(obj_get_tasks(vobh_, version, &cursor, 4, tasks, &count), TBS_ST_OK);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(tasks[0].text, "TASK-7");
    // Tasks that were read must be freed through obj_free_tasks before the cursor is closed.
    EXPECT_EQ(obj_free_tasks(vobh_, count, tasks), TBS_ST_OK);
    ob_cursor_close(vobh_, &cursor);
    hvtest::Messages messages;
    // Null task arrays are refused both when freeing and when reading.
    EXPECT_EQ(obj_free_tasks(vobh_, 1, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(obj_get_tasks(vobh_, version, &cursor, 4, nullptr, &count), TBS_ST_INVALID_ARG);
}

class ObjLinksLevel6 : public ObjRelTest {
protected:
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "6"}}; }
};

// At feature level 6, obj_get_tasks returns no tasks: it opens no cursor, leaves the cursor null,
// and never calls the task procedure.
TEST_F(ObjLinksLevel6, OlderVobsHaveNoTaskLinks) {
    const int open = vobh_->open_cursors;
    ob_cursor_t *cursor = nullptr;
    vob_task_info_t tasks[2] = {};
    int count = -1;
    ASSERT_EQ(obj_get_tasks(vobh_, root_, &cursor, 2, tasks, &count), TBS_ST_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(vobh_->open_cursors, open);
    EXPECT_EQ(db_calls(kGetTasks), 0u);
}

}  // namespace
