// Object path names through the view server (the view double of resolve_fixture.h): the
// view's prefix, the VOB's mount directory, the path below the VOB root and the extension.
#include <gtest/gtest.h>

#include <string>

#include "hvtest/messages.h"
#include "ob/resolve_fixture.h"
#include "tbssvclib/tbs_pname.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_db.h"
#include "viewclilib/view_obj.h"
#include "vobstorlib/obj_pname.h"

namespace {

// SetUp records the VOB's mount directory and the view root for tag "mine". It then tells the view
// which path and extended suffix to return for the element, a version, the root version and a
// branch.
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

// The expected result is the view root (when prefixed), then the mount directory, then the text
// below. It is prefixed when VIEW_EXT is given or when the current tag differs from "mine"
// exactly, so "" and "Mine" are prefixed. NO_VIEW_ROOT drops the prefix even in another view. For
// example, v1_ in "mine" gives mount_ + "\\hello.c@@\\main\\1".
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
        // Each call releases every view handle it opened itself.
        EXPECT_EQ(vobtest::resolve_view.open_handles, 0);
    }
    vobtest::resolve_view.current_tag = "mine";
    char buffer[1024] = "";
    // With these integer arguments, the result carries the view root even though "mine" is the
    // current view.
    ASSERT_EQ(obj_to_pname(vobh_, v1_, "mine", 1, 1, 0, 1, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_EQ(buffer, view_root_ + mount_ + "\\hello.c@@\\main\\1");
}

TEST_F(ObjPname, FailuresOfTheViewAndOfTheCaller) {
    hvtest::Messages messages;
    char buffer[1024] = "";
    // A VOB the view server cannot locate.
    vobtest::resolve_view.replica_root_status = TBS_ST_NOT_FOUND;
    // A fourth argument of 1 suppresses the locate message and 0 prints it, and both calls return
    // TBS_ST_FAILED. A communication failure is returned unchanged.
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
    // An object the view does not serve gives TBS_ST_NOT_FOUND. The message names view_gpath only
    // when the fourth argument is 0.
    EXPECT_EQ(obj_to_pname(vobh_, unserved, "mine", 1, 0, 0, 0, sizeof buffer, buffer), TBS_ST_NOT_FOUND);
    messages.err.clear();
    EXPECT_EQ(obj_to_pname(vobh_, unserved, "mine", 0, 0, 0, 0, sizeof buffer, buffer), TBS_ST_NOT_FOUND);
    EXPECT_NE(messages.err.find("view_gpath"), std::string::npos) << messages.err;

    // An unknown view tag is reported even when quiet; the caller's handle is not released.
    messages.err.clear();
    // An unknown tag is reported even with the fourth argument set to 1.
    EXPECT_EQ(obj_to_pname(vobh_, element_, "nosuch", 1, 0, 0, 0, sizeof buffer, buffer), TBS_ST_NOT_FOUND);
    EXPECT_NE(messages.err.find("view_get_handle_by_tag"), std::string::npos) << messages.err;
    struct view_handle *view = nullptr;
    ASSERT_EQ(view_get_handle_by_tag("mine", 1, &view), TBS_ST_OK);
    // A handle supplied by the caller stays open after the call, as the count of 1 shows, so the
    // caller frees it.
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

}  // namespace
