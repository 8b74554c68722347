// Keeping a snapshot view in step after VOB operations, against the view-server stand-in's
// name space: names added and removed, moves between loaded and unloaded directories, the
// progress observer of a hook and handlers registered in place of the built-in actions.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "viewclilib/view_ws.h"
#include "viewclilib/view_ws_load.h"
#include "vobstorlib/obj_pname.h"
#include "vobstorlib/vob_ob.h"
#include "vobstorlib/vob_ob_lfs.h"
#include "vobstorlib/vob_obj.h"
#include "ws_handle.h"
#include "ws_load_fixture.h"

namespace {

// The VOB library's answers for the pathname of an object in the view: while active, every
// replica opens and every oid has a dbid; vob_pname is the object's pathname ("" not found).
// The other tests of the program reach the real library.
bool vob_double = false;
std::string vob_pname;
char fake_vob;

template <typename Call>
Call next_definition(const char *name) {
    return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" tbs_status_t vob_ob_register_replica(const tbs_uuid_t *replica_uuid, const void *unused, const char *host,
                                                const char *global_stg, int quiet, vob_vob_h_t *vobh) {
    if (!vob_double) {
        static const auto real = next_definition<decltype(&vob_ob_register_replica)>("vob_ob_register_replica");
        return real(replica_uuid, unused, host, global_stg, quiet, vobh);
    }
    *vobh = reinterpret_cast<vob_vob_h_t>(&fake_vob);
    return TBS_ST_OK;
}

// The fake handle reaches the library only through these doubles: an ACL-less VOB.
extern "C" tbs_status_t vob_ob_supports_acls(vob_vob_h_t vobh, int *supported) {
    if (!vob_double) {
        static const auto real = next_definition<decltype(&vob_ob_supports_acls)>("vob_ob_supports_acls");
        return real(vobh, supported);
    }
    *supported = 0;
    return TBS_ST_OK;
}

extern "C" tbs_status_t vob_obj_oid_to_dbid(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t *dbid) {
    if (!vob_double) {
        static const auto real = next_definition<decltype(&vob_obj_oid_to_dbid)>("vob_obj_oid_to_dbid");
        return real(vobh, oid, dbid);
    }
    *dbid = 77;
    return TBS_ST_OK;
}

extern "C" tbs_status_t vob_obj_to_pname(vob_vob_h_t vobh, tbs_dbid_t dbid, const char *tag, int quiet,
                                         int version_ext, size_t size, char *buffer) {
    if (!vob_double) {
        static const auto real = next_definition<decltype(&vob_obj_to_pname)>("vob_obj_to_pname");
        return real(vobh, dbid, tag, quiet, version_ext, size, buffer);
    }
    if (vob_pname.empty() || vob_pname.size() >= size) return TBS_ST_NOT_FOUND;
    std::memcpy(buffer, vob_pname.c_str(), vob_pname.size() + 1);
    return TBS_ST_OK;
}

namespace {

// The stand-in's oid of the table's n-th object (the VOB root is 1).
tbs_oid_t object_oid(unsigned int id) {
    tbs_oid_t oid{};
    std::memcpy(oid.bytes, kReplica.bytes, sizeof oid.bytes);
    for (int i = 0; i < 4; ++i) oid.bytes[15 - i] = static_cast<unsigned char>(id >> (8 * i));
    return oid;
}

// a (2) and d (8) are loaded by no rule; b (4) and c (6) are loaded and the server knows
// their pathnames.
constexpr const char *kTable =
    "dir a\nfile a/new 10\ndir b\nfile b/g 5\ndir c\nfile c/h 7\nscope b \\vob\\b\nscope c \\vob\\c\ndir d\n";
constexpr unsigned int kDirA = 2;
constexpr unsigned int kDirB = 4;
constexpr unsigned int kFileG = 5;

class WsVobOp : public WsLoad {
protected:
    void SetUp() override {
        WsLoad::SetUp();
        make_view(kTable, {"\\vob\\b", "\\vob\\c"});
        hvtest::Messages messages;
        ASSERT_EQ(update(), TBS_ST_OK) << messages.err;
        control().reset_calls();
    }
    void TearDown() override {
        vob_double = false;
        vob_pname.clear();
        WsLoad::TearDown();
    }
    unsigned int sessions() { return calls(72) + calls(127); }
    std::string config_spec() { return contents(home("view_server/" + text_of(view_) + "/config_spec")); }
};

TEST_F(WsVobOp, ANewElementUnderAnUncoveredDirectoryGetsALoadRule) {
    vob_double = true;
    vob_pname = root_ + "\\vob\\a@@";
    const tbs_oid_t dir = object_oid(kDirA);
    hvtest::Messages messages;
    ASSERT_EQ(ws_vob_op_update_name(handle_, &kReplica, &dir, 0, "new", 7), TBS_ST_OK) << messages.err;
    EXPECT_NE(config_spec().find("load \\vob\\a\\new"), std::string::npos) << config_spec();
    EXPECT_EQ(std::filesystem::file_size(in_view("vob/a/new")), 10u);
    EXPECT_EQ(calls(92) + calls(125), 1u);
    // A mkelem's load prints no progress line per object.
    EXPECT_EQ(messages.out.find("Loading"), std::string::npos) << messages.out;
}

// Op 6 unloads a name under each pathname where its directory is loaded; with none, nothing
// is unloaded and no session is opened.
TEST_F(WsVobOp, ARemovedNameIsUnloadedOnlyWhereItsDirectoryIsLoaded) {
    const tbs_oid_t uncovered = object_oid(kDirA);
    {
        hvtest::Traces traces("view/ws", 2);
        ASSERT_EQ(ws_vob_op_update_name(handle_, &kReplica, &uncovered, 0, "new", 6), TBS_ST_OK);
        EXPECT_NE(traces.text.find("Unload name: assuming that \"new\" doesn't have an explicit load rule"),
                  std::string::npos)
            << traces.text;
    }
    EXPECT_EQ(sessions(), 0u);

    hvtest::Messages messages;

    const tbs_oid_t loaded = object_oid(kDirB);
    ASSERT_TRUE(std::filesystem::exists(in_view("vob/b/g")));
    ASSERT_EQ(ws_vob_op_update_name(handle_, &kReplica, &loaded, 0, "g", 6), TBS_ST_OK) << messages.err;
    EXPECT_FALSE(std::filesystem::exists(in_view("vob/b/g")));
    EXPECT_NE(messages.out.find("Unloaded \""), std::string::npos) << messages.out;
    EXPECT_EQ(sessions(), 1u);
}

TEST_F(WsVobOp, MovesNeedBothDirectoriesLoadedOrNeither) {
    struct Case {
        const char *source_dir;
        const char *leaf;
        const char *target_dir;
        tbs_status_t status;
        int ok;
        const char *error;  // "" none
        bool renamed;
    } cases[] = {
        {"\\vob\\b", "g", "\\vob\\a", TBS_ST_FAILED, 0,
         "Moving a VOB element within a snapshot view requires both the source \"\\vob\\b\\g\" and the destination "
         "directory \"\\vob\\a\" to be loaded.",
         false},
        {"\\vob\\a", "new", "\\vob\\d", TBS_ST_OK, 1, "", false},
        {"\\vob\\b", "g", "\\vob\\c", TBS_ST_OK, 1, "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.source_dir) + "\\" + c.leaf + " -> " + c.target_dir);
        control().reset_calls();
        hvtest::Messages messages;
        int ok = -1;
        ASSERT_EQ(ws_is_rename_ok(handle_, c.source_dir, c.leaf, c.target_dir, 1, &ok), TBS_ST_OK);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(ws_vob_op_rename_scope(handle_, c.source_dir, c.leaf, c.target_dir, "moved"), c.status)
            << messages.err;
        if (c.error[0] != '\0') {
            EXPECT_NE(messages.err.find(c.error), std::string::npos) << messages.err;
        } else {
            EXPECT_EQ(messages.err.find("Moving"), std::string::npos) << messages.err;
        }
        // The stand-in has copies of every pathname through links.
        EXPECT_EQ(messages.err.find("Additional copies") != std::string::npos, c.status == TBS_ST_OK) << messages.err;
        EXPECT_EQ(calls(82), c.renamed ? 1u : 0u);
        EXPECT_EQ(sessions(), c.renamed ? 1u : 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(in_view("vob/b/g")));
    EXPECT_EQ(std::filesystem::file_size(in_view("vob/c/moved")), 5u);
    int frozen = 0;
    ASSERT_EQ(ws_is_item_frozen("vob\\c", "moved", handle_, &frozen), TBS_ST_OK);
    EXPECT_EQ(frozen, 1);
}

// A checkout (2) and a checkin (4) reload the element; where the hijacked data went aside is
// reported for the checkout only.
TEST_F(WsVobOp, ReloadsReportTheHijackedCopyExceptOnCheckin) {
    const struct Case {
        int code;
        bool renaming_line;
    } cases[] = {{2, true}, {4, false}};
    // The stand-in has aliases of every pathname, which its name space cannot load.
    ws_set_load_preferences(handle_, WS_LOAD_PREF_WSFILE_UPD_MOD | WS_LOAD_PREF_NO_UPD_COPY_ALIASES, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        hijack("vob/b/g", "HIJAC");
        control().reset_calls();
        hvtest::Messages messages;
        EXPECT_EQ(ws_vob_op_load_scope_ver(handle_, "\\vob\\b\\g", nullptr, 0, c.code), TBS_ST_OK) << messages.err;
        EXPECT_EQ(sessions(), 1u);
        EXPECT_NE(contents(in_view("vob/b/g")), "HIJAC");
        EXPECT_NE(messages.out.find("Loading \"vob\\b\\g\""), std::string::npos) << messages.out;
        EXPECT_EQ(messages.out.find("(renaming original hijacked object to \"g.keep") != std::string::npos,
                  c.renaming_line)
            << messages.out;
    }
}

// What a registered update object hook sees.
struct Seen {
    int calls = 0;
    int code = -1;
    int load_op = -1;
    uint32_t prefs = 0;
    bool progress = false;  // an observer of the hook's own in place of the caller's
    ws_load_observer_t *callers = nullptr;
};

tbs_status_t seen_update_obj(void *user_data, int code, ws_h_t *handle, const tbs_uuid_t *, const tbs_oid_t *,
                             int load_op) {
    auto *seen = static_cast<Seen *>(user_data);
    ++seen->calls;
    seen->code = code;
    seen->load_op = load_op;
    seen->prefs = ws_get_load_preferences(handle);
    ws_load_observer_t *current = ws_set_load_observer(handle, nullptr);
    ws_set_load_observer(handle, current);
    seen->progress = current != nullptr && current != seen->callers && current->unvisited_wso != nullptr;
    return TBS_ST_OK;
}

TEST_F(WsVobOp, AHookLeavesTheCallersObserverAndAHandlerSeesThePreferences) {
    Trace trace;
    ws_set_load_observer(handle_, &trace.observer);
    Seen seen;
    seen.callers = &trace.observer;
    const ws_update_handlers_t table{&seen, nullptr, seen_update_obj, nullptr, nullptr};
    const ws_update_handlers_t *before = ws_vob_op_set_update_handlers(&table);
    const tbs_oid_t file = object_oid(kFileG);
    hvtest::Messages messages;
    const tbs_status_t handled = ws_vob_op_update_obj(handle_, &kReplica, &file, 3);
    EXPECT_EQ(ws_vob_op_set_update_handlers(before), &table);
    EXPECT_EQ(handled, TBS_ST_OK);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.code, 3);
    EXPECT_EQ(seen.load_op, 1);
    const uint32_t checkout_undone =
        WS_LOAD_PREF_WSFILE_NVER_UPD | WS_LOAD_PREF_WSFILE_UPD_MOD | WS_LOAD_PREF_WALK_DIRONLY;
    EXPECT_EQ(seen.prefs & checkout_undone, checkout_undone);
    EXPECT_TRUE(seen.progress);
    EXPECT_EQ(sessions(), 0u);  // the built-in action did not run

    // The built-in action failing: an element loaded nowhere cannot be loaded.
    vob_double = true;
    const tbs_oid_t unloaded = object_oid(kDirA);
    EXPECT_EQ(ws_vob_op_update_obj(handle_, &kReplica, &unloaded, 2), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Unable to load object: object (replica "), std::string::npos) << messages.err;
    vob_pname = root_ + "\\vob\\a@@";
    EXPECT_EQ(ws_vob_op_update_obj(handle_, &kReplica, &unloaded, 2), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Unable to load \"" + root_ + "\\vob\\a\".  Ensure that load rules are still valid."),
              std::string::npos)
        << messages.err;

    // Both times the caller's observer came back, and a later load notifies it.
    EXPECT_EQ(ws_set_load_observer(handle_, &trace.observer), &trace.observer);
    EXPECT_EQ(ws_load_scopes(handle_, nullptr, 0), TBS_ST_OK) << messages.err;
    EXPECT_FALSE(trace.with("end vob\\b").empty());
    ws_set_load_observer(handle_, nullptr);
}

TEST_F(WsVobOp, UnknownCodesAreInternalErrorsAndARemovedLinkOnlyWarns) {
    const tbs_oid_t dir = object_oid(kDirB);
    struct Case {
        const char *call;
        int code;
    } cases[] = {{"update_name", 5}, {"update_obj", 6}, {"load_scope_ver", 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        hvtest::Messages messages;
        tbs_status_t status = TBS_ST_OK;
        if (std::strcmp(c.call, "update_name") == 0) {
            status = ws_vob_op_update_name(handle_, &kReplica, &dir, 0, "g", c.code);
        } else if (std::strcmp(c.call, "update_obj") == 0) {
            status = ws_vob_op_update_obj(handle_, &kReplica, &dir, c.code);
        } else {
            status = ws_vob_op_load_scope_ver(handle_, "\\vob\\b\\g", nullptr, 0, c.code);
        }
        EXPECT_EQ(status, TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Unhandled WS VOB OP - " + std::to_string(c.code) + "."), std::string::npos)
            << messages.err;
    }
    hvtest::Messages messages;
    EXPECT_EQ(ws_vob_op_update_obj(handle_, &kReplica, &dir, 1), TBS_ST_OK);
    EXPECT_NE(messages.err.find("unable to automatically \nremove the symbolic link"), std::string::npos)
        << messages.err;
    EXPECT_EQ(sessions(), 0u);
    EXPECT_TRUE(std::filesystem::exists(in_view("vob/b/g")));
}

}  // namespace
