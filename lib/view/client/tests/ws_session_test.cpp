// Load sessions of a snapshot view against the view-server stand-in's freeze database: a
// session refused while another process updates, the force preference, the reload
// information, and the load rules as the server records them.
#include <gtest/gtest.h>

#include <string>

#include "hvtest/messages.h"
#include "standin/journal.h"
#include "viewclilib/view_clnt.h"
#include "viewclilib/view_ws_observer.h"
#include "viewclilib/view_ws_state.h"
#include "viewclilib/view_ws_xfer.h"
#include "ws_handle.h"
#include "ws_standin_test.h"

namespace {

const tbs_uuid_t kVob{{0x5e, 0x0b, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 1}};
const tbs_uuid_t kReplica{{0x5e, 0x0c, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 1}};

class WsSession : public WsStandinTest {
protected:
    void SetUp() override {
        WsStandinTest::SetUp();
        register_vob("\\vob", kVob, kReplica);
        const std::string r = text_of(kReplica);
        view_ = register_view(0x5e, next_view_++, "sesstag", "vob " + text_of(kVob) + " " + r + "\ndir " + r + " a\n");
        root_ = make_snapshot(view_, "sv");
        ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &handle_), TBS_ST_OK);
    }
    void TearDown() override {
        ws_free_handle(&handle_);
        WsStandinTest::TearDown();
    }

    // A session of another process, left "updating".
    void begin_other_session() {
        view_clnt_h_t *other = open_view(view_);
        bool_t in_progress = 1;
        ASSERT_EQ(view_ws_begin_load_session(other, 0x2, "pat@hostb", "4242", 0, &in_progress, nullptr), TBS_ST_OK);
        EXPECT_EQ(in_progress, 0);
        view_free_handle(other);
    }

    tbs_uuid_t view_{};
    std::string root_;
    ws_h_t *handle_ = nullptr;
    static inline unsigned char next_view_ = 1;
};

TEST_F(WsSession, ASessionOpensAndCommitsOnACopyOfTheHandle) {
    ws_dflt_observer_t dflt{};
    ws_h_t *session = nullptr;
    {
        hvtest::Messages messages;
        ASSERT_EQ(ws_begin_load_session(&dflt, handle_, 1, 0, &session), TBS_ST_OK);
        ASSERT_NE(session, nullptr);
        EXPECT_NE(session, handle_);
        EXPECT_EQ(session->observer, &dflt.observer);
        EXPECT_NE(session->visited, nullptr);
        EXPECT_EQ(handle_->observer, nullptr);
    }
    const std::string begun = standin::read_journal("view_server", "ws_session");
    EXPECT_EQ(begun.rfind("begin 2 ", 0), 0u) << begun;
    EXPECT_NE(begun.find("@"), std::string::npos) << begun;

    int state = 0;
    int64_t start = 0;
    char user[64] = "";
    char process[16] = "";
    ASSERT_EQ(ws_get_load_info(handle_, &state, &start, nullptr, user, sizeof user, process, sizeof process),
              TBS_ST_OK);
    EXPECT_EQ(state, 3);
    EXPECT_NE(start, 0);
    EXPECT_EQ(std::string(process), std::to_string(getpid()));
    EXPECT_EQ(begun, std::string("begin 2 ") + user + " " + process);

    session->session_commit = 1;
    {
        hvtest::Messages messages;
        ASSERT_EQ(ws_end_load_session(&session), TBS_ST_OK);
    }
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(standin::read_journal("view_server", "ws_session"), "end 1");
    EXPECT_EQ(calls(72), 1u);
    EXPECT_EQ(calls(73), 1u);
    ASSERT_EQ(ws_get_load_info(handle_, &state, nullptr, nullptr, nullptr, 0, nullptr, 0), TBS_ST_OK);
    EXPECT_EQ(state, 1);
}

TEST_F(WsSession, AnotherProcessUpdatingRefusesASessionUnlessForced) {
    begin_other_session();
    int ok = 1;
    ASSERT_EQ(ws_ok_to_load(handle_, &ok), TBS_ST_OK);
    EXPECT_EQ(ok, 0);
    {
        ws_dflt_observer_t dflt{};
        ws_h_t *session = nullptr;
        hvtest::Messages messages;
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
    EXPECT_EQ(standin::read_journal("view_server", "ws_session").rfind("refused ", 0), 0u);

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
    EXPECT_EQ(ws_get_load_info(handle_, nullptr, nullptr, nullptr, tiny, sizeof tiny, nullptr, 0), 1084);
    EXPECT_STREQ(tiny, "");

    // The forced session breaks the other one off.
    ws_dflt_observer_t dflt{};
    ws_h_t *session = nullptr;
    hvtest::Messages messages;
    ASSERT_EQ(ws_begin_load_session(&dflt, handle_, 0, 0, &session), TBS_ST_OK);
    EXPECT_EQ(standin::read_journal("view_server", "ws_session").rfind("begin 1 ", 0), 0u);
    ASSERT_EQ(ws_end_load_session(&session), TBS_ST_OK);
    EXPECT_EQ(standin::read_journal("view_server", "ws_session"), "end 0");
}

TEST_F(WsSession, LoadRulesLoseTheirTrailingSeparators) {
    view_clnt_h_t *view = open_view(view_);
    for (const char *pname : {"\\vob\\a", "\\vob\\dir\\\\", "\\\\"}) {
        ASSERT_EQ(view_frz_set_load_scope(view, nullptr, pname, nullptr, nullptr), TBS_ST_OK);
    }
    view_free_handle(view);
    char **pnames = nullptr;
    unsigned int count = 0;
    ASSERT_EQ(ws_get_scopes(handle_, &pnames, &count), TBS_ST_OK);
    std::vector<std::string> got(pnames, pnames + count);
    EXPECT_NE(ws_free_scopes(handle_, pnames, count), 0);
    EXPECT_EQ(got, (std::vector<std::string>{"\\vob\\a", "\\vob\\dir", "\\\\"}));
    EXPECT_STREQ(ws_get_info_name(), "view.dat");
}

TEST(WsScopes, PathnamesExpandToTheLoadRulesBelowThem) {
    const char *const rules[] = {"\\vob\\a", "\\vob\\b", "\\other"};
    struct Case {
        std::vector<const char *> given;
        std::vector<std::string> expanded;
        int did_expand;
    };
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
    EXPECT_EQ(ws_check_scope_pnames(handle_, pnames, 3, pnames, 3), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("3 config spec load rule problems encountered."), std::string::npos) << messages.err;
    // Adding such rules is refused before the config spec changes.
    const char *rules[] = {"vob"};
    EXPECT_EQ(ws_add_scopes(handle_, rules, 1, 0), TBS_ST_FAILED);
}

}  // namespace
