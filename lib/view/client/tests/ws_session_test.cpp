// Load sessions of a snapshot view against the view-server stand-in's freeze database: a
// session refused while another process updates, the force preference, the reload
// information, and the load rules as the server records them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "hvtest/prompt.h"
#include "standin/journal.h"
#include "kssvclib/imsg.h"
#include "kssvclib/imsg_prompt.h"
#include "viewclilib/view_clnt.h"
#include "viewclilib/view_dos.h"
#include "viewclilib/view_ws_load.h"
#include "viewclilib/view_ws_log.h"
#include "viewclilib/view_ws_rgy.h"
#include "viewclilib/view_ws_observer.h"
#include "viewclilib/view_ws_state.h"
#include "viewclilib/view_ws_xfer.h"
#include "ws_handle.h"
#include "ws_standin_test.h"

namespace {

const tbs_uuid_t kVob{{0x5e, 0x0b, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 1}};
const tbs_uuid_t kReplica{{0x5e, 0x0c, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 1}};

// The walk of the scopes and the unvisited phase, recorded: "scope <pathname>[ from
// <source>]", "unvisited <partial> <ignore scopes> <pathnames>", "auto <count>". A scope
// named in results answers its status; one named cancel sets the session's cancelled.
struct Recorder {
    std::vector<std::string> events;
    std::map<std::string, tbs_status_t> results;
    std::string cancel;
};
// The step callbacks below are captureless lambdas used as plain function pointers and get no
// context argument, so they reach the fixture's recorder through this global. SetUp points it at
// recorder_ and TearDown resets it to null.
Recorder *recording = nullptr;

// Installed by SetUp through ws_set_load_steps in place of the real per-scope work. The first step
// stands for one scope, the second for the unvisited phase and the third for the scope records of
// an automatic view. Each appends one event and reports success unless results says otherwise.
const ws_load_steps_t kRecordingSteps = {
    [](const char *source, ws_h_t *session, const view_frz_load_scope_info_t *scope,
       const tbs_oid_t *) -> tbs_status_t {
        // The " from <source>" part appears only when a source is passed. For example,
        // ws_load_scope_ver below yields "scope \vob\a from <root>\vob\a", while a plain walk
        // yields "scope \vob\a".
        recording->events.push_back(std::string("scope ") + scope->scope + (source != nullptr ? " from " : "") +
                                    (source != nullptr ? source : ""));
        // The flag is set on the session handle the walk passes in, and the status from results is
        // still returned. A test then sees whether the walk stops after this scope.
        if (recording->cancel == scope->scope) session->cancelled = 1;
        const auto result = recording->results.find(scope->scope);
        // Lookup is by the exact scope text, so a result for \vob\a does not apply to its alias
        // \alias\vob\a. Any scope not in the map gets TBS_ST_OK.
        return result != recording->results.end() ? result->second : TBS_ST_OK;
    },
    [](ws_h_t *, const char *const *pnames, int partial, int ignore_scopes, unsigned int count) -> tbs_status_t {
        // Both flags are printed as integers. "unvisited 1 1 \vob\a" therefore records partial=1,
        // ignore_scopes=1 and one pathname.
        std::string event = "unvisited " + std::to_string(partial) + " " + std::to_string(ignore_scopes);
        for (unsigned int i = 0; i < count; ++i) event += std::string(" ") + pnames[i];
        recording->events.push_back(event);
        return TBS_ST_OK;
    },
    [](ws_h_t *, const view_frz_load_scope_info_t *, unsigned int count, unsigned int *failed) -> tbs_status_t {
        // Only the number of records handed over is recorded, not their contents. No failures are
        // reported back through failed.
        recording->events.push_back("auto " + std::to_string(count));
        *failed = 0;
        return TBS_ST_OK;
    },
};

// Reads a whole file as bytes into a string. A file that cannot be opened gives an empty string,
// because nothing is streamed from the unopened buffer.
std::string contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class WsSession : public WsStandinTest {
protected:
    void SetUp() override {
        WsStandinTest::SetUp();
        // The VOB is registered before the view, because the view's description below names the
        // VOB and its replica.
        register_vob("\\vob", kVob, kReplica);
        const std::string r = text_of(kReplica);
        // The static counter gives each setup its own view uuid. The description lists the VOB
        // with its replica and the two directories a and b, which the load rules in the tests
        // name.
        view_ = register_view(0x5e, next_view_++, "sesstag",
                              "vob " + text_of(kVob) + " " + r + "\ndir " + r + " a\ndir " + r + " b\n", "<no-gpath>");
        root_ = make_snapshot(view_, "sv");
        // If the handle cannot be opened, the test body does not run.
        ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &handle_), TBS_ST_OK);
        // The recorder is connected before the steps are installed, so a step never runs with a
        // null recorder.
        recording = &recorder_;
        ws_set_load_steps(&kRecordingSteps);
    }
    void TearDown() override {
        ws_set_load_steps(nullptr);
        recording = nullptr;
        ws_free_handle(&handle_);
        WsStandinTest::TearDown();
    }

    // A config spec file in the test's home with these load rules after one element rule
    // (written with "/": "\" escapes in a config spec).
    std::string spec_file(const std::string &name, const std::vector<std::string> &rules) {
        // Two element rules come before the load rules, so the spec selects versions as well as
        // naming what to load.
        std::string text = "element * CHECKEDOUT\nelement * /main/LATEST\n";
        for (std::string rule : rules) {
            // Each backslash becomes a forward slash, so "\vob\a" is written as "load /vob/a".
            // ws_get_scopes still hands the rules back with backslashes, as rules() shows.
            std::replace(rule.begin(), rule.end(), '\\', '/');
            text += "load " + rule + "\n";
        }
        const std::string path = home(name);
        // The temporary stream is flushed and closed at the end of this statement, before the path
        // is returned and read.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Sets the view's config spec without an update.
    void set_rules(const std::vector<std::string> &rules) {
        // Saves the handle's preferences, because the no-update bit is only wanted for this one
        // call.
        const uint32_t prefs = ws_get_load_preferences(handle_);
        ws_set_load_preferences(handle_, WS_LOAD_PREF_SET_CSPEC_NO_UPDATE, 1);
        hvtest::Messages messages;
        // The last argument 1 is the form that does not ask about dropped scopes (see
        // DroppingALoadedScopeAsksFirst). messages gathers the error text printed on failure.
        ASSERT_EQ(ws_set_spec_int(handle_, spec_file("rules.cs", rules).c_str(), 1), TBS_ST_OK) << messages.err;
        ws_set_load_preferences(handle_, 0, 0);
        // Puts back the preferences saved above after the no-update call.
        ws_set_load_preferences(handle_, prefs, 1);
    }
    // Returns the handle's load rules, copied before ws_free_scopes releases the array. If the
    // call fails, count stays 0 and the result is empty.
    std::vector<std::string> rules() {
        char **pnames = nullptr;
        unsigned int count = 0;
        EXPECT_EQ(ws_get_scopes(handle_, &pnames, &count), TBS_ST_OK);
        std::vector<std::string> got(pnames, pnames + count);
        ws_free_scopes(handle_, pnames, count);
        return got;
    }
    std::string session_journal() { return standin::read_journal("view_server", "ws_session"); }

    // Tests reset it between cases by assigning a new Recorder. recording points at this member,
    // so the reset takes effect for the steps.
    Recorder recorder_;

    // A session of another process, left "updating".
    void begin_other_session() {
        // A second client handle on the same view stands for another process. Its session is begun
        // and the handle freed without ending it, so the server keeps the view marked as being
        // updated by pat@hostb, process 4242.
        view_clnt_h_t *other = open_view(view_);
        bool_t in_progress = 1;
        ASSERT_EQ(view_ws_begin_load_session(other, 0x2, "pat@hostb", "4242", 0, &in_progress, nullptr), TBS_ST_OK);
        // The value 0 reports that no session was in progress when this one began.
        EXPECT_EQ(in_progress, 0);
        view_free_handle(other);
    }

    tbs_uuid_t view_{};
    std::string root_;
    ws_h_t *handle_ = nullptr;
    // Shared by every test in the program, so each fixture setup registers a view uuid no earlier
    // test used.
    static inline unsigned char next_view_ = 1;
};

TEST_F(WsSession, ASessionOpensAndCommitsOnACopyOfTheHandle) {
    ws_dflt_observer_t dflt{};
    ws_h_t *session = nullptr;
    {
        hvtest::Messages messages;
        // The session is a separate copy of the handle. Only the copy carries the observer and the
        // visited set, and the caller's handle keeps a null observer.
        ASSERT_EQ(ws_begin_load_session(&dflt, handle_, 1, 0, &session), TBS_ST_OK);
        ASSERT_NE(session, nullptr);
        EXPECT_NE(session, handle_);
        EXPECT_EQ(session->observer, &dflt.observer);
        EXPECT_NE(session->visited, nullptr);
        EXPECT_EQ(handle_->observer, nullptr);
    }
    // Read while the session is still open, so this is its begin entry.
    const std::string begun = standin::read_journal("view_server", "ws_session");
    EXPECT_EQ(begun.rfind("begin 2 ", 0), 0u) << begun;
    EXPECT_NE(begun.find("@"), std::string::npos) << begun;

    int state = 0;
    int64_t start = 0;
    char user[64] = "";
    char process[16] = "";
    ASSERT_EQ(ws_get_load_info(handle_, &state, &start, nullptr, user, sizeof user, process, sizeof process),
              TBS_ST_OK);
    // State 3 is what the load info reports while a session is open. The process field is this
    // test's pid, and the journal entry is "begin 2 " followed by exactly the user and process
    // reported here.
    EXPECT_EQ(state, 3);
    EXPECT_NE(start, 0);
    EXPECT_EQ(std::string(process), std::to_string(getpid()));
    EXPECT_EQ(begun, std::string("begin 2 ") + user + " " + process);

    // Without this flag, ending the session is journaled as "end 0", as the preview test shows.
    session->session_commit = 1;
    {
        hvtest::Messages messages;
        ASSERT_EQ(ws_end_load_session(&session), TBS_ST_OK);
    }
    // Ending frees the session copy and clears the caller's pointer.
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(standin::read_journal("view_server", "ws_session"), "end 1");
    EXPECT_EQ(calls(72), 1u);
    EXPECT_EQ(calls(73), 1u);
    ASSERT_EQ(ws_get_load_info(handle_, &state, nullptr, nullptr, nullptr, 0, nullptr, 0), TBS_ST_OK);
    // After the end, the state returns to 1.
    EXPECT_EQ(state, 1);
}

TEST_F(WsSession, AnotherProcessUpdatingRefusesASessionUnlessForced) {
    begin_other_session();
    int ok = 1;
    // ws_ok_to_load succeeds as a call and gives its answer through ok.
    ASSERT_EQ(ws_ok_to_load(handle_, &ok), TBS_ST_OK);
    EXPECT_EQ(ok, 0);
    {
        ws_dflt_observer_t dflt{};
        ws_h_t *session = nullptr;
        hvtest::Messages messages;
        // The session is refused with TBS_ST_FAILED and the pointer stays null. The error names
        // the start time, user and process of the other session.
        EXPECT_EQ(ws_begin_load_session(&dflt, handle_, 1, 0, &session), TBS_ST_FAILED);
        EXPECT_EQ(session, nullptr);
        const std::size_t busy = messages.err.find("A snapshot view update is in progress (since ");
        ASSERT_NE(busy, std::string::npos) << messages.err;
        EXPECT_NE(messages.err.find(" by pat@hostb (process 4242)).", busy), std::string::npos) << messages.err;
        EXPECT_NE(messages.err.find("Unable to begin snapshot view update session.", busy), std::string::npos);
        // Setting a config spec is refused too.
        EXPECT_EQ(ws_ok_to_set_spec(handle_), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Unable to set config spec."), std::string::npos) << messages.err;
    }
    // The refused attempt is journaled with the prefix "refused ".
    EXPECT_EQ(standin::read_journal("view_server", "ws_session").rfind("refused ", 0), 0u);

    // With the force preference set, the same check now says a load may go ahead. The load info
    // still describes the other process's session.
    ws_set_load_preferences(handle_, WS_LOAD_PREF_SESS_FORCE_LOAD, 1);
    ASSERT_EQ(ws_ok_to_load(handle_, &ok), TBS_ST_OK);
    EXPECT_EQ(ok, 1);
    int state = 0;
    int64_t start = 0;
    int64_t end = -1;
    char user[64] = "";
    char process[16] = "";
    ASSERT_EQ(ws_get_load_info(handle_, &state, &start, &end, user, sizeof user, process, sizeof process), TBS_ST_OK);
    EXPECT_EQ(state, 3);
    EXPECT_NE(start, 0);
    EXPECT_STREQ(user, "pat@hostb");
    EXPECT_STREQ(process, "4242");
    // A buffer too small for the user text.
    char tiny[4] = "x";
    // "pat@hostb" needs 10 bytes with its terminator, and only 4 are given. The call returns 1084
    // and leaves an empty string rather than a cut-off one.
    EXPECT_EQ(ws_get_load_info(handle_, nullptr, nullptr, nullptr, tiny, sizeof tiny, nullptr, 0), 1084);
    EXPECT_STREQ(tiny, "");

    // The forced session breaks the other one off.
    ws_dflt_observer_t dflt{};
    ws_h_t *session = nullptr;
    hvtest::Messages messages;
    // Begun with 0 in place of 1, the journal entry starts "begin 1 ". Ended without
    // session_commit, it is journaled as "end 0".
    ASSERT_EQ(ws_begin_load_session(&dflt, handle_, 0, 0, &session), TBS_ST_OK);
    EXPECT_EQ(standin::read_journal("view_server", "ws_session").rfind("begin 1 ", 0), 0u);
    ASSERT_EQ(ws_end_load_session(&session), TBS_ST_OK);
    EXPECT_EQ(standin::read_journal("view_server", "ws_session"), "end 0");
}

TEST_F(WsSession, LoadRulesLoseTheirTrailingSeparators) {
    view_clnt_h_t *view = open_view(view_);
    view_frz_load_scope_info_t record{};
    // The scope records are written straight through the server, bypassing the handle's config
    // spec.
    record.generation = 1;  // a null record would remove the scope
    // "\vob\dir\\" should come back as "\vob\dir", while the lone "\\" of separators comes back
    // unchanged.
    for (const char *pname : {"\\vob\\a", "\\vob\\dir\\\\", "\\\\"}) {
        ASSERT_EQ(view_frz_set_load_scope(view, nullptr, pname, nullptr, &record), TBS_ST_OK);
    }
    view_free_handle(view);
    char **pnames = nullptr;
    unsigned int count = 0;
    ASSERT_EQ(ws_get_scopes(handle_, &pnames, &count), TBS_ST_OK);
    std::vector<std::string> got(pnames, pnames + count);
    // ws_free_scopes reports a nonzero result here.
    EXPECT_NE(ws_free_scopes(handle_, pnames, count), 0);
    EXPECT_EQ(got, (std::vector<std::string>{"\\vob\\a", "\\vob\\dir", "\\\\"}));
    EXPECT_STREQ(ws_get_info_name(), "view.dat");
}

TEST_F(WsSession, AFullUpdateWalksEveryLoadRuleThenTheUnvisitedAndCommits) {
    set_rules({"\\vob\\a"});
    // The root is unregistered first, so the check at the end shows the full update registered it
    // again.
    ASSERT_EQ(ws_unregister(root_.c_str()), 0);
    {
        hvtest::Messages messages;
        // A null list with count 0 asks for a full update. The walk visits every load rule, then
        // runs the unvisited phase with partial 0 and ignore_scopes 0, then commits.
        ASSERT_EQ(ws_load_scopes(handle_, nullptr, 0), TBS_ST_OK) << messages.err;
    }
    EXPECT_EQ(recorder_.events, (std::vector<std::string>{"scope \\vob\\a", "unvisited 0 0 \\vob\\a"}));
    EXPECT_EQ(calls(72), 1u);
    EXPECT_EQ(calls(73), 1u);
    EXPECT_EQ(session_journal(), "end 1");
    // The root is registered for the user again.
    int is_root = 0;
    ASSERT_EQ(ws_is_ws_root(root_.c_str(), &is_root), 0);
    EXPECT_EQ(is_root, 1);
}

TEST_F(WsSession, APreviewCommitsNothingAndSaysSoInTheLog) {
    set_rules({"\\vob\\a"});
    const std::string log = home("preview.updt");
    ASSERT_EQ(ws_set_load_logfile(handle_, log.c_str()), TBS_ST_OK);
    // Evaluate-only makes the run a preview. The session still ends, but with "end 0".
    ws_set_load_preferences(handle_, WS_LOAD_PREF_WSFILE_EVAL_ONLY, 1);
    {
        hvtest::Messages messages;
        ASSERT_EQ(ws_load_scopes(handle_, nullptr, 0), TBS_ST_OK) << messages.err;
    }
    EXPECT_EQ(session_journal(), "end 0");
    const std::string text = contents(log);
    EXPECT_NE(text.find("PreviewOnly:"), std::string::npos) << text;
    // "TRUE" is searched only after the PreviewOnly: label, so a TRUE elsewhere in the log cannot
    // satisfy this check.
    EXPECT_NE(text.find("TRUE", text.find("PreviewOnly:")), std::string::npos) << text;
    EXPECT_NE(text.find("CancelledByUser:"), std::string::npos) << text;
    // A log belongs to one session.
    EXPECT_STREQ(handle_->log_pname, "");
    // Nothing but view.dat and what the walk would make is under the root.
    std::size_t entries = 0;
    // directory_iterator does not descend, so this counts only the root's top-level entries.
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(root_)) ++entries;
    EXPECT_EQ(entries, 1u);
}

// A partial load: given pathnames expanded against the load rules, then their aliases; a
// failed scope makes the run fail without stopping the walk, a skipped one does not; a
// cancel stops at once and commits nothing.
TEST_F(WsSession, APartialLoadWalksTheExpandedPathnamesAndTheirAliases) {
    set_rules({"\\vob\\a", "\\vob\\b"});
    struct Case {
        std::map<std::string, tbs_status_t> results;
        std::string cancel;
        tbs_status_t status;
        std::vector<std::string> events;
        std::string end;
    };
    // "\vob" expands to both rules. All scopes are walked before their aliases, then one unvisited
    // phase runs with partial 1 for the pathnames and one for the aliases.
    const std::vector<std::string> walked = {"scope \\vob\\a",
                                             "scope \\vob\\b",
                                             "scope \\alias\\vob\\a",
                                             "scope \\alias\\vob\\b",
                                             "unvisited 1 0 \\vob\\a \\vob\\b",
                                             "unvisited 1 0 \\alias\\vob\\a \\alias\\vob\\b"};
    // A server-busy scope neither fails the run nor stops the walk. A not-found scope fails the
    // run but the walk still ends and commits. A cancel on the first scope stops at once and ends
    // with "end 0".
    const Case cases[] = {
        {{}, "", TBS_ST_OK, walked, "end 1"},
        {{{"\\vob\\a", TBS_ST_SERVER_BUSY}}, "", TBS_ST_OK, walked, "end 1"},
        {{{"\\vob\\a", TBS_ST_NOT_FOUND}}, "", TBS_ST_FAILED, walked, "end 1"},
        {{}, "\\vob\\a", TBS_ST_FAILED, {"scope \\vob\\a"}, "end 0"},
    };
    for (const Case &c : cases) {
        // Each case starts with no events and its own results and cancel.
        recorder_ = Recorder{{}, c.results, c.cancel};
        const char *const given[] = {"\\vob"};
        hvtest::Messages messages;
        EXPECT_EQ(ws_load_scopes(handle_, given, 1), c.status) << messages.err;
        EXPECT_EQ(recorder_.events, c.events);
        EXPECT_EQ(session_journal(), c.end);
    }
    // Without aliases, and the given pathname as it is.
    recorder_ = Recorder{};
    // No aliases and no expansion, so "\vob\a\x" is taken as given. It is checked against the view
    // before any step runs, and the session still ends uncommitted.
    ws_set_load_preferences(handle_, WS_LOAD_PREF_NO_UPD_COPY_ALIASES | WS_LOAD_PREF_WSFILE_NO_EXPAND_SCOPES, 1);
    const char *const given[] = {"\\vob\\a\\x"};
    hvtest::Messages messages;
    EXPECT_EQ(ws_load_scopes(handle_, given, 1), TBS_ST_FAILED);
    // \vob\a\x does not exist: the check refuses before the walk.
    EXPECT_TRUE(recorder_.events.empty());
    EXPECT_EQ(session_journal(), "end 0");
}

// An automatic view loads given pathnames as an ordinary view does; its full update is the
// merge of the given scope records with the server's.
TEST_F(WsSession, AnAutomaticViewLoadsPathnamesSurgically) {
    // The fixture's view, made automatic before a handle asks.
    ws_free_handle(&handle_);
    const tbs_uuid_t automatic = view_uuid(0x5e, next_view_++);
    control().set_personality("view.prop.14." + text_of(automatic), "1");
    const std::string r = text_of(kReplica);
    // Passes the automatic uuid's last byte where other calls pass the counter, so this registers
    // the view whose property was set.
    view_ = register_view(0x5e, automatic.bytes[15], "autotag",
                          "vob " + text_of(kVob) + " " + r + "\ndir " + r + " a\n", "<no-gpath>");
    root_ = make_snapshot(view_, "av");
    ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &handle_), TBS_ST_OK);
    set_rules({"\\vob\\a"});
    const char *const given[] = {"\\vob\\a"};
    {
        hvtest::Messages messages;
        ASSERT_EQ(ws_load_scopes(handle_, given, 1), TBS_ST_OK) << messages.err;
    }
    // A partial load on an automatic view leaves the surgical-update bit set in the handle's
    // preferences.
    EXPECT_NE(ws_get_load_preferences(handle_) & WS_LOAD_PREF_AUTOMATIC_SURGICAL_UPDATE, 0u);
    EXPECT_EQ(recorder_.events.front(), "scope \\vob\\a");

    recorder_ = Recorder{};
    // The surgical-update bit is cleared, so the next call is a full update.
    ws_set_load_preferences(handle_, WS_LOAD_PREF_AUTOMATIC_SURGICAL_UPDATE, 0);
    view_frz_load_scope_info_t scopes[3]{};
    std::snprintf(scopes[0].scope, sizeof scopes[0].scope, "\\");
    // The root record carries WS_AUTOMATIC_SCOPE_OID. The other two records are plain scope
    // pathnames.
    std::memcpy(&scopes[0].oid, &WS_AUTOMATIC_SCOPE_OID, sizeof scopes[0].oid);
    std::snprintf(scopes[1].scope, sizeof scopes[1].scope, "\\vob\\a");
    std::snprintf(scopes[2].scope, sizeof scopes[2].scope, "\\vob\\b");
    {
        hvtest::Messages messages;
        ASSERT_EQ(ws_load_scopes_auto(handle_, scopes, 3, 5), TBS_ST_OK) << messages.err;
    }
    // The scope records go to the automatic step as one batch of 3. The unvisited phase then names
    // only the config spec's rule \vob\a, not the \vob\b record.
    EXPECT_EQ(recorder_.events, (std::vector<std::string>{"auto 3", "unvisited 0 0 \\vob\\a"}));
    EXPECT_EQ(session_journal(), "end 1");
}

TEST_F(WsSession, UnloadsReloadsAndUnknownUpdateOps) {
    set_rules({"\\vob\\a"});
    const char *const pnames[] = {"\\vob\\a"};
    {
        hvtest::Messages messages;
        // Update op 2 walks no scopes. It runs only the unvisited phase, with partial 1 and
        // ignore_scopes 1, for the pathname and then its alias, and commits.
        ASSERT_EQ(ws_update_scopes(handle_, 1, pnames, 2), TBS_ST_OK) << messages.err;
    }
    EXPECT_EQ(recorder_.events, (std::vector<std::string>{"unvisited 1 1 \\vob\\a", "unvisited 1 1 \\alias\\vob\\a"}));
    EXPECT_EQ(session_journal(), "end 1");

    recorder_ = Recorder{};
    {
        hvtest::Messages messages;
        // Reloads one scope. The walk gets the loaded copy under the root as its source, then
        // visits the alias, then runs unvisited phases, four events in all.
        ASSERT_EQ(ws_load_scope_ver(handle_, "\\vob\\a", nullptr, 1), TBS_ST_OK) << messages.err;
    }
    ASSERT_EQ(recorder_.events.size(), 4u);
    // The source is the root joined to the scope with backslashes.
    EXPECT_EQ(recorder_.events[0], "scope \\vob\\a from " + root_ + "\\vob\\a");
    EXPECT_EQ(recorder_.events[1], "scope \\alias\\vob\\a");
    EXPECT_EQ(recorder_.events[2], "unvisited 1 0 \\vob\\a");

    recorder_ = Recorder{};
    hvtest::Messages messages;
    // An unknown op is refused before any session step runs.
    EXPECT_EQ(ws_update_scopes(handle_, 1, pnames, 3), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("bad update op \"3\"."), std::string::npos) << messages.err;
    EXPECT_TRUE(recorder_.events.empty());
}

// Setting a config spec keeps it set when the update that follows fails, and returns that
// failure.
TEST_F(WsSession, SettingASpecReturnsTheFailureOfItsUpdate) {
    // A not-found result on \vob\a makes the update that follows setting the spec fail.
    recorder_.results["\\vob\\a"] = TBS_ST_NOT_FOUND;
    hvtest::Messages messages;
    EXPECT_EQ(ws_set_spec(handle_, spec_file("new.cs", {"\\vob\\a"}).c_str()), TBS_ST_FAILED);
    EXPECT_EQ(rules(), (std::vector<std::string>{"\\vob\\a"}));
    EXPECT_EQ(recorder_.events.front(), "scope \\vob\\a");
    // The rules stay set as given, yet cspec_set is left at 0 after the failed update.
    EXPECT_EQ(handle_->cspec_set, 0);

    recorder_ = Recorder{};
    EXPECT_EQ(ws_set_spec(handle_, spec_file("next.cs", {"\\vob\\a", "\\vob\\b"}).c_str()), TBS_ST_OK) << messages.err;
    // With two rules the update records three events.
    EXPECT_EQ(recorder_.events.size(), 3u);
}

TEST_F(WsSession, DroppingALoadedScopeAsksFirst) {
    set_rules({"\\vob\\a", "\\vob\\b"});
    // Every question this prompt receives is answered no until answer changes.
    hvtest::ScriptedPrompt script(IMSG_ANSWER_NO);
    // The update log around the default observer.
    ws_dflt_observer_t dflt{};
    ASSERT_EQ(ws_init_default_observer(&dflt), TBS_ST_OK);
    const std::string log = home("dropped.updt");
    // The log observer wraps the default one and returns null if the log cannot be started.
    ws_load_observer_t *logged = ws_log_init_observer(log.c_str(), 0, &dflt.observer);
    ASSERT_NE(logged, nullptr);
    ws_set_load_observer(handle_, logged);
    const std::string spec = spec_file("fewer.cs", {"\\vob\\a"});
    {
        hvtest::Messages messages;
        // Dropping \vob\b from the rules asks first. The no answer fails the call, lists the
        // dropped rule and marks the handle cancelled.
        EXPECT_EQ(ws_set_spec_int(handle_, spec.c_str(), 0), TBS_ST_FAILED);
        EXPECT_EQ(script.question, "Continue, and unload these objects?");
        EXPECT_NE(messages.err.find("1 objects were eliminated"), std::string::npos) << messages.err;
        EXPECT_NE(messages.out.find("\"\\vob\\b\""), std::string::npos) << messages.out;
    }
    EXPECT_EQ(handle_->cancelled, 1);
    // ws_log_end is given the cancelled flag, which the log records as CancelledByUser.
    ws_log_end(logged, handle_->cancelled);
    const std::string text = contents(log);
    // rfind takes the last CancelledByUser: line, the one written by ws_log_end.
    const std::size_t cancelled = text.rfind("CancelledByUser:");
    ASSERT_NE(cancelled, std::string::npos) << text;
    EXPECT_NE(text.find("TRUE", cancelled), std::string::npos) << text;
    // The config spec is unchanged and nothing was loaded.
    EXPECT_EQ(rules(), (std::vector<std::string>{"\\vob\\a", "\\vob\\b"}));
    EXPECT_TRUE(recorder_.events.empty());
    ws_set_load_observer(handle_, nullptr);
    // The cancelled flag is cleared by hand, so the calls below do not start cancelled.
    handle_->cancelled = 0;

    // Answered yes, or told to skip the question: the spec is set and the view updated.
    script.answer = IMSG_ANSWER_YES;
    unsigned int count = 0;
    {
        hvtest::Messages messages;
        // With a yes answer, the check counts the one rule the new spec drops.
        EXPECT_EQ(ws_removed_scopes_check(handle_, spec.c_str(), &count), TBS_ST_OK);
    }
    EXPECT_EQ(count, 1u);
    script.question.clear();
    {
        hvtest::Messages messages;
        // With 1 as the last argument no question is asked, as the cleared question shows, and the
        // spec is set.
        EXPECT_EQ(ws_set_spec_int(handle_, spec.c_str(), 1), TBS_ST_OK) << messages.err;
    }
    EXPECT_EQ(script.question, "");
    EXPECT_EQ(rules(), (std::vector<std::string>{"\\vob\\a"}));
}

TEST_F(WsSession, AnUnfrozenViewHandleHasABuildSessionOfItsOwn) {
    view_clnt_h_t *view = open_view(view_);
    view_clnt_h_t *unfrozen = nullptr;
    ASSERT_EQ(ws_get_unfrozen_viewh(view, &unfrozen), TBS_ST_OK);
    ASSERT_NE(unfrozen, nullptr);
    EXPECT_NE(unfrozen, view);
    view_bhandle_t bhandle{};
    view_get_bhandle(unfrozen, &bhandle);
    EXPECT_NE(bhandle.session, 0u);
    EXPECT_EQ(calls(46), 1u);
    EXPECT_EQ(ws_free_unfrozen_viewh(unfrozen), TBS_ST_OK);
    EXPECT_EQ(calls(31), 1u);
    view_free_handle(view);
}

using WsScopes = WsSession;

TEST_F(WsScopes, PathnamesExpandToTheLoadRulesBelowThem) {
    const char *const rules[] = {"\\vob\\a", "\\vob\\b", "\\other"};
    struct Case {
        std::vector<const char *> given;
        std::vector<std::string> expanded;
        int did_expand;
    };
    // "\vob" expands to the rules below it. A pathname already below a rule stays as it is, with
    // did_expand 0. "/vob/b" comes back as "\vob\b" and sets did_expand. An empty list gives
    // nothing.
    const Case cases[] = {
        {{"\\vob"}, {"\\vob\\a", "\\vob\\b"}, 1},
        {{"\\vob\\a\\x"}, {"\\vob\\a\\x"}, 0},
        {{"\\vob\\a\\x", "/vob/b"}, {"\\vob\\a\\x", "\\vob\\b"}, 1},
        {{}, {}, 0},
    };
    for (const Case &c : cases) {
        char **expanded = nullptr;
        unsigned int count = 0;
        int did_expand = -1;
        ASSERT_EQ(ws_expand_scopes(rules, 3, c.given.data(), static_cast<unsigned int>(c.given.size()), &expanded,
                                   &count, &did_expand),
                  TBS_ST_OK);
        EXPECT_EQ(std::vector<std::string>(expanded, expanded + count), c.expanded);
        EXPECT_EQ(did_expand, c.did_expand);
        // The expanded array is null exactly when nothing came back.
        EXPECT_EQ(expanded == nullptr, c.expanded.empty());
        ws_free_expand_scopes(expanded, count);
    }
}

using WsScopeCheck = WsSession;

TEST_F(WsScopeCheck, PathnamesWithoutALeadingSeparatorAreAllReported) {
    const char *const pnames[] = {"vob", "\\", "vob\\a"};
    {
        // Partial form: every pathname is reported, no count line.
        hvtest::Messages messages;
        // In the partial form (no rules, count 0), every offending pathname gets its own message
        // and no count line follows.
        EXPECT_EQ(ws_check_scope_pnames(handle_, nullptr, 0, pnames, 3), TBS_ST_FAILED);
        for (const char *pname : pnames) {
            EXPECT_NE(messages.err.find(std::string("Pathname \"") + pname +
                                        "\" is not a full VOB pathname: it does not begin with a \"\\\"."),
                      std::string::npos)
                << messages.err;
        }
        EXPECT_EQ(messages.err.find("load rule problems"), std::string::npos);
    }
    // Load-rule form: the count line closes the report.
    hvtest::Messages messages;
    // Passing the pathnames as load rules adds the count line after the three messages.
    EXPECT_EQ(ws_check_scope_pnames(handle_, pnames, 3, pnames, 3), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("3 config spec load rule problems encountered."), std::string::npos) << messages.err;
    // Adding such rules is refused before the config spec changes.
    const char *rules[] = {"vob"};
    // Rules that fail this check are refused before the config spec changes.
    EXPECT_EQ(ws_add_scopes(handle_, rules, 1, 0), TBS_ST_FAILED);
}

TEST_F(WsScopeCheck, PathnamesTheViewCannotReachSayWhereTheLookupStopped) {
    const char *const pnames[] = {"\\vob\\missing", "\\novob\\x"};
    hvtest::Messages messages;
    // A missing name in a known VOB reports the lookup that failed. A pathname under no known VOB
    // reports that its root version could not be found. Each pathname is named and the count line
    // reads 2.
    EXPECT_EQ(ws_check_scope_pnames(handle_, pnames, 2, pnames, 2), TBS_ST_FAILED);
    // The name missing from its directory (whose VOB pathname is unknown here).
    EXPECT_NE(messages.err.find("Unable to lookup \"missing\""), std::string::npos) << messages.err;
    EXPECT_NE(messages.err.find("Unable to determine version for VOB root directory element."), std::string::npos)
        << messages.err;
    for (const char *pname : pnames) EXPECT_NE(messages.err.find(pname), std::string::npos) << messages.err;
    EXPECT_NE(messages.err.find("2 config spec load rule problems encountered."), std::string::npos) << messages.err;
}

TEST_F(WsScopeCheck, APartialPathnameMustLieUnderALoadRuleOrALoadedDirectory) {
    const char *const pnames[] = {"\\vob\\a"};
    const char *const rules[] = {"\\vob\\b"};
    {
        hvtest::Messages messages;
        // \vob\b does not cover \vob\a, so the check fails. This partial-form failure prints no
        // count line.
        EXPECT_EQ(ws_check_scope_pnames(handle_, rules, 1, pnames, 1), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("No config spec load rule for \"\\vob\\a\"."), std::string::npos) << messages.err;
        EXPECT_EQ(messages.err.find("load rule problems"), std::string::npos) << messages.err;
    }
    const char *const covering[] = {"\\vob"};
    // A rule above the pathname covers it.
    EXPECT_EQ(ws_check_scope_pnames(handle_, covering, 1, pnames, 1), TBS_ST_OK);
    // With this preference, a pathname under no load rule is accepted.
    ws_set_load_preferences(handle_, WS_LOAD_PREF_WSFILE_ALLOW_NON_LOADED_SCOPES, 1);
    EXPECT_EQ(ws_check_scope_pnames(handle_, rules, 1, pnames, 1), TBS_ST_OK);
}

TEST_F(WsScopes, LoadRulesMissingFromTheViewAreInvisible) {
    set_rules({"\\vob\\a", "\\vob\\gone"});
    const char *const given[] = {"\\vob"};
    char **invisible = nullptr;
    unsigned int count = 0;
    hvtest::Messages messages;
    ASSERT_EQ(ws_get_invisible_child_scopes(handle_, given, 1, &invisible, &count), TBS_ST_OK) << messages.err;
    // \vob expands to \vob\a and \vob\gone, and only the one the view cannot reach is returned.
    EXPECT_EQ(std::vector<std::string>(invisible, invisible + count), std::vector<std::string>{"\\vob\\gone"});
    ws_free_invisible_child_scopes(invisible, count);
    // Nothing expanded: nothing to tell.
    const char *const below[] = {"\\vob\\a\\x"};
    // A pathname below a rule expands to nothing, so the result is a null array with count 0.
    ASSERT_EQ(ws_get_invisible_child_scopes(handle_, below, 1, &invisible, &count), TBS_ST_OK);
    EXPECT_EQ(invisible, nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(WsScopes, LocalPathnamesBecomeScopesOfTheirSnapshotView) {
    std::filesystem::create_directories(root_ + "/vob/a");
    std::string upper = root_;
    const std::size_t leaf = upper.rfind("/ws/sv");
    ASSERT_NE(leaf, std::string::npos);
    // The root's last two components in upper case, to show that letter case does not matter when
    // matching a path under the root.
    upper.replace(leaf, 6, "/WS/SV");
    struct Case {
        std::string pname;
        tbs_status_t status;
        std::string scope;
        std::string err;
    };
    // Paths under the root map to scopes with "/" separators. The root itself maps to an empty
    // scope. A sibling whose name only starts with the root's is refused. An upper-case pathname
    // that does not exist fails with 1052.
    const Case cases[] = {
        {root_ + "/vob/a", TBS_ST_OK, "/vob/a", ""},
        {root_, TBS_ST_OK, "", ""},
        {upper + "/vob/a", TBS_ST_OK, "/vob/a", ""},
        // A sibling whose name begins with the root's is not below it.
        {root_ + "2", TBS_ST_FAILED, "", "is not under the snapshot view"},
        // In another letter case, a pathname that does not exist has no true pathname.
        {upper + "/vob/none", 1052, "", "Unable to get true pathname of"},
    };
    for (const Case &c : cases) {
        // The sibling is created, so its refusal comes from not lying under the root rather than
        // from not existing.
        if (c.pname == root_ + "2") std::filesystem::create_directories(c.pname);
        // Starting from "x" shows the call writes an empty scope both for the root and on each
        // failure.
        char scope[1024] = "x";
        hvtest::Messages messages;
        EXPECT_EQ(ws_pname_to_scope(root_.c_str(), c.pname.c_str(), sizeof scope, scope), c.status) << c.pname;
        EXPECT_EQ(std::string(scope), c.scope) << c.pname;
        if (!c.err.empty()) {
            EXPECT_NE(messages.err.find(c.err), std::string::npos) << messages.err;
        }
    }
    char tiny[3];
    // "/vob/a" does not fit in 3 bytes, and the call returns 1084.
    EXPECT_EQ(ws_pname_to_scope(root_.c_str(), (root_ + "/vob/a").c_str(), sizeof tiny, tiny), 1084);
}

}  // namespace
