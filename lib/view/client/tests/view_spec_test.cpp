// A view's config spec set, extended and replaced against the view-server stand-in: in a
// storage this client reaches, with its ".bak" copies, and through the server for a
// "<no-gpath>" view.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "hvtest/messages.h"
#include "viewclilib/view_clnt.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_spec.h"
#include "view_standin_test.h"

namespace {

namespace fs = std::filesystem;

// Two element rules with a trailing newline; a spec that compiles.
constexpr const char *kSpec = "element * CHECKEDOUT\nelement * /main/LATEST\n";

// Reads the whole file in binary so line endings compare exactly; a file that cannot be opened
// gives an empty string.
std::string contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes in binary and truncates, so each spec file holds exactly the text given.
void put(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

class ViewSpec : public ViewStandinTest {
protected:
    // The test needs HELVANE_HOME; the storage is made as v.vws under it so view_set_spec has a
    // directory to write config_spec into.
    void SetUp() override {
        ViewStandinTest::SetUp();
        const char *home = std::getenv("HELVANE_HOME");
        ASSERT_NE(home, nullptr);
        home_ = home;
        storage_ = home_ + "/v.vws";
        fs::create_directories(storage_);
    }
    void TearDown() override {
        // The handle is freed before the base fixture tears down.
        if (view_ != nullptr) view_free_handle(view_);
        ViewStandinTest::TearDown();
    }
    // A handle whose storage path is gpath (the storage itself, or "<no-gpath>").
    void open(const std::string &gpath, unsigned char last) {
        // Each test uses a different last uuid byte and host path, so its server registration does
        // not collide with another test's.
        const tbs_uuid_t uuid = view_uuid(0x5c, last);
        const std::string host_path = "/views/spec" + std::to_string(last) + ".vws";
        control().register_server(VIEW_PROGRAM, uuid, host_path, "view_server");
        // The gpath is either the storage itself or the "<no-gpath>" text, and the tests below
        // show this decides whether spec files are written locally or through the server.
        ASSERT_EQ(view_get_handle_config(gpath.c_str(), "hvhost1", host_path.c_str(), &uuid, 1, &view_), TBS_ST_OK);
    }
    std::string text(const std::string &leaf) { return contents(storage_ + "/" + leaf); }
    // Spec sources live in the home, outside the storage, so setting a spec has to copy them in.
    std::string file(const std::string &leaf, const std::string &body) {
        const std::string path = home_ + "/" + leaf;
        put(path, body);
        return path;
    }
    // True while a .bak copy of either spec file remains; both accepted and refused sets must
    // leave none.
    bool backups_left() { return fs::exists(storage_ + "/config_spec.bak") || fs::exists(storage_ + "/.compiled_spec.bak"); }

    std::string home_;
    std::string storage_;
    view_clnt_h_t *view_ = nullptr;
};

TEST_F(ViewSpec, SettingReplacesBothFilesOnlyWhenTheSpecCompiles) {
    open(storage_, 1);
    // No "config_spec" yet: made without a backup.
    ASSERT_EQ(view_set_spec(view_, file("first", kSpec).c_str()), TBS_ST_OK);
    EXPECT_EQ(text("config_spec"), kSpec);
    EXPECT_FALSE(text(".compiled_spec").empty());
    EXPECT_FALSE(backups_left());
    EXPECT_EQ(calls(30), 1u);

    const std::string compiled = text(".compiled_spec");
    {
        hvtest::Messages messages;
        // A spec that does not parse returns TBS_ST_CSPEC_PARSE and prints an error. Both files
        // and their .bak state stay as before, and the server is not called.
        EXPECT_EQ(view_set_spec(view_, file("bad", "element * /main/LATEST -bogus\n").c_str()), TBS_ST_CSPEC_PARSE);
        EXPECT_NE(messages.err, "");
    }
    EXPECT_EQ(text("config_spec"), kSpec);
    EXPECT_EQ(text(".compiled_spec"), compiled);
    EXPECT_FALSE(backups_left());
    EXPECT_EQ(calls(30), 1u);

    const std::string second = "element * /main/0\n";
    ASSERT_EQ(view_set_spec(view_, file("second", second).c_str()), TBS_ST_OK);
    EXPECT_EQ(text("config_spec"), second);
    EXPECT_NE(text(".compiled_spec"), compiled);
    EXPECT_FALSE(backups_left());
    EXPECT_EQ(calls(30), 2u);

    // The current text again, by null or by its own path: recompiled, never emptied.
    ASSERT_EQ(view_set_spec(view_, nullptr), TBS_ST_OK);
    ASSERT_EQ(view_set_spec(view_, (storage_ + "\\config_spec").c_str()), TBS_ST_OK);
    EXPECT_EQ(text("config_spec"), second);
    EXPECT_EQ(calls(30), 4u);
    // view_set_spec_unchanged calls procedure 84 instead of 30.
    ASSERT_EQ(view_set_spec_unchanged(view_, nullptr), TBS_ST_OK);
    EXPECT_EQ(calls(84), 1u);
    EXPECT_EQ(calls(30), 4u);

    char pname[1024];
    ASSERT_EQ(view_get_spec_pname(view_, pname), TBS_ST_OK);
    // The pathname is the storage with "\\config_spec" appended.
    EXPECT_EQ(std::string(pname), storage_ + "\\config_spec");

    hvtest::Messages messages;
    // A missing spec source gives TBS_ST_NO_SUCH_FILE, and the message names the path.
    EXPECT_EQ(view_set_spec(view_, (home_ + "/missing").c_str()), TBS_ST_NO_SUCH_FILE);
    EXPECT_NE(messages.err.find(home_ + "/missing"), std::string::npos) << messages.err;
}

TEST_F(ViewSpec, LoadRulesAreAppendedQuotedAndReplacedInOrder) {
    open(storage_, 2);
    // The source has no final newline, so appending adds one before the new rules.
    ASSERT_EQ(view_set_spec(view_, file("spec", "element * /main/LATEST\nload /vobs/a").c_str()), TBS_ST_OK);
    const char *names[] = {"my dir", "'kept as is'", "plain"};
    // A name with a space is wrapped in double quotes, one already in single quotes is kept as is,
    // and a plain name is written bare. Each name becomes its own load line after the existing
    // ones, and procedure 84 runs once.
    ASSERT_EQ(view_add_scopes(view_, 3, names), TBS_ST_OK);
    EXPECT_EQ(text("config_spec"),
              "element * /main/LATEST\nload /vobs/a\nload \"my dir\"\nload 'kept as is'\nload plain\n");
    EXPECT_FALSE(backups_left());
    EXPECT_EQ(calls(84), 1u);

    // Names that would write further rules change nothing.
    const std::string before = text("config_spec");
    // A newline, a carriage return, an embedded or unbalanced double quote and a control byte are
    // each refused by both add and replace, leaving the text and the call count unchanged.
    for (const char *bad : {"a\nelement * /main/0", "a\rb", "a\"b", "\"open", "tab\x01"}) {
        const char *one[] = {bad};
        EXPECT_EQ(view_add_scopes(view_, 1, one), TBS_ST_INVALID_ARG) << bad;
        EXPECT_EQ(view_replace_scopes(view_, 1, one), TBS_ST_INVALID_ARG) << bad;
    }
    const char *quoted[] = {"\"my dir\""};
    EXPECT_EQ(text("config_spec"), before);
    EXPECT_EQ(calls(84), 1u);

    const char *replacement[] = {"/vobs/b", "\tx"};
    // Replacing drops the existing load rule and writes the new ones; a tab is accepted and
    // quoted, unlike the refused control byte.
    ASSERT_EQ(view_replace_scopes(view_, 2, replacement), TBS_ST_OK);
    EXPECT_EQ(text("config_spec"), "element * /main/LATEST\nload /vobs/b\nload \"\tx\"\n");
    // A name already in double quotes is written unchanged rather than quoted again.
    ASSERT_EQ(view_replace_scopes(view_, 1, quoted), TBS_ST_OK);
    EXPECT_EQ(text("config_spec"), "element * /main/LATEST\nload \"my dir\"\n");

    // A load rule before an element rule: refused, nothing changed.
    ASSERT_EQ(view_set_spec(view_, file("mixed", "load /vobs/a\nelement * /main/LATEST\n").c_str()), TBS_ST_OK);
    const std::string mixed = text("config_spec");
    const std::string compiled = text(".compiled_spec");
    hvtest::Messages messages;
    // Replacing is refused when a load rule comes before a non-load rule, and config_spec and
    // .compiled_spec stay byte for byte as they were.
    EXPECT_EQ(view_replace_scopes(view_, 1, replacement), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("An existing load rule precedes a non-load rule"), std::string::npos);
    EXPECT_EQ(text("config_spec"), mixed);
    EXPECT_EQ(text(".compiled_spec"), compiled);
}

TEST_F(ViewSpec, AFrozenAutomaticViewGetsABuildSessionForANewSpecOnly) {
    // These two personalities give the view the test name calls a frozen automatic view.
    control().set_personality("view.prop.14", "1");
    control().set_personality("view.frz_state", "1");
    open(storage_, 5);
    // view_set_spec_unchanged opens no build session through procedure 46, but view_set_spec does,
    // and the handle's bhandle then carries session 1.
    ASSERT_EQ(view_set_spec_unchanged(view_, file("spec", kSpec).c_str()), TBS_ST_OK);
    EXPECT_EQ(calls(46), 0u);
    ASSERT_EQ(view_set_spec(view_, nullptr), TBS_ST_OK);
    EXPECT_EQ(calls(46), 1u);
    view_bhandle_t bhandle{};
    view_get_bhandle(view_, &bhandle);
    EXPECT_EQ(bhandle.session, 1u);

    // Not frozen: no session.
    control().set_personality("view.frz_state", "0");
    // With view.frz_state at 0, view_set_spec makes no further procedure 46 call.
    ASSERT_EQ(view_set_spec(view_, nullptr), TBS_ST_OK);
    EXPECT_EQ(calls(46), 1u);
}

TEST_F(ViewSpec, ViewsWithoutAStoragePathGoThroughTheServer) {
    // With "<no-gpath>" the client has no storage to write, so the spec goes to the server through
    // procedure 95 and procedure 30 is never called.
    open("<no-gpath>", 3);
    ASSERT_EQ(view_set_spec(view_, file("spec", kSpec).c_str()), TBS_ST_OK);
    EXPECT_EQ(calls(95), 1u);
    EXPECT_EQ(calls(30), 0u);
    const char *names[] = {"/vobs/z"};
    // Adding scopes costs one procedure 94 call and a second procedure 95 call.
    ASSERT_EQ(view_add_scopes(view_, 1, names), TBS_ST_OK);
    EXPECT_EQ(calls(94), 1u);
    EXPECT_EQ(calls(95), 2u);
    // The server's copy of the text holds the new rule.
    bool found = false;
    // found is overwritten for each config_spec the walk meets, so the last one found decides the
    // result.
    for (const auto &entry : fs::recursive_directory_iterator(home_ + "/view_server")) {
        if (entry.path().filename() == "config_spec") found = contents(entry.path().string()) == std::string(kSpec) + "load /vobs/z\n";
    }
    EXPECT_TRUE(found);
    char pname[1024];
    // A view with no local storage has no spec pathname, so the lookup gives TBS_ST_NOT_FOUND.
    EXPECT_EQ(view_get_spec_pname(view_, pname), TBS_ST_NOT_FOUND);
}

TEST_F(ViewSpec, RestrictedHandlesAreRefused) {
    const tbs_uuid_t uuid = view_uuid(0x5c, 4);
    control().register_server(VIEW_PROGRAM, uuid, "/views/spec4.vws", "view_server");
    // A null gpath yields a restricted handle; the spec calls fail with the message below and
    // reach none of procedures 30, 84 or 95.
    ASSERT_EQ(view_get_handle_config(nullptr, "hvhost1", "/views/spec4.vws", &uuid, 1, &view_), TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(view_set_spec(view_, file("spec", kSpec).c_str()), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Not supported on a view restricted handle"), std::string::npos) << messages.err;
    const char *names[] = {"x"};
    EXPECT_EQ(view_add_scopes(view_, 1, names), TBS_ST_FAILED);
    EXPECT_EQ(calls(30) + calls(84) + calls(95), 0u);
}

}  // namespace
