// Moving elements between checked-out directories as seen in dynamic and snapshot views.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "hvtest/messages.h"
#include "utl/utl_move_merge_fixture.h"
#include "vobstorlib/vob_utl_move.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// This is the procedure number counted on DB_PROGRAM in RefusesToMoveADirectoryBelowItself, where
// the refused move must make no such call.
constexpr u_int kCatalogProcedure = 54;

class UtlMove : public vobtest::UtlMoveMerge {
protected:
    void SetUp() override {
        UtlMoveMerge::SetUp();
        a_ = checked_out_directory(&a_elem_, root_ + "/a");
        b_ = checked_out_directory(&b_elem_, root_ + "/b");
        // The file element's main branch is mastered by the local replica, set in its own write,
        // before f.c is cataloged in a_.
        const tbs_dbid_t main = file_element("f.c", &file_);
        tbs_dbid_t local = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, main, local); });
        file_main_ = main;
        catalog(a_, "f.c", file_);
    }
    void check_out_file(tbs_dbid_t view) {
        // This adds a checked-out version on the main branch and checks it out in the given view,
        // so each test chooses whose checkout it is.
        check_out(add_version(file_main_, VER_NUM_CHECKEDOUT), file_main_, view);
    }
    tbs_status_t move(tbs_dbid_t source, const char *source_name, tbs_dbid_t dest, const char *dest_name,
                      tbs_dbid_t object, const std::string &source_pname, const std::string &dest_pname) {
        return vob_utl_move(vobh_, source, source_name, dest, dest_name, object, source_pname.c_str(),
                            dest_pname.c_str(), &event_);
    }
    std::map<std::string, tbs_dbid_t> only(const char *name, tbs_dbid_t object) { return {{name, object}}; }

    tbs_dbid_t a_elem_ = 0;
    tbs_dbid_t a_ = 0;
    tbs_dbid_t b_elem_ = 0;
    tbs_dbid_t b_ = 0;
    tbs_dbid_t file_ = 0;
    tbs_dbid_t file_main_ = 0;
};

TEST_F(UtlMove, RefusesToMoveADirectoryBelowItself) {
    tbs_dbid_t sub_elem = 0;
    const tbs_dbid_t sub = checked_out_directory(&sub_elem, root_ + "/a/sub");
    catalog(a_, "sub", sub_elem);
    // Calls are reset after setup, so only calls made by the move are counted.
    control().reset_calls();
    hvtest::Messages messages;
    // Moving sub into itself must fail before any catalog change, so a_ keeps both entries and sub
    // stays empty.
    EXPECT_EQ(move(a_, "sub", sub, "moved", sub_elem, root_ + "/a/sub", root_ + "/a/sub/moved"), TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("Can't move directory to \"" + root_ + "/a/sub\"; would create a cycle in "
                                        "directory structure."));
    EXPECT_EQ(control().calls(DB_PROGRAM, kCatalogProcedure), 0u);
    EXPECT_EQ(entries_of(a_), (std::map<std::string, tbs_dbid_t>{{"f.c", file_}, {"sub", sub_elem}}));
    EXPECT_EQ(entries_of(sub).size(), 0u);
}

TEST_F(UtlMove, MovesAFileCheckedOutInTheSameViewWithItsViewPrivateFile) {
    check_out_file(view_);
    // With the checkout in this view, the view-private file at the source path moves with the
    // element. Its contents reappear at b/g.c, and no checkout warning is printed.
    std::ofstream(root_ + "/a/f.c") << "edited";
    hvtest::Messages messages;
    ASSERT_EQ(move(a_, "f.c", b_, "g.c", file_, root_ + "/a/f.c", root_ + "/b/g.c"), TBS_ST_OK) << messages.err;
    EXPECT_TRUE(entries_of(a_).empty());
    EXPECT_EQ(entries_of(b_), only("g.c", file_));
    EXPECT_FALSE(std::filesystem::exists(root_ + "/a/f.c"));
    EXPECT_EQ(slurp(root_ + "/b/g.c"), "edited");
    EXPECT_THAT(messages.err, Not(HasSubstr("Moved element with checkouts")));
}

TEST_F(UtlMove, WarnsOfCheckoutsInAnotherView) {
    // With the checkout in view2_, the move still succeeds but warns, and the view-private file
    // stays at the source.
    check_out_file(view2_);
    std::ofstream(root_ + "/a/f.c") << "another view's";
    hvtest::Messages messages;
    ASSERT_EQ(move(a_, "f.c", b_, "g.c", file_, root_ + "/a/f.c", root_ + "/b/g.c"), TBS_ST_OK) << messages.err;
    EXPECT_EQ(entries_of(b_), only("g.c", file_));
    EXPECT_THAT(messages.err, HasSubstr("Warning: Moved element with checkouts to \"" + root_ +
                                        "/b/g.c\"; view private data may need to be moved."));
    EXPECT_TRUE(std::filesystem::exists(root_ + "/a/f.c")) << "not this view's file";
}

TEST_F(UtlMove, RefusesSidesInTwoSnapshotViews) {
    const std::string home = std::getenv("HELVANE_HOME");
    // Two snapshot roots put source and destination in different views. This is refused before the
    // VOB changes or any view update is requested.
    vobtest::snapshot_view.roots = {home + "/snap0", home + "/snap1"};
    hvtest::Messages messages;
    EXPECT_EQ(move(a_, "f.c", b_, "g.c", file_, home + "/snap0/a/f.c", home + "/snap1/b/g.c"), TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("Source and destination must be in the same view."));
    EXPECT_THAT(messages.err, HasSubstr(home + "/snap0/a/f.c"));
    EXPECT_EQ(entries_of(a_), only("f.c", file_));
    EXPECT_TRUE(vobtest::snapshot_view.updates.empty());
}

TEST_F(UtlMove, InOneSnapshotViewAsksItsLoadRulesAndUpdatesIt) {
    const std::string home = std::getenv("HELVANE_HOME");
    vobtest::snapshot_view.roots = {home + "/snap0"};
    const std::string from = home + "/snap0/a/f.c";
    const std::string to = home + "/snap0/b/g.c";
    // The load rules are asked first, and a refusal fails the move and leaves a_ unchanged.
    vobtest::snapshot_view.rename_ok = false;
    EXPECT_EQ(move(a_, "f.c", b_, "g.c", file_, from, to), TBS_ST_FAILED);
    EXPECT_EQ(entries_of(a_), only("f.c", file_)) << "the load rules refused";

    vobtest::snapshot_view.rename_ok = true;
    vobtest::snapshot_view.updates.clear();
    // A failing view update after a successful rename does not undo the VOB change. The move
    // returns OK with a warning naming both paths.
    vobtest::snapshot_view.update_status = TBS_ST_FAILED;
    hvtest::Messages messages;
    ASSERT_EQ(move(a_, "f.c", b_, "g.c", file_, from, to), TBS_ST_OK) << messages.err;
    EXPECT_EQ(entries_of(b_), only("g.c", file_));
    EXPECT_THAT(vobtest::snapshot_view.updates, Contains("rename_ok 0 \\a f.c \\b"));
    EXPECT_THAT(vobtest::snapshot_view.updates, Contains(HasSubstr("rename_scope")));
    EXPECT_THAT(messages.err, HasSubstr("VOB updated, but failure updating snapshot view to reflect the movement "
                                        "of \"" + from + "\" to \"" + to + "\""));
    // Every snapshot view handle opened during the move must be closed again.
    EXPECT_EQ(vobtest::snapshot_view.open_handles, 0);
}

TEST_F(UtlMove, RefusesWhileATransactionIsOpen) {
    db_db_h_t token = nullptr;
    // A read transaction held by the caller makes the move refuse. Afterwards no transaction is in
    // progress and nothing has moved.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(move(a_, "f.c", b_, "g.c", file_, root_ + "/a/f.c", root_ + "/b/g.c"), TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("Can't perform operation \"vob_utl_move\" while transaction in progress."));
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    EXPECT_EQ(entries_of(a_), only("f.c", file_));
}

}  // namespace
