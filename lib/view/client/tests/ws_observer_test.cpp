// The default observer of a load session: the dots and the summary, the counters of loaded,
// skipped and unreadable objects, the messages of each kind of object, and the question
// before loaded objects leave the load rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "hvtest/prompt.h"
#include "kssvclib/imsg_prompt.h"
#include "viewclilib/view_ws_observer.h"
#include "viewclilib/view_ws_xfer.h"

namespace {

class WsObserver : public ::testing::Test {
protected:
    // ws_init_default_observer fills the callbacks into record_.observer and points user_data back
    // at record_, which the first test checks before using any callback.
    void SetUp() override { ASSERT_EQ(ws_init_default_observer(&record_), TBS_ST_OK); }
    // Clears any prompt hook a ScriptedPrompt installed, so a scripted answer from one test cannot
    // answer a question asked in the next.
    void TearDown() override { imsg_set_prompt_hook(nullptr, nullptr); }

    // Builds a zeroed update with only the name state, action, object type and size set. The
    // integers are cast to the enum types so each case can be written as plain numbers. Status,
    // flags, skip_unreadable and the name buffers stay zero unless a test sets them.
    static view_ws_wso_upd_info_t update(int name_state, int action, tbs_ftype_t type = TBS_FTYPE_FILE,
                                         uint64_t size = 0) {
        view_ws_wso_upd_info_t upd{};
        upd.name_state = static_cast<view_ws_name_state_t>(name_state);
        upd.action = static_cast<view_ws_wso_upd_action_t>(action);
        upd.fstat.type = type;
        upd.fstat.size = size;
        return upd;
    }

    // The observer lives inside record_, so every callback reaches the same counters through
    // user_data.
    ws_load_observer_t *obs() { return &record_.observer; }

    ws_dflt_observer_t record_{};
    // Starts at 7, a value no callback is expected to leave behind. An expectation of 0 or 1
    // therefore proves that the callback wrote the flag.
    uint32_t cancel_ = 7;
};

TEST_F(WsObserver, UpToDateFilesMakeOneLineOfDotsEndedByTheSummary) {
    ASSERT_EQ(obs()->user_data, &record_);
    // The default observer leaves these two callbacks unset.
    EXPECT_EQ(obs()->load_obj_end_ext, nullptr);
    EXPECT_EQ(obs()->rename_begin, nullptr);
    // Bytes of an earlier session are kept; the object counts start again.
    record_.sess_bytes = 1536;
    record_.sess_loaded = 40;
    hvtest::Messages messages;
    // begin_session is the call that resets the object counts; the 40 set above does not show up
    // in the summary, which says 3.
    ASSERT_EQ(obs()->begin_session(obs(), 1, &cancel_), TBS_ST_OK);
    EXPECT_EQ(cancel_, 0u);
    const view_ws_wso_upd_info_t same = update(5, 0);
    for (const char *pname : {"vob\\a", "vob\\b", "vob\\c"}) {
        // Reset before each call so that every load_obj_end is shown to clear the flag itself.
        cancel_ = 7;
        ASSERT_EQ(obs()->load_obj_end(obs(), pname, &same, &cancel_), TBS_ST_OK);
        EXPECT_EQ(cancel_, 0u);
    }
    ASSERT_EQ(obs()->end_session(obs(), "", 0, &cancel_), TBS_ST_OK);
    // One dot per object, then a newline that ends the dot line before the summary. All three
    // updates have size 0, so the size comes only from the 1536 kept bytes: 1536 bytes is 1.5 KB,
    // printed as 2 KB.
    EXPECT_EQ(messages.out, "...\nSummary:\n  Loaded Objects: 3 (0 skipped)\n  Total size: 2 KB\n");
    EXPECT_EQ(messages.err, "");
}

// The denied scope ends with a nonzero value, so it is reported on the error stream and counted as
// an unreadable scope. The unreadable element is counted as skipped, and the broken one appears in
// no count. The new file is reported when it is added and is counted in its scope's Done line.
TEST_F(WsObserver, UnreadableObjectsAndScopesAreCountedAndReported) {
    hvtest::Messages messages;
    obs()->begin_session(obs(), 1, &cancel_);
    obs()->load_scope_begin(obs(), "vob\\denied", &cancel_);
    obs()->load_scope_end(obs(), "vob\\denied", 1, &cancel_);
    obs()->load_scope_begin(obs(), "vob\\open", &cancel_);
    view_ws_wso_upd_info_t unreadable = update(5, 0);
    // A permission status together with skip_unreadable makes the element a skipped unreadable
    // one. It is counted in the Done line, in the summary's skipped count and in the closing error
    // total.
    unreadable.status = TBS_ST_NO_PERMISSION;
    unreadable.skip_unreadable = 1;
    obs()->load_obj_end(obs(), "vob\\open\\secret", &unreadable, &cancel_);
    // A failed load that is not an unreadable one is neither loaded nor skipped.
    view_ws_wso_upd_info_t failed = update(5, 0);
    failed.status = TBS_ST_FAILED;
    obs()->load_obj_end(obs(), "vob\\open\\broken", &failed, &cancel_);
    const view_ws_wso_upd_info_t loaded = update(2, 1, TBS_FTYPE_FILE, 2048);
    // The Loading line with the size is printed at adding time, before load_obj_end.
    obs()->load_obj_adding_wso(obs(), "vob\\open\\new", &loaded, &cancel_);
    obs()->load_obj_end(obs(), "vob\\open\\new", &loaded, &cancel_);
    obs()->load_scope_end(obs(), "vob\\open", 0, &cancel_);
    obs()->end_session(obs(), "", 0, &cancel_);
    // The Done line counts only what happened inside "vob\open": 1 loaded, 2048 bytes shown as 2
    // KB, 1 unreadable skipped. The summary repeats the same numbers for the whole session.
    EXPECT_EQ(messages.out,
              "Loading \"vob\\open\\new\" (2048 bytes).\n"
              "Done loading \"vob\\open\" (Loaded 1 objects, copied 2 KB, skipped 1 unreadable objects).\n"
              "Summary:\n  Loaded Objects: 1 (1 skipped)\n  Total size: 2 KB\n");
    // Matched with find, because the text after the colon is not fixed by this test.
    EXPECT_NE(messages.err.find("Unable to load \"vob\\denied\": "), std::string::npos) << messages.err;
    EXPECT_NE(messages.err.find("Total 1 unreadable scopes and 1 unreadable elements were not loaded"),
              std::string::npos)
        << messages.err;
}

// Each case runs against a freshly initialised observer with the single pathname "x". A non-null
// adding string means load_obj_adding_wso is called first and must print that text. ending is what
// load_obj_end prints.
TEST_F(WsObserver, EachKindOfObjectHasItsMessage) {
    struct Case {
        view_ws_wso_upd_info_t upd;
        const char *adding;  // printed when the object is added
        const char *ending;  // printed when it is done
    };
    view_ws_wso_upd_info_t link = update(4, 1, TBS_FTYPE_SYMLINK);
    // snprintf bounded by sizeof copies into the fixed char arrays and always terminates the
    // string.
    std::snprintf(link.cltxt_pname, sizeof link.cltxt_pname, "%s", "..\\target");
    view_ws_wso_upd_info_t renamed = update(7, 2, TBS_FTYPE_FILE, 3);
    std::snprintf(renamed.rename_leaf, sizeof renamed.rename_leaf, "%s", "x.keep");
    view_ws_wso_upd_info_t hijacked = update(6, 0);
    // Both flags set make load_obj_end print the hijacked, base-no-longer-known message instead of
    // a plain Keeping line.
    hijacked.flags = WS_WSO_UPD_NOCHECKOUT_MOD_WSO | WS_WSO_UPD_PREV_NOCHECKOUT_MOD_WSO;
    const std::vector<Case> cases = {
        {update(4, 1, TBS_FTYPE_DIR), "Making dir \"x\".\n", ""},
        {link, "Making symbolic link \"x\" -> \"..\\target\".\n", ""},
        {renamed, "Loading \"x\" (3 bytes).\n(renaming original hijacked object to \"x.keep\").\n", ""},
        {update(5, 3), "Changing modify-time of \"x\".\n", ""},
        {update(5, 3, TBS_FTYPE_DIR), "", ""},
        {update(1, 0), nullptr, "Skipping object with disallowed type \"x\".\n"},
        {hijacked, nullptr, "Keeping hijacked object \"x\" - base no longer known.\n"},
        {update(6, 0, TBS_FTYPE_DIR), nullptr, ""},
        {update(9, 0), nullptr, ".\n"},
        {update(7, 0), nullptr, "Keeping \"x\".\n"},
    };
    for (const Case &c : cases) {
        // Labels failures with whichever message the case supplies. For cases that expect no
        // output at all, the label is the empty string.
        SCOPED_TRACE(c.adding != nullptr ? c.adding : c.ending);
        hvtest::Messages messages;
        // Re-initialising before each case keeps a dot or counter from one case out of the next
        // case's output.
        ASSERT_EQ(ws_init_default_observer(&record_), TBS_ST_OK);
        if (c.adding != nullptr) obs()->load_obj_adding_wso(obs(), "x", &c.upd, &cancel_);
        obs()->load_obj_end(obs(), "x", &c.upd, &cancel_);
        // Ends a line of dots.
        obs()->load_dir_ents_end(obs(), "d", &cancel_);
        // The End dir line is 13 characters. Cutting those off leaves only what the object
        // printed, plus the newline that ends a pending dot. That is why state 9 expects ".\n".
        const std::size_t tail = std::string("End dir \"d\".\n").size();
        const std::string printed = messages.out.substr(0, messages.out.size() - tail);
        EXPECT_EQ(printed, std::string(c.adding != nullptr ? c.adding : "") + c.ending);
    }
}

// unvisited_wso chooses its message from state, remove_action, saved_pname, checked_out and type.
// The name is printed as dir and leaf joined by a backslash ("d\f"). A saved copy is shown by its
// last component only, whether the saved path uses backslashes or forward slashes
// ("root/d/f.unloaded" still shows "f.unloaded").
TEST_F(WsObserver, UnloadedObjectsByState) {
    struct Case {
        uint32_t state;
        uint32_t action;
        const char *saved;
        int checked_out;
        tbs_ftype_t type;
        const char *message;
    };
    const Case cases[] = {
        {1, 2, nullptr, 0, TBS_FTYPE_FILE, "Unloaded \"d\\f\".\n"},
        {1, 0, nullptr, 0, TBS_FTYPE_FILE, "Unloaded \"d\\f\" (but not removed).\n"},
        {1, 1, "root\\d\\f.unloaded", 0, TBS_FTYPE_FILE,
         "Unloaded \"d\\f\" (hijacked object saved in \"f.unloaded\").\n"},
        {1, 1, "root\\d\\f.unloaded", 1, TBS_FTYPE_FILE,
         "Unloaded \"d\\f\" (checkedout object saved in \"f.unloaded\").\n"},
        {1, 2, "root/d/f.unloaded", 0, TBS_FTYPE_DIR, "Unloaded \"d\\f\" (directory saved in \"f.unloaded\").\n"},
        {2, 0, nullptr, 0, TBS_FTYPE_FILE, "Keeping \"d\\f\".\n"},
        {3, 0, nullptr, 0, TBS_FTYPE_FILE, "Ignoring \"d\\f\".\n"},
        {0, 0, nullptr, 0, TBS_FTYPE_FILE, "Unrecognized unvisited object state for \"d\\f\".\n"},
    };
    // Mutable arrays, because the record's dir_pname and leaf fields take non-const pointers.
    char dir[] = "d";
    char leaf[] = "f";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        hvtest::Messages messages;
        ws_unvisited_wso_t record{};
        record.dir_pname = dir;
        record.leaf = leaf;
        record.state = c.state;
        record.remove_action = c.action;
        // saved owns the text so that data() stays valid for the call. A case with no saved copy
        // passes a null saved_pname instead of an empty string.
        std::string saved = c.saved != nullptr ? c.saved : "";
        record.saved_pname = c.saved != nullptr ? saved.data() : nullptr;
        record.checked_out = c.checked_out;
        record.fstat.type = c.type;
        obs()->unvisited_wso(obs(), &record, &cancel_);
        EXPECT_EQ(messages.out, c.message);
    }
}

// removed_scopes writes the count to the error stream and each name to the output stream, indented
// four spaces, and then asks. A NO answer sets cancel to 1 and a YES answer sets it to 0. A count
// of 0 asks nothing but still clears cancel.
TEST_F(WsObserver, DroppingLoadedObjectsIsAskedFirst) {
    // Answers every question with its current answer and records the question's text.
    hvtest::ScriptedPrompt script(IMSG_ANSWER_NO);
    const char *names[] = {"vob\\a", "vob\\b"};
    {
        hvtest::Messages messages;
        ASSERT_EQ(obs()->removed_scopes(obs(), names, 2, &cancel_), TBS_ST_OK);
        EXPECT_EQ(cancel_, 1u);
        EXPECT_EQ(script.question, "Continue, and unload these objects?");
        EXPECT_NE(messages.err.find("2 objects were eliminated from the new config spec's load rules:"),
                  std::string::npos);
        EXPECT_EQ(messages.out, "    \"vob\\a\"\n    \"vob\\b\"\n");
    }
    script.answer = IMSG_ANSWER_YES;
    hvtest::Messages messages;
    ASSERT_EQ(obs()->removed_scopes(obs(), names, 2, &cancel_), TBS_ST_OK);
    EXPECT_EQ(cancel_, 0u);
    // Nothing dropped: no question.
    script.question.clear();
    // Set to 7 again so the zero-count call is shown to write 0 itself.
    cancel_ = 7;
    ASSERT_EQ(obs()->removed_scopes(obs(), names, 0, &cancel_), TBS_ST_OK);
    EXPECT_EQ(cancel_, 0u);
    EXPECT_EQ(script.question, "");
}

}  // namespace
