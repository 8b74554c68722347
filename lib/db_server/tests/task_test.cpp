// Task links, evil twins and name spaces against the database stand-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_task.h"
#include "tree_support.h"

namespace dbtest {
namespace {

// Casts away const so that string literals can fill the non-const text field of the task records.
char *text(const char *value) { return const_cast<char *>(value); }

// Every test runs inside one write transaction, opened in SetUp and committed in TearDown.
class Tasks : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        ASSERT_EQ(begin(DB_INTENT_WRITE), DB_OK);
    }
    void TearDown() override {
        EXPECT_EQ(db_end_trans(dbh_), DB_OK);
        SessionTest::TearDown();
    }

    // Links the object to one task of the given kind and text, then passes the record to
    // db_obj_free_tasks, as every test does after a call that takes task records.
    void link(ks_uint32_t object, vob_task_type_t kind, const char *task) {
        vob_task_info_t info{kind, 0, text(task)};
        ASSERT_EQ(db_obj_tasks_associate(dbh_, object, 0, 1, &info), DB_OK);
        EXPECT_EQ(db_obj_free_tasks(dbh_, 1, &info), DB_OK);
    }
};

TEST_F(Tasks, TheObjectsOfATaskComeWithTheServersLink) {
    link(10, 1, "PROJ-1");
    link(11, 1, "PROJ-1");
    link(12, 1, "PROJ-2");
    vob_task_info_t task{1, 0, text("PROJ-1")};
    db_rcursor_h_t cursor = 0;
    db_dbid_t objects[1] = {};
    int count = 0;
    // Asks for one object at a time. The first answer is 10, with a nonzero cursor because 11 is
    // still due; object 12 belongs to PROJ-2 and never appears.
    ASSERT_EQ(db_task_get_objs(dbh_, &task, &cursor, 1, objects, &count), DB_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(objects[0], 10u);
    EXPECT_NE(cursor, 0u);
    ASSERT_NE(task.text, nullptr);
    EXPECT_STREQ(task.text, "PROJ-1");
    EXPECT_EQ(db_task_free_tasks(dbh_, 1, &task), DB_OK) << "the stored link is the caller's to release";
    // The call left a server-supplied text in the record, which was freed above, so the record is
    // refilled before it is used again.
    task = {1, 0, text("PROJ-1")};
    ASSERT_EQ(db_task_get_objs(dbh_, &task, &cursor, 1, objects, &count), DB_OK);
    EXPECT_EQ(objects[0], 11u);
    // The second page returns 11 with a zero cursor, which ends the walk.
    EXPECT_EQ(cursor, 0u);
    EXPECT_EQ(db_task_free_tasks(dbh_, 1, &task), DB_OK);
}

TEST_F(Tasks, TasksAreFoundByKindAndText) {
    link(10, 1, "PROJ-1");
    link(11, 1, "PROJ-12");
    link(12, 0, "PROJ-13");
    link(13, 1, "OTHER-1");
    std::vector<std::string> found;
    db_rcursor_h_t cursor = 0;
    // Capped at 10 pages, so a cursor that never returns to zero cannot hang the test.
    for (int call = 0; call < 10; ++call) {
        vob_task_info_t tasks[2] = {};
        int count = 0;
        ASSERT_EQ(db_task_next_tasks(dbh_, 1, "PROJ-1", &cursor, 2, tasks, &count), DB_OK);
        for (int i = 0; i < count; ++i) {
            found.emplace_back(tasks[i].text != nullptr ? tasks[i].text : "");
        }
        EXPECT_EQ(db_task_free_tasks(dbh_, count, tasks), DB_OK);
        if (cursor == 0) {
            break;
        }
    }
    // PROJ-13 is left out by its kind 0 and OTHER-1 by its text, while PROJ-12 is returned for
    // "PROJ-1", so the text matches as a prefix.
    EXPECT_EQ(found, (std::vector<std::string>{"PROJ-1", "PROJ-12"}));
}

// The library writes every link with kind 0 and lists an object's links with kind 1.
TEST_F(Tasks, AnObjectsListingOfAKindAlsoHoldsItsLinksOfKind0) {
    link(10, 0, "A");
    link(10, 1, "B");
    link(10, 2, "C");
    link(11, 0, "D");
    struct Case {
        vob_task_type_t kind;
        std::vector<std::string> texts;
    };
    // Kind 1 yields A and B, kind 2 yields A and C, and kind 0 yields only A. D belongs to object
    // 11 and never appears.
    for (const Case &c : {Case{1, {"A", "B"}}, Case{2, {"A", "C"}}, Case{0, {"A"}}}) {
        db_rcursor_h_t cursor = 0;
        vob_task_info_t tasks[4] = {};
        int count = 0;
        ASSERT_EQ(db_obj_get_tasks(dbh_, 10, c.kind, &cursor, 4, tasks, &count), DB_OK);
        std::vector<std::string> found;
        for (int i = 0; i < count; ++i) found.emplace_back(tasks[i].text != nullptr ? tasks[i].text : "");
        EXPECT_EQ(db_obj_free_tasks(dbh_, count, tasks), DB_OK);
        EXPECT_EQ(found, c.texts) << "kind " << c.kind;
        EXPECT_EQ(cursor, 0u);
    }
}

TEST_F(Tasks, ARemovedLinkIsGone) {
    link(10, 1, "PROJ-1");
    vob_task_info_t task{1, 0, text("PROJ-1")};
    ASSERT_EQ(db_obj_task_remove(dbh_, 10, 0, &task), DB_OK);
    EXPECT_EQ(db_obj_free_tasks(dbh_, 1, &task), DB_OK);
    task = {1, 0, text("PROJ-1")};
    // Removing the same link a second time finds nothing.
    EXPECT_EQ(db_obj_task_remove(dbh_, 10, 0, &task), DB_NOT_FOUND);
    EXPECT_STREQ(task.text, "PROJ-1") << "an absent answer leaves the record alone";
}

TEST_F(Tasks, ASearchWithoutTwinsEndsAtTheFirstAnswer) {
    db_rcursor_h_t cursor = 0;
    // Filled with 9 so the test can see which outputs the call overwrites.
    db_dbid_t twins[5] = {9, 9, 9, 9, 9};
    ASSERT_EQ(db_ns_find_evil_twins(dbh_, 1, 3, &cursor, 0, &twins[0], &twins[1], &twins[2], &twins[3], &twins[4]),
              DB_OK);
    EXPECT_EQ(cursor, 0u);
    EXPECT_EQ(twins[0], 0u) << "no twin";
    // Exactly one server call was made, so the search did not go on to another page.
    EXPECT_EQ(calls(473), 1u);

    db_dbid_t twin_version = 9;
    // The sentinel 9 must be cleared to 0 when no twin exists.
    ASSERT_EQ(db_ns_check_nsdir_ver_entry(dbh_, 5, 6, "name.c", &twin_version, nullptr), DB_OK);
    EXPECT_EQ(twin_version, 0u);
}

}  // namespace
}  // namespace dbtest
