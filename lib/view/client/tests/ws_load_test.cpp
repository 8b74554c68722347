// Loads of a snapshot view end to end against the view-server stand-in's name space: files and
// directories copied into the view, hijacked files, the ".loading" copy, walk orders and the
// following of links.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "kssvclib/imsg.h"
#include "viewclilib/view_clnt_cache.h"
#include "viewclilib/view_names.h"
#include "viewclilib/view_ws_disk.h"
#include "viewclilib/view_ws_load.h"
#include "viewclilib/view_ws_observer.h"
#include "viewclilib/view_ws_xfer.h"
#include "ws_handle.h"
#include "ws_load_fixture.h"

namespace {

class WsUnvisited : public WsLoad {};

// Names the view server gives that do not stay inside their directory, made in the stand-in's
// name space with the view's own calls.
class WsServerNames : public WsLoad {
protected:
    // The handle of a view-relative pathname.
    view_fhandle_t object(const std::string &rel) {
        view_fhandle_t dir{};
        char dir_pname[1024] = "";
        char leaf[256] = "";
        EXPECT_EQ(ws_pname_to_dir_item(handle_, rel.c_str(), &dir, sizeof dir_pname, dir_pname, sizeof leaf, leaf),
                  TBS_ST_OK);
        if (leaf[0] == '\0') return dir;
        view_fhandle_t found{};
        view_vstat_t vstat{};
        EXPECT_EQ(view_clnt_cache_name_lookup(handle_->view_h, &dir, leaf, 0, nullptr, &found, &vstat, nullptr, nullptr,
                                              nullptr, nullptr),
                  TBS_ST_OK);
        return found;
    }
    // A further name for the object at rel in directory dir_rel.
    void link(const std::string &rel, const std::string &dir_rel, const std::string &name) {
        const view_fhandle_t target = object(rel);
        const view_fhandle_t dir = object(dir_rel);
        view_vstat_t dir_vstat{};
        int modified = 0;
        ASSERT_EQ(view_link(handle_->view_h, &target, &dir, name.c_str(), &dir_vstat, nullptr, &modified), TBS_ST_OK)
            << name;
    }
};

TEST_F(WsLoad, AFullUpdateCopiesTheTreeAndASecondTouchesNothing) {
    make_view("dir a\nfile a/f1 100\ndir a/d\nfile a/d/f2 2000\ndir b\nfile b/g 5\n", {"\\vob\\a"});
    hvtest::Messages messages;
    ASSERT_EQ(ws_load_scopes(handle_, nullptr, 0), TBS_ST_OK) << messages.err;
    EXPECT_EQ(std::filesystem::file_size(in_view("vob/a/f1")), 100u);
    EXPECT_EQ(std::filesystem::file_size(in_view("vob/a/d/f2")), 2000u);
    EXPECT_FALSE(std::filesystem::exists(in_view("vob/b")));

    const auto before = std::filesystem::last_write_time(in_view("vob/a/d/f2"));
    control().reset_calls();
    ASSERT_EQ(update(), TBS_ST_OK) << messages.err;
    EXPECT_EQ(std::filesystem::last_write_time(in_view("vob/a/d/f2")), before);
    EXPECT_LE(calls(92) + calls(125), 4u);  // a, f1, d, f2
    EXPECT_EQ(calls(12), 0u);
}

// A loaded file given second names that climb out of their directory: each is refused with a
// warning, nothing is written where it points, and the entries after it still load.
TEST_F(WsServerNames, EntryNamesThatLeaveTheirDirectoryAreSkipped) {
    make_view("dir a\nfile a/f 3\nfile a/g 4\n", {"\\vob\\a"});
    hvtest::Messages messages;
    ASSERT_EQ(update(), TBS_ST_OK) << messages.err;
    struct Case {
        std::string name;
        std::string written;  // where the name leads from vob/a
    };
    const Case cases[] = {
        {"../../../x", home("ws/x")},
        {"..\\..\\..\\y", home("ws/y")},
        {"../..\\../../z", home("z")},
        {"sub/w", in_view("vob/a/sub")},
    };
    for (const Case &c : cases) link("vob\\a\\f", "vob\\a", c.name);
    // g, which the walk reaches after the names that sort before it, must come back.
    std::filesystem::permissions(in_view("vob/a"), std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    std::filesystem::remove(in_view("vob/a/g"));
    EXPECT_EQ(update(), TBS_ST_OK) << messages.err;
    for (const Case &c : cases) {
        EXPECT_FALSE(std::filesystem::exists(c.written)) << c.name;
        EXPECT_NE(messages.err.find("Skipping \"vob\\a\\" + c.name + "\": not a pathname inside the view."),
                  std::string::npos)
            << c.name << "\n" << messages.err;
    }
    EXPECT_EQ(std::filesystem::file_size(in_view("vob/a/f")), 3u);
    EXPECT_EQ(std::filesystem::file_size(in_view("vob/a/g")), 4u);
}

// The aliases the server gives for a partial load's pathnames are scopes too: one whose
// pathname climbs with ".." is skipped with a warning, the others load.
TEST_F(WsServerNames, AScopeAliasThatClimbsIsSkipped) {
    make_view("dir a\nfile a/f 3\ndir b\nfile b/g 4\ndir c\nfile c/h 5\n", {"\\vob\\a"});
    hvtest::Messages messages;
    ASSERT_EQ(update(), TBS_ST_OK) << messages.err;
    control().set_personality("view.scope_aliases", "\\vob\\a\\..\\b;\\vob\\c");
    const char *const partial[] = {"\\vob\\a\\f"};
    EXPECT_EQ(ws_load_scopes(handle_, partial, 1), TBS_ST_OK) << messages.err;
    control().set_personality("view.scope_aliases", "");
    EXPECT_FALSE(std::filesystem::exists(in_view("vob/b")));
    EXPECT_NE(messages.err.find("Skipping \"\\vob\\a\\..\\b\": not a pathname inside the view."), std::string::npos)
        << messages.err;
    EXPECT_EQ(std::filesystem::file_size(in_view("vob/c/h")), 5u);
}

// WALK_POSTORDER: a directory's end comes before its entries', and subdirectories are walked
// after their siblings.
TEST_F(WsLoad, PostOrderWalk) {
    make_view("dir a\ndir a/d\nfile a/d/x 1\nfile a/f 2\nfile a/g 3\n", {"\\vob\\a"});
    ws_set_load_preferences(handle_, WS_LOAD_PREF_WALK_POSTORDER, 1);
    hvtest::Messages messages;
    Trace trace;
    ASSERT_EQ(update(&trace), TBS_ST_OK) << messages.err;
    std::vector<std::string> walk;
    for (const std::string &line : trace.lines) {
        if (line.rfind("end ", 0) == 0) walk.push_back(line.substr(0, line.rfind(' ')));  // without the state
        if (line.rfind("dir ", 0) == 0) walk.push_back(line);
    }
    EXPECT_EQ(walk, (std::vector<std::string>{"end vob\\a", "dir vob\\a", "end vob\\a\\d", "end vob\\a\\f",
                                              "end vob\\a\\g", "dir vob\\a\\d", "end vob\\a\\d\\x"}));
}

// Unloading a directory: its entries first, then the directory; a directory above a load rule
// is kept.
TEST_F(WsUnvisited, AnUnloadedDirectoryGoesWithItsEntries) {
    make_view("dir d\ndir d/s\nfile d/s/f 10\ndir e\ndir e/k\nfile e/k/g 3\n", {"\\vob\\d", "\\vob\\e\\k"});
    hvtest::Messages messages;
    ASSERT_EQ(update(), TBS_ST_OK) << messages.err;
    ASSERT_TRUE(std::filesystem::exists(in_view("vob/d/s/f")));
    ASSERT_EQ(ws_unload_scopes(handle_, std::vector<const char *>{"\\vob\\d"}.data(), 1), TBS_ST_OK) << messages.err;
    EXPECT_FALSE(std::filesystem::exists(in_view("vob/d")));
    EXPECT_TRUE(std::filesystem::exists(in_view("vob/e/k/g")));
}

TEST_F(WsUnvisited, EntriesGoBeforeTheirDirectoryAndADirectoryAboveARuleIsKept) {
    make_view("dir d\ndir d/s\nfile d/s/f 10\ndir e\ndir e/k\nfile e/k/g 3\n", {"\\vob\\d", "\\vob\\e"});
    hvtest::Messages messages;
    ASSERT_EQ(update(), TBS_ST_OK) << messages.err;
    // The rules now name e\k only: d goes, e stays as the directory above the rule.
    ws_set_load_preferences(handle_, WS_LOAD_PREF_SET_CSPEC_NO_UPDATE, 1);
    std::ofstream(home("rules2.cs"), std::ios::binary) << "element * CHECKEDOUT\nelement * /main/LATEST\nload /vob/e/k\n";
    ASSERT_EQ(ws_set_spec_int(handle_, home("rules2.cs").c_str(), 1), TBS_ST_OK) << messages.err;
    ws_set_load_preferences(handle_, WS_LOAD_PREF_SET_CSPEC_NO_UPDATE, 0);
    Trace trace;
    ASSERT_EQ(update(&trace), TBS_ST_OK) << messages.err;
    EXPECT_EQ(trace.with("unvisited"),
              (std::vector<std::string>{"unvisited f 2", "unvisited s 2", "unvisited e 0", "unvisited d 2"}));
    EXPECT_FALSE(std::filesystem::exists(in_view("vob/d")));
    EXPECT_TRUE(std::filesystem::exists(in_view("vob/e/k/g")));
}

// Out of scope: a checked-out file is renamed aside even with NRENAME_MOD, where a hijacked
// one is removed.
TEST_F(WsUnvisited, ACheckedOutFileIsKeptEvenWithNrenameMod) {
    make_view("dir d\nfile d/co 4\nfile d/h 5\ndir e\n", {"\\vob\\d", "\\vob\\e"});
    // The server's record marks d\co checked out.
    std::ofstream(home("view_server/" + text_of(view_) + "/wsos")) << "1 4 0 0 1 vob\\d\\co\n";
    hvtest::Messages messages;
    ASSERT_EQ(update(), TBS_ST_OK) << messages.err;
    const std::string checked_out = contents(in_view("vob/d/co"));
    hijack("vob/d/h", "HIJ");
    ws_set_load_preferences(handle_, WS_LOAD_PREF_SET_CSPEC_NO_UPDATE, 1);
    std::ofstream(home("rules2.cs"), std::ios::binary) << "element * CHECKEDOUT\nelement * /main/LATEST\nload /vob/e\n";
    ASSERT_EQ(ws_set_spec_int(handle_, home("rules2.cs").c_str(), 1), TBS_ST_OK) << messages.err;
    ws_set_load_preferences(handle_, WS_LOAD_PREF_SET_CSPEC_NO_UPDATE, 0);
    ws_set_load_preferences(handle_, WS_LOAD_PREF_WSFILE_NRENAME_MOD, 1);
    Trace trace;
    EXPECT_EQ(update(&trace), TBS_ST_OK) << messages.err;
    const std::vector<std::string> unvisited = trace.with("unvisited");
    EXPECT_NE(std::find(unvisited.begin(), unvisited.end(), "unvisited co 1"), unvisited.end()) << messages.err;
    EXPECT_NE(std::find(unvisited.begin(), unvisited.end(), "unvisited h 2"), unvisited.end()) << messages.err;
    // The checkout's data is still in the view, under another name; the hijacked file is gone.
    std::vector<std::string> kept;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(in_view("vob"))) {
        if (entry.is_regular_file() && contents(entry.path().string()) == checked_out) {
            kept.push_back(entry.path().filename().string());
        }
        EXPECT_NE(contents(entry.path().string()), "HIJ") << entry.path();
    }
    EXPECT_EQ(kept.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(in_view("vob/d/co")));
}

// A scope whose load fails: it and the objects below it that the load did not reach are only
// invalidated (procedure 78), never unloaded, and stay in the view.
TEST_F(WsUnvisited, ObjectsBelowAFailedLoadAreOnlyInvalidated) {
    make_view("dir d\ndir d/s\nfile d/s/f 10\n", {"\\vob\\d"});
    hvtest::Messages messages;
    ASSERT_EQ(update(), TBS_ST_OK) << messages.err;
    control().reset_calls();
    control().inject(standin::Fault::status(VIEW_PROGRAM, 92, TBS_ST_FAILED, 1));
    control().inject(standin::Fault::status(VIEW_PROGRAM, 125, TBS_ST_FAILED, 1));
    Trace trace;
    EXPECT_EQ(update(&trace), TBS_ST_FAILED);
    control().clear_faults();
    EXPECT_EQ(trace.with("unvisited"),
              (std::vector<std::string>{"unvisited f 0", "unvisited s 0", "unvisited d 0"}));
    EXPECT_EQ(calls(78), 3u);
    EXPECT_EQ(calls(79) + calls(99), 0u);
    EXPECT_TRUE(std::filesystem::exists(in_view("vob/d/s/f")));
}

// An unvisited object whose recorded pathname climbs out of the view is skipped with a
// warning: the file it names outside the view stays as it is, the rest is handled.
TEST_F(WsUnvisited, ARecordOutsideTheViewIsNotTouched) {
    make_view("dir d\nfile d/f 10\nfile d/g 4\n", {"\\vob\\d"});
    std::ofstream(home("ws/victim")) << "victim";
    // The server records as loaded an object below d whose pathname climbs out.
    std::ofstream(home("view_server/" + text_of(view_) + "/wsos")) << "1 6 0 0 0 vob\\d\\..\\..\\..\\victim\n";
    hvtest::Messages messages;
    Trace trace;
    EXPECT_EQ(update(&trace), TBS_ST_OK) << messages.err;
    EXPECT_EQ(contents(home("ws/victim")), "victim");
    for (const auto &entry : std::filesystem::directory_iterator(home("ws"))) {
        EXPECT_EQ(entry.path().filename().string().find("victim."), std::string::npos) << entry.path();
    }
    EXPECT_NE(messages.err.find("Skipping \"vob\\d\\..\\..\\..\\victim\": not a pathname inside the view."),
              std::string::npos)
        << messages.err;
    EXPECT_EQ(trace.with("unvisited"), std::vector<std::string>{});
    EXPECT_EQ(std::filesystem::file_size(in_view("vob/d/g")), 4u);
}

// An object the server marks eclipsed (an automatic view's) is only begun: no evaluation, no
// copy, no end notification.
TEST_F(WsLoad, AnEclipsedObjectIsOnlyBegun) {
    make_view("dir a\nfile a/f 3\nfile a/g 4\n", {"\\vob\\a"});
    control().set_personality("view.ws_load_flags", "vob\\a\\f=0x8000");
    hvtest::Messages messages;
    Trace trace;
    EXPECT_EQ(update(&trace), TBS_ST_OK) << messages.err;
    control().set_personality("view.ws_load_flags", "");
    std::vector<std::string> of_f;
    for (const std::string &line : trace.lines) {
        if (line.find("vob\\a\\f") != std::string::npos) of_f.push_back(line);
    }
    EXPECT_EQ(of_f, std::vector<std::string>{"begin vob\\a\\f"});
    EXPECT_FALSE(std::filesystem::exists(in_view("vob/a/f")));
    EXPECT_EQ(std::filesystem::file_size(in_view("vob/a/g")), 4u);
}

// A hijacked file: kept by default, renamed to a free ".keep" name with WSFILE_UPD_MOD,
// overwritten with WSFILE_NRENAME_MOD as well.
TEST_F(WsLoad, HijackedFiles) {
    struct Case {
        uint32_t prefs;
        std::string data;  // of "vob/a/f" after the update
        std::vector<std::string> kept;
        int state;
    };
    const Case cases[] = {
        {0, "HIJACK", {}, 6},
        {WS_LOAD_PREF_WSFILE_UPD_MOD, "", {"f.keep", "f.keep.1"}, 6},
        {WS_LOAD_PREF_WSFILE_UPD_MOD | WS_LOAD_PREF_WSFILE_NRENAME_MOD, "", {"f.keep", "f.keep.1"}, 6},
    };
    make_view("dir a\nfile a/f 6\n", {"\\vob\\a"});
    hvtest::Messages messages;
    ASSERT_EQ(update(), TBS_ST_OK) << messages.err;
    const std::string selected = contents(in_view("vob/a/f"));
    // A name ".keep" already taken makes the rename use the next free one.
    std::ofstream(in_view("vob/a/f.keep")) << "taken";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prefs);
        hijack("vob/a/f", "HIJACK");
        if (c.prefs != 0) ws_set_load_preferences(handle_, c.prefs, 1);
        Trace trace;
        EXPECT_EQ(update(&trace), TBS_ST_OK) << messages.err;
        if (c.prefs != 0) ws_set_load_preferences(handle_, c.prefs, 0);
        EXPECT_EQ(contents(in_view("vob/a/f")), c.data.empty() ? selected : c.data);
        std::vector<std::string> kept;
        for (const auto &entry : std::filesystem::directory_iterator(in_view("vob/a"))) {
            const std::string leaf = entry.path().filename().string();
            if (leaf.find(".keep") != std::string::npos) kept.push_back(leaf);
            EXPECT_EQ(leaf.find(".loading"), std::string::npos);
        }
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, c.kept.empty() ? std::vector<std::string>{"f.keep"} : c.kept);
        EXPECT_EQ(trace.with("end vob\\a\\f"), std::vector<std::string>{"end vob\\a\\f " + std::to_string(c.state)});
    }
}

// A fetch that fails leaves the present file; a short cleartext is refused and leaves no file
// under the final name.
TEST_F(WsLoad, FailedCopiesLeaveTheViewAsItWas) {
    make_view("dir a\nfile a/f 6\nfile a/g 8\n", {"\\vob\\a"});
    hvtest::Messages messages;
    ASSERT_EQ(update(), TBS_ST_OK) << messages.err;
    // g is gone from the view and its cleartext is one byte short.
    const std::string g = in_view("vob/a/g");
    std::filesystem::permissions(in_view("vob/a"), std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    std::filesystem::remove(g);
    std::filesystem::resize_file(cleartext(4), 7);
    EXPECT_EQ(update(), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("is 7, expected 8."), std::string::npos) << messages.err;
    EXPECT_FALSE(std::filesystem::exists(g));
    EXPECT_FALSE(std::filesystem::exists(g + ".loading"));

    // An overwrite whose data cannot be fetched keeps the hijacked file.
    hijack("vob/a/f", "HIJACK");
    std::filesystem::remove(cleartext(3));
    ws_set_load_preferences(handle_, WS_LOAD_PREF_WSFILE_UPD_MOD | WS_LOAD_PREF_WSFILE_NRENAME_MOD, 1);
    EXPECT_EQ(update(), TBS_ST_FAILED);
    EXPECT_EQ(contents(in_view("vob/a/f")), "HIJACK");
}

}  // namespace
