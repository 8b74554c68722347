// Object path names through the view server (the view double of resolve_fixture.h): the
// view's prefix, the VOB's mount directory, the path below the VOB root and the extension.
#include <gtest/gtest.h>

#include <string>

#include "hvtest/messages.h"
#include "resolve/resolve_fixture.h"
#include "tbssvclib/tbs_pname.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_db.h"
#include "viewclilib/view_obj.h"
#include "vobstorlib/obj_pname.h"
#include "vobstorlib/ver.h"

namespace {

class ObjPname : public vobtest::ResolvePaths {
protected:
    void SetUp() override {
        ResolvePaths::SetUp();
        const char *directory = nullptr;
        ASSERT_EQ(map_get_mount_dir_pname(vobh_, 1, 0, &directory), TBS_ST_OK);
        mount_ = directory;
        char root[1024];
        ASSERT_EQ(tbs_view_root(root, sizeof root, "mine"), TBS_ST_OK);
        view_root_ = root;
        serve(element_, "\\hello.c");
        serve(v1_, "\\hello.c", "\\main\\1");
        serve(root_version_, "");
        serve(main_, "\\hello.c", "\\main");
    }
    std::string mount_;
    std::string view_root_;
};

TEST_F(ObjPname, ThePathOfEachKindInTheCurrentViewAndInAnother) {
    const struct {
        tbs_dbid_t object;
        const char *current;
        unsigned flags;
        std::string below;  // after the prefix and the mount directory
        bool prefixed;
    } cases[] = {
        {element_, "mine", 0, "\\hello.c@@", false},
        {v1_, "mine", 0, "\\hello.c@@\\main\\1", false},
        {main_, "mine", 0, "\\hello.c@@\\main", false},
        {root_version_, "mine", 0, "\\.", false},
        {element_, "mine", VOB_OBJ_TO_PNAME_VIEW_EXT, "\\hello.c@@", true},
        {element_, "", 0, "\\hello.c@@", true},
        {element_, "Mine", 0, "\\hello.c@@", true},  // the tags compare exactly
        {v1_, "other", VOB_OBJ_TO_PNAME_NO_VIEW_ROOT, "\\hello.c@@\\main\\1", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.below + " current " + c.current + " flags " + std::to_string(c.flags));
        vobtest::resolve_view.current_tag = c.current;
        char buffer[1024] = "";
        ASSERT_EQ(obj_to_pname_flags(vobh_, c.object, "mine", nullptr, c.flags, sizeof buffer, buffer),
                  TBS_ST_OK);
        EXPECT_EQ(buffer, (c.prefixed ? view_root_ : "") + mount_ + c.below);
        EXPECT_EQ(vobtest::resolve_view.open_handles, 0);
    }
    vobtest::resolve_view.current_tag = "mine";
    char buffer[1024] = "";
    ASSERT_EQ(obj_to_pname(vobh_, v1_, "mine", 1, 1, 0, 1, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_EQ(buffer, view_root_ + mount_ + "\\hello.c@@\\main\\1");

    // A snapshot view not opened in this process: its tag stands for its root. An element not
    // loaded there has no path inside the view's own tree: without the fallback nothing is
    // built.
    const unsigned snapshot = VOB_OBJ_TO_PNAME_WS_KNOWN | VOB_OBJ_TO_PNAME_WS;
    ASSERT_EQ(obj_to_pname_flags(vobh_, element_, "mine", nullptr, snapshot, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_EQ(buffer, "<View mine>" + mount_ + "\\hello.c@@");
    EXPECT_EQ(obj_to_pname_flags(vobh_, element_, "mine", nullptr, snapshot | VOB_OBJ_TO_PNAME_WS_PATH, sizeof buffer,
                                 buffer),
              TBS_ST_NOT_FOUND);
    ASSERT_EQ(obj_to_pname_flags(vobh_, element_, "mine", nullptr,
                                 snapshot | VOB_OBJ_TO_PNAME_WS_PATH | VOB_OBJ_TO_PNAME_WS_FALLBACK, sizeof buffer,
                                 buffer),
              TBS_ST_OK);
    EXPECT_EQ(buffer, "<View mine>" + mount_ + "\\hello.c@@");
    EXPECT_EQ(vobtest::resolve_view.open_handles, 0);
}

TEST_F(ObjPname, FailuresOfTheViewAndOfTheCaller) {
    hvtest::Messages messages;
    char buffer[1024] = "";
    // A VOB the view server cannot locate.
    vobtest::resolve_view.replica_root_status = TBS_ST_NOT_FOUND;
    EXPECT_EQ(obj_to_pname(vobh_, element_, "mine", 1, 0, 0, 0, sizeof buffer, buffer), TBS_ST_FAILED);
    EXPECT_EQ(messages.err, "");
    EXPECT_EQ(obj_to_pname(vobh_, element_, "mine", 0, 0, 0, 0, sizeof buffer, buffer), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Unable to locate VOB \"" + mount_ + "\" from view \"mine\" server host \"viewhost\".\n"),
              std::string::npos)
        << messages.err;
    vobtest::resolve_view.replica_root_status = TBS_ST_COMM_FAILURE;
    EXPECT_EQ(obj_to_pname(vobh_, element_, "mine", 1, 0, 0, 0, sizeof buffer, buffer), TBS_ST_COMM_FAILURE);
    vobtest::resolve_view.replica_root_status = TBS_ST_OK;
    EXPECT_EQ(vobtest::resolve_view.open_handles, 0);

    // An object the view server does not know: quiet or with the call named.
    const tbs_dbid_t unserved = dev0_;
    EXPECT_EQ(obj_to_pname(vobh_, unserved, "mine", 1, 0, 0, 0, sizeof buffer, buffer), TBS_ST_NOT_FOUND);
    messages.err.clear();
    EXPECT_EQ(obj_to_pname(vobh_, unserved, "mine", 0, 0, 0, 0, sizeof buffer, buffer), TBS_ST_NOT_FOUND);
    EXPECT_NE(messages.err.find("view_gpath"), std::string::npos) << messages.err;

    // An unknown view tag is reported even when quiet; the caller's handle is not released.
    messages.err.clear();
    EXPECT_EQ(obj_to_pname(vobh_, element_, "nosuch", 1, 0, 0, 0, sizeof buffer, buffer), TBS_ST_NOT_FOUND);
    EXPECT_NE(messages.err.find("view_get_handle_by_tag"), std::string::npos) << messages.err;
    struct view_handle *view = nullptr;
    ASSERT_EQ(view_get_handle_by_tag("mine", 1, &view), TBS_ST_OK);
    EXPECT_EQ(obj_to_pname_flags(vobh_, element_, "mine", view, 0, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_EQ(vobtest::resolve_view.open_handles, 1);
    view_free_handle(view);

    // Objects without a path name, a buffer too small, an open transaction.
    EXPECT_EQ(obj_to_pname(vobh_, rel1_, "mine", 1, 0, 0, 0, sizeof buffer, buffer), TBS_ST_FAILED);
    char small[8];
    EXPECT_EQ(obj_to_pname(vobh_, v1_, "mine", 1, 0, 0, 0, sizeof small, small), TBS_ST_NAME_TOO_LONG);
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    EXPECT_EQ(obj_to_pname(vobh_, element_, "mine", 1, 0, 0, 0, sizeof buffer, buffer), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("obj_to_pname_flags"), std::string::npos) << messages.err;
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    EXPECT_EQ(obj_to_pname(vobh_, element_, nullptr, 1, 0, 0, 0, sizeof buffer, buffer), TBS_ST_INVALID_ARG);
    EXPECT_EQ(vobtest::resolve_view.open_handles, 0);
}

// The path inside a snapshot view's own tree: its root, the load scope that holds the element
// (the first that occurs in the view-server path), the marker, and the version identity where
// the loaded version is not the one named or the caller asks for it.
TEST_F(ObjPname, ThePathInsideASnapshotView) {
    auto &snapshot = vobtest::snapshot_view;
    snapshot.is_snapshot = true;
    snapshot.opened_root = "C:\\snap";
    serve(dev0_, "\\hello.c", "\\main\\dev\\0");
    serve(root_element_, "");
    char text[TBS_ID_STR_SIZE];
    tbs_oid_t oid{};
    ASSERT_EQ(map_obj_get_oid(vobh_, element_, &oid), TBS_ST_OK);
    snapshot.scopes[tbs_oid_to_str(&oid, text)] = {"\\elsewhere", "\\hello.c"};
    ASSERT_EQ(map_obj_get_oid(vobh_, root_element_, &oid), TBS_ST_OK);
    snapshot.scopes[tbs_oid_to_str(&oid, text)] = {"\\src"};
    snapshot.loaded["C:\\snap\\hello.c"] = vobtest::LoadedObject{v1_, VOB_MTYPE_VERSION, false};
    snapshot.loaded["C:\\snap\\src"] = vobtest::LoadedObject{root_version_, VOB_MTYPE_DIR_VERSION, true};
    char dev0_id[1024];
    ASSERT_EQ(ver_get_idstr(vobh_, dev0_, sizeof dev0_id, dev0_id), TBS_ST_OK);

    const unsigned ws = VOB_OBJ_TO_PNAME_WS_KNOWN | VOB_OBJ_TO_PNAME_WS | VOB_OBJ_TO_PNAME_WS_PATH;
    const struct {
        tbs_dbid_t object;
        unsigned flags;
        std::string path;
    } cases[] = {
        {element_, ws, "C:\\snap\\hello.c@@"},
        {element_, ws | VOB_OBJ_TO_PNAME_NO_VIEW_ROOT, "\\hello.c@@"},
        {v1_, ws, "C:\\snap\\hello.c"},  // the version loaded there
        {v1_, ws | VOB_OBJ_TO_PNAME_VERSION_EXT, "C:\\snap\\hello.c@@\\main\\1"},
        {dev0_, ws, std::string("C:\\snap\\hello.c@@") + dev0_id},
        {root_version_, ws, "C:\\snap\\src\\."},
        {root_element_, ws, "C:\\snap\\src\\.@@"},
        {v1_, VOB_OBJ_TO_PNAME_WS_PATH, "C:\\snap\\hello.c"},  // the view says it is a snapshot view
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        char buffer[1024] = "";
        ASSERT_EQ(obj_to_pname_flags(vobh_, c.object, "mine", nullptr, c.flags, sizeof buffer, buffer), TBS_ST_OK);
        EXPECT_EQ(buffer, c.path);
    }

    // Not loaded: 1002, or with the fallback the view-server path under the snapshot root.
    char buffer[1024] = "";
    EXPECT_EQ(obj_to_pname_flags(vobh_, main_, "mine", nullptr, ws, sizeof buffer, buffer), TBS_ST_NOT_FOUND);
    ASSERT_EQ(obj_to_pname_flags(vobh_, main_, "mine", nullptr, ws | VOB_OBJ_TO_PNAME_WS_FALLBACK, sizeof buffer,
                                 buffer),
              TBS_ST_OK);
    EXPECT_EQ(buffer, "C:\\snap" + mount_ + "\\hello.c@@\\main");

    // A loaded path that is a symbolic link names the element only through the link, and only
    // when the caller follows it.
    snapshot.loaded["C:\\snap\\hello.c"].mtype = VOB_MTYPE_SYMLINK;
    snapshot.through_link["C:\\snap\\hello.c"] = vobtest::LoadedObject{v1_, VOB_MTYPE_VERSION, false};
    EXPECT_EQ(obj_to_pname_flags(vobh_, v1_, "mine", nullptr, ws, sizeof buffer, buffer), TBS_ST_NOT_FOUND);
    ASSERT_EQ(obj_to_pname_flags(vobh_, v1_, "mine", nullptr, ws | VOB_OBJ_TO_PNAME_FOLLOW_SLINK, sizeof buffer,
                                 buffer),
              TBS_ST_OK);
    EXPECT_EQ(buffer, std::string("C:\\snap\\hello.c"));
    EXPECT_EQ(obj_to_pname_flags(vobh_, dev0_, "mine", nullptr, ws | VOB_OBJ_TO_PNAME_FOLLOW_SLINK, sizeof buffer,
                                 buffer),
              TBS_ST_NOT_FOUND)
        << "the link leads to another version";

    // The snapshot root is not known in this process: said even when quiet.
    snapshot.opened_root.clear();
    hvtest::Messages messages;
    EXPECT_EQ(obj_to_pname_flags(vobh_, element_, "mine", nullptr, ws | VOB_OBJ_TO_PNAME_QUIET, sizeof buffer, buffer),
              TBS_ST_NOT_FOUND);
    EXPECT_NE(messages.err.find("ws_get_pname_by_view_uuid"), std::string::npos) << messages.err;
    char small[12];
    snapshot.opened_root = "C:\\snap";
    EXPECT_EQ(obj_to_pname_flags(vobh_, dev0_, "mine", nullptr, ws, sizeof small, small), TBS_ST_NAME_TOO_LONG);
    EXPECT_EQ(snapshot.open_scopes, 0) << "every scope list is released";
    EXPECT_EQ(vobtest::resolve_view.open_handles, 0);
}

}  // namespace
