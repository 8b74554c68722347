// Snapshot-view roots and handles: view.dat, the root search with its cache on the fake
// clock, handles from pathnames and from view handles, cached properties and preferences.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "hvtest/messages.h"
#include "kssvclib/clock.h"
#include "kssvclib/verid.h"
#include "tbssvclib/tbs_ids.h"
#include "viewclilib/view_obj.h"
#include "viewclilib/view_ws.h"
#include "viewclilib/view_ws_rgy.h"
#include "viewclilib/view_ws_xfer.h"
#include "ws_standin_test.h"

namespace {

using hvtest::Messages;

// Family byte passed to register_view and view_uuid for every view in this file.
constexpr unsigned char kFamily = 0x5e;

std::string read_whole(const std::string &pname) {
    std::ifstream in(pname);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A view.dat written by hand, its modification time set to mtime.
void write_view_dat(const std::string &root, const std::string &text, time_t mtime) {
    std::filesystem::create_directories(root);
    const std::string pname = root + "/view.dat";
    std::error_code absent;
    // Write permission is added first because ws_create leaves view.dat without write bits, and
    // rewriting such a file would fail. The error_code overload keeps a missing file from
    // throwing.
    std::filesystem::permissions(pname, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, absent);
    std::ofstream(pname, std::ios::trunc) << text;
    // Sets both the access and modification times, so the root cache sees a known view.dat time.
    // 5000 and 6000 differ only so that a rewrite can be detected.
    const struct utimbuf times {mtime, mtime};
    ASSERT_EQ(utime(pname.c_str(), &times), 0);
}

// Builds the same one-line text that ws_create writes, which the first test compares byte for
// byte.
std::string view_dat_text(const tbs_oid_t &oid, const tbs_uuid_t &uuid) {
    char oid_text[TBS_ID_DSTR_SIZE];
    char uuid_text[TBS_ID_DSTR_SIZE];
    return std::string("ws_oid:") + tbs_oid_to_dstr(&oid, oid_text) + " view_uuid:" + tbs_uuid_to_dstr(&uuid, uuid_text);
}

class WsRoot : public WsStandinTest {
protected:
    // Restores the real clock and drops the lifetime variable, so a fake clock or lifetime from
    // one test does not reach the next.
    void TearDown() override {
        ks_clock_use_real();
        unsetenv("HELVANE_WS_ROOT_CACHE_LIFETIME");
        WsStandinTest::TearDown();
    }

    // Whether the root of pname is root, and whether the cache gave it.
    static bool finds(const std::string &pname, const std::string &root, int *from_cache) {
        char found[1024] = "";
        // ws_find_ws_root returns 1 when it finds a root. The check passes only if that root is
        // also the expected one.
        return ws_find_ws_root(pname.c_str(), found, sizeof found, from_cache) == 1 && root == found;
    }

    tbs_uuid_t view_uuid_{};
    // Shared by all tests in the process and incremented on each new_view, so every registered
    // view gets its own uuid.
    static inline unsigned char next_view_ = 1;
    tbs_uuid_t new_view(const std::string &tag) { return register_view(kFamily, next_view_++, tag); }
};

TEST_F(WsRoot, CreateWritesAReadOnlyViewDatThatReadsBack) {
    const tbs_uuid_t uuid = new_view("created");
    const std::string root = home("ws/created");
    std::filesystem::create_directories(home("ws"));
    view_clnt_h_t *view = open_view(uuid);
    ws_h_t *handle = nullptr;
    // Both zero flags leave out the may-exist option, which the second create below relies on.
    ASSERT_EQ(ws_create(root.c_str(), view, 0, 0, &handle), TBS_ST_OK);
    const tbs_oid_t ws_oid = ws_get_ws_oid(handle);
    EXPECT_EQ(read_whole(root + "/view.dat"), view_dat_text(ws_oid, uuid));
    // Only the write bits are tested: view.dat must have none of them.
    EXPECT_EQ(std::filesystem::status(root + "/view.dat").permissions() &
                  (std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                   std::filesystem::perms::others_write),
              std::filesystem::perms::none);
    ws_free_handle(&handle);

    // Resets the library state, so the handle below is built from view.dat on disk and not from
    // what ws_create left behind.
    ws_internal::reset_for_test();
    ASSERT_EQ(ws_get_handle((root + "/below/file.c").c_str(), 1, &handle), TBS_ST_OK);
    EXPECT_STREQ(ws_get_pname(handle), root.c_str());
    const tbs_oid_t read_back = ws_get_ws_oid(handle);
    EXPECT_TRUE(tbs_oid_eq(&read_back, &ws_oid));
    const tbs_uuid_t view_back = ws_get_view_uuid(handle);
    EXPECT_TRUE(tbs_uuid_eq(&view_back, &uuid));
    ws_free_handle(&handle);

    // Registered for the user.
    int found = 0;
    char registered[1024];
    EXPECT_EQ(ws_rgy_find_root((root + "/below").c_str(), &found, sizeof registered, registered), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(registered, root);

    // The directory exists now: refused without may-exist, and left alone.
    Messages messages;
    // The directory already exists, so the create fails with TBS_ST_EXISTS, sets handle to null
    // and keeps the existing view.dat.
    EXPECT_EQ(ws_create(root.c_str(), view, 0, 0, &handle), TBS_ST_EXISTS);
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(std::filesystem::exists(root + "/view.dat"));
    EXPECT_NE(messages.err.find("Unable to create snapshot view"), std::string::npos) << messages.err;
    view_free_handle(view);
}

TEST_F(WsRoot, CreateWithoutAViewMakesOnlyTheDirectoryAndAFailureRemovesIt) {
    const std::string root = home("ws2/bare");
    std::filesystem::create_directories(home("ws2"));
    ws_h_t *handle = nullptr;
    // Without a view, ws_create only makes the directory and returns no handle.
    ASSERT_EQ(ws_create(root.c_str(), nullptr, 0, 0, &handle), TBS_ST_OK);
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(root));
    EXPECT_FALSE(std::filesystem::exists(root + "/view.dat"));

    // A web view refused to a forced GUI process: the directory this call made goes again.
    const tbs_uuid_t uuid = new_view("web");
    control().set_personality("view.prop.11", "1");
    view_clnt_h_t *view = open_view(uuid);
    ks_set_force_gui(1);
    Messages messages;
    const std::string failing = home("ws2/failing");
    EXPECT_EQ(ws_create(failing.c_str(), view, 0, 0, &handle), TBS_ST_FAILED);
    // Force-GUI is reset right after the call so no later call runs in that mode.
    ks_set_force_gui(0);
    // The failed create removes the directory it made itself.
    EXPECT_FALSE(std::filesystem::exists(failing));
    EXPECT_NE(messages.err.find("should not be used to access a Web View"), std::string::npos) << messages.err;
    view_free_handle(view);
}

TEST_F(WsRoot, ASecondFileOfADirectoryHitsTheCacheUntilItsLifetimeEnds) {
    // The fake clock starts at 1000000 seconds and moves only through ks_clock_advance, so cache
    // lifetimes can be stepped exactly.
    ks_clock_use_fake(1000000);
    const tbs_uuid_t uuid = view_uuid(kFamily, 0xf0);
    // Only the leading bytes are given; the rest of the oid is zero.
    const tbs_oid_t oid{{1, 2, 3}};
    const std::string root = home("ws3/root");
    write_view_dat(root, view_dat_text(oid, uuid), 5000);
    std::filesystem::create_directories(root + "/d/e");

    int from_cache = 1;
    ASSERT_TRUE(finds(root + "/d/e/a.c", root, &from_cache));
    EXPECT_EQ(from_cache, 0);
    // Probes are counted after the first search, so any later difference counts only the cache's
    // own file-system accesses.
    const uint64_t probes = ws_internal::fs_probes();
    ASSERT_TRUE(finds(root + "/d/e/b.c", root, &from_cache));
    EXPECT_EQ(from_cache, 1);
    EXPECT_EQ(ws_internal::fs_probes(), probes) << "no file-system access within the lifetime";
    // The directory that holds the cached files is answered from the cache too.
    EXPECT_TRUE(finds(root + "/d/e", root, &from_cache));
    EXPECT_EQ(from_cache, 1);

    // After the lifetime only view.dat's time is compared.
    ks_clock_advance(4, 0);
    ASSERT_TRUE(finds(root + "/d/e/c.c", root, &from_cache));
    EXPECT_EQ(from_cache, 1);
    // Exactly one probe, the read of view.dat's time. The time is unchanged, so the cached root is
    // kept.
    EXPECT_EQ(ws_internal::fs_probes(), probes + 1);

    // A rewritten view.dat is noticed after the lifetime: a new search.
    write_view_dat(root, view_dat_text(oid, uuid), 6000);
    ASSERT_TRUE(finds(root + "/d/e/d.c", root, &from_cache));
    // The check at +4 restarted the lifetime, so the rewrite is not seen yet.
    EXPECT_EQ(from_cache, 1) << "still within the lifetime of the last check";
    ks_clock_advance(4, 0);
    ASSERT_TRUE(finds(root + "/d/e/e.c", root, &from_cache));
    // Past that lifetime the time has changed from 5000 to 6000, so the root is searched again.
    EXPECT_EQ(from_cache, 0);
}

// Taken together, the cases show the following. The default lifetime lets +3 pass unchecked but
// not +4. A parameter of 10 lets +9 pass. A variable of "0" turns the cache off even when the
// parameter is set. A variable of 5000 acts as 3600 (+3600 unchecked, +3601 not). 2147483648, one
// past the largest int, and "ten" are ignored, falling back to the default or the parameter.
TEST_F(WsRoot, TheLifetimeComesFromTheParameterAndTheEnvironment) {
    const std::string root = home("ws4/root");
    write_view_dat(root, view_dat_text(tbs_oid_t{{9}}, view_uuid(kFamily, 0xf1)), 5000);
    struct Case {
        const char *param;     // config/params line for 57, or null
        const char *variable;  // HELVANE_WS_ROOT_CACHE_LIFETIME, or null
        int seconds;           // the clock is advanced by this much
        int from_cache;        // whether the second file is answered from the cache without a check
    };
    const Case cases[] = {
        {nullptr, nullptr, 3, 1},          {nullptr, nullptr, 4, 0},       {"57=10", nullptr, 9, 1},
        {"57=10", "0", 0, -1},             {nullptr, "5000", 3600, 1},     {nullptr, "5000", 3601, 0},
        {nullptr, "2147483648", 4, 0},     {nullptr, "2147483648", 3, 1},  {"57=10", "ten", 9, 1},
    };
    for (const Case &c : cases) {
        // Each case starts with no cached root and the clock at 2000000, so the previous case's
        // check cannot serve the next.
        ws_internal::reset_for_test();
        ks_clock_use_fake(2000000);
        // Removing a file that is not there simply returns false, so cases without a parameter
        // need no check.
        std::filesystem::remove(home("config/params"));
        if (c.param != nullptr) {
            std::filesystem::create_directories(home("config"));
            std::ofstream(home("config/params")) << c.param << "\n";
        }
        if (c.variable != nullptr) {
            setenv("HELVANE_WS_ROOT_CACHE_LIFETIME", c.variable, 1);
        } else {
            unsetenv("HELVANE_WS_ROOT_CACHE_LIFETIME");
        }
        int from_cache = 0;
        ASSERT_TRUE(finds(root + "/a.c", root, &from_cache));
        const uint64_t probes = ws_internal::fs_probes();
        ks_clock_advance(c.seconds, 0);
        ASSERT_TRUE(finds(root + "/b.c", root, &from_cache));
        // True only if nothing touched the file system between the two searches.
        const bool unchecked = ws_internal::fs_probes() == probes;
        // -1 marks the case where the cache is off. There only from_cache is checked, since a
        // search without the cache is expected to probe.
        if (c.from_cache < 0) {
            EXPECT_EQ(from_cache, 0) << "a lifetime of 0 turns the cache off";
        } else {
            EXPECT_EQ(from_cache == 1 && unchecked, c.from_cache == 1)
                << (c.param ? c.param : "-") << " " << (c.variable ? c.variable : "-") << " +" << c.seconds;
        }
    }
}

// A root whose view.dat cannot be read never lends the identities of another view.
TEST_F(WsRoot, ARootWithAnUnreadableViewDatNeverOpensAnotherView) {
    const tbs_uuid_t view_a = view_uuid(kFamily, 0xf2);
    const tbs_oid_t oid_a{{0xa}};
    const std::string root_a = home("ws5/a");
    const std::string root_b = home("ws5/b");
    write_view_dat(root_a, view_dat_text(oid_a, view_a), 5000);
    write_view_dat(root_b, "ws_oid: garbage", 5000);

    ws_h_t *handle = nullptr;
    ASSERT_EQ(ws_get_handle((root_a + "/x").c_str(), 1, &handle), TBS_ST_OK);
    ws_free_handle(&handle);
    Messages messages;
    // The unreadable root fails with its own message instead of being answered with root_a's
    // identities, which the previous call had just opened.
    EXPECT_EQ(ws_get_handle((root_b + "/x").c_str(), 1, &handle), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Corrupt snapshot view info file"), std::string::npos) << messages.err;
    // A second name under the same root fails again, so the failure does not leave behind a usable
    // handle.
    EXPECT_EQ(ws_get_handle((root_b + "/y").c_str(), 1, &handle), TBS_ST_FAILED);
    EXPECT_EQ(handle, nullptr);

    // Both roots alternately, each with its own identities.
    const tbs_uuid_t view_b = view_uuid(kFamily, 0xf3);
    // The rewrite keeps the time 5000, yet the next lookup reads the new identities.
    write_view_dat(root_b, view_dat_text(tbs_oid_t{{0xb}}, view_b), 5000);
    // Alternating roots shows that each lookup gets its own root's uuid and not the one opened
    // just before.
    for (const auto &[root, uuid] : {std::pair{root_b, view_b}, std::pair{root_a, view_a}, std::pair{root_b, view_b}}) {
        ASSERT_EQ(ws_get_handle((root + "/z").c_str(), 1, &handle), TBS_ST_OK);
        const tbs_uuid_t got = ws_get_view_uuid(handle);
        EXPECT_TRUE(tbs_uuid_eq(&got, &uuid)) << root;
        ws_free_handle(&handle);
    }
}

TEST_F(WsRoot, ViewDatFormsThatAreRefused) {
    const std::string root = home("ws6/root");
    struct Case {
        std::string text;
        const char *message;
    };
    const std::string uuid = "7a117e5e000040008000000000000007";
    // An empty file ends early. A file without ws_oid, without view_uuid, or with an empty
    // view_uuid is reported as corrupt. Each failure also prints the general open message checked
    // below.
    const Case cases[] = {
        {"", "unexpected end-of-file"},
        {"view_uuid:" + uuid, "Corrupt snapshot view info file"},
        {"ws_oid:" + uuid, "Corrupt snapshot view info file"},
        {"ws_oid:" + uuid + " view_uuid:", "Corrupt snapshot view info file"},
    };
    for (const Case &c : cases) {
        ws_internal::reset_for_test();
        write_view_dat(root, c.text, 5000);
        Messages messages;
        ws_h_t *handle = nullptr;
        EXPECT_EQ(ws_get_handle((root + "/f").c_str(), 1, &handle), TBS_ST_FAILED) << c.text;
        EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
        EXPECT_NE(messages.err.find("Unable to open snapshot view"), std::string::npos) << messages.err;
    }
    // White space of any length between the two, and a line end, are read.
    ws_internal::reset_for_test();
    write_view_dat(root, "ws_oid:" + uuid + " \t view_uuid:" + uuid + "\n", 5000);
    ws_h_t *handle = nullptr;
    EXPECT_EQ(ws_get_handle((root + "/f").c_str(), 1, &handle), TBS_ST_OK);
    ws_free_handle(&handle);
    // Outside every snapshot view, and with snapshot views off: 1003 without a message.
    Messages messages;
    // A pathname under no root gives TBS_ST_NOT_APPLICABLE, and so does any pathname once snapshot
    // views are off. Neither case prints anything.
    EXPECT_EQ(ws_get_handle(home("nowhere/f").c_str(), 1, &handle), TBS_ST_NOT_APPLICABLE);
    ws_enable_workspaces(0);
    EXPECT_EQ(ws_get_handle((root + "/f").c_str(), 1, &handle), TBS_ST_NOT_APPLICABLE);
    EXPECT_EQ(messages.err, "");
}

TEST_F(WsRoot, AViewHandleReachesOnlyASnapshotViewOpenedByPathname) {
    const tbs_uuid_t uuid = new_view("byview");
    control().set_personality("view.prop.2", "1");
    const std::string root = make_snapshot(uuid, "byview");
    ws_internal::reset_for_test();

    view_clnt_h_t *view = open_view(uuid);
    ws_h_t *handle = nullptr;
    {
        Messages messages;
        // A view handle finds no snapshot view until one has been opened by pathname. The silent
        // variant prints nothing, while the other prints a message.
        EXPECT_EQ(ws_get_handle_by_viewh_silent(view, &handle), TBS_ST_NOT_FOUND);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(messages.err, "");
        EXPECT_EQ(ws_get_handle_by_viewh(view, &handle), TBS_ST_NOT_FOUND);
        EXPECT_NE(messages.err.find("Unable to determine snapshot view"), std::string::npos) << messages.err;
    }
    ASSERT_EQ(ws_get_handle((root + "/file").c_str(), 0, &handle), TBS_ST_OK);
    // Kept for comparison with the oid that the lookup by uuid returns below.
    const tbs_oid_t ws_oid = ws_get_ws_oid(handle);
    ws_free_handle(&handle);

    ASSERT_EQ(ws_get_handle_by_viewh_silent(view, &handle), TBS_ST_OK);
    EXPECT_STREQ(ws_get_pname(handle), root.c_str());
    ws_h_t *copy = nullptr;
    ASSERT_EQ(ws_copy_handle(handle, 0, &copy), TBS_ST_OK);
    // A copy gets its own view handle and does not share the original's pointer.
    EXPECT_NE(ws_get_view_handle(copy, 0), ws_get_view_handle(handle, 0));
    ws_free_handle(&copy);
    // A second argument of 1 hands the view handle over to the caller: it is returned and cleared
    // in the handle, so the caller must free it.
    struct view_handle *taken = ws_get_view_handle(handle, 1);
    EXPECT_NE(taken, nullptr);
    EXPECT_EQ(ws_get_view_handle(handle, 0), nullptr);
    view_free_handle(taken);
    ws_free_handle(&handle);
    // ws_free_handle takes the handle's address and sets it to null.
    EXPECT_EQ(handle, nullptr);

    char found[1024];
    tbs_oid_t found_oid{};
    ASSERT_EQ(ws_get_pname_by_view_uuid(&uuid, sizeof found, found, &found_oid), TBS_ST_OK);
    EXPECT_EQ(found, root);
    EXPECT_TRUE(tbs_oid_eq(&found_oid, &ws_oid));
    char small[4];
    // Four bytes cannot hold the root, so the call returns TBS_ST_NAME_TOO_LONG.
    EXPECT_EQ(ws_get_pname_by_view_uuid(&uuid, sizeof small, small, &found_oid), TBS_ST_NAME_TOO_LONG);

    // A dynamic view has no snapshot view.
    control().set_personality("view.prop.2", "0");
    view_free_old_cached_handles(INT64_MAX);
    view_clnt_h_t *dynamic = open_view(new_view("dynamic"));
    // A view opened while view.prop.2 is 0 fails with TBS_ST_FAILED instead of TBS_ST_NOT_FOUND.
    EXPECT_EQ(ws_get_handle_by_viewh_silent(dynamic, &handle), TBS_ST_FAILED);
    view_free_handle(dynamic);
    view_free_handle(view);
}

TEST_F(WsRoot, PropertiesAreAskedOncePerHandle) {
    const tbs_uuid_t uuid = new_view("props");
    control().set_personality("view.prop.5", "1");
    control().set_personality("view.prop.9", "2");
    control().set_personality("view.prop.14", "1");
    const std::string root = make_snapshot(uuid, "props");
    ws_h_t *handle = nullptr;
    ASSERT_EQ(ws_get_handle(root.c_str(), 1, &handle), TBS_ST_OK);
    // Counted just before the two rounds, so only the getters' calls are measured.
    const std::uint32_t before = calls(54);
    int value = 0;
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(ws_get_uses_slinks(handle, &value), TBS_ST_OK);
        EXPECT_EQ(value, 1);
        EXPECT_EQ(ws_get_hijacked_mode(handle, &value), TBS_ST_OK);
        EXPECT_EQ(value, 2);
        EXPECT_EQ(ws_get_is_web_view(handle, &value), TBS_ST_OK);
        EXPECT_EQ(value, 0);
        EXPECT_EQ(ws_get_is_automatic_view(handle, &value), TBS_ST_OK);
        // The personalities set above give 1, 2 and 1. The web-view value, left unset, reads 0.
        EXPECT_EQ(value, 1);
    }
    // Two rounds of four getters make at most four such calls, so the second round is answered
    // from the handle.
    EXPECT_LE(calls(54) - before, 4u);
    ws_free_handle(&handle);
}

TEST_F(WsRoot, LoadPreferencesObserverAndLogFile) {
    const tbs_uuid_t uuid = view_uuid(kFamily, 0xf4);
    const std::string root = home("ws7/root");
    write_view_dat(root, view_dat_text(tbs_oid_t{{7}}, uuid), 5000);
    ws_h_t *handle = nullptr;
    ASSERT_EQ(ws_get_handle(root.c_str(), 1, &handle), TBS_ST_OK);
    EXPECT_EQ(ws_get_load_preferences(handle), 0u);
    // Setting with add 1 ORs the bits in. Setting with add 0 clears only the given bits, so
    // removing APPEND_LOG leaves WALK_DIRONLY.
    ws_set_load_preferences(handle, WS_LOAD_PREF_WALK_DIRONLY | WS_LOAD_PREF_APPEND_LOG, 1);
    ws_set_load_preferences(handle, WS_LOAD_PREF_APPEND_LOG, 0);
    EXPECT_EQ(ws_get_load_preferences(handle), WS_LOAD_PREF_WALK_DIRONLY);
    for (const int add : {0, 1}) {
        ws_set_load_preferences(handle, WS_LOAD_PREF_WALK_DIRONLY, 1);
        // A bit mask of 0 resets every preference to 0, whether add is 0 or 1.
        ws_set_load_preferences(handle, 0, add);
        EXPECT_EQ(ws_get_load_preferences(handle), 0u) << "bits 0 reset, add " << add;
    }
    // The pointer is only stored and handed back here, never called, so any distinct non-null
    // address works.
    auto *observer = reinterpret_cast<ws_load_observer_t *>(&handle);
    // ws_set_load_observer returns the observer it replaces: null the first time, then the one set
    // before.
    EXPECT_EQ(ws_set_load_observer(handle, observer), nullptr);
    EXPECT_EQ(ws_set_load_observer(handle, nullptr), observer);
    EXPECT_EQ(ws_set_load_logfile(handle, "update.log"), TBS_ST_OK);
    // A 1024-character log file name is refused with TBS_ST_NAME_TOO_LONG.
    EXPECT_EQ(ws_set_load_logfile(handle, std::string(1024, 'l').c_str()), TBS_ST_NAME_TOO_LONG);
    ws_free_handle(&handle);
}

}  // namespace
