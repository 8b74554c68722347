// Keeping views in step after a write: the view caches' invalidations, the snapshot updates
// each operation kind is translated to, the refusal while another update of the snapshot view
// runs, and the checkout, checkin and move updates (the snapshot double of
// snapshot_fixture.h, the view double of resolve_fixture.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "kssvclib/pfm.h"
#include "resolve/resolve_fixture.h"
#include "obj/snapshot_fixture.h"
#include "tbssvclib/tbs_ids.h"
#include "viewclilib/view_ws.h"
#include "vobstorlib/obj_w.h"

namespace {

using vobtest::snapshot_view;
using Updates = std::vector<std::string>;

constexpr int kNoCode = -1;

class ObjKeepViews : public vobtest::ResolvePaths {
protected:
    void SetUp() override {
        ResolvePaths::SetUp();
        snapshot_view = vobtest::SnapshotDouble{};
        snapshot_view.inval_status = TBS_ST_OK;
        const char *tz = std::getenv("TZ");
        saved_tz_ = tz != nullptr ? tz : "";
        had_tz_ = tz != nullptr;
        setenv("TZ", "UTC0", 1);
        tzset();
        element_oid_ = oid(element_);
        directory_oid_ = oid(root_element_);
    }
    void TearDown() override {
        EXPECT_EQ(snapshot_view.open_handles, 0) << "every snapshot handle is released";
        EXPECT_EQ(vobtest::resolve_view.open_handles, 0) << "every view handle is released";
        snapshot_view = vobtest::SnapshotDouble{};
        if (had_tz_) {
            setenv("TZ", saved_tz_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
        ResolvePaths::TearDown();
    }
    std::string oid(tbs_dbid_t object) {
        tbs_oid_t found{};
        EXPECT_EQ(map_obj_get_oid(vobh_, object, &found), TBS_ST_OK);
        char text[TBS_ID_STR_SIZE];
        return tbs_oid_to_str(&found, text);
    }
    // The view "mine" is a snapshot view rooted at root (other roots: other snapshot views).
    void snapshot(std::vector<std::string> roots = {"/snap/mine"}) {
        snapshot_view.is_snapshot = true;
        snapshot_view.roots = std::move(roots);
    }
    // Another update session of the snapshot view started at 12:00:59 on 5 March 2026.
    void busy() {
        snapshot_view.load_state = 3;
        snapshot_view.load_start = 1772712000 + 59;
        snapshot_view.load_user = "ann";
        snapshot_view.load_process = "4242";
    }

    std::string element_oid_;
    std::string directory_oid_;

private:
    std::string saved_tz_;
    bool had_tz_ = false;
};

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST_F(ObjKeepViews, ADynamicViewIsOnlyInvalidated) {
    hvtest::Messages messages;
    EXPECT_EQ(obj_inval_obj(vobh_, v1_, "mine", 13, 0), TBS_ST_OK);
    EXPECT_EQ(obj_inval_name(vobh_, root_version_, element_, "hello.c", 0, "mine", 11, 0), TBS_ST_OK);
    EXPECT_EQ(snapshot_view.invalidations,
              (Updates{"obj " + oid(v1_) + " 13", "name " + oid(root_version_) + " hello.c"}));
    EXPECT_TRUE(snapshot_view.updates.empty());
    EXPECT_EQ(messages.err, "");

    // No view, no object or no name: nothing to keep in step.
    snapshot_view.invalidations.clear();
    for (const char *tag : {static_cast<const char *>(nullptr), ""}) {
        EXPECT_EQ(obj_inval_obj(vobh_, element_, tag, 13, 0), TBS_ST_OK);
        EXPECT_EQ(obj_inval_name(vobh_, root_version_, 0, "hello.c", 0, tag, 17, 0), TBS_ST_OK);
    }
    EXPECT_EQ(obj_inval_obj(vobh_, 0, "mine", 13, 0), TBS_ST_OK);
    EXPECT_EQ(obj_inval_name(vobh_, root_version_, 0, "", 0, "mine", 17, 0), TBS_ST_OK);
    EXPECT_EQ(obj_inval_elem_oid(vobh_, &TBS_OID_NULL, "mine", 13, 0), TBS_ST_OK);
    EXPECT_TRUE(snapshot_view.invalidations.empty());
}

// Every operation kind on an object (a version stands for its element) and on a name in a
// directory (a directory version stands for its element), in a snapshot view.
TEST_F(ObjKeepViews, EachOperationKindGivesItsSnapshotUpdateCode) {
    snapshot();
    const struct {
        vob_op_t op;
        int object_code;
        int name_code;
    } cases[] = {
        {0, 5, kNoCode},   {10, 2, kNoCode}, {11, kNoCode, 7}, {13, 4, kNoCode}, {14, 0, kNoCode},
        {15, 10, kNoCode}, {17, kNoCode, 6}, {27, 3, kNoCode}, {32, kNoCode, 9}, {33, kNoCode, 8},
        {55, 1, 6},        {99, kNoCode, kNoCode},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.op);
        // One call: its update with code, or without a code the internal error and trouble.
        const auto check = [&](const std::function<tbs_status_t()> &call, int code, const std::string &update,
                               const std::string &trouble) {
            hvtest::Messages messages;
            snapshot_view.updates.clear();
            const tbs_status_t status = call();
            if (code == kNoCode) {
                EXPECT_EQ(status, TBS_ST_FAILED);
                EXPECT_TRUE(has(messages.err, "Unhandled VOB OP - " + std::to_string(c.op) + ".")) << messages.err;
                EXPECT_TRUE(has(messages.err, trouble)) << messages.err;
                EXPECT_TRUE(snapshot_view.updates.empty());
            } else {
                EXPECT_EQ(status, TBS_ST_OK) << messages.err;
                EXPECT_EQ(snapshot_view.updates, Updates{update});
            }
        };
        check([&] { return obj_inval_obj(vobh_, v1_, "mine", c.op, 0); }, c.object_code,
              "update_obj " + std::to_string(c.object_code) + " " + element_oid_,
              "Trouble updating object in snapshot view");
        check([&] { return obj_inval_name(vobh_, root_version_, element_, "hello.c", 0, "mine", c.op, 0); },
              c.name_code,
              "update_name " + std::to_string(c.name_code) + " " + directory_oid_ + " " + std::to_string(element_) +
                  " hello.c",
              "Trouble updating name \"hello.c\" in snapshot view");
    }
    // The caller that updates the snapshot view itself asks for the invalidation only.
    snapshot_view.updates.clear();
    EXPECT_EQ(obj_inval_obj(vobh_, v1_, "mine", 13, 1), TBS_ST_OK);
    EXPECT_EQ(obj_inval_name(vobh_, root_version_, element_, "hello.c", 0, "mine", 17, 1), TBS_ST_OK);
    EXPECT_TRUE(snapshot_view.updates.empty());
    // By oids: the element's oid as given; the directory element's with no object named.
    tbs_oid_t element{};
    tbs_oid_t directory{};
    tbs_oid_t directory_element{};
    ASSERT_EQ(map_obj_get_oid(vobh_, element_, &element), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_oid(vobh_, root_version_, &directory), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_oid(vobh_, root_element_, &directory_element), TBS_ST_OK);
    EXPECT_EQ(obj_inval_elem_oid(vobh_, &element, "mine", 27, 0), TBS_ST_OK);
    EXPECT_EQ(obj_inval_name_oid(vobh_, &directory, &directory_element, "gone.c", "mine", 17, 0), TBS_ST_OK);
    EXPECT_EQ(snapshot_view.updates,
              (Updates{"update_obj 3 " + element_oid_, "update_name 6 " + directory_oid_ + " 0 gone.c"}));
}

TEST_F(ObjKeepViews, NoUpdateWhileAnotherRunsUnlessTheViewIsAutomatic) {
    snapshot();
    busy();
    {
        hvtest::Messages messages;
        EXPECT_EQ(obj_inval_obj(vobh_, element_, "mine", 13, 0), TBS_ST_OK);
        EXPECT_TRUE(has(messages.err,
                        "Warning: The snapshot view cannot be updated to reflect the results of the operation because "
                        "another update operation is in progress (since Thursday 05 March 2026 12:00:59 by ann "
                        "(process 4242)).\n"))
            << messages.err;
        EXPECT_TRUE(has(messages.out, "A separate update may need to be performed in order to correctly synchronize "
                                      "the state of the object in the snapshot view.\n"))
            << messages.out;
    }
    {
        hvtest::Messages messages;
        EXPECT_EQ(obj_inval_name(vobh_, root_version_, element_, "hello.c", 0, "mine", 11, 0), TBS_ST_OK);
        EXPECT_TRUE(has(messages.err, "the operation on \"hello.c\" because another update operation is in progress "
                                      "(since Thursday 05 March 2026 12:00:59 by ann (process 4242))"))
            << messages.err;
        EXPECT_TRUE(has(messages.out, "correctly synchronize the state")) << messages.out;
    }
    EXPECT_TRUE(snapshot_view.updates.empty());
    {
        hvtest::Messages messages;
        ws_h_t *handle = nullptr;
        ASSERT_EQ(ws_get_handle_by_viewh(nullptr, &handle), TBS_ST_OK);
        EXPECT_EQ(obj_check_for_ws_update(handle, "hello.c", 0), 1);
        EXPECT_EQ(messages.err, "") << "without report nothing is printed";
        ws_free_handle(&handle);
    }

    // An automatic view is never held back, nor is a view whose load state cannot be read.
    snapshot_view.automatic = true;
    EXPECT_EQ(obj_inval_obj(vobh_, element_, "mine", 13, 0), TBS_ST_OK);
    snapshot_view.automatic = false;
    snapshot_view.load_info_status = TBS_ST_COMM_FAILURE;
    EXPECT_EQ(obj_inval_obj(vobh_, element_, "mine", 10, 0), TBS_ST_OK);
    EXPECT_EQ(snapshot_view.updates, (Updates{"update_obj 4 " + element_oid_, "update_obj 2 " + element_oid_}));
}

TEST_F(ObjKeepViews, TroubleIsReportedAndItsStatusReturned) {
    // The caches' invalidation fails: named, then the trouble text.
    snapshot_view.inval_status = TBS_ST_NOT_IN_VIEW;
    {
        hvtest::Messages messages;
        EXPECT_EQ(obj_inval_obj(vobh_, element_, "mine", 13, 0), TBS_ST_NOT_IN_VIEW);
        EXPECT_TRUE(has(messages.err, "view_inval_obj")) << messages.err;
        EXPECT_TRUE(has(messages.err, "Trouble invalidating object in vvfs/view caches: ")) << messages.err;
    }
    {
        hvtest::Messages messages;
        EXPECT_EQ(obj_inval_name(vobh_, root_version_, element_, "hello.c", 0, "mine", 11, 0), TBS_ST_NOT_IN_VIEW);
        EXPECT_TRUE(has(messages.err, "view_inval_name")) << messages.err;
        EXPECT_TRUE(has(messages.err, "Trouble invalidating name \"hello.c\" in vvfs/view caches: ")) << messages.err;
    }
    tbs_oid_t directory{};
    ASSERT_EQ(map_obj_get_oid(vobh_, root_version_, &directory), TBS_ST_OK);
    {
        hvtest::Messages messages;
        EXPECT_EQ(obj_inval_oid_name_oid(&vobh_->replica_oid, &directory, "hello.c", "mine", 0, 0),
                  TBS_ST_NOT_IN_VIEW);
        EXPECT_TRUE(has(messages.err, "view_inval_name_oid")) << messages.err;
        EXPECT_TRUE(has(messages.err, "Trouble invalidating name \"hello.c\"")) << messages.err;
    }

    // The snapshot update fails: its status with the trouble and the advice.
    snapshot_view.inval_status = TBS_ST_OK;
    snapshot();
    snapshot_view.update_status = TBS_ST_COMM_FAILURE;
    {
        hvtest::Messages messages;
        EXPECT_EQ(obj_inval_obj(vobh_, element_, "mine", 13, 0), TBS_ST_COMM_FAILURE);
        EXPECT_TRUE(has(messages.err, "Trouble updating object in snapshot view: ")) << messages.err;
        EXPECT_TRUE(has(messages.out, "A separate update may need to be performed in order to reflect the results of "
                                      "the operation in the snapshot view.\n"))
            << messages.out;
    }
    // A failure raised inside an update goes on to the caller's frame; both handles are released
    // on the way (the fixture's tear-down checks them).
    snapshot_view.raise = true;
    EXPECT_EQ(pfm::barrier([&] { return obj_load_ws_elem(vobh_, element_, "mine", 13); }), TBS_ST_COMM_FAILURE);
    EXPECT_EQ(snapshot_view.open_handles, 0);
    EXPECT_EQ(vobtest::resolve_view.open_handles, 0);
    EXPECT_EQ(pfm::barrier([&] { return obj_move_ws_obj("/snap/mine\\a", "x.c", "/snap/mine\\b", "x.c"); }),
              TBS_ST_COMM_FAILURE);
    EXPECT_EQ(snapshot_view.open_handles, 0);
    snapshot_view.raise = false;
    // Lost and found is not updated: said, and the name still is.
    snapshot_view.update_status = TBS_ST_OK;
    snapshot_view.updates.clear();
    {
        hvtest::Messages messages;
        EXPECT_EQ(obj_inval_name(vobh_, root_version_, 0, "hello.c", 1, "mine", 17, 0), TBS_ST_OK);
        EXPECT_TRUE(has(messages.err, "Lost and found directory will not automatically be updated in the snapshot "
                                      "view.\n"))
            << messages.err;
        EXPECT_TRUE(has(messages.err, "A separate update may need to be performed in order to reflect the addition of "
                                      "the new element in the lost and found directory.\n"))
            << messages.err;
        EXPECT_EQ(snapshot_view.updates, Updates{"update_name 6 " + directory_oid_ + " 0 hello.c"});
    }
    // The replica's directory by oid is only invalidated: a snapshot view is told it was not
    // updated unless the caller asked for silence.
    for (const int silent : {0, 1}) {
        hvtest::Messages messages;
        EXPECT_EQ(obj_inval_oid_name_oid(&vobh_->replica_oid, &directory, "hello.c", "mine", 7, silent), TBS_ST_OK);
        EXPECT_EQ(has(messages.err, "Snapshot view was not updated.  Feature not yet implemented.\n"), !silent)
            << messages.err;
    }
}

// Checkout and checkin in a snapshot view: the loaded version, the view server told, and
// whether the file on disk differs from what was loaded.
TEST_F(ObjKeepViews, ANewVersionOfALoadedElement) {
    const std::string home = std::getenv("HELVANE_HOME");
    const std::string root = home + "/snap";
    std::filesystem::create_directories(root + "/src");
    const std::string pname = root + "/src/hello.c";
    std::ofstream(home + "/snap/src/hello.c") << "text";
    snapshot({root});
    snapshot_view.modified = true;
    const struct {
        vob_op_t op;
        int keep;
        tbs_status_t status;
        std::string update;  // empty: none
    } cases[] = {
        {10, 0, TBS_ST_OK, "load_scope_ver 2 0 \\src\\hello.c " + oid(v1_) + " 1"},
        {13, 1, TBS_ST_OK, "load_scope_ver 4 0 \\src\\hello.c " + oid(v1_) + " 0"},
        {14, 0, TBS_ST_FAILED, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.op);
        hvtest::Messages messages;
        snapshot_view.updates.clear();
        snapshot_view.invalidations.clear();
        int modified = -1;
        EXPECT_EQ(obj_set_ws_version(vobh_, element_, v1_, pname.c_str(), c.keep, "mine", c.op, &modified), c.status);
        EXPECT_EQ(snapshot_view.updates, c.update.empty() ? Updates{} : Updates{c.update});
        if (c.status == TBS_ST_OK) {
            EXPECT_EQ(snapshot_view.invalidations, Updates{"ws_version " + element_oid_});
            EXPECT_EQ(modified, 1);
        } else {
            EXPECT_TRUE(has(messages.err, "Unhandled VOB OP - 14.")) << messages.err;
            EXPECT_EQ(modified, 0);
        }
    }
    // A file the disk does not hold cannot differ; a path in no snapshot view, or a view busy
    // with another update, loads nothing.
    snapshot_view.updates.clear();
    int modified = -1;
    EXPECT_EQ(obj_set_ws_version(vobh_, element_, v1_, (root + "/src/gone.c").c_str(), 0, "mine", 10, &modified),
              TBS_ST_OK);
    EXPECT_EQ(modified, 0);
    EXPECT_EQ(obj_set_ws_version(vobh_, element_, v1_, "/elsewhere/hello.c", 0, "mine", 10, &modified), TBS_ST_OK);
    EXPECT_EQ(modified, 0);
    busy();
    hvtest::Messages messages;
    EXPECT_EQ(obj_set_ws_version(vobh_, element_, v1_, pname.c_str(), 0, "mine", 10, &modified), TBS_ST_OK);
    EXPECT_TRUE(has(messages.err, "on \"" + pname + "\" because another update")) << messages.err;
    EXPECT_EQ(snapshot_view.updates.size(), 1u);
}

TEST_F(ObjKeepViews, AMoveStaysInOneSnapshotView) {
    snapshot({"/snap/one", "/snap/two"});
    EXPECT_EQ(obj_move_ws_obj("/snap/one\\src", "a.c", "/snap/one\\src\\sub", "b.c"), TBS_ST_OK);
    EXPECT_EQ(snapshot_view.updates, Updates{"rename_scope \\src a.c \\src\\sub b.c"});

    snapshot_view.updates.clear();
    for (const char *target : {"/snap/two\\src", "/elsewhere"}) {
        hvtest::Messages messages;
        EXPECT_EQ(obj_move_ws_obj("/snap/one\\src", "a.c", target, "b.c"), TBS_ST_FAILED);
        EXPECT_TRUE(has(messages.err, "Error: Source and destination of a move must be in the same view.\n"))
            << messages.err;
        EXPECT_TRUE(has(messages.out, std::string("Unable to update snapshot view for ") + target + "\\b.c.\n"))
            << messages.out;
    }
    EXPECT_EQ(obj_move_ws_obj("/elsewhere", "a.c", "/snap/one\\src", "b.c"), TBS_ST_OK) << "no snapshot view";
    busy();
    hvtest::Messages messages;
    EXPECT_EQ(obj_move_ws_obj("/snap/one\\src", "a.c", "/snap/one", "b.c"), TBS_ST_OK);
    EXPECT_TRUE(has(messages.err, "on \"a.c\" because")) << messages.err;
    EXPECT_TRUE(snapshot_view.updates.empty());
}

}  // namespace
