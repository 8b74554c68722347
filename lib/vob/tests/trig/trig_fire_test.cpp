// Trigger sessions of element operations: the candidate fetch, the session list, and the
// firing of recorded trigger programs before and after the operation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/pfm.h"
#include "kssvclib/sysutl.h"
#include "map/vob_session_fixture.h"
#include "resolve/resolve_fixture.h"
#include "trig/trig_internal.h"
#include "trig/trig_recorder.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/obj_pname.h"
#include "vobstorlib/trig.h"

namespace {

// Checkout's operation number. trigger_type turns it into bit 9 of the first opvec word (1u << (10
// - 1) = 512), so operation N sits at bit N-1.
constexpr vob_op_t kCheckout = 10;
// These kind values are stored in vob_trtype_info_t::kind. The firing tests expect 1 to reach
// programs as "pre-operation" and 2 as "post-operation"; RestrictionsMatchByKindAndValue shows
// that kind 0 disables a type.
constexpr uint32_t kPre = 1;
constexpr uint32_t kPost = 2;
// checkout_setup disables every fetched candidate whose trclass differs from this value, so only
// element triggers survive into a session.
constexpr uint32_t kElementClass = 2;
// The database procedure whose calls CandidatesAreFetchedInBatchesOfEight counts through db_calls,
// once per batch.
constexpr u_int kCandidatesProc = 456;

using trigtest::Recording;

// A setup for checkout on the setup frame: the element's element-class candidates, the
// common variables and a pending series.
tbs_status_t checkout_setup(vob_vob_h_t vobh, tbs_dbid_t element, const char *view_tag,
                            const vob_event_info_t *event, trig_session_t **list, trig_session_t *next = nullptr) {
    // The body runs inside trig_env::run_setup. ARaiseThroughASetupLeavesNoSessionNorTransaction
    // shows what happens when the body raises: the area is deleted, *list is left null and the
    // open transaction is aborted before the raise reaches the caller.
    return trig_env::run_setup(vobh, list, __LINE__, [&]() -> tbs_status_t {
        trig_env::Setup setup("trig_checkout", list);
        // A failed fetch returns its status unchanged and builds no session. For example, an
        // element dbid of 0 gives TBS_ST_INVALID_ARG, as BrokenListsAreRefusedWithoutBeingTouched
        // expects.
        if (const tbs_status_t status = setup.fetch(vobh, element, kCheckout); status != TBS_ST_OK) return status;
        for (int i = 0; i < setup.count(); ++i) {
            if (setup.info(i).trclass != kElementClass) setup.disable(i);
        }
        // With no enabled candidate the setup stops here, before any variable is touched. *list
        // stays null and, as the batching test checks, HELVANE_OP_KIND keeps whatever value the
        // process already had.
        if (!setup.candidates()) return TBS_ST_OK;
        // begin_variables has to come before set_common. The series variables are exported only
        // once the common ones succeeded, and any failure returns before store, so no session is
        // stored.
        setup.begin_variables();
        tbs_status_t status = setup.set_common(vobh, view_tag, event);
        if (status == TBS_ST_OK) status = trig_env::export_series();
        if (status != TBS_ST_OK) return status;
        // store links the new session in front of next and keeps the event pointer as given. The
        // first test checks event_info == &event, so the event must outlive the session.
        return setup.store(event, next, 0);
    });
}

class TrigFire : public vobtest::VobSessionTest {
protected:
    void SetUp() override {
        VobSessionTest::SetUp();
        // The recorders directory must be opened before any recorder() or recording() call,
        // because both work on copies kept there.
        recorders_.open(standins().home() + "/bin");
        write([&](db_db_h_t dbh) { return db_obj_create(dbh, nullptr, VOB_MTYPE_FILE_ELEM, "e", 0, 0, nullptr, &element_); });
    }
    void TearDown() override {
        // Ends whatever list_ still holds, so a test that stops at a failed assertion does not
        // leave a session behind. A null list_ ends with TBS_ST_OK, as the broken-list test shows.
        trig_end_session(&list_);
        VobSessionTest::TearDown();
    }

    template <class Call>
    void write(Call call) {
        // The inner ASSERT_EQ fails if the call does not return DB_OK, and it only leaves the
        // lambda. ASSERT_NO_FATAL_FAILURE carries that fatal failure out of write as well,
        // although the caller keeps running.
        ASSERT_NO_FATAL_FAILURE(in_database(replica(), [&](db_db_h_t dbh) { ASSERT_EQ(call(dbh), DB_OK); }));
    }

    // Returns the command text of a new recorder copy called name that exits with status.
    // recording(name) later reports what that copy saw: whether it ran, its argv and its
    // environment variables.
    std::string recorder(const std::string &name, int status = 0) { return recorders_.recorder(name, status); }
    Recording recording(const std::string &name) const { return recorders_.recording(name); }

    // An element trigger type of kind (1 pre, 2 post) on checkout attached to the element (or
    // an all-element one), with the actions {kind, text}, not for the excluded users.
    tbs_dbid_t trigger_type(const char *name, uint32_t kind, std::vector<std::pair<uint32_t, std::string>> actions,
                            bool all = false, std::vector<std::string> excluded = {}) {
        // Filled in by db_obj_create. It stays 0 if the create fails, and write has then already
        // recorded the failure.
        tbs_dbid_t trtype = 0;
        write([&](db_db_h_t dbh) {
            return db_obj_create(dbh, nullptr, VOB_MTYPE_TRIGGER_TYPE, name, 0, 0, nullptr, &trtype);
        });
        std::vector<vob_trtype_action_t> records;
        // The records borrow the character buffers of actions, and users below borrow those of
        // excluded. Both vectors therefore have to stay alive until db_trtype_set_info has been
        // written.
        for (auto &action : actions) records.push_back({action.first, action.second.data()});
        vob_trtype_info_t info{};
        info.all = all ? 1 : 0;
        info.kind = kind;
        info.trclass = kElementClass;
        // Only checkout's bit is set, so these types are candidates for checkout alone.
        info.opvec.words[0] = 1u << (kCheckout - 1);
        info.action_count = static_cast<u_int>(records.size());
        info.actions = records.data();
        std::vector<char *> users;
        for (std::string &user : excluded) users.push_back(user.data());
        info.nusers_count = static_cast<u_int>(users.size());
        info.nusers = users.data();
        write([&](db_db_h_t dbh) { return db_trtype_set_info(dbh, trtype, &info); });
        // An all-element type is not attached to element_.
        // AnAllElementTriggerTypeLockedObsoleteIsDisabled shows that it still becomes a candidate
        // for the element.
        if (!all) write([&](db_db_h_t dbh) { return db_obj_add_trtype(dbh, element_, trtype, 1); });
        return trtype;
    }
    // A trigger type running a new recorder copy of its own name.
    void recorded(const char *name, uint32_t kind, int status, const std::string &arguments = "") {
        // Adds a single action of kind 1, which the firing tests show running as a program on this
        // platform. arguments is appended to the recorder's command text unchanged, so it must
        // begin with a space.
        trigger_type(name, kind, {{1, recorder(name, status) + arguments}});
    }

    trigtest::Recorders recorders_;
    tbs_dbid_t element_ = 0;
    trig_session_t *list_ = nullptr;
};

TEST_F(TrigFire, APreOperationProgramSeesEveryVariableOfTheOperation) {
    recorded("T", kPre, 0);
    vob_event_info_t event{};
    char comment[] = "for the build";
    event.comment = comment;
    ASSERT_EQ(checkout_setup(vobh_, element_, nullptr, &event, &list_), TBS_ST_OK);
    ASSERT_NE(list_, nullptr);
    EXPECT_EQ(list_->magic, TRIG_SESSION_MAGIC);
    EXPECT_EQ(list_->op_kind, kCheckout);
    // The session holds the caller's event by address rather than a copy. comment and event must
    // stay alive until the session ends.
    EXPECT_EQ(list_->event_info, &event);
    ASSERT_EQ(list_->trtype_count, 1);
    EXPECT_STREQ(list_->trtype_names[0], "T");
    EXPECT_EQ(trig_fire_pre_triggers(vobh_, &list_), TBS_ST_OK);
    const Recording seen = recording("T");
    ASSERT_TRUE(seen.ran);
    // Index 0 is skipped. Each trig_get_ev_str entry has the form NAME=value, so the name is cut
    // at the first '='. Every such name must reach the program, even when its value is empty, as
    // HELVANE_SLNKTXT and HELVANE_PROMOTION_LEVEL are here.
    for (unsigned index = 1; index < TRIG_EV_COUNT; ++index) {
        const std::string assignment = trig_get_ev_str(index);
        const std::string name = assignment.substr(0, assignment.find('='));
        EXPECT_TRUE(seen.variable(name).has_value()) << name;
    }
    EXPECT_EQ(seen.variable("HELVANE_OP_KIND"), "checkout");
    EXPECT_EQ(seen.variable("HELVANE_TRTYPE_KIND"), "pre-operation");
    EXPECT_EQ(seen.variable("HELVANE_COMMENT"), "for the build");
    EXPECT_EQ(seen.variable("HELVANE_SLNKTXT"), "");
    EXPECT_EQ(seen.variable("HELVANE_PROMOTION_LEVEL"), "");
    // Ending the session frees it and sets the caller's pointer to null, which is why TearDown has
    // nothing left to end.
    EXPECT_EQ(trig_end_session(&list_), TBS_ST_OK);
    EXPECT_EQ(list_, nullptr);
}

// An exported value reaches the program as one argument, never as command syntax.
TEST_F(TrigFire, AnExportedValueIsOneArgumentOfTheProgram) {
    // The action text adds two arguments after the recorder command. One is the bare comment
    // variable; the other is a quoted word with a variable inside it.
    recorded("quoted", kPre, 0, " $HELVANE_COMMENT \"${HELVANE_OP_KIND} here\"");
    vob_event_info_t event{};
    char comment[] = "; rm -rf x";
    event.comment = comment;
    ASSERT_EQ(checkout_setup(vobh_, element_, nullptr, &event, &list_), TBS_ST_OK);
    ASSERT_EQ(trig_fire_pre_triggers(vobh_, &list_), TBS_ST_OK);
    const Recording seen = recording("quoted");
    // argv[0] is the recorder itself. The comment, semicolon included, arrives whole as argv[1],
    // and the quoted word arrives expanded as the single argument "checkout here".
    ASSERT_EQ(seen.argv.size(), 3u);
    EXPECT_EQ(seen.argv[1], "; rm -rf x");
    EXPECT_EQ(seen.argv[2], "checkout here");
}

TEST_F(TrigFire, AFailingPreOperationProgramVetoesAndStopsTheFiring) {
    // T is created first and fires first. Its exit status 1 vetoes the checkout, so "later" is
    // never started and the firing returns TBS_ST_FAILED.
    recorded("T", kPre, 1);
    recorded("later", kPre, 0);
    ASSERT_EQ(checkout_setup(vobh_, element_, nullptr, nullptr, &list_), TBS_ST_OK);
    ASSERT_EQ(list_->trtype_count, 2);
    hvtest::Messages messages;
    EXPECT_EQ(trig_fire_pre_triggers(vobh_, &list_), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Trigger \"T\" has refused to let checkout proceed."), std::string::npos)
        << messages.err;
    EXPECT_TRUE(recording("T").ran);
    EXPECT_FALSE(recording("later").ran);
}

TEST_F(TrigFire, NothingFiresInsideATransaction) {
    recorded("T", kPre, 0);
    recorded("after", kPost, 0);
    ASSERT_EQ(checkout_setup(vobh_, element_, nullptr, nullptr, &list_), TBS_ST_OK);
    db_db_h_t dbh = nullptr;
    // With a read transaction open, both firings below must refuse and run no program. The
    // transaction is aborted only after both calls, so each call sees it open.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &dbh), TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(trig_fire_pre_triggers(vobh_, &list_), TBS_ST_FAILED);
    EXPECT_EQ(trig_fire_post_triggers_ext(vobh_, &list_, element_, VOB_MTYPE_FILE_ELEM), TBS_ST_FAILED);
    map_db_abort_trans(vobh_, &dbh);
    EXPECT_NE(messages.err.find("\"trig_fire_pre_triggers\" while transaction in progress"), std::string::npos)
        << messages.err;
    EXPECT_NE(messages.err.find("\"trig_fire_post_triggers_ext\" while transaction in progress"), std::string::npos)
        << messages.err;
    EXPECT_FALSE(recording("T").ran);
    EXPECT_FALSE(recording("after").ran);
}

// Every post-operation action runs; the result is the failure's.
TEST_F(TrigFire, PostOperationFailuresNeverStopLaterTriggers) {
    // "fails" has two actions: the first exits 2, and the second, "same_type", still runs after
    // it. "next" is a separate post-operation type that also runs, and its name must not appear in
    // the error text. "before" is a pre-operation type, so the post firing skips it.
    trigger_type("fails", kPost, {{1, recorder("fails", 2)}, {1, recorder("same_type", 0)}});
    recorded("next", kPost, 0);
    recorded("before", kPre, 0);
    ASSERT_EQ(checkout_setup(vobh_, element_, nullptr, nullptr, &list_), TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(trig_fire_post_triggers(vobh_, &list_, element_), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Trigger script for \"fails\" returned failed exit status"), std::string::npos)
        << messages.err;
    EXPECT_EQ(messages.err.find("\"next\""), std::string::npos) << messages.err;
    for (const char *name : {"fails", "same_type", "next"}) {
        EXPECT_TRUE(recording(name).ran) << name;
        EXPECT_EQ(recording(name).variable("HELVANE_TRTYPE_KIND"), "post-operation") << name;
    }
    EXPECT_FALSE(recording("before").ran);
}

// Kind 5 is this platform's program, kind 6 the other platform's: never run here; a trigger
// type with only the other platform's programs vetoes (before) or fails (after).
TEST_F(TrigFire, ProgramsOfTheOtherPlatformAreNotRun) {
    // One row per scenario. It gives the action kinds of a single new trigger type, its trigger
    // kind, the exit status of every recorder copy, the expected firing status, whether the
    // other-platform message is expected, and which copies ran. For example, {6, 5} with exit 1
    // runs only the kind-5 copy, whose exit 1 gives TBS_ST_FAILED.
    struct Case {
        const char *what;
        std::vector<uint32_t> kinds;  // one recorder copy per action
        uint32_t trkind;
        int exit_status;
        tbs_status_t fired;
        bool other_platform_text;
        std::vector<bool> ran;
    };
    const Case cases[] = {
        {"only the other platform's, before", {6}, kPre, 0, TBS_ST_FAILED, true, {false}},
        {"only the other platform's, after", {6}, kPost, 0, TBS_ST_FAILED, true, {false}},
        {"this platform's and the other's", {6, 5}, kPre, 0, TBS_ST_OK, false, {false, true}},
        {"this platform's exiting 1", {6, 5}, kPre, 1, TBS_ST_FAILED, false, {false, true}},
        {"an unknown kind", {7}, kPre, 0, TBS_ST_FAILED, false, {false}},
    };
    // serial keeps every recorder and trigger type name unique across rows, because copies and
    // types from earlier rows stay in place. The third row, for instance, creates p3 and p4 and
    // names its type t4.
    int serial = 0;
    for (const Case &c : cases) {
        // Ends the previous row's session before the next row builds its own.
        trig_end_session(&list_);
        std::vector<std::pair<uint32_t, std::string>> actions;
        std::vector<std::string> names;
        for (const uint32_t kind : c.kinds) {
            names.push_back("p" + std::to_string(++serial));
            actions.emplace_back(kind, recorder(names.back(), c.exit_status));
        }
        const std::string type = "t" + std::to_string(serial);
        const tbs_dbid_t trtype = trigger_type(type.c_str(), c.trkind, actions);
        ASSERT_EQ(checkout_setup(vobh_, element_, nullptr, nullptr, &list_), TBS_ST_OK) << c.what;
        hvtest::Messages messages;
        const tbs_status_t fired = c.trkind == kPre ? trig_fire_pre_triggers(vobh_, &list_)
                                                    : trig_fire_post_triggers(vobh_, &list_, element_);
        EXPECT_EQ(fired, c.fired) << c.what;
        EXPECT_EQ(messages.err.find("has -exec action(s) for other platform types") != std::string::npos,
                  c.other_platform_text)
            << c.what << ": " << messages.err;
        for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(recording(names[i]).ran, c.ran[i]) << c.what;
        // Detaches this row's type from the element, so the next row's session holds only its own
        // type.
        write([&](db_db_h_t dbh) { return db_obj_drop_trtype(dbh, element_, trtype, 1); });
    }
}

// Candidates come in batches of eight; with none no variable is exported.
TEST_F(TrigFire, CandidatesAreFetchedInBatchesOfEight) {
    // Set beforehand, so the setup without candidates can be shown to leave the environment alone.
    setenv("HELVANE_OP_KIND", "untouched", 1);
    control().reset_calls();
    ASSERT_EQ(checkout_setup(vobh_, element_, nullptr, nullptr, &list_), TBS_ST_OK);
    EXPECT_EQ(list_, nullptr);
    // One batch call is made even when it yields no candidate.
    EXPECT_EQ(db_calls(kCandidatesProc), 1u);
    EXPECT_STREQ(std::getenv("HELVANE_OP_KIND"), "untouched");
    // Nine types with no actions need two batches, eight and then one. Firing them still succeeds.
    for (int i = 0; i < 9; ++i) trigger_type(("t" + std::to_string(i)).c_str(), kPre, {});
    control().reset_calls();
    ASSERT_EQ(checkout_setup(vobh_, element_, nullptr, nullptr, &list_), TBS_ST_OK);
    ASSERT_NE(list_, nullptr);
    EXPECT_EQ(list_->trtype_count, 9);
    EXPECT_EQ(db_calls(kCandidatesProc), 2u);
    EXPECT_EQ(trig_fire_pre_triggers(vobh_, &list_), TBS_ST_OK);
}

// The fetch's read may be restarted before the 20th, 40th, ... candidate, not before.
TEST_F(TrigFire, TheReadIsRestartableBeforeEveryTwentiethCandidate) {
    // 19 candidates stay below the first restart point. The loop adds t19 after the first round,
    // so the second round fetches 20 and must trace exactly one "checking time". The t20 added
    // after the second round is never fetched.
    for (int i = 0; i < 19; ++i) trigger_type(("t" + std::to_string(i)).c_str(), kPre, {});
    for (const int expected : {0, 1}) {
        SCOPED_TRACE(expected);
        stg_area_t area = stg_create_area(1024);
        int count = 0;
        tbs_dbid_t *dbids = nullptr;
        vob_trtype_info_t *infos = nullptr;
        char **names = nullptr;
        hvtest::Traces traces("vob_restart_trans", 3);
        ASSERT_EQ(trig_fetch_triggers(&count, &dbids, vobh_, element_, kCheckout, area, 0, &infos, &names),
                  TBS_ST_OK);
        EXPECT_EQ(count, 19 + expected);
        int checks = 0;
        for (size_t at = traces.text.find("checking time"); at != std::string::npos;
             at = traces.text.find("checking time", at + 1)) {
            ++checks;
        }
        EXPECT_EQ(checks, expected) << traces.text;
        stg_delete_area(area);
        trigger_type("t19", kPre, {});
    }
    // The fetch must close its own read transaction in both rounds.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// A candidate whose name cannot be read fails the fetch, unless it is tolerant.
TEST_F(TrigFire, ANameThatCannotBeReadFailsTheFetchUnlessTolerant) {
    // A 300-character name is the candidate whose name the fetch cannot read.
    trigger_type(std::string(300, 'n').c_str(), kPre, {});
    for (const int tolerant : {0, 1}) {
        SCOPED_TRACE(tolerant);
        hvtest::Messages messages;
        stg_area_t area = stg_create_area(1024);
        // Starts at -1, so the tolerant result of 1 proves the count was written.
        int count = -1;
        tbs_dbid_t *dbids = nullptr;
        vob_trtype_info_t *infos = nullptr;
        char **names = nullptr;
        const tbs_status_t status =
            trig_fetch_triggers(&count, &dbids, vobh_, element_, kCheckout, area, tolerant, &infos, &names);
        if (tolerant != 0) {
            ASSERT_EQ(status, TBS_ST_OK);
            ASSERT_EQ(count, 1);
            // When tolerant, the unreadable name comes back empty, the candidate's info (its kind)
            // is still returned, and no "Unable to fetch triggers." message is printed.
            EXPECT_STREQ(names[0], "");
            EXPECT_EQ(infos[0].kind, kPre);
            EXPECT_EQ(messages.err.find("Unable to fetch triggers."), std::string::npos) << messages.err;
        } else {
            EXPECT_NE(status, TBS_ST_OK);
            EXPECT_NE(messages.err.find("Unable to fetch triggers."), std::string::npos) << messages.err;
        }
        stg_delete_area(area);
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
}

// A failure raised inside a setup deletes its area, leaves no session and aborts the call's
// transaction before it travels on.
TEST_F(TrigFire, ARaiseThroughASetupLeavesNoSessionNorTransaction) {
    recorded("T", kPre, 0);
    db_db_h_t token = nullptr;
    // This transaction is open before the setup runs. It must be aborted by the setup's raise
    // handling, because the test never ends it.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    const int depth = pfm_frame_depth();
    hvtest::Traces traces("trigger", 1);
    // A non-null stale session in list_ shows that the failed setup sets the pointer to null
    // rather than leaving what was there. stale lives on the stack and is never ended.
    trig_session_t stale{};
    list_ = &stale;
    // pfm::barrier catches the raise and returns its status. It lets the test check that the
    // status passed through run_setup unchanged and that the frame depth is back where it was.
    const tbs_status_t raised = pfm::barrier([&] {
        return trig_env::run_setup(vobh_, &list_, __LINE__, [&]() -> tbs_status_t {
            trig_env::Setup setup("trig_raising", &list_);
            if (setup.fetch(vobh_, element_, kCheckout) == TBS_ST_OK && setup.candidates()) pfm_raise(TBS_ST_FAILED);
            return TBS_ST_OK;
        });
    });
    EXPECT_EQ(raised, TBS_ST_FAILED) << "raised on to the caller's frame";
    EXPECT_EQ(list_, nullptr);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    EXPECT_EQ(pfm_frame_depth(), depth);
    EXPECT_NE(traces.text.find("Handling signal at \"lib/vob/trig\""), std::string::npos) << traces.text;
}

// An all-element trigger type fires for every element unless it is locked obsolete.
TEST_F(TrigFire, AnAllElementTriggerTypeLockedObsoleteIsDisabled) {
    // Created with all set to true, so it is never attached to the element. The first setup must
    // still find it.
    const tbs_dbid_t all = trigger_type("everywhere", kPre, {{1, recorder("everywhere")}}, true);
    ASSERT_EQ(checkout_setup(vobh_, element_, nullptr, nullptr, &list_), TBS_ST_OK);
    ASSERT_NE(list_, nullptr);
    ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);
    vob_lock_info_t lock{};
    lock.obsolete = 1;
    // Locking the type obsolete removes it from the candidates, so the second setup builds no
    // session and list_ stays null.
    write([&](db_db_h_t dbh) { return db_obj_set_lock(dbh, all, &lock, VOB_OBJ_FLAG_OBSOLETE); });
    ASSERT_EQ(checkout_setup(vobh_, element_, nullptr, nullptr, &list_), TBS_ST_OK);
    EXPECT_EQ(list_, nullptr);
}

// Sessions of a list fire head first; ending frees each distinct area once.
TEST_F(TrigFire, AListOfSessionsFiresHeadFirstAndIsFreedOnce) {
    std::ofstream(standins().home() + "/bin/order");
    recorded("T", kPre, 0);
    trig_session_t *first = nullptr;
    ASSERT_EQ(checkout_setup(vobh_, element_, nullptr, nullptr, &first), TBS_ST_OK);
    ASSERT_NE(first, nullptr);
    // The second setup is stored in front of first and becomes the head. Only it carries the view
    // tag "view1".
    ASSERT_EQ(checkout_setup(vobh_, element_, "view1", nullptr, &list_, first), TBS_ST_OK);
    ASSERT_NE(list_, nullptr);
    EXPECT_EQ(list_->next, first);
    EXPECT_STREQ(list_->view_tag, "view1");
    EXPECT_EQ(first->view_tag, nullptr);
    // A third session in the head's area, as the two ends of a hyperlink share one.
    auto *shared = static_cast<trig_session_t *>(stg_alloc(list_->area, sizeof(trig_session_t)));
    *shared = *list_;
    // list_ now holds three sessions, and the head and the next one share one area. Firing starts
    // at the head, and ending must free that shared area once, not once per session.
    shared->next = list_;
    list_ = shared;
    EXPECT_EQ(trig_fire_pre_triggers(vobh_, &list_), TBS_ST_OK);
    EXPECT_EQ(trig_end_session(&list_), TBS_ST_OK);
    EXPECT_EQ(list_, nullptr);
}

// The list address, a session's magic and the saved assignments are checked always.
TEST_F(TrigFire, BrokenListsAreRefusedWithoutBeingTouched) {
    hvtest::Messages messages;
    // A null list address is refused with TBS_ST_INVALID_ARG by both firings and by the end. A
    // pointer to an empty list is accepted and does nothing.
    EXPECT_EQ(trig_fire_pre_triggers(vobh_, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(trig_fire_post_triggers(vobh_, nullptr, 0), TBS_ST_INVALID_ARG);
    EXPECT_EQ(trig_end_session(nullptr), TBS_ST_INVALID_ARG);
    trig_session_t *empty = nullptr;
    EXPECT_EQ(trig_fire_pre_triggers(vobh_, &empty), TBS_ST_OK);
    EXPECT_EQ(trig_end_session(&empty), TBS_ST_OK);
    EXPECT_EQ(checkout_setup(vobh_, 0, nullptr, nullptr, &empty), TBS_ST_INVALID_ARG) << "no object";
    EXPECT_EQ(empty, nullptr);

    recorded("T", kPre, 0);
    ASSERT_EQ(checkout_setup(vobh_, element_, nullptr, nullptr, &list_), TBS_ST_OK);
    // With a broken magic number, both the firing and the end fail without running any program or
    // freeing anything. list_ keeps its value, and the message shows the magic in hex.
    list_->magic = 0xDEAD;
    trig_session_t *const before = list_;
    EXPECT_EQ(trig_fire_pre_triggers(vobh_, &list_), TBS_ST_FAILED);
    EXPECT_EQ(trig_end_session(&list_), TBS_ST_FAILED);
    EXPECT_EQ(list_, before);
    EXPECT_NE(messages.err.find("Bad trigger session magic number: \"dead\""), std::string::npos) << messages.err;
    EXPECT_FALSE(recording("T").ran);
    // The magic is restored so that TearDown's trig_end_session can free the session normally.
    list_->magic = TRIG_SESSION_MAGIC;
}

// Saved assignments go back into the environment before firing; the end of a session that
// saved some exports its variables empty again.
TEST_F(TrigFire, SavedAssignmentsAreExportedForTheFiringOnly) {
    recorded("T", kPre, 0);
    trig_session_t *plain = nullptr;
    // plain becomes the next session of the one built by hand below, so ending list_ frees both.
    ASSERT_EQ(checkout_setup(vobh_, element_, nullptr, nullptr, &plain), TBS_ST_OK);
    trig_env::Setup setup("trig_saving", &list_);
    ASSERT_EQ(setup.fetch(vobh_, element_, kCheckout), TBS_ST_OK);
    setup.begin_variables();
    ASSERT_EQ(setup.set_common(vobh_, nullptr, nullptr), TBS_ST_OK);
    // The saved value of HELVANE_PN2 is "/vobs/test/old". The environment is then changed to
    // another value before the firing, but the program must still see the saved one.
    ASSERT_EQ(setup.set(TRIG_EV_PN2, "/vobs/test/old"), TBS_ST_OK);
    ASSERT_EQ(setup.save(TRIG_EV_PN2), TBS_ST_OK);
    ASSERT_EQ(setup.store(nullptr, plain, 0, true), TBS_ST_OK);
    ASSERT_EQ(trig_set_ev(TRIG_EV_PN2, "/vobs/test/later"), TBS_ST_OK) << "another operation's value";
    ASSERT_EQ(trig_fire_pre_triggers(vobh_, &list_), TBS_ST_OK);
    EXPECT_EQ(recording("T").variable("HELVANE_PN2"), "/vobs/test/old");
    // Ending a session that saved assignments exports its variables as empty strings, both the
    // saved one and the common ones such as HELVANE_OP_KIND.
    ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);
    EXPECT_STREQ(std::getenv("HELVANE_PN2"), "");
    EXPECT_STREQ(std::getenv("HELVANE_OP_KIND"), "");

    // Kept static, so the array that saved_evs points at outlives this test body until TearDown
    // ends the session.
    static char bad_text[] = "NOT_A_TRIGGER_VARIABLE=1";
    static char *bad[] = {bad_text, nullptr};
    trig_env::Setup again("trig_saving", &list_);
    ASSERT_EQ(again.fetch(vobh_, element_, kCheckout), TBS_ST_OK);
    ASSERT_EQ(again.store(nullptr, nullptr, 0), TBS_ST_OK);
    // The saved array ends with a null pointer. A name outside the trigger variables makes the
    // firing fail with the message below.
    list_->saved_evs = bad;
    hvtest::Messages messages;
    EXPECT_NE(trig_fire_pre_triggers(vobh_, &list_), TBS_ST_OK);
    EXPECT_NE(messages.err.find("Unable to set trigger environment variable \"NOT_A_TRIGGER_VARIABLE=1\""),
              std::string::npos)
        << messages.err;
}

// A series mark reaches the next checkout only.
TEST_F(TrigFire, ASeriesMarkIsExportedByTheNextCheckoutOnly) {
    recorded("T", kPre, 0);
    char id[TBS_ID_STR_SIZE] = "";
    // id is compared exactly as it stands after this call. The first checkout that follows exports
    // the begin mark and this identifier; the second checkout exports an empty series identifier.
    ASSERT_EQ(trig_set_series_next_op_cached(1, 0, id), TBS_ST_OK);
    ASSERT_EQ(checkout_setup(vobh_, element_, nullptr, nullptr, &list_), TBS_ST_OK);
    ASSERT_EQ(trig_fire_pre_triggers(vobh_, &list_), TBS_ST_OK);
    Recording seen = recording("T");
    EXPECT_EQ(seen.variable("HELVANE_BEGIN_SERIES"), "1");
    EXPECT_EQ(seen.variable("HELVANE_END_SERIES"), "0");
    EXPECT_EQ(seen.variable("HELVANE_SERIES_ID"), id);
    ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);

    ASSERT_EQ(checkout_setup(vobh_, element_, nullptr, nullptr, &list_), TBS_ST_OK);
    ASSERT_EQ(trig_fire_pre_triggers(vobh_, &list_), TBS_ST_OK);
    EXPECT_EQ(recording("T").variable("HELVANE_SERIES_ID"), "");
    ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);

    // An end mark is reported the same way, and only by the next checkout. A text that is not an
    // identifier is refused.
    ASSERT_EQ(trig_set_series_next_op_cached(0, 1, id), TBS_ST_OK);
    ASSERT_EQ(checkout_setup(vobh_, element_, nullptr, nullptr, &list_), TBS_ST_OK);
    ASSERT_EQ(trig_fire_pre_triggers(vobh_, &list_), TBS_ST_OK);
    seen = recording("T");
    EXPECT_EQ(seen.variable("HELVANE_BEGIN_SERIES"), "0");
    EXPECT_EQ(seen.variable("HELVANE_END_SERIES"), "1");
    EXPECT_EQ(seen.variable("HELVANE_SERIES_ID"), id);
    char bad[] = "not an identifier";
    EXPECT_NE(trig_set_series_next_op_cached(0, 0, bad), TBS_ST_OK);
}

// HELVANE_TRACE_TRIGGERS is read once a process: each case runs in a fresh process.
TEST_F(TrigFire, TheTraceVariableIsReadOnceAProcess) {
    // The "threadsafe" death-test style re-executes the test binary for each EXPECT_EXIT. Every
    // case therefore starts in a fresh process that has not yet read HELVANE_TRACE_TRIGGERS.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *first;  // the value at the first firing (null: unset)
        const char *later;  // the value at the second
        bool traced;
    };
    // The value at the first firing decides. "1" and the empty string turn tracing on; "0", "00"
    // and unset leave it off. The value at the second firing never changes the outcome.
    for (const Case &c : {Case{"1", "0", true}, Case{"", "0", true}, Case{"0", "1", false}, Case{"00", "1", false},
                          Case{nullptr, "1", false}}) {
        EXPECT_EXIT(
            {
                recorded("T", kPre, 0);
                if (c.first != nullptr) setenv("HELVANE_TRACE_TRIGGERS", c.first, 1);
                else unsetenv("HELVANE_TRACE_TRIGGERS");
                std::string traced;
                imsg_out_proc_t procs[IMSG_KIND_COUNT] = {};
                void *context = nullptr;
                imsg_get_redirect_procs(IMSG_KIND_COUNT, procs, &context);
                procs[IMSG_TRACE] = [](void *out, const char *text) { *static_cast<std::string *>(out) += text; };
                imsg_set_redirect_procs(IMSG_KIND_COUNT, procs, &traced);
                for (const char *value : {c.first, c.later}) {
                    // The second pass sets the later value before firing again. A null first value
                    // leaves the variable unset for the first pass.
                    if (value != nullptr) setenv("HELVANE_TRACE_TRIGGERS", value, 1);
                    trig_session_t *list = nullptr;
                    // Exit 3 marks a failed setup or firing, which never matches the expected 0 or
                    // 1. The later exit code is 0 for no trace at all, 1 when both the start and
                    // the end lines are traced, and 2 for any other trace.
                    if (checkout_setup(vobh_, element_, nullptr, nullptr, &list) != TBS_ST_OK) std::exit(3);
                    if (trig_fire_pre_triggers(vobh_, &list) != TBS_ST_OK) std::exit(3);
                    trig_end_session(&list);
                }
                const bool both = traced.find("Firing pre-operation trigger type \"T\"...") != std::string::npos &&
                                  traced.find("... trigger type \"T\" done.") != std::string::npos;
                std::exit(traced.empty() ? 0 : both ? 1 : 2);
            },
            ::testing::ExitedWithCode(c.traced ? 1 : 0), "")
            << (c.first != nullptr ? c.first : "unset");
    }
}

TEST(TrigCandidates, RestrictionsMatchByKindAndValue) {
    // Two element-type restrictions (40 and 41) and one branch-type restriction with value 0.
    // Value 41 matches, while 42 does not for element types. A branch type with value 42 matches
    // even when required. A label type, which has no restriction, matches only when not required.
    vob_trtype_restriction_t restrictions[] = {{VOB_MTYPE_ELEM_TYPE, 40}, {VOB_MTYPE_ELEM_TYPE, 41},
                                               {VOB_MTYPE_BRANCH_TYPE, 0}};
    vob_trtype_info_t info{};
    info.kind = kPre;
    info.restriction_count = 3;
    info.restrictions = restrictions;
    struct Case {
        tbs_dbid_t value;
        vob_mtype_t kind;
        int required;
        int match;
    };
    for (const Case &c : {Case{41, VOB_MTYPE_ELEM_TYPE, 0, 1}, Case{42, VOB_MTYPE_ELEM_TYPE, 0, 0},
                          Case{42, VOB_MTYPE_BRANCH_TYPE, 1, 1}, Case{42, VOB_MTYPE_LABEL_TYPE, 0, 1},
                          Case{42, VOB_MTYPE_LABEL_TYPE, 1, 0}}) {
        EXPECT_EQ(trig_type_match(&info, c.value, c.kind, c.required), c.match) << c.value << " " << c.kind;
    }
    EXPECT_EQ(trig_type_match_any(&info, VOB_MTYPE_BRANCH_TYPE), 1);
    EXPECT_EQ(trig_type_match_any(&info, VOB_MTYPE_ELEM_TYPE), 0);
    // Kind 0 disables the type, so both match calls return 0 whatever the restrictions say.
    info.kind = 0;
    EXPECT_EQ(trig_type_match(&info, 41, VOB_MTYPE_ELEM_TYPE, 0), 0) << "disabled";
    EXPECT_EQ(trig_type_match_any(&info, VOB_MTYPE_BRANCH_TYPE), 0) << "disabled";
}

// A trigger type whose excluded users name the caller is no candidate.
TEST_F(TrigFire, ExcludedUsersAreNoCandidates) {
    // The caller's login name must be known to build an exclusion list that names it.
    ASSERT_NE(sysutl_myloginname(), nullptr);
    trigger_type("not_for_me", kPre, {{1, recorder("not_for_me")}}, false, {"someone", sysutl_myloginname()});
    trigger_type("for_others", kPre, {{1, recorder("for_others")}}, false, {"someone"});
    ASSERT_EQ(checkout_setup(vobh_, element_, nullptr, nullptr, &list_), TBS_ST_OK);
    ASSERT_NE(list_, nullptr);
    // Only "for_others" runs. "not_for_me" is still fetched but is kept from firing because its
    // excluded users include the caller.
    ASSERT_EQ(trig_fire_pre_triggers(vobh_, &list_), TBS_ST_OK);
    EXPECT_FALSE(recording("not_for_me").ran);
    EXPECT_TRUE(recording("for_others").ran);
    EXPECT_EQ(trig_filter_nusers(list_->trtype_count, list_->trtype_infos), 1) << "the excluding one is disabled";
}

// The path name of an object in the view a setup names, with the snapshot-view fallback.
class TrigObjPname : public vobtest::ResolvePaths {
protected:
    void SetUp() override {
        ResolvePaths::SetUp();
        // The resolve fixture serves "\hello.c" as the element's path and makes "mine" the current
        // view tag.
        serve(element_, "\\hello.c");
        vobtest::resolve_view.current_tag = "mine";
    }
};

TEST_F(TrigObjPname, ThePathInTheViewAndNothingWithoutOne) {
    // A null or empty view tag returns TBS_ST_OK and leaves the buffer untouched.
    for (const char *none : {static_cast<const char *>(nullptr), ""}) {
        char buffer[64] = "kept";
        EXPECT_EQ(trig_obj_to_pname(0, none, buffer, vobh_, element_, sizeof buffer), TBS_ST_OK);
        EXPECT_STREQ(buffer, "kept") << "the buffer stays as it was";
    }
    const char *mount = nullptr;
    ASSERT_EQ(map_get_mount_dir_pname(vobh_, 1, 0, &mount), TBS_ST_OK);
    char buffer[1024] = "";
    ASSERT_EQ(trig_obj_to_pname(0, "mine", buffer, vobh_, element_, sizeof buffer), TBS_ST_OK);
    // In the named view the result is the VOB mount directory, then the element path, then "@@".
    EXPECT_EQ(std::string(buffer), std::string(mount) + "\\hello.c@@");
    // In a snapshot view whose own tree gives no path, the view server's path stands in.
    const unsigned snapshot = VOB_OBJ_TO_PNAME_WS_KNOWN | VOB_OBJ_TO_PNAME_WS;
    ASSERT_EQ(trig_obj_to_pname(snapshot, "mine", buffer, vobh_, element_, sizeof buffer), TBS_ST_OK);
    EXPECT_EQ(std::string(buffer), "<View mine>" + std::string(mount) + "\\hello.c@@");
    // Every view handle the conversions opened must be closed again.
    EXPECT_EQ(vobtest::resolve_view.open_handles, 0);
}

}  // namespace
