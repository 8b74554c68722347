// Snapshot-view state calls against the view-server stand-in: the messages of failed calls,
// the forms of loads, load scopes with their refusals and the free calls.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "view_standin_test.h"
#include "tbssvclib/tbs_ids.h"
#include "viewclilib/view_ws_state.h"

namespace {

// Every view in these tests is opened with this family byte, and view_uuid(kFamily, n) yields the
// matching uuid.
constexpr unsigned char kFamily = 0x5e;
constexpr const char *kSeeLog = "Additional information may be available in the view log on host \"hvhost1\".";

// SetUp opens view 1 of kFamily for each test, and TearDown frees it before the base TearDown
// runs. dir_, update_ and fhandle_ are scratch outputs for the load calls.
class ViewWsState : public ViewStandinTest {
protected:
    void SetUp() override {
        ViewStandinTest::SetUp();
        view_ = view_at(kFamily, 1);
        ASSERT_NE(view_, nullptr);
    }
    void TearDown() override {
        view_free_handle(view_);
        ViewStandinTest::TearDown();
    }
    // Whether text holds first and, after it, the line naming the view log's host.
    static testing::AssertionResult message_then_log(const std::string &text, const std::string &first) {
        const size_t at = text.find(first);
        if (at == std::string::npos) return testing::AssertionFailure() << "no \"" << first << "\" in: " << text;
        // The log line is searched for only after the end of the message, so one printed before
        // the message does not count.
        if (text.find(kSeeLog, at + first.size()) == std::string::npos) {
            return testing::AssertionFailure() << "no view log line after the message in: " << text;
        }
        return testing::AssertionSuccess();
    }
    view_clnt_h_t *view_ = nullptr;
    view_fhandle_t dir_{};
    view_ws_wso_upd_info_t update_{};
    view_fhandle_t fhandle_{};
};

// Each row pairs a procedure number with the client call that reaches it and the start of the
// message it prints; TBS_ST_FAILED is forced on that procedure alone.
TEST_F(ViewWsState, AFailureTheServerAnswersPrintsItsMessageThenTheViewLog) {
    bool_t flag = 0;
    int value = 0;
    u_int number = 0;
    view_frz_state_t state = 0;
    view_frz_reload_info_t info{};
    ks_canon_pname_p_t *names = nullptr;
    view_ws_unvisited_wso_p_t *entries = nullptr;
    const tbs_uuid_t replica{{0x31}};
    const tbs_oid_t oid{{0x32}};
    const struct {
        u_int procedure;
        std::function<tbs_status_t()> call;
        std::string first;
    } cases[] = {
        {68, [&] { return view_ws_create_db(view_); }, "Unable to create snapshot view database for view \"hvhost1:"},
        {70, [&] { return view_frz_get_freeze_state(view_, &state); }, "Unable to get view state: "},
        {71, [&] { return view_frz_get_reload_info(view_, &info); }, "Unable to get view update info: "},
        {134, [&] { return view_frz_get_gen(view_, nullptr, nullptr, nullptr, nullptr); }, "view_frz_get_gen failed: "},
        {74, [&] { return view_frz_ok_to_set_spec(view_, &flag); }, "view_frz_ok_to_set_spec failed: "},
        {72, [&] { return view_ws_begin_load_session(view_, 0, "a", "b", 0, &flag, nullptr); },
         "Unable to begin update session: "},
        {73, [&] { return view_ws_end_load_session(view_, 1); }, "Unable to end update session: "},
        {92,
         [&] {
             return view_ws_load_one_object(view_, nullptr, &dir_, "\\src", "main.c", 0, 0, nullptr, nullptr, &update_,
                                            &fhandle_);
         },
         "Unable to load \"main.c\": "},
        {93,
         [&] {
             return view_ws_load_one_slink(view_, nullptr, &dir_, "\\src", "link", &dir_, "target", 0, 0, nullptr,
                                           nullptr, &update_, &fhandle_);
         },
         "Unable to load \"link\": "},
        {82, [&] { return view_ws_rename_object(view_, "\\src", "a.c", "\\src", "b.c"); },
         "Unable to rename \"\\src\" \"a.c\": "},
        {83, [&] { return view_ws_is_frozen_object(view_, "\\src", "a.c", &value); },
         "Unable to determine if \"\\src\" \"a.c\" is loaded: "},
        {75, [&] { return view_ws_upd_wso_attrs(view_, "\\src", "a.c", 1, 2, 3); },
         "Unable to update attributes for \"a.c\": "},
        {85, [&] { return view_ws_is_modified_wso_ext(view_, "\\src\\a.c", nullptr, &value, &value, &number, &number); },
         "Unable to determine if \"\\src\\a.c\" is hijacked: "},
        {80, [&] { return view_frz_get_num_frozen(view_, &number); }, "Unable to get number of loaded objects: "},
        {69, [&] { return view_frz_get_scopes(view_, &names, &number); }, "Unable to get load rules from config spec: "},
        {81, [&] { return view_ws_get_obj_scopes(view_, &replica, &oid, 0, &names, &number); },
         "Unable to get loaded pathnames for object (replica "},
        {76, [&] { return view_ws_get_scope_aliases(view_, nullptr, 0, &names, &number); },
         "Unable to get aliases for loaded pathnames: "},
        {77, [&] { return view_ws_get_unvisited_wsos(view_, &number, nullptr, 0, 0, &entries, &number); },
         "Unable to get unvisited objects list: "},
        {78, [&] { return view_ws_invalidate_object(view_, "\\src\\a.c", 4); },
         "Unable to invalidate object information \"\\src\\a.c\": "},
        {79, [&] { return view_ws_unload_one_object(view_, "\\src\\a.c"); }, "Unable to unload object \"\\src\\a.c\": "},
        {99, [&] { return view_ws_unload_one_object_ext(view_, 0, 0, "\\src\\b.c"); },
         "Unable to unload object \"\\src\\b.c\": "},
    };
    // A fresh Messages for each case keeps err to this call's output, and clearing the fault
    // afterwards leaves only the next case's procedure failing.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        control().inject(standin::Fault::status(VIEW_PROGRAM, c.procedure, TBS_ST_FAILED));
        hvtest::Messages messages;
        EXPECT_EQ(c.call(), TBS_ST_FAILED);
        EXPECT_TRUE(message_then_log(messages.err, c.first));
        control().clear_faults();
    }
}

// All cases use procedure 92. TBS_ST_NO_PERMISSION is printed unless quiet is set, 1014 and
// TBS_ST_NO_SUCH_FILE are not printed, and TBS_ST_NOT_FOUND is printed even when quiet. In every
// row the status comes back to the caller unchanged.
TEST_F(ViewWsState, WhatALoadLeavesUnsaid) {
    // Status, quiet flag, whether anything is printed.
    const struct {
        tbs_status_t status;
        int quiet;
        bool printed;
    } cases[] = {
        {TBS_ST_NO_PERMISSION, 1, false}, {TBS_ST_NO_PERMISSION, 0, true}, {1014, 0, false},
        {TBS_ST_NO_SUCH_FILE, 0, false},  {TBS_ST_NOT_FOUND, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.quiet ? " quiet" : ""));
        control().inject(standin::Fault::status(VIEW_PROGRAM, 92, c.status));
        hvtest::Messages messages;
        EXPECT_EQ(view_ws_load_one_object_ext(view_, nullptr, &dir_, "\\src", "main.c", 0, 0, nullptr, nullptr, c.quiet,
                                              &update_, &fhandle_),
                  c.status);
        if (c.printed) {
            EXPECT_TRUE(message_then_log(messages.err, "Unable to load \"main.c\": "));
        } else {
            EXPECT_TRUE(messages.err.empty()) << messages.err;
        }
        control().clear_faults();
    }
    // A link's load passes over the same statuses, with no quiet flag of its own.
    control().inject(standin::Fault::status(VIEW_PROGRAM, 93, 1014));
    hvtest::Messages messages;
    // Status 1014 forced on the link's procedure 93 is returned and prints nothing.
    EXPECT_EQ(view_ws_load_one_slink(view_, nullptr, &dir_, "\\src", "link", &dir_, "t", 0, 0, nullptr, nullptr,
                                     &update_, &fhandle_),
              1014);
    EXPECT_TRUE(messages.err.empty()) << messages.err;
}

// The automatic view is view 3, marked by setting its view.prop.14 personality to 1; view 2 stays
// ordinary.
TEST_F(ViewWsState, AnOrdinaryLoadKeepsTheFieldsItsFormLacksAndAnAutomaticViewGetsThemAll) {
    const tbs_uuid_t replica{{0x44}};
    for (const bool automatic : {false, true}) {
        SCOPED_TRACE(automatic ? "automatic" : "ordinary");
        view_clnt_h_t *view = view_at(kFamily, automatic ? 3 : 2);
        ASSERT_NE(view, nullptr);
        if (automatic) {
            char text[TBS_ID_STR_SIZE];
            const tbs_uuid_t uuid = view_uuid(kFamily, 3);
            control().set_personality(std::string("view.prop.14.") + tbs_uuid_to_str(&uuid, text), "1");
        }
        // Counts restart here, so calls() reflects only this iteration's loads.
        control().reset_calls();
        view_ws_wso_upd_info_t update{};
        update.generation = 0xa5;
        update.replica.bytes[0] = 0xa5;
        view_fhandle_t fhandle{};
        ASSERT_EQ(view_ws_load_one_object(view, &replica, &dir_, "\\src", "main.c", 0, 0, nullptr, nullptr, &update,
                                          &fhandle),
                  TBS_ST_OK);
        // An ordinary view loads through procedure 92 and an automatic one through 125. The same
        // split holds for links (93 and 126) and for sessions (72 and 127).
        EXPECT_EQ(calls(92), automatic ? 0u : 1u);
        EXPECT_EQ(calls(125), automatic ? 1u : 0u);
        EXPECT_EQ(update.action, 1);
        EXPECT_STREQ(update.cltxt_pname, "\\src/main.c");
        EXPECT_EQ(fhandle.words[1], 1u);
        // The ordinary form leaves generation and replica at their 0xa5 presets, while the
        // automatic form fills in generation 7 and the replica 0x44 passed in.
        EXPECT_EQ(update.generation, automatic ? 7u : 0xa5u);
        EXPECT_EQ(update.replica.bytes[0], automatic ? 0x44 : 0xa5);

        // A link loads in the same form; an automatic view's session answers its generation.
        update = view_ws_wso_upd_info_t{};
        update.generation = 0xa5;
        ASSERT_EQ(view_ws_load_one_slink(view, &replica, &dir_, "\\src", "link", &dir_, "target", 0, 0, nullptr,
                                         nullptr, &update, &fhandle),
                  TBS_ST_OK);
        EXPECT_EQ(calls(automatic ? 126 : 93), 1u);
        EXPECT_STREQ(update.rename_leaf, "target");
        EXPECT_EQ(update.generation, automatic ? 7u : 0xa5u);
        bool_t flag = 0;
        u_int generation = 0xa5;
        // The session is begun with 41: the automatic view answers 42, and the ordinary one leaves
        // the 0xa5 preset.
        ASSERT_EQ(view_ws_begin_load_session(view, 0, "a", "b", 41, &flag, &generation), TBS_ST_OK);
        EXPECT_EQ(calls(automatic ? 127 : 72), 1u);
        EXPECT_EQ(flag, 0);  // no other session in progress
        EXPECT_EQ(generation, automatic ? 42u : 0xa5u);

        // The unvisited objects: the cursor goes on from the reply; an automatic view's entries
        // name their VOB replica.
        ks_canon_pname_p_t scopes[] = {const_cast<char *>("\\src"), const_cast<char *>("\\doc")};
        u_int cursor = 10;
        view_ws_unvisited_wso_p_t *entries = nullptr;
        u_int count = 0;
        // With two scopes and cursor 10, the reply holds two entries and moves the cursor to 12.
        ASSERT_EQ(view_ws_get_unvisited_wsos(view, &cursor, scopes, 2, 0, &entries, &count), TBS_ST_OK);
        EXPECT_EQ(cursor, 12u);
        ASSERT_EQ(count, 2u);
        EXPECT_STREQ(entries[1]->pname, "\\doc");
        // Only the automatic view's entries carry a replica, whose first byte matches the view
        // uuid's; the ordinary form decodes the replica as zero.
        EXPECT_EQ(entries[1]->vob_replica.bytes[0], automatic ? view_uuid(kFamily, 3).bytes[0] : 0);
        EXPECT_NE(view_ws_free_unvisited_wsos(view, entries, count), 0);
        view_free_handle(view);
    }
}

TEST_F(ViewWsState, ALoadScopeTooLongIsRefusedAfterTakingItsCounterValue) {
    view_frz_load_scope_info_t record{};
    record.flags = 0x4;  // a null record would remove the scope
    ASSERT_EQ(view_frz_set_load_scope(view_, nullptr, "\\src", nullptr, &record), TBS_ST_OK);
    // The xid gauge is read after the first set, so the later rise counts only the calls below.
    const std::uint32_t before = control().gauge(VIEW_PROGRAM, "xid");
    control().reset_calls();
    const std::string too_long(1025, 'p');
    // Both refusals happen before procedure 129 is called, but each still takes an xid.
    EXPECT_EQ(view_frz_set_load_scope(view_, nullptr, too_long.c_str(), nullptr, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(view_frz_set_load_scope(view_, nullptr, std::string(1024, 'p').c_str(), nullptr, nullptr),
              TBS_ST_INVALID_ARG)
        << "the field holds 1023 bytes and the terminating zero";
    EXPECT_EQ(calls(129), 0u);

    const tbs_oid_t oid{{0x0b}};
    view_frz_load_scope_info_t info{};
    info.flags = 0x3;
    info.generation = 9;
    ASSERT_EQ(view_frz_set_load_scope(view_, &oid, "\\doc", nullptr, &info), TBS_ST_OK);
    // The two refused calls plus this set account for the rise of 3.
    EXPECT_EQ(control().gauge(VIEW_PROGRAM, "xid"), before + 3);

    // What was set comes back: the null pointers as the null oid and uuid.
    view_frz_load_scope_info_t *scopes = nullptr;
    // The first scope was set with a null oid and uuid and comes back with a zero oid and
    // generation 0; the second keeps oid 0x0b and generation 9.
    u_int count = 0;
    ASSERT_EQ(view_frz_get_load_scopes(view_, &scopes, &count), TBS_ST_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(scopes[0].scope, "\\src");
    EXPECT_EQ(scopes[0].oid.bytes[0], 0);
    EXPECT_EQ(scopes[0].generation, 0u);
    EXPECT_STREQ(scopes[1].scope, "\\doc");
    EXPECT_EQ(scopes[1].oid.bytes[0], 0x0b);
    EXPECT_EQ(scopes[1].generation, 9u);
    EXPECT_NE(view_frz_free_load_scopes(view_, scopes, count), 0);

    ks_canon_pname_p_t *names = nullptr;
    ASSERT_EQ(view_frz_get_scopes(view_, &names, &count), TBS_ST_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(names[1], "\\doc");
    EXPECT_NE(view_frz_free_scopes(view_, names, count), 0);
    const tbs_uuid_t replica{};
    // Asking by oid 0x0b with a zero replica returns only the scope that was set for that oid.
    ASSERT_EQ(view_ws_get_obj_scopes(view_, &replica, &oid, 0, &names, &count), TBS_ST_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(names[0], "\\doc");
    EXPECT_NE(view_ws_free_scopes(view_, names, count), 0);
    ASSERT_EQ(view_ws_get_scope_aliases(view_, names, 0, &names, &count), TBS_ST_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_NE(view_ws_free_scope_aliases(view_, names, count), 0);
}

TEST_F(ViewWsState, ReplyMemoryIsFreedThroughTheFreeCalls) {
    bool_t in_progress = 1;
    // The two texts given to begin_load_session come back in that order as spec and host in the
    // reload info, and freeing through view_frz_free_reload_info clears spec.
    ASSERT_EQ(view_ws_begin_load_session(view_, 0, "pat@hostb", "4242", 0, &in_progress, nullptr), TBS_ST_OK);
    view_frz_reload_info_t info{};
    ASSERT_EQ(view_frz_get_reload_info(view_, &info), TBS_ST_OK);
    EXPECT_NE(info.start_time, 0);
    EXPECT_STREQ(info.spec, "pat@hostb");
    EXPECT_STREQ(info.host, "4242");
    EXPECT_EQ(view_frz_free_reload_info(view_, &info), TBS_ST_OK);
    EXPECT_EQ(info.spec, nullptr);

    u_int generation = 1;
    int state = 0;
    ASSERT_EQ(view_frz_get_gen(view_, &generation, nullptr, nullptr, &state), TBS_ST_OK);
    EXPECT_EQ(generation, 0u);
    EXPECT_EQ(state, 3);
}

// A refused permission on procedure 74 prints the view log line but no failure message, and ok
// keeps its preset 1.
TEST_F(ViewWsState, PermissionToSetTheSpecRefusedPrintsOnlyTheViewLog) {
    control().inject(standin::Fault::status(VIEW_PROGRAM, 74, TBS_ST_NO_PERMISSION));
    hvtest::Messages messages;
    bool_t ok = 1;
    EXPECT_EQ(view_frz_ok_to_set_spec(view_, &ok), TBS_ST_NO_PERMISSION);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(messages.err.find("failed"), std::string::npos) << messages.err;
    EXPECT_NE(messages.err.find(kSeeLog), std::string::npos) << messages.err;
}

// Withholding procedure 68 turns the communication failure into the wrong-version message for this
// view, without the generic call-failed text.
TEST_F(ViewWsState, AServerWithoutSnapshotViewsIsOfTheWrongVersion) {
    control().inject(standin::Fault::withhold(VIEW_PROGRAM, 68));
    hvtest::Messages messages;
    EXPECT_EQ(view_ws_create_db(view_), TBS_ST_COMM_FAILURE);
    EXPECT_NE(messages.err.find("View \"hvhost1:/views/v94-1.vws\" doesn't support snapshot views: wrong version of "
                                "Helvane."),
              std::string::npos)
        << messages.err;
    EXPECT_EQ(messages.err.find("call failed"), std::string::npos) << messages.err;
}

// For procedure 70 the same withholding prints only the call's own failure line, with no message
// and no view log line, and state keeps its preset 7.
TEST_F(ViewWsState, ATransportFailurePrintsTheCallsErrorNotItsMessage) {
    control().inject(standin::Fault::withhold(VIEW_PROGRAM, 70));
    hvtest::Messages messages;
    view_frz_state_t state = 7;
    EXPECT_EQ(view_frz_get_freeze_state(view_, &state), TBS_ST_COMM_FAILURE);
    EXPECT_EQ(state, 7);
    EXPECT_NE(messages.err.find("view_frz_get_freeze_state call failed"), std::string::npos) << messages.err;
    EXPECT_EQ(messages.err.find("Unable to get view state"), std::string::npos) << messages.err;
    EXPECT_EQ(messages.err.find(kSeeLog), std::string::npos) << messages.err;
}

}  // namespace
