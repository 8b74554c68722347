// Process variables of activities and the change of an activity's process: how values are
// stored and read back, the test and the test-and-set, the declared names, the delete and its
// feature-level gate, and the change to the definition of another version of the type's
// process element (state, variables, references, isolation).
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "act/process_activities.h"
#include "dbwirelib/db_procdef_procs.h"
#include "dbwirelib/db_process_model_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "live_write_test.h"
#include "oplog/received_entry.h"
#include "ver/version_tree.h"
#include "vobstorlib/act.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/state.h"
#include "vobstorlib/sttype.h"
#include "vobstorlib/vob_act.h"

namespace {

using vobtest::error_output;

// Each test starts from the ProcessVars fixture, which writes two process definitions and one
// activity in SetUp and then clears the call counters, so every db_calls count a test reads covers
// only its own calls. Values go in through the vob_act_ and act_ entry points and are checked two
// ways: through get(), which reads them back in their selector form, and through stored(), which
// walks the raw database rows. The logged subclass turns replication on so that oplog appends can
// be counted and decoded. The replicated fixture opens a handle on each of two replicas and hands
// the entries sent by the first to the replay form on the second. The constants are database call
// numbers, counted through db_calls.
constexpr u_int kGetVar = 290;
constexpr u_int kDeleteVar = 291;
constexpr u_int kRmRef = 310;
constexpr u_int kAddRef = 311;

// This is the captured stderr form of a warning: the program prefix and the Warning tag, then the
// text exactly as given, so the caller supplies the trailing newline.
std::string warning_output(const std::string &text) { return "vobstorlib_tests: Warning: " + text; }

// A variable as the database keeps it.
struct Stored {
    // The first test's cases show that type is 1 for plain text and 2 for an object reference, and
    // that mtype holds the referenced object's meta type and stays 0 for text.
    vob_procdef_pvar_type_t type = 0;
    vob_mtype_t mtype = 0;
    std::string value;
    // Defaulted equality lets EXPECT_EQ compare a whole stored record in one check.
    bool operator==(const Stored &) const = default;
};

// The process VOB of ProcessActivities: the definition of \main\0 (old_) has the states
// Waiting, Ready and Active and declares "x", "keep" and "gone"; that of \main\1 (new_) has
// Ready, Waiting and Complete, is isolated and declares "keep" (initial value "k1"), "fresh"
// (initial "f1") and "y" (none). The activity "a1" follows the old definition, in state
// Active, mastered here.
class ProcessVars : public vobtest::ProcessActivities {
protected:
    // The definitions must exist before the activity that follows old_. reset_calls comes last so
    // that none of these setup writes count toward a test's db_calls checks.
    void SetUp() override {
        ProcessActivities::SetUp();
        old_ = definition(v0_, {46, 47, 48}, {{"x", nullptr}, {"keep", nullptr}, {"gone", nullptr}}, 0);
        // The trailing 0x1 is the flag that sets new_ apart as the isolated definition; the
        // change-of-process test sees ACT_FLAG_ISOLATED appear on the activity after switching to
        // it.
        new_ = definition(v1_, {47, 46, 49}, {{"keep", "k1"}, {"fresh", "f1"}, {"y", nullptr}}, 0x1);
        activity_ = activity("a1", old_, state_[48], 0);
        control().reset_calls();
    }
    // This goes straight to the database procedure inside write(), skipping the API under test.
    // Tests use it to seed values, including names no definition declares, such as ACT_VOB_MODCNT.
    void put(tbs_dbid_t activity, const char *name, const char *value) {
        write([&](db_db_h_t dbh) { return db_process_set_var(dbh, activity, name, 1, 0, value); });
    }
    // The variables of the activity as stored, by name.
    std::map<std::string, Stored> stored(tbs_dbid_t activity) {
        std::map<std::string, Stored> out;
        db_db_h_t dbh = nullptr;
        EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &dbh), TBS_ST_OK);
        db_rcursor_h_t cursor = 0;
        // The cursor starts at 0. Each call advances it, and a 0 cursor after a call means the
        // walk has ended, so that call's outputs are not recorded but are still handed to the free
        // procedure.
        do {
            char *name = nullptr;
            char *value = nullptr;
            Stored one;
            // A failing call leaves the loop at once, without the free, and the rows read so far
            // are returned.
            if (db_process_next_vars(dbh, activity, &cursor, &name, &one.type, &one.mtype, &value) != DB_OK) break;
            if (cursor != 0) {
                // A null value becomes the empty string so that it can be compared inside Stored.
                one.value = value != nullptr ? value : "";
                out[name] = one;
            }
            db_process_free_next_vars(dbh, name, value);
        } while (cursor != 0);
        // The read transaction is ended on every path out of the loop, so no test is left with a
        // transaction open.
        EXPECT_EQ(map_db_end_trans(vobh_, &dbh), TBS_ST_OK);
        return out;
    }
    // Returns "<null>" when no value comes back, so a NOT_FOUND read can be compared as a string.
    // The expected status is checked with the variable's name attached to any failure.
    std::string get(tbs_dbid_t activity, const char *name, tbs_status_t expected = TBS_ST_OK) {
        char *value = nullptr;
        EXPECT_EQ(vob_act_get_process_var(vobh_, activity, name, STG_AREA_HEAP, &value), expected) << name;
        std::string text = value != nullptr ? value : "<null>";
        // Only a value that was actually returned is released.
        if (value != nullptr) vob_act_free_process_var(vobh_, value);
        return text;
    }

    // old_ and new_ are the uuids of the definitions written in SetUp; activity_ is the dbid of
    // "a1".
    tbs_uuid_t old_{};
    tbs_uuid_t new_{};
    tbs_dbid_t activity_ = 0;
};

// A value that starts with a known keyword and a colon ("activity:", "lbtype:") is stored as a
// type-2 reference: its meta type is recorded and only the text after the colon is kept. Reading
// it back puts the keyword in front again. "note:" is not a keyword, so that value stays plain
// text.
TEST_F(ProcessVars, ObjectSelectorsAreStoredAsReferencesAndReadBackAsSelectors) {
    struct Case {
        const char *value;
        Stored stored;
        const char *read;
    };
    const Case cases[] = {
        {"plain text", {1, 0, "plain text"}, "plain text"},
        {"activity:foo@\\pvob", {2, VOB_MTYPE_ACTIVITY, "foo@\\pvob"}, "activity:foo@\\pvob"},
        {"activity:foo", {2, VOB_MTYPE_ACTIVITY, "foo"}, "activity:foo"},
        {"lbtype:REL1", {2, VOB_MTYPE_LABEL_TYPE, "REL1"}, "lbtype:REL1"},
        {"note: not a keyword", {1, 0, "note: not a keyword"}, "note: not a keyword"},
    };
    // Every case overwrites the same variable "x", so each stored() check sees only that case's
    // value.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(vob_act_set_process_var(vobh_, activity_, "x", c.value, nullptr, event_), TBS_ST_OK);
        EXPECT_EQ(stored(activity_)["x"], c.stored);
        EXPECT_EQ(get(activity_, "x"), c.read);
    }
    // "keep" is declared but was never set, so the read fails with NOT_FOUND and get() gives
    // "<null>".
    EXPECT_EQ(get(activity_, "keep", TBS_ST_NOT_FOUND), "<null>");
}

// In a plain VOB only the names the definition declares can be set; the refusal prints an error
// and stores nothing. Once the VOB is made a project VOB, the same undeclared name is accepted.
TEST_F(ProcessVars, OnlyDeclaredNamesOutsideAProjectVob) {
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_act_set_process_var(vobh_, activity_, "undeclared", "1", nullptr, event_), TBS_ST_FAILED);
        EXPECT_EQ(messages.err, error_output("Activity has no process variable named \"undeclared\".\n"));
    }
    EXPECT_TRUE(stored(activity_).empty());
    ASSERT_NO_FATAL_FAILURE(make_project_vob());
    EXPECT_EQ(vob_act_set_process_var(vobh_, activity_, "undeclared", "1", nullptr, event_), TBS_ST_OK);
    EXPECT_EQ(get(activity_, "undeclared"), "1");
}

TEST_F(ProcessVars, TestAndTestAndSet) {
    put(activity_, "x", "Value");
    struct Case {
        const char *name;
        const char *expected;
        tbs_status_t status;
    };
    // The comparison is case-sensitive. An absent variable matches a null expectation only in the
    // sense that the test reports NOT_FOUND rather than OK; a present variable with a null
    // expectation is a mismatch.
    const Case cases[] = {
        {"keep", nullptr, TBS_ST_NOT_FOUND},  // absent, none expected
        {"keep", "Value", TBS_ST_1087},       // absent, one expected
        {"x", "value", TBS_ST_1087},          // differs in case only
        {"x", nullptr, TBS_ST_1087},          // present, none expected
        {"x", "Value", TBS_ST_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.expected != nullptr ? c.expected : "(null)"));
        EXPECT_EQ(vob_act_test_process_var(vobh_, activity_, c.name, c.expected, nullptr, event_), c.status);
    }
    // When the test part fails on a case difference, the set is not applied and the old value
    // "Value" stays.
    EXPECT_EQ(vob_act_test_and_set_process_var(vobh_, activity_, "x", "value", "new", nullptr, event_), TBS_ST_1087);
    EXPECT_EQ(get(activity_, "x"), "Value");
    EXPECT_EQ(vob_act_test_and_set_process_var(vobh_, activity_, "x", "Value", "new", nullptr, event_), TBS_ST_OK);
    EXPECT_EQ(get(activity_, "x"), "new");
    // Unlike the plain test, which reports NOT_FOUND for an absent variable, a test-and-set with
    // no expected value creates that variable.
    EXPECT_EQ(vob_act_test_and_set_process_var(vobh_, activity_, "keep", nullptr, "first", nullptr, event_),
              TBS_ST_OK)
        << "an absent variable matches no expected value";
    EXPECT_EQ(get(activity_, "keep"), "first");
    // A refused set takes the test's transaction down with it.
    hvtest::Messages messages;
    // "nope" is not declared in old_, so the set part is refused even though nothing is expected.
    EXPECT_EQ(vob_act_test_and_set_process_var(vobh_, activity_, "nope", nullptr, "v", nullptr, event_),
              TBS_ST_FAILED);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ProcessVars, TheWalkGivesEveryVariableThenANullCursor) {
    put(activity_, "gone", "g");
    ASSERT_EQ(vob_act_set_process_var(vobh_, activity_, "x", "activity:a1", nullptr, event_), TBS_ST_OK);
    ob_cursor_t *cursor = nullptr;
    std::vector<std::string> seen;
    // The five-call limit keeps a cursor that never turns null from looping forever. Two variables
    // take three calls, and the third returns a null cursor with null name and value.
    for (int calls = 0; calls < 5; ++calls) {
        char *name = nullptr;
        char *value = nullptr;
        ASSERT_EQ(vob_act_next_process_var(vobh_, activity_, &cursor, STG_AREA_HEAP, &name, &value), TBS_ST_OK);
        if (cursor == nullptr) {
            EXPECT_EQ(name, nullptr);
            EXPECT_EQ(value, nullptr);
            break;
        }
        // The reference stored for "x" comes back in selector form, "activity:a1".
        seen.push_back(std::string(name) + "=" + value);
        EXPECT_EQ(vob_act_free_next_process_var(vobh_, name, value), TBS_ST_OK);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"gone=g", "x=activity:a1"}));
    EXPECT_EQ(cursor, nullptr);
}

TEST_F(ProcessVars, DeleteRemovesWithoutAnEvent) {
    put(activity_, "x", "1");
    ASSERT_EQ(vob_act_delete_process_var(vobh_, activity_, "x", nullptr, event_), TBS_ST_OK);
    EXPECT_TRUE(stored(activity_).empty());
    // Deleting records no event, which the test checks as two counted calls staying at zero.
    EXPECT_EQ(db_calls(470) + db_calls(212), 0u) << "no event";
    hvtest::Messages messages;
    // The variable is already gone, so the local delete fails with NOT_FOUND and prints an error
    // naming it.
    EXPECT_EQ(vob_act_delete_process_var_local(vobh_, activity_, "x", nullptr, event_), TBS_ST_NOT_FOUND);
    EXPECT_NE(messages.err.find("Unable to delete the process variable \"x\" in VOB database.\n"), std::string::npos);
}

// A VOB of feature level 2 refuses the delete before it reads anything.
class ProcessVarsLevel2 : public ProcessVars {
protected:
    // The switch sets the feature level of the VOB this fixture creates to 2.
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "2"}}; }
};

TEST_F(ProcessVarsLevel2, DeleteNeedsLevelThree) {
    put(activity_, "x", "1");
    // The counters are reset after put() so that the zero check below covers only the delete.
    control().reset_calls();
    hvtest::Messages messages;
    // The delete is refused on the feature level alone, before it reads or deletes anything.
    EXPECT_EQ(act_delete_process_var(vobh_, activity_, "x", event_, nullptr, 1), TBS_ST_FEATURE_LEVEL_LOW);
    EXPECT_EQ(messages.err,
              error_output("Operation \"v5 delete_process_var\" not valid while VOB feature level is less than 3.\n"));
    EXPECT_EQ(db_calls(kGetVar) + db_calls(kDeleteVar), 0u);
    // The refused delete leaves the seeded variable in place.
    EXPECT_EQ(stored(activity_).size(), 1u);
}

TEST_F(ProcessVars, ChangeOfProcessMapsStateVariablesAndReferences) {
    put(activity_, "x", "1");
    put(activity_, "keep", "mine");
    put(activity_, "gone", "g");
    // ACT_VOB_MODCNT is declared by neither definition, yet it survives the change, as the name
    // list below shows.
    put(activity_, "ACT_VOB_MODCNT", "counts\n");
    {
        hvtest::Messages messages;
        // The activity's state, Active, is not among the new definition's states. The change
        // prints a warning and moves the activity to the new definition's first waiting state.
        ASSERT_EQ(act_change_process(vobh_, activity_, v1_, event_, nullptr, 1), TBS_ST_OK);
        EXPECT_EQ(messages.err, warning_output("Current state \"Active\" doesn't exist in new process, setting to "
                                               "\"Waiting\" or \"Ready\" for activity \"a1\".\n"));
    }
    const vob_activity_info_t info = info_of(activity_);
    EXPECT_TRUE(tbs_uuid_eq(&info.procdef_uuid, &new_));
    EXPECT_EQ(info.state, state_[46]) << "the new process's first waiting state";
    EXPECT_EQ(info.flags & ACT_FLAG_ISOLATED, ACT_FLAG_ISOLATED) << "the new process is isolated";
    std::map<std::string, Stored> variables = stored(activity_);
    std::vector<std::string> names;
    for (const auto &[name, value] : variables) names.push_back(name + "=" + value.value);
    // The names declared only in the old definition, "x" and "gone", are dropped. "keep" keeps its
    // value "mine" rather than the initial "k1". "fresh" is created with its initial value "f1".
    // "y" has no initial value and is not created. The map iterates in sorted order, so the
    // upper-case name comes first.
    EXPECT_EQ(names, (std::vector<std::string>{"ACT_VOB_MODCNT=counts\n", "fresh=f1", "keep=mine"}));
    // The change makes exactly one remove-reference call and one add-reference call.
    EXPECT_EQ(db_calls(kRmRef), 1u);
    EXPECT_EQ(db_calls(kAddRef), 1u);

    // Back to the old process: Waiting is one of its states, and stays.
    {
        hvtest::Messages messages;
        // Waiting is also a state of the old definition, so moving back prints no warning. The
        // isolation flag is cleared because the old definition is not isolated.
        ASSERT_EQ(act_change_process(vobh_, activity_, v0_, event_, nullptr, 1), TBS_ST_OK);
        EXPECT_EQ(messages.err, "");
    }
    const vob_activity_info_t back = info_of(activity_);
    EXPECT_EQ(back.state, state_[46]);
    EXPECT_EQ(back.flags & ACT_FLAG_ISOLATED, 0u);
}

// In a project VOB, a variable the new definition does not declare is kept. The trailing 0 selects
// the local form of the change.
TEST_F(ProcessVars, AProjectVobKeepsEveryVariable) {
    ASSERT_NO_FATAL_FAILURE(make_project_vob());
    put(activity_, "x", "1");
    ASSERT_EQ(act_change_process(vobh_, activity_, v1_, event_, nullptr, 0), TBS_ST_OK);
    EXPECT_EQ(stored(activity_).count("x"), 1u);
}

TEST_F(ProcessVars, ChangeOfProcessRefusals) {
    struct Case {
        const char *name;
        uint32_t flags;
        tbs_dbid_t element;
        tbs_status_t status;
        const char *message;
    };
    // This gives a second element that the activity type's process element can be pointed at.
    const tbs_dbid_t other_element = create(VOB_MTYPE_FILE_ELEM, "other");
    const Case cases[] = {
        {"isolated with a timeline", ACT_FLAG_ISOLATED | ACT_FLAG_TIMELINE, element_, TBS_ST_FAILED,
         "Activity has foundation hlinks, integration hlinks or checkpoints which require an isolated activity.\n"},
        {"a version of another element", 0, other_element, TBS_ST_FAILED,
         "Activity's process version is not from the activity type's process element.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // From the isolated definition to the one that is not.
        const tbs_dbid_t activity = this->activity(c.name, new_, state_[47], c.flags);
        // This points the activity type's process element at the case's element. In the second
        // case, v0_ is then no longer a version of that element.
        set_process_element(c.element);
        // The counters are reset here so that the zero reference count below covers only the
        // refused change.
        control().reset_calls();
        hvtest::Messages messages;
        EXPECT_EQ(act_change_process(vobh_, activity, v0_, event_, nullptr, 1), c.status);
        EXPECT_EQ(messages.err, error_output(c.message));
        const vob_activity_info_t after = info_of(activity);
        // A refused change leaves the definition as it was and makes no reference calls.
        EXPECT_TRUE(tbs_uuid_eq(&after.procdef_uuid, &new_)) << "unchanged";
        EXPECT_EQ(db_calls(kRmRef) + db_calls(kAddRef), 0u);
    }
    // This puts back the real process element so that the last change below is judged on isolation
    // alone.
    set_process_element(element_);
    const tbs_dbid_t isolated = activity("isolated", new_, state_[47], ACT_FLAG_ISOLATED);
    ASSERT_EQ(act_change_process(vobh_, isolated, v0_, event_, nullptr, 1), TBS_ST_OK);
    EXPECT_EQ(info_of(isolated).flags & ACT_FLAG_ISOLATED, 0u) << "without a timeline it may leave isolation";
}

TEST_F(ProcessVars, AReplayedChangeRefusesAnOpenTransaction) {
    db_db_h_t outer = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &outer), TBS_ST_OK);
    const vob_oplog_entry_t received{};  // refused before it is read
    {
        hvtest::Messages messages;
        // With a received entry, the change runs as a replay and takes its values from the entry,
        // so the activity and version arguments are zero here. The open transaction is what makes
        // it fail.
        EXPECT_EQ(act_change_process(vobh_, 0, 0, nullptr, &received, 1), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Can't perform operation \"act_change_process\" while transaction in progress."),
                  std::string::npos)
            << messages.err;
    }
    // This aborts the transaction the test opened itself, so the fixture's teardown finds none in
    // progress.
    EXPECT_EQ(map_db_abort_trans(vobh_, &outer), TBS_ST_OK);
    EXPECT_EQ(db_calls(kRmRef) + db_calls(kAddRef), 0u);
}

TEST_F(ProcessVars, FirstActiveStateNeedsOneActiveTransitionFromTheFirstReady) {
    tbs_dbid_t active_type = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, STATE_KIND_ACTIVE, &active_type), TBS_ST_OK);
    // "Busy" is a second state of the active kind, so a definition can have two active targets.
    ASSERT_EQ(state_create(vobh_, "Busy", active_type, event_, nullptr, &state_[100]), TBS_ST_OK);
    struct Case {
        const char *name;
        std::vector<int> states;  // the first leads to the others
        tbs_status_t status;
        tbs_dbid_t state;
        const char *message;
    };
    const Case cases[] = {
        {"one active target", {47, 48, 49}, TBS_ST_OK, state_[48], nullptr},
        {"two active targets", {47, 48, 100}, TBS_ST_FAILED, 0,
         "A single transition from state of type \"ready\" to a state of type \"active\" is required for automatic "
         "transition.\n"},
        {"no active target", {47, 49}, TBS_ST_FAILED, 0,
         "No transition from a \"Ready\" state to an \"Active\" state found.\n"},
        {"no ready state", {46, 48}, TBS_ST_FAILED, 0,
         "State of type \"ready\" is not found in process for activity \"a1\".\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes a fresh definition on dev0_ with no variables and no flags.
        const tbs_uuid_t id = definition(dev0_, c.states, {}, 0);
        // The state is preset to a nonzero value to show that it is overwritten: with the found
        // state on success, and with 0 on each failure.
        tbs_dbid_t state = 7;
        hvtest::Messages messages;
        EXPECT_EQ(act_find_first_active_state(vobh_, activity_, &id, &state), c.status);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(messages.err, c.message != nullptr ? error_output(c.message) : "");
    }
}


// A replicated VOB: the logged change appends its entry, the local one nothing.
class ProcessVarsLogged : public ProcessVars {
protected:
    // Only replication is turned on here; the other VOB options stay as the base fixture sets
    // them.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ProcessVars::vob_options();
        options.replicated = true;
        return options;
    }
};

TEST_F(ProcessVarsLogged, TheChangeLogsVersionDefinitionAndNewState) {
    // The first change moves the activity out of Active and so prints the state warning, which
    // this captures.
    hvtest::Messages messages;  // the state warning
    ASSERT_EQ(act_change_process(vobh_, activity_, v1_, event_, nullptr, 0), TBS_ST_OK);
    // The local form, with trailing 0, makes no call 230, the call the replicated fixture counts
    // as an append.
    EXPECT_EQ(db_calls(230), 0u) << "the local form";
    // The logged form, with trailing 1, makes one append, and its entry is the last one in replica
    // 0's log.
    ASSERT_EQ(act_change_process(vobh_, activity_, v0_, event_, nullptr, 1), TBS_ST_OK);
    EXPECT_EQ(db_calls(230), 1u);
    std::vector<oplogtest::ReceivedEntry> log;
    ASSERT_NO_FATAL_FAILURE(oplogtest::read_log(host_, replica(0), &log));
    ASSERT_FALSE(log.empty());
    const oplogtest::ReceivedEntry &last = log.back();
    ASSERT_EQ(last.op, VOB_OPLOG_OP_MODACTIVITY_PROCESS);
    EXPECT_NE(last.comment.find("Process changed to \""), std::string::npos) << last.comment;
    vob_oplog_data_t body{};
    vob_oplog_data_t *decoded = nullptr;
    // The body is decoded into a separate structure, which the oplog_decode_free call at the end
    // of the test releases.
    ASSERT_EQ(oplog_decode_data(last.body.data(), static_cast<u_int>(last.body.size()), &body, &decoded), TBS_ST_OK);
    const vob_oplog_modactivity_process_t &record = decoded->body.modactivity_process;
    const tbs_oid_t activity = oid(activity_);
    const tbs_oid_t version = oid(v0_);
    const tbs_oid_t waiting = oid(state_[46]);
    EXPECT_TRUE(tbs_oid_eq(&record.activity_oid, &activity));
    EXPECT_TRUE(tbs_oid_eq(&record.proc_ver_oid, &version));
    // The instance uuid recorded is the target definition's uuid, old_, since the change went back
    // to v0_.
    EXPECT_TRUE(tbs_uuid_eq(&record.proc_instance_uuid, &old_));
    // The state logged is Waiting: the first change set it, and Waiting exists in the old
    // definition, so it is kept.
    EXPECT_TRUE(tbs_oid_eq(&record.state_oid, &waiting));
    oplog_decode_free(&decoded);
}

// Two replicas of a replicated project VOB holding the same activity, mastered by the first:
// the logged writes append their entries, which the second replays; the local ones neither
// append nor test mastership.
class ProcessVarsReplicated : public vobtest::LiveWriteTest {
protected:
    // The options are built from scratch rather than from the base fixture's: replicated, with two
    // replicas, and the VOB type this project fixture uses.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.replicated = true;
        options.two_replicas = true;
        options.vob_type = 2;
        return options;
    }
    // The same activity is created under one generated oid in both replica databases, mastered by
    // replica 0 in each. Each handle then maps that oid to its own dbid: activity_ on the first
    // replica, copy_ on the second.
    void SetUp() override {
        LiveWriteTest::SetUp();
        tbs_uuid_t uuid{};
        tbs_uuid_gen(&uuid);
        tbs_uuid_to_oid(&uuid, &activity_oid_);
        for (std::size_t i = 0; i < 2; ++i) {
            ASSERT_NO_FATAL_FAILURE(in_database(replica(i), [&](db_db_h_t dbh) {
                db_dbid_t made = 0;
                ASSERT_EQ(db_obj_create(dbh, &activity_oid_, VOB_MTYPE_ACTIVITY, "a1", 0, 0, nullptr, &made), DB_OK);
                tbs_oid_t master_oid = replica(0).replica_oid;
                db_dbid_t master = 0;
                ASSERT_EQ(db_obj_oid_to_dbid(dbh, &master_oid, &master), DB_OK);
                ASSERT_EQ(db_obj_set_master(dbh, made, master), DB_OK);
            }));
        }
        original_ = open("/vobs/test");
        second_ = open("/vobs/test2");
        ASSERT_EQ(map_obj_oid_to_dbid(original_, &activity_oid_, &activity_), TBS_ST_OK);
        ASSERT_EQ(map_obj_oid_to_dbid(second_, &activity_oid_, &copy_), TBS_ST_OK);
        // The relay watches replica 0 for the entries its logged writes append.
        relay_.emplace(host_, replica(0));
        // This puts the second handle into replay for entries coming from replica 0, so that it
        // accepts them.
        ASSERT_EQ(map_set_replay(second_, 1, &replica(0).replica_oid), TBS_ST_OK);
        control().reset_calls();
    }
    // The tests call this after each write to get the entries that write sent; after a local write
    // it returns none.
    std::vector<oplogtest::ReceivedEntry> sent() {
        std::vector<oplogtest::ReceivedEntry> entries;
        relay_->next(&entries);
        return entries;
    }
    std::uint32_t appends() { return control().calls(DB_PROGRAM, 230); }
    // A failed read comes back as the status number in angle brackets, so a deleted variable can
    // be compared as a string.
    std::string value_at(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name) {
        char *value = nullptr;
        const tbs_status_t status = act_get_process_var(vobh, activity, name, STG_AREA_HEAP, &value);
        std::string text = status == TBS_ST_OK ? value : "<" + std::to_string(status) + ">";
        if (value != nullptr) act_free_process_var(vobh, value);
        return text;
    }

    tbs_oid_t activity_oid_{};
    tbs_dbid_t activity_ = 0;
    tbs_dbid_t copy_ = 0;
    vob_vob_h_t original_ = nullptr;
    vob_vob_h_t second_ = nullptr;
    std::optional<oplogtest::Relay> relay_;
};

TEST_F(ProcessVarsReplicated, LoggedWritesAppendAndReplayLocalOnesStayHere) {
    ASSERT_EQ(vob_act_set_process_var(original_, activity_, "x", "activity:foo@\\pvob", nullptr, &event_),
              TBS_ST_OK);
    EXPECT_EQ(appends(), 1u);
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].op, VOB_OPLOG_OP_SETPVAR);
    // The replay on the second replica takes the activity, name and value from the entry, so those
    // arguments are left empty.
    ASSERT_EQ(act_set_process_var(second_, 0, nullptr, nullptr, nullptr, entries[0].entry(), 1), TBS_ST_OK);
    EXPECT_EQ(value_at(second_, copy_, "x"), "activity:foo@\\pvob");

    control().reset_calls();
    // The local form writes only on the first replica: nothing is appended or sent, and the second
    // replica keeps the replayed value.
    ASSERT_EQ(vob_act_set_process_var_local(original_, activity_, "x", "here only", nullptr, &event_), TBS_ST_OK);
    EXPECT_EQ(appends(), 0u);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(value_at(second_, copy_, "x"), "activity:foo@\\pvob");

    // The plain delete is the logged form, so it sends a delete entry, which the second replica
    // then replays.
    ASSERT_EQ(vob_act_delete_process_var(original_, activity_, "x", nullptr, &event_), TBS_ST_OK);
    entries = sent();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].op, VOB_OPLOG_OP_DELPVAR);
    ASSERT_EQ(act_delete_process_var(second_, 0, nullptr, nullptr, entries[0].entry(), 1), TBS_ST_OK);
    EXPECT_EQ(value_at(second_, copy_, "x"), "<1002>");
}

TEST_F(ProcessVarsReplicated, OnlyTheLoggedFormNeedsMastership) {
    // Inside replica 0's database, mastership of the activity is handed to the second replica.
    ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t dbh) {
        tbs_oid_t sibling = replica(1).replica_oid;
        db_dbid_t master = 0;
        ASSERT_EQ(db_obj_oid_to_dbid(dbh, &sibling, &master), DB_OK);
        ASSERT_EQ(db_obj_set_master(dbh, activity_, master), DB_OK);
    }));
    {
        hvtest::Messages messages;
        // The logged set fails because this replica no longer masters the activity.
        EXPECT_EQ(vob_act_set_process_var(original_, activity_, "x", "1", nullptr, &event_), TBS_ST_FAILED);
        EXPECT_FALSE(messages.err.empty());
    }
    // The local set skips the mastership test, writes here and appends nothing.
    EXPECT_EQ(vob_act_set_process_var_local(original_, activity_, "x", "1", nullptr, &event_), TBS_ST_OK);
    EXPECT_EQ(value_at(original_, activity_, "x"), "1");
    EXPECT_EQ(appends(), 0u);
}

}  // namespace
