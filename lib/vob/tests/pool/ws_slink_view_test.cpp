// VOB symbolic links met by a snapshot-view load, resolved through the real view client and
// VOB library: a link to its own parent is a cycle, reported or flagged by the view's use of
// links, a link to nothing is unresolvable, and a load follows a link to its target unless
// told not to.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "hvtest/messages.h"
#include "kssvclib/ks_home.h"
#include "tbssvclib/tbs_ids.h"
#include "ws_view_test.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_names.h"
#include "viewclilib/view_obj.h"
#include "viewclilib/view_proc_table.h"
#include "viewclilib/view_ws.h"
#include "viewclilib/view_ws_disk.h"
#include "viewclilib/view_ws_load.h"
#include "viewclilib/view_ws_xfer.h"

namespace {

namespace fs = std::filesystem;

const tbs_uuid_t kView{{0x5e, 0x1f, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 1}};

// The test VOB seen through a view whose name space holds a directory "d" with a link "up" to
// the VOB's root and a link "dangling" to nothing, and a snapshot view of it.
class WsSlink : public WsVobViewTest {
protected:
    void SetUp() override {
        WsVobViewTest::SetUp();
        handle_ = snapshot_view(kView, "slinks", "\\\\net/views/slinks.vws",
                                "dir d\nslink d/up ..\nslink d/dangling nothing\n", "ws");
        ASSERT_NE(handle_, nullptr);
        // The directory "d" below the VOB's root in the view.
        view_clnt_h_t *own = ws_get_view_handle(handle_, 0);
        view_fhandle_t root_fhandle{};
        ASSERT_NO_FATAL_FAILURE(vob_root(handle_, &root_fhandle));
        view_vstat_t vstat{};
        tbs_oid_t walk_vob = vob_oid_;
        ASSERT_EQ(view_lookup_pn(own, &root_fhandle, &root_fhandle, "d", 0, &d_, &vstat, &walk_vob, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, 0, nullptr),
                  TBS_ST_OK);
    }
    void TearDown() override {
        ws_free_handle(&handle_);
        WsVobViewTest::TearDown();
    }

    // The handle of the test VOB's root in the snapshot view's view.
    void vob_root(ws_h_t *handle, view_fhandle_t *root) {
        view_vstat_t vstat{};
        int flag = 0;
        struct timeval when {};
        ASSERT_EQ(view_replica_root(ws_get_view_handle(handle, 0), &vob_oid_, &replica().uuid, "hvhost1",
                                    replica().stg.c_str(), "", 0, root, &vstat, &flag, &when),
                  TBS_ST_OK);
    }
    // Gives the snapshot view the one load rule (a config spec written at home(name)) and has
    // its data read where the view server wrote it, no VOB server copying it.
    void load_rule(ws_h_t *handle, const std::string &name, const std::string &rule) {
        std::ofstream(home(name)) << "element * CHECKEDOUT\nelement * /main/LATEST\nload " + rule + "\n";
        hvtest::Messages messages;
        ws_set_load_preferences(handle, WS_LOAD_PREF_SET_CSPEC_NO_UPDATE, 1);
        ASSERT_EQ(ws_set_spec_int(handle, home(name).c_str(), 1), TBS_ST_OK) << messages.err;
        ws_set_load_preferences(handle, WS_LOAD_PREF_SET_CSPEC_NO_UPDATE, 0);
        ws_set_load_preferences(handle, WS_LOAD_PREF_WSFILE_NFTP_XPORT, 1);
    }

    struct Resolved {
        tbs_status_t status = TBS_ST_OK;
        int cycle = -1;
        int unresolvable = -1;
        char pname[1024] = "";
    };
    Resolved resolve(ws_h_t *handle, const char *leaf) {
        Resolved resolved;
        view_fhandle_t target{};
        char target_leaf[256] = "";
        const std::string link = std::string("d\\") + leaf;
        resolved.status = ws_resolve_slink(link.c_str(), handle, &d_, leaf, &target, sizeof target_leaf, target_leaf,
                                           &resolved.cycle, &resolved.unresolvable, sizeof resolved.pname,
                                           resolved.pname);
        return resolved;
    }

    ws_h_t *handle_ = nullptr;
    view_fhandle_t d_{};
};

TEST_F(WsSlink, ALinkToItsParentIsACycleAndALinkToNothingIsUnresolvable) {
    {
        hvtest::Messages messages;
        const Resolved up = resolve(handle_, "up");
        EXPECT_EQ(up.status, 1083);
        EXPECT_NE(messages.err.find("Symbolic Link cycle detected for \"d\\up\"."), std::string::npos)
            << messages.err;
        EXPECT_STREQ(up.pname, "/vobs/test\\d\\up");
    }
    // In a view that uses symbolic links (property 5) the cycle is flagged.
    control().set_personality("view.prop.5", "1");
    ws_h_t *linking = nullptr;
    ASSERT_EQ(ws_get_handle(home("ws").c_str(), 0, &linking), TBS_ST_OK);
    const Resolved flagged = resolve(linking, "up");
    EXPECT_EQ(flagged.status, TBS_ST_OK);
    EXPECT_EQ(flagged.cycle, 1);
    EXPECT_EQ(flagged.unresolvable, 0);

    const Resolved dangling = resolve(linking, "dangling");
    EXPECT_EQ(dangling.status, TBS_ST_OK);
    EXPECT_EQ(dangling.cycle, 0);
    EXPECT_EQ(dangling.unresolvable, 1);
    EXPECT_STREQ(dangling.pname, "/vobs/test\\d");
    ws_free_handle(&linking);
}

// A load rule on a directory whose link points at a file outside the rule: the file is loaded
// as the link's target, unless HELVANE_UPDATE_FOLLOW_SLINK is exactly "FALSE".
TEST_F(WsSlink, ALoadFollowsALinkToItsTargetUnlessToldFalse) {
    one_word_tag("/lnk");
    const tbs_uuid_t view{{0x5e, 0x1f, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 2}};
    ws_h_t *handle = snapshot_view(view, "follow", "<no-gpath>",
                                   "dir a\nfile a/f 3\nslink a/lt ../t/g\ndir t\nfile t/g 5\n", "follow");
    ASSERT_NE(handle, nullptr);
    const std::string root = home("follow");
    ASSERT_NO_FATAL_FAILURE(load_rule(handle, "follow.cs", "/lnk/a"));
    hvtest::Messages messages;

    setenv("HELVANE_UPDATE_FOLLOW_SLINK", "FALSE", 1);
    const tbs_status_t unfollowed = ws_load_scopes(handle, nullptr, 0);
    const bool target_unfollowed = fs::exists(root + "/lnk/t/g");
    setenv("HELVANE_UPDATE_FOLLOW_SLINK", "false", 1);
    const tbs_status_t followed = ws_load_scopes(handle, nullptr, 0);
    unsetenv("HELVANE_UPDATE_FOLLOW_SLINK");
    EXPECT_EQ(unfollowed, TBS_ST_OK) << messages.err;
    EXPECT_EQ(fs::file_size(root + "/lnk/a/f"), 3u);
    EXPECT_FALSE(target_unfollowed);
    EXPECT_EQ(followed, TBS_ST_OK) << messages.err;
    EXPECT_EQ(fs::file_size(root + "/lnk/t/g"), 5u);
    ws_free_handle(&handle);
}

// A link whose target the view server places outside the view (the target's directory is
// named "..\.." in the VOB): the rest of the link's directory loads, the target is not
// written, and a warning names it.
TEST_F(WsSlink, ALinkTargetOutsideTheViewIsNotLoaded) {
    one_word_tag("/lnk");
    const tbs_uuid_t view{{0x5e, 0x1f, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 3}};
    ws_h_t *handle = snapshot_view(view, "escape", "<no-gpath>", "dir a\nfile a/f 3\nslink a/lt ../d/t\n", "escape");
    ASSERT_NE(handle, nullptr);
    view_clnt_h_t *own = ws_get_view_handle(handle, 0);
    view_fhandle_t root{};
    ASSERT_NO_FATAL_FAILURE(vob_root(handle, &root));
    view_set_attr_t attr{};
    view_fhandle_t outside{};
    view_fhandle_t target{};
    view_vstat_t vstat{};
    view_vstat_t dir_vstat{};
    int modified = 0;
    ASSERT_EQ(view_mkdir(own, &root, "..\\..", &attr, &outside, &vstat, &dir_vstat, nullptr, &modified), TBS_ST_OK);
    char cleartext[1024] = "";
    ASSERT_EQ(view_create(own, &outside, "t", &attr, 0, &target, &vstat, cleartext, nullptr, &dir_vstat, nullptr,
                          &modified),
              TBS_ST_OK);
    ASSERT_EQ(view_link(own, &outside, &root, "d", &dir_vstat, nullptr, &modified), TBS_ST_OK);

    ASSERT_NO_FATAL_FAILURE(load_rule(handle, "escape.cs", "/lnk/a"));
    hvtest::Messages messages;
    EXPECT_EQ(ws_load_scopes(handle, nullptr, 0), TBS_ST_OK) << messages.err;
    EXPECT_FALSE(fs::exists(home("t")));
    EXPECT_NE(messages.err.find("Skipping \"lnk\\..\\..\\t\": not a pathname inside the view."), std::string::npos)
        << messages.err;
    EXPECT_EQ(fs::file_size(home("escape/lnk/a/f")), 3u);
    ws_free_handle(&handle);
}

}  // namespace
