// Readers and tests of the process layer against the database stand-in: the trees of
// projects, streams, activities and folders, modification counts and view associations.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "dbwirelib/db_pfl.h"
#include "tree_support.h"

namespace dbtest {
namespace {

using Reader = std::function<db_status_t(db_rcursor_h_t *, int, db_dbid_t *, int *)>;

// Every test runs inside one write transaction that SetUp begins and TearDown ends, so the test
// bodies never call begin or db_end_trans themselves.
class ProcessLayer : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        ASSERT_EQ(begin(DB_INTENT_WRITE), DB_OK);
    }
    void TearDown() override {
        EXPECT_EQ(db_end_trans(dbh_), DB_OK);
        SessionTest::TearDown();
    }

    // Project 10 in folder 2 (under folder 1); streams 11 (of the project), 12 (under 11),
    // 13 (under 12); activities 21 in 11 and 23 in 13; a baseline and a timeline of 12.
    void make_tree() {
        // A parent of 0 makes folder 1 the root, and folder 2 names 1 as its parent.
        vob_pfl_folder_info_t root{0};
        vob_pfl_folder_info_t child{1};
        ASSERT_EQ(db_pfl_folder_set_info(dbh_, 1, &root), DB_OK);
        ASSERT_EQ(db_pfl_folder_set_info(dbh_, 2, &child), DB_OK);
        vob_pfl_project_info_t project{2, 0, 1};
        ASSERT_EQ(db_pfl_project_set_info(dbh_, 10, &project), DB_OK);
        // One record is reused for the three streams, and each stream names the one before it as
        // parent.
        vob_pfl_stream_info_t stream{nullptr, 10, 37, 0};
        ASSERT_EQ(db_pfl_stream_set_info(dbh_, 11, &stream), DB_OK);
        stream = {nullptr, 11, 39, 0};
        ASSERT_EQ(db_pfl_stream_set_info(dbh_, 12, &stream), DB_OK);
        stream = {nullptr, 12, 39, 0};
        ASSERT_EQ(db_pfl_stream_set_info(dbh_, 13, &stream), DB_OK);
        vob_pfl_activity_info_t activity{nullptr, 11, 4, 0};
        ASSERT_EQ(db_pfl_activity_set_info(dbh_, 21, &activity), DB_OK);
        activity = {nullptr, 13, 0, 0};
        ASSERT_EQ(db_pfl_activity_set_info(dbh_, 23, &activity), DB_OK);
        vob_pfl_baseline_info_t baseline{12, 39, nullptr, nullptr};
        ASSERT_EQ(db_pfl_baseline_set_info(dbh_, 31, &baseline), DB_OK);
        vob_pfl_timeline_info_t timeline{12};
        ASSERT_EQ(db_pfl_timeline_set_info(dbh_, 41, &timeline), DB_OK);
    }

    // Every dbid of a reader, read in batches of most_wanted.
    std::vector<db_dbid_t> read_all(const Reader &read, int most_wanted = 8) {
        // Gathers items across calls. The cursor starts at 0 for the first call, and the reader
        // sets it back to 0 when nothing is left.
        std::vector<db_dbid_t> all;
        db_rcursor_h_t cursor = 0;
        // At most 50 calls are made, so a cursor that never returns to 0 ends the loop instead of
        // hanging the test. That caps one read at 50 batches.
        for (int call = 0; call < 50; ++call) {
            std::vector<db_dbid_t> batch(static_cast<std::size_t>(most_wanted));
            // A count still at -1 shows a reader that never set it. Any count outside
            // 0..most_wanted is a failure and stops the read.
            int count = -1;
            EXPECT_EQ(read(&cursor, most_wanted, batch.data(), &count), DB_OK);
            if (count < 0 || count > most_wanted) {
                ADD_FAILURE() << "bad batch of " << count;
                break;
            }
            // Items are taken before the cursor is checked, because the last answer, the one with
            // cursor 0, may still carry items.
            all.insert(all.end(), batch.begin(), batch.begin() + count);
            if (cursor == 0) {
                break;
            }
        }
        return all;
    }

    // A reader over the children of object.
    Reader reader(db_status_t (*call)(db_db_h_t, ks_uint32_t, db_rcursor_h_t *, int, db_dbid_t *, int *),
                  ks_uint32_t object) {
        // The lambda captures this rather than dbh_, so the handle is read at each call. The
        // procedure and the object stay fixed for the reader's life.
        return [this, call, object](db_rcursor_h_t *cursor, int most, db_dbid_t *items, int *count) {
            return call(dbh_, object, cursor, most, items, count);
        };
    }

    bool has(db_status_t (*test)(db_db_h_t, ks_uint32_t, tbs_boolean_t *), ks_uint32_t object) {
        // Seeded with 7, and any non-zero answer counts as true.
        tbs_boolean_t answer = 7;
        EXPECT_EQ(test(dbh_, object, &answer), DB_OK);
        return answer != 0;
    }
};

TEST_F(ProcessLayer, PlainAndRecursiveReadersWalkTheTree) {
    make_tree();
    using List = std::vector<db_dbid_t>;
    // Plain readers give direct children only. The _rec twins give all descendants with parents
    // before their children, for example 11, 12, 13 under project 10.
    EXPECT_EQ(read_all(reader(db_pfl_project_get_child_streams, 10)), List{11});
    EXPECT_EQ(read_all(reader(db_pfl_project_get_child_streams_rec, 10)), (List{11, 12, 13}));
    EXPECT_EQ(read_all(reader(db_pfl_stream_get_child_streams, 11)), List{12});
    // A batch size of 1 forces one item per call, so paging must give the same list as an unpaged
    // read.
    EXPECT_EQ(read_all(reader(db_pfl_stream_get_child_streams_rec, 11), 1), (List{12, 13})) << "pages as its twin";
    EXPECT_EQ(read_all(reader(db_pfl_stream_get_child_activities, 11)), List{21});
    EXPECT_EQ(read_all(reader(db_pfl_stream_get_child_activities_rec, 11)), (List{21, 23}));
    EXPECT_EQ(read_all(reader(db_pfl_stream_get_child_timelines, 12)), List{41});
    EXPECT_EQ(read_all(reader(db_pfl_folder_get_child_folders, 1)), List{2});
    // Folder 1 holds no project directly. Project 10 sits in folder 2, so only the recursive
    // reader finds it.
    EXPECT_EQ(read_all(reader(db_pfl_folder_get_child_projects, 1)), List{});
    EXPECT_EQ(read_all(reader(db_pfl_folder_get_child_projects_rec, 1)), List{10});
    EXPECT_EQ(read_all([this](db_rcursor_h_t *cursor, int most, db_dbid_t *items, int *count) {
                  return db_pfl_stream_get_all_streams(dbh_, cursor, most, items, count);
              }),
              (List{11, 12, 13}));

    db_dbid_t project = 0;
    ASSERT_EQ(db_pfl_stream_get_project(dbh_, 13, &project), DB_OK);
    EXPECT_EQ(project, 10u) << "found through the parent streams";

    EXPECT_TRUE(has(db_pfl_stream_has_child_streams, 12));
    EXPECT_FALSE(has(db_pfl_stream_has_child_streams, 13));
    EXPECT_TRUE(has(db_pfl_stream_has_child_activities, 13));
    // Baseline 31 belongs to stream 12, so 12 has child baselines and 11 has none.
    EXPECT_TRUE(has(db_pfl_stream_has_child_baselines, 12));
    EXPECT_FALSE(has(db_pfl_stream_has_child_baselines, 11));
    // Stream 12 has a child stream, a baseline and a timeline, and folder 2 holds project 10.
    EXPECT_TRUE(has(db_pfl_stream_has_child_objs, 12));
    EXPECT_TRUE(has(db_pfl_folder_has_child_objs, 2));

    tbs_boolean_t is = 0;
    // Activity 23 was made in stream 13.
    ASSERT_EQ(db_pfl_activity_is_parent_stream(dbh_, 23, 13, &is), DB_OK);
    EXPECT_TRUE(is);
}

TEST_F(ProcessLayer, AFirstAnswerWithCursorZeroCarriesItsItems) {
    make_tree();
    db_rcursor_h_t cursor = 0;
    db_dbid_t items[8] = {};
    int count = 0;
    // There is room for 8 but only 12 and 13 exist, so one answer holds both and closes the cursor
    // at once. A caller that stopped on cursor 0 without reading count would lose them.
    ASSERT_EQ(db_pfl_stream_get_child_streams_rec(dbh_, 11, &cursor, 8, items, &count), DB_OK);
    EXPECT_EQ(cursor, 0u);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(calls(410), 1u);
}

TEST_F(ProcessLayer, FolderAncestryRefusesCycles) {
    make_tree();
    struct Case {
        db_dbid_t moved;
        db_dbid_t new_parent;
        bool cycle;
    };
    // Each case asks whether moved is new_parent or an ancestor of it. Moving 1 under 2 is a cycle
    // because 2's parent is 1, and 2 under itself is a cycle too. An unknown parent, 99, answers
    // false with DB_OK.
    for (const Case &c : {Case{1, 2, true}, Case{2, 1, false}, Case{2, 2, true}, Case{2, 99, false}}) {
        // Seeded with 7, so a call that left it unset would read as a cycle and fail the non-cycle
        // cases.
        tbs_boolean_t is = 7;
        ASSERT_EQ(db_pfl_folder_is_ancestor(dbh_, c.moved, c.new_parent, &is), DB_OK);
        EXPECT_EQ(is != 0, c.cycle) << c.moved << " under " << c.new_parent;
    }
}

TEST_F(ProcessLayer, ModificationCountsIncrementOnTheServer) {
    make_tree();
    u_int first = 0;
    u_int second = 0;
    // Each increment answers with the new count. The test expects 5 and then 6, so every call
    // raises the stored value by one.
    ASSERT_EQ(db_pfl_activity_increment_cset_count(dbh_, 21, &first), DB_OK);
    ASSERT_EQ(db_pfl_activity_increment_cset_count(dbh_, 21, &second), DB_OK);
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(second, first + 1);
    // Sets activity 23's count outright, and the modcount reader of stream 13 must then report 9
    // next to activity 23.
    ASSERT_EQ(db_pfl_activity_cset_set_count(dbh_, 23, 9), DB_OK);

    db_rcursor_h_t cursor = 0;
    vob_pfl_activity_modcount_t pairs[4] = {};
    int count = 0;
    ASSERT_EQ(db_pfl_stream_get_child_activities_with_modcount(dbh_, 13, &cursor, 4, pairs, &count), DB_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(pairs[0].activity, 23u);
    EXPECT_EQ(pairs[0].count, 9u);

    vob_pfl_activity_info_t info{};
    // Read after the two increments, so the record must carry 6, the value the increments left,
    // and not the one make_tree wrote.
    ASSERT_EQ(db_pfl_activity_get_info(dbh_, 21, &info), DB_OK);
    EXPECT_EQ(info.mod_count, second) << "the record reads the server's count";
    EXPECT_EQ(db_pfl_activity_free_info(dbh_, &info), DB_OK);
}

TEST_F(ProcessLayer, WholeListsAreReplacedAndMayBeEmpty) {
    // make_tree is not called here, so activity 21 and component 30 get their lists with no other
    // records in place.
    vob_timeline_t entries[] = {{1, 1, 5}, {2, 1, 6}};
    ASSERT_EQ(db_pfl_activity_set_changeset(dbh_, 21, 2, entries), DB_OK);
    tbs_boolean_t has = 0;
    ASSERT_EQ(db_pfl_activity_has_changeset(dbh_, 21, &has), DB_OK);
    EXPECT_TRUE(has);
    // A count of 0 with a null array replaces the two entries with none, and has_changeset then
    // turns false.
    ASSERT_EQ(db_pfl_activity_set_changeset(dbh_, 21, 0, nullptr), DB_OK);
    ASSERT_EQ(db_pfl_activity_has_changeset(dbh_, 21, &has), DB_OK);
    EXPECT_FALSE(has);
    // Seeded with 5 so the read must set it to 0. The free then takes the count and pointer as
    // returned, even though the list is empty.
    u_int count = 5;
    vob_timeline_t *read = nullptr;
    ASSERT_EQ(db_pfl_activity_get_changeset(dbh_, 21, &count, &read), DB_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(db_pfl_activity_free_changeset(dbh_, count, read), DB_OK);

    ASSERT_EQ(db_pfl_component_set_baseline(dbh_, 30, 0, nullptr), DB_OK);
    vob_baseline_t *baselines = nullptr;
    ASSERT_EQ(db_pfl_component_get_baseline(dbh_, 30, &count, &baselines), DB_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(db_pfl_component_free_baseline(dbh_, count, baselines), DB_OK);
}

TEST_F(ProcessLayer, ViewsHoldOneStreamAndOneActivity) {
    ASSERT_EQ(db_pfl_view_set_stream(dbh_, 90, 11), DB_OK);
    ASSERT_EQ(db_pfl_view_set_stream(dbh_, 91, 11), DB_OK);
    // Each view holds one stream, so this moves view 91 from stream 11 to stream 12 and leaves 90
    // as 11's only view.
    ASSERT_EQ(db_pfl_view_set_stream(dbh_, 91, 12), DB_OK) << "replaces the view's stream";
    ASSERT_EQ(db_pfl_view_set_activity(dbh_, 90, 21), DB_OK);
    EXPECT_EQ(read_all(reader(db_pfl_stream_get_views, 11)), std::vector<db_dbid_t>{90});

    db_rcursor_h_t cursor = 0;
    vob_pfl_view_assoc_t assocs[4] = {};
    int count = 0;
    // Two associations remain, 90 to 11 and 91 to 12, and the test checks that the second one read
    // is 91 to 12.
    ASSERT_EQ(db_pfl_view_get_all_stream_assocs(dbh_, &cursor, 4, assocs, &count), DB_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(assocs[1].view_entity, 91u);
    EXPECT_EQ(assocs[1].obj, 12u);

    db_dbid_t view = 0;
    ASSERT_EQ(db_pfl_activity_get_view(dbh_, 21, &view), DB_OK);
    EXPECT_EQ(view, 90u);
    // Removing view 90's activity leaves activity 21 with no view, and removing view 91's stream
    // leaves 91 with none. Both lookups then read DB_NOT_FOUND.
    ASSERT_EQ(db_pfl_view_remove_activity(dbh_, 90), DB_OK);
    EXPECT_EQ(db_pfl_activity_get_view(dbh_, 21, &view), DB_NOT_FOUND) << "no view has it set";
    ASSERT_EQ(db_pfl_view_remove_stream(dbh_, 91), DB_OK);
    db_dbid_t stream = 0;
    EXPECT_EQ(db_pfl_view_get_stream(dbh_, 91, &stream), DB_NOT_FOUND);
}

TEST_F(ProcessLayer, AStreamWithoutInternalFoldersAnswersZeros) {
    // Each output is seeded with 7, so the sum can be 0 only if the call wrote all three.
    db_dbid_t folders[3] = {7, 7, 7};
    ASSERT_EQ(db_pfl_stream_get_legacy_info(dbh_, 11, &folders[0], &folders[1], &folders[2]), DB_OK);
    EXPECT_EQ(folders[0] + folders[1] + folders[2], 0u);
}

TEST_F(ProcessLayer, TheServerFillsWhatTheLibraryLeavesToIt) {
    db_dbid_t folder = 0;
    db_dbid_t project = 0;
    db_dbid_t stream = 0;
    db_dbid_t shape = 0;
    // These objects are made through db_obj_create with no process-layer records, so every record
    // the checks below read comes from the calls in this test.
    ASSERT_EQ(db_obj_create(dbh_, nullptr, VOB_MTYPE_FOLDER, "F", 0, 0, nullptr, &folder), DB_OK);
    ASSERT_EQ(db_obj_create(dbh_, nullptr, VOB_MTYPE_PROJECT, "P", 0, 0, nullptr, &project), DB_OK);
    ASSERT_EQ(db_obj_create(dbh_, nullptr, VOB_MTYPE_STREAM, "S", 0, 0, nullptr, &stream), DB_OK);
    ASSERT_EQ(db_obj_create(dbh_, nullptr, VOB_MTYPE_STREAM, "T", 0, 0, nullptr, &shape), DB_OK);

    // A folder object without a record reads as the zeroed record; no object, not found.
    vob_pfl_folder_info_t folder_info{7};
    ASSERT_EQ(db_pfl_folder_get_info(dbh_, folder, &folder_info), DB_OK);
    EXPECT_EQ(folder_info.parent_folder, 0u);
    EXPECT_EQ(db_pfl_folder_get_info(dbh_, project, &folder_info), DB_NOT_FOUND);

    // The child flag follows the project's streams.
    vob_pfl_project_info_t project_info{folder, 0, 0};
    ASSERT_EQ(db_pfl_project_set_info(dbh_, project, &project_info), DB_OK);
    ASSERT_EQ(db_pfl_project_get_info(dbh_, project, &project_info), DB_OK);
    EXPECT_EQ(project_info.has_children, 0u);

    // The stream's parent type is the parent's meta type and the template flag the procedure's.
    vob_pfl_stream_info_t sent{nullptr, project, 0, 0};
    ASSERT_EQ(db_pfl_stream_set_info(dbh_, stream, &sent), DB_OK);
    ASSERT_EQ(db_pfl_stream_template_set_info(dbh_, shape, &sent), DB_OK);
    ASSERT_EQ(db_pfl_project_get_info(dbh_, project, &project_info), DB_OK);
    EXPECT_EQ(project_info.has_children, 1u);
    // Both records are read back the same way, and only the template flag differs: 0 for the plain
    // stream and 1 for the template.
    for (const auto &[object, is_template] : {std::pair<db_dbid_t, uint32_t>{stream, 0}, {shape, 1}}) {
        vob_pfl_stream_info_t received{};
        ASSERT_EQ(db_pfl_stream_get_info(dbh_, object, &received), DB_OK);
        EXPECT_EQ(received.parent, project);
        EXPECT_EQ(received.parent_type, VOB_MTYPE_PROJECT);
        EXPECT_EQ(received.is_template, is_template);
        EXPECT_EQ(db_pfl_stream_free_info(dbh_, &received), DB_OK);
    }
    db_dbid_t found = 0;
    // The project is the stream's direct parent, so the lookup ends at its first step.
    ASSERT_EQ(db_pfl_stream_get_project(dbh_, stream, &found), DB_OK);
    EXPECT_EQ(found, project);
}

}  // namespace
}  // namespace dbtest
