// The activity state machine on a local process VOB: the transition rule by the kinds of the
// states, the move with its actual times and history, the waiting/ready refresh through
// dependency hyperlinks, the undoing of work items, the checkout warning and the automatic
// start of a ready activity.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "act/legacy_activity_fixture.h"
#include "act/process_activities.h"
#include "hvtest/messages.h"
#include "live_write_test.h"
#include "vobstorlib/act.h"
#include "vobstorlib/act_dep.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_selector.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/role.h"
#include "vobstorlib/type.h"
#include "vobstorlib/user.h"
#include "vobstorlib/vob_act.h"
#include "vobstorlib/work.h"

namespace {

using vobtest::error_output;
using vobtest::warning_output;

// Tests of the activity calls built on two fixtures. ActStateMachine builds, in SetUp, one process
// definition with five states and a root activity top_; children made under top_ take their first
// state from it. ActStateMachineReplicated seeds a ready state and an active state under one oid
// at two replicas. Helpers either go through the public calls (move, depend, child) or write the
// database directly (put_state), which sets a state without the transition rule. Each case checks
// the returned status, the output captured by an hvtest::Messages made just before the call, and
// the state read back afterwards.
constexpr int kWkEndToStart = 30;
constexpr int kWkChangeHltype = 25;

// A process of Waiting, Ready, Active, Complete and "Done" (a state type below "complete")
// with the transitions W->R, R->A, R->W, A->C, A->Done, C->A, under the active root "top";
// "ann" holds every role (AnyRole).
class ActStateMachine : public vobtest::ProcessActivities {
protected:
    // The order matters: users and roles exist before ann_ is made, the "closed" type is made
    // under the complete kind so that Done counts as complete, and the definition exists before
    // top_ is placed in a, the state that lets new children start in r.
    void SetUp() override {
        ProcessActivities::SetUp();
        ASSERT_NO_FATAL_FAILURE(predefined_users_and_roles());
        mastered_here(actype_);
        tbs_dbid_t complete_type = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, STATE_KIND_COMPLETE, &complete_type), TBS_ST_OK);
        tbs_dbid_t closed = 0;
        ASSERT_EQ(sttype_create(vobh_, "closed", 0, complete_type, TYPE_MASTER_SHARED, event_, nullptr, &closed),
                  TBS_ST_OK);
        ASSERT_EQ(state_create(vobh_, "Done", closed, event_, nullptr, &done_), TBS_ST_OK);
        ann_ = create(VOB_MTYPE_USER, "ann");
        const tbs_dbid_t w = state_[46], r = state_[47], a = state_[48], c = state_[49];
        // Each key lists its allowed targets. r has two (a and w), so a ready activity can fall
        // back to waiting. a also has two (c and done_), which differ only in their state type.
        procdef_ = process(v1_, {w, r, a, c, done_}, {{w, {r}}, {r, {a, w}}, {a, {c, done_}}, {c, {a}}});
        // Every other activity in these tests hangs below this root, and it stays in a.
        top_ = activity("top", procdef_, a, 0);
    }

    // A definition bound to version with the states given and their transitions; the names
    // of required variables.
    tbs_uuid_t process(tbs_dbid_t version, const std::vector<tbs_dbid_t> &states,
                       const std::map<tbs_dbid_t, std::vector<tbs_dbid_t>> &transitions,
                       const std::vector<const char *> &required = {}) {
        std::vector<std::pair<const char *, const char *>> variables;
        // A required variable is declared with a null value, so it exists but is unset, which is
        // what the required-variable case refuses.
        for (const char *name : required) variables.emplace_back(name, nullptr);
        return process_of(version, states, transitions, variables);
    }
    // A child of parent made by act_create (its initial state from the parent), assigned to
    // users with AnyRole.
    tbs_dbid_t child(const char *name, tbs_dbid_t parent, std::vector<tbs_dbid_t> users = {}) {
        // The default assignment to ann_ lets moves to active or complete pass the assignment
        // check; the unassigned case passes nouser_ explicitly so that this check fails.
        if (users.empty()) users.push_back(ann_);
        tbs_dbid_t made = 0;
        EXPECT_EQ(act_create(vobh_, name, "", actype_, 0, parent, anyrole_, users.data(), static_cast<int>(users.size()),
                             -1, 0, 0, 0, 0, event_, nullptr, &made),
                  TBS_ST_OK);
        return made;
    }
    tbs_dbid_t state_of(tbs_dbid_t activity) { return info_of(activity).state; }
    // The state through the database, as a replayed or earlier move would leave it.
    void put_state(tbs_dbid_t activity, tbs_dbid_t state) {
        vob_activity_info_t info{};
        info.state = state;
        // Only the state field is written, through the database layer rather than the public move,
        // so tests can place an activity in a state the process could not reach by a defined
        // transition.
        write([&](db_db_h_t dbh) { return db_activity_set_info(dbh, activity, ACT_FETCH_STATE, &info); });
    }
    struct Times {
        int64_t start = 0;
        int64_t end = 0;
        int64_t stamp = 0;
    };
    Times times_of(tbs_dbid_t activity) {
        vob_activity_info_t info{};
        Times times;
        // The stamp comes back through its own out-parameter, not through info.
        EXPECT_EQ(act_get_info(vobh_, activity, ACT_FETCH_ACTUAL_START | ACT_FETCH_ACTUAL_END | ACT_FETCH_STAMP, area_, &info,
                               &times.stamp, nullptr),
                  TBS_ST_OK);
        times.start = info.actual_start;
        times.end = info.actual_end;
        return times;
    }
    std::string selector(tbs_dbid_t object) {
        // An empty buffer makes a failed lookup yield an empty string, so the expected message
        // differs and the test fails there.
        char text[1024] = "";
        EXPECT_EQ(obj_get_selector(vobh_, object, sizeof text, text), TBS_ST_OK);
        return text;
    }
    tbs_status_t move(tbs_dbid_t activity, tbs_dbid_t state, int jump = 0) {
        // With jump 1 the move may skip the transition table: a Ready to Complete move with jump 0
        // is refused as undefined, while with jump 1 it is made and logged as a "State jump".
        return vob_act_change_state(vobh_, activity, state, jump, "v1", event_);
    }
    // holder depends on on through a hyperlink of well-known index (from on to holder).
    tbs_status_t depend(int index, tbs_dbid_t holder, tbs_dbid_t on) {
        tbs_dbid_t type = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, index, &type), TBS_ST_OK);
        // Predefined and mastered here, as a new VOB's type is.
        mastered_here(type);
        EXPECT_EQ(obj_set_flag(vobh_, type, VOB_OBJ_FLAG_PREDEFINED, 1), TBS_ST_OK);
        tbs_dbid_t made = 0;
        // The link runs from on to holder, with the same type at both ends.
        const tbs_status_t status = hlink_create(vobh_, on, type, nullptr, vobh_, holder, type, nullptr, 0, 0, 0, 0,
                                                 0, 1, event_, nullptr, &made);
        // As the public creation does afterwards.
        return status != TBS_ST_OK ? status : act_ready_wait_trans(vobh_, holder, event_);
    }

    // The definition of top_ and of the root activities made by the tests.
    tbs_uuid_t procdef_{};
    tbs_dbid_t ann_ = 0;
    // The state of the "closed" type, which sits below "complete", so moving to it ends an
    // activity like c does.
    tbs_dbid_t done_ = 0;
    tbs_dbid_t top_ = 0;
};

TEST_F(ActStateMachine, RefusedMovesLeaveTheState) {
    const tbs_dbid_t w = state_[46], r = state_[47], a = state_[48], c = state_[49];
    tbs_dbid_t ready_type = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, STATE_KIND_READY, &ready_type), TBS_ST_OK);
    tbs_dbid_t elsewhere = 0;
    // A state of the ready kind that is not part of procdef_.
    ASSERT_EQ(state_create(vobh_, "Elsewhere", ready_type, event_, nullptr, &elsewhere), TBS_ST_OK);

    const tbs_dbid_t ready = child("ready", top_);
    ASSERT_EQ(state_of(ready), r);
    const tbs_dbid_t unassigned = child("unassigned", top_, {nouser_});
    const tbs_dbid_t busy = child("busy", top_);
    put_state(busy, a);
    // Both busy and its child are put in a by force, so busy has an unfinished child when it is
    // asked to complete.
    const tbs_dbid_t open_child = child("open", busy);
    put_state(open_child, a);
    const tbs_dbid_t waiting_parent = activity("wp", procdef_, w, 0);
    // A child takes its first state from its parent: w here, r under top_.
    const tbs_dbid_t below_waiting = child("below", waiting_parent);
    ASSERT_EQ(state_of(below_waiting), w);
    const tbs_dbid_t holder = child("holder", top_);
    ASSERT_EQ(depend(kWkEndToStart, holder, busy), TBS_ST_OK);
    ASSERT_EQ(state_of(holder), w) << "the new dependency made it wait";
    // A second definition whose only transition is r to a, with "estimate" required and unset.
    const tbs_uuid_t with_variable = process(v1_, {w, r, a, c}, {{r, {a}}}, {"estimate"});
    const tbs_dbid_t needs_variable = activity("needs", with_variable, r, 0);
    {
        vob_activity_info_t info{};
        info.parent = top_;
        info.users_count = 1;
        info.users = &ann_;
        info.role = anyrole_;
        // Parent, user and role are copied from a child of top_, so that the missing variable is
        // the only reason left for refusing its move to a.
        write([&](db_db_h_t dbh) {
            return db_activity_set_info(dbh, needs_variable, ACT_FETCH_PARENT | ACT_FETCH_USERS | ACT_FETCH_ROLE,
                                        &info);
        });
    }

    struct Case {
        const char *what;
        tbs_dbid_t activity;
        tbs_dbid_t state;
        int jump;
        std::string err;
    };
    // Each case is built to break exactly one rule. The expected text is the whole error output,
    // so a move refused for a second reason as well would fail the comparison.
    const Case cases[] = {
        {"no transition", ready, c, 0,
         error_output("State transition from \"Ready\" to \"Complete\" is not defined.\n")},
        {"outside the process", ready, elsewhere, 1, warning_output("State \"Elsewhere\" doesn't exist in process.\n")},
        {"open child", busy, c, 0,
         error_output("Child activity \"open\" is not in a state of type \"complete\" or \"abandoned\".\n")},
        {"start dependency", holder, a, 1,
         error_output("End dependency's activity \"" + selector(busy) +
                      "\" is not in a state of type \"complete\".\n")},
        {"required variable", needs_variable, a, 0,
         error_output("The required process variable \"estimate\" has no value.\n")},
        {"assignment", unassigned, a, 0,
         error_output("Predefined user assignment \"NoUser\" not allowed in active or complete state.\n")},
        {"parent not active", below_waiting, r, 0,
         error_output("Parent activity \"wp\" must be in a state of type \"active\".\n")},
    };
    for (const Case &one : cases) {
        // The state is read again for each case, so the check holds whatever state the setup left.
        const tbs_dbid_t before = state_of(one.activity);
        hvtest::Messages messages;
        EXPECT_EQ(move(one.activity, one.state, one.jump), TBS_ST_FAILED) << one.what;
        EXPECT_EQ(messages.err, one.err) << one.what;
        EXPECT_EQ(state_of(one.activity), before) << one.what;
    }
    // A move from complete back to active skips the dependency checks.
    put_state(holder, c);
    // holder is put in c while busy is still active; validating c to a still passes because the
    // dependency check is skipped.
    EXPECT_EQ(act_validate_new_state(vobh_, holder, a, 0), TBS_ST_OK);
    hvtest::Messages messages;
    // Activity 0 is rejected as an invalid argument; the Messages object keeps any output it
    // prints out of the test's output.
    EXPECT_EQ(act_validate_new_state(vobh_, 0, a, 0), TBS_ST_INVALID_ARG);
}

TEST_F(ActStateMachine, ActualTimesAndHistory) {
    const tbs_dbid_t a = state_[48], c = state_[49];
    const tbs_dbid_t task = child("task", top_);
    // The jump is needed because Ready to Complete has no transition in procdef_.
    ASSERT_EQ(move(task, c, 1), TBS_ST_OK);
    EXPECT_EQ(state_of(task), c);
    const Times closed = times_of(task);
    EXPECT_NE(closed.end, 0);
    // With no earlier start, the completion sets the start to the same time as the end.
    EXPECT_EQ(closed.start, closed.end) << "completed without ever being active";
    EXPECT_EQ(closed.stamp, closed.end);
    EXPECT_TRUE(has_comment(task, "State jump from \"Ready\" to \"Complete\"."));

    // Going back to a clears the end but keeps the first start.
    ASSERT_EQ(move(task, a), TBS_ST_OK);
    const Times reopened = times_of(task);
    EXPECT_EQ(reopened.start, closed.start) << "the start is kept";
    EXPECT_EQ(reopened.end, 0);
    EXPECT_TRUE(has_comment(task, "State transitioned from \"Complete\" to \"Active\"."));
    EXPECT_EQ(state_of(task), a);

    // Inside an open transaction nothing is done.
    db_db_h_t token = nullptr;
    // A read transaction is held open on this handle to show that the change is refused rather
    // than nested.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    {
        hvtest::Messages messages;
        EXPECT_EQ(act_change_state(vobh_, task, c, 0, event_, nullptr), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Can't perform operation \"act_change_state\" while transaction in progress."),
                  std::string::npos)
            << messages.err;
    }
    // Once the transaction is aborted, nothing from the refused call remains: the state is still a
    // and the end is still 0.
    ASSERT_EQ(map_db_abort_trans(vobh_, &token), TBS_ST_OK);
    EXPECT_EQ(state_of(task), a);
    EXPECT_EQ(times_of(task).end, 0);
}

TEST_F(ActStateMachine, CompletionReadiesTheDependentActivity) {
    const tbs_dbid_t w = state_[46], r = state_[47], a = state_[48], c = state_[49];
    const tbs_dbid_t first = child("first", top_);
    // first is active, so the end-to-start link below makes second wait.
    put_state(first, a);
    const tbs_dbid_t second = child("second", top_);
    ASSERT_EQ(state_of(second), r);
    ASSERT_EQ(depend(kWkEndToStart, second, first), TBS_ST_OK);
    EXPECT_EQ(state_of(second), w);
    EXPECT_TRUE(has_comment(second, "State jump from \"Ready\" to \"Waiting\"."));

    // Completing first runs the refresh on its dependants, which brings second back from w to r
    // with a logged jump.
    ASSERT_EQ(move(first, c), TBS_ST_OK);
    EXPECT_EQ(state_of(second), r);
    EXPECT_TRUE(has_comment(second, "State jump from \"Waiting\" to \"Ready\"."));

    // New dependencies: a start one only on a waiting or ready activity, a completion one on
    // an unfinished one.
    hvtest::Messages messages;
    // second is ready, so check 28 passes; once second is forced to a, check 28 fails and check 29
    // passes; check 29 fails on the completed first.
    EXPECT_EQ(act_dependency_check(vobh_, second, 28), TBS_ST_OK);
    put_state(second, a);
    EXPECT_EQ(act_dependency_check(vobh_, second, 28), TBS_ST_FAILED);
    EXPECT_EQ(act_dependency_check(vobh_, second, 29), TBS_ST_OK);
    EXPECT_EQ(act_dependency_check(vobh_, first, 29), TBS_ST_FAILED);
    EXPECT_EQ(messages.err,
              error_output("Activity \"" + selector(second) + "\" is already started, completed or abandoned.\n") +
                  error_output("Activity \"" + selector(first) + "\" is already completed or abandoned.\n"));
}

TEST_F(ActStateMachine, AParentGoingBackToWaitingHoldsItsReadyChildren) {
    const tbs_dbid_t w = state_[46], r = state_[47];
    const tbs_dbid_t parent = child("parent", top_);
    // The parent must be in a for the kid to start in r.
    put_state(parent, state_[48]);
    const tbs_dbid_t kid = child("kid", parent);
    ASSERT_EQ(state_of(kid), r);
    hvtest::Messages messages;
    // Moving the parent back to w with a jump also pulls its ready child back to w.
    ASSERT_EQ(move(parent, w, 1), TBS_ST_OK) << messages.err;
    EXPECT_EQ(state_of(kid), w);
}

TEST_F(ActStateMachine, AnActivityMasteredElsewhereIsNotMovedAutomatically) {
    const tbs_dbid_t first = child("first", top_);
    put_state(first, state_[48]);
    const tbs_dbid_t second = child("second", top_);
    ASSERT_EQ(depend(kWkEndToStart, second, first), TBS_ST_OK);
    ASSERT_EQ(state_of(second), state_[46]);
    const tbs_dbid_t elsewhere = create(VOB_MTYPE_REPLICA, "elsewhere");
    // Making another replica the master of second means the refresh after first completes must
    // leave it in w.
    write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, second, elsewhere); });
    ASSERT_EQ(move(first, state_[49]), TBS_ST_OK);
    EXPECT_EQ(state_of(second), state_[46]);
}

TEST_F(ActStateMachine, LeavingActiveRemovesWorkItems) {
    const tbs_dbid_t w = state_[46], a = state_[48];
    const tbs_dbid_t task = child("task", top_);
    put_state(task, a);
    tbs_uuid_t view{};
    tbs_uuid_gen(&view);
    // Registers one work item for ann on task in a newly generated view.
    ASSERT_EQ(work_set_user(vobh_, ann_, "host1", "/views/v1", &view, 1, &task, event_, nullptr), TBS_ST_OK);
    // Pages through the work items four at a time until the cursor comes back null, and returns
    // how many there were.
    const auto items = [&] {
        std::vector<vob_work_item_t> found;
        ob_cursor_t *cursor = nullptr;
        do {
            vob_work_item_t batch[4] = {};
            int count = 0;
            EXPECT_EQ(act_next_work(vobh_, task, &cursor, 4, batch, &count), TBS_ST_OK);
            found.insert(found.end(), batch, batch + count);
        } while (cursor != nullptr);
        return found.size();
    };
    ASSERT_EQ(items(), 1u);
    // A jump from a to a is allowed and leaves the work item in place.
    ASSERT_EQ(move(task, a, 1), TBS_ST_OK) << "a move to active keeps the work";
    EXPECT_EQ(items(), 1u);

    hvtest::Messages messages;
    // Leaving a for w removes the work item and prints one "Unsetworked" line per item.
    ASSERT_EQ(move(task, w, 1), TBS_ST_OK) << messages.err;
    EXPECT_EQ(items(), 0u);
    char uuid[64] = "";
    // No registry entry names the view: its uuid stands for the tag.
    EXPECT_EQ(messages.out, "Unsetworked activity \"task\" for user \"ann\" in view \"" +
                                std::string(tbs_uuid_to_str(&view, uuid)) + "\".\n");
    // Nothing holds it waiting: the refresh after the move readies it again.
    EXPECT_EQ(state_of(task), state_[47]);
    EXPECT_TRUE(has_comment(task, "State jump from \"Waiting\" to \"Ready\"."));
}

// The steps of the public move commit one by one: a move that fails after the work was
// removed leaves it removed, and the history shows the unset.
TEST_F(ActStateMachine, AMoveFailingAfterTheUnsetLeavesTheWorkRemoved) {
    // The fault below makes the move fail after the unset has already committed.
    constexpr u_int kActivityTouch = 259;
    const tbs_dbid_t task = child("task", top_);
    put_state(task, state_[48]);
    tbs_uuid_t view{};
    tbs_uuid_gen(&view);
    ASSERT_EQ(work_set_user(vobh_, ann_, "host1", "/views/v1", &view, 1, &task, event_, nullptr), TBS_ST_OK);
    const size_t events = vobtest::event_comments(vobh_, task).size();
    control().inject(standin::Fault::status(DB_PROGRAM, kActivityTouch, DB_ERROR, 1));
    hvtest::Messages messages;
    EXPECT_NE(move(task, state_[46], 1), TBS_ST_OK);
    EXPECT_EQ(state_of(task), state_[48]);
    vob_work_item_t item{};
    ob_cursor_t *cursor = nullptr;
    // count starts at -1, so the check of 0 below shows that the call wrote it.
    int count = -1;
    EXPECT_EQ(act_next_work(vobh_, task, &cursor, 1, &item, &count), TBS_ST_OK);
    // The cursor is closed only if the call left one open.
    if (cursor != nullptr) ob_cursor_close(vobh_, &cursor);
    EXPECT_EQ(count, 0);
    // Exactly one new event, the unset's: the failed state change adds none.
    EXPECT_EQ(vobtest::event_comments(vobh_, task).size(), events + 1) << "the unset's event";
    EXPECT_NE(messages.out.find("Unsetworked activity \"task\""), std::string::npos) << messages.out;
}

TEST_F(ActStateMachine, CompletingWarnsOfCheckoutsByKind) {
    const tbs_dbid_t a = state_[48];
    const tbs_dbid_t task = child("task", top_);
    put_state(task, a);
    tbs_dbid_t change = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkChangeHltype, &change), TBS_ST_OK);
    // A link of this well-known type from task to checkedout_ is what makes task count as having a
    // checkout.
    hyperlink(change, task, checkedout_);
    hvtest::Messages messages;
    // The checkout only produces a warning: the move succeeds, sets the end time and prints the
    // warning to the error output.
    ASSERT_EQ(move(task, done_), TBS_ST_OK) << "a state of a type below \"complete\"";
    EXPECT_EQ(messages.err, warning_output("Activity \"" + selector(task) + "\" has checkouts.\n"));
    EXPECT_EQ(state_of(task), done_);
    EXPECT_NE(times_of(task).end, 0);
}

TEST_F(ActStateMachine, AutomaticStart) {
    const tbs_dbid_t w = state_[46], r = state_[47], a = state_[48], c = state_[49];
    const tbs_dbid_t task = child("task", top_);
    int moved = -1;
    // task starts in r, and r has one target of the active kind (a), so the automatic start moves
    // it and sets moved to 1.
    ASSERT_EQ(vob_act_auto_trans_active(vobh_, task, "v1", event_, &moved), TBS_ST_OK);
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(state_of(task), a);
    moved = -1;
    // A second call on the now active task succeeds without moving it, and moved is 0.
    EXPECT_EQ(vob_act_auto_trans_active(vobh_, task, "v1", event_, &moved), TBS_ST_OK) << "not ready: nothing";
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(state_of(task), a);

    // Two active targets of the first ready state.
    tbs_dbid_t active_type = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, STATE_KIND_ACTIVE, &active_type), TBS_ST_OK);
    tbs_dbid_t doing = 0;
    ASSERT_EQ(state_create(vobh_, "Doing", active_type, event_, nullptr, &doing), TBS_ST_OK);
    // Here r leads to two states of the active kind, a and doing, so the automatic start has no
    // single target.
    const tbs_uuid_t forked = process(v1_, {w, r, a, doing, c}, {{r, {a, doing}}});
    const tbs_dbid_t ready = activity("fork", forked, r, 0);
    hvtest::Messages messages;
    moved = -1;
    // The refusal prints two errors, the general rule and then the activity's own message, and
    // leaves fork in r with moved at 0.
    EXPECT_EQ(vob_act_auto_trans_active(vobh_, ready, "v1", event_, &moved), TBS_ST_FAILED);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(messages.err,
              error_output("A single transition from state of type \"ready\" to a state of type \"active\" is "
                           "required for automatic transition.\n") +
                  error_output("Unable to automatically transition activity \"fork\" to state of type \"active\".\n"));
    EXPECT_EQ(state_of(ready), r);
}

}  // namespace

namespace {

// A replicated pair: states of kind ready and active under one oid at both replicas, and an
// activity mastered by the original in the ready one.
class ActStateMachineReplicated : public acttest::LegacyActivityTest {
protected:
    // After the database-level writes, the well-known object cache is flushed at both replicas.
    // The oplog entries sent so far are taken and dropped, so a test's later sent() holds only its
    // own operations.
    void SetUp() override {
        LegacyActivityTest::SetUp();
        ready_ = shared_state("Queued", STATE_KIND_READY);
        active_ = shared_state("Started", STATE_KIND_ACTIVE);
        task_ = legacy_activity("task");
        // The states are set at both replicas, so that the replayed move finds task in the ready
        // state at the second one too.
        for (size_t i = 0; i < 2; ++i) {
            ASSERT_NO_FATAL_FAILURE(in_database(replica(i), [&](db_db_h_t token) {
                vob_activity_info_t info{};
                info.state = ready_[i];
                ASSERT_EQ(db_activity_set_info(token, task_[i], ACT_FETCH_STATE, &info), DB_OK);
            }));
        }
        for (vob_vob_h_t vobh : {original_, second_}) {
            ASSERT_EQ(map_wkobj_cache_action(vobh, MAP_CACHE_FLUSH), TBS_ST_OK);
        }
        sent();
    }
    // A state of the kind's predefined state type under one oid at both replicas.
    std::vector<tbs_dbid_t> shared_state(const char *name, int kind) {
        // One oid for both replicas makes the two states the same object in replication.
        const tbs_oid_t oid = pfltest::new_oid();
        std::vector<tbs_dbid_t> made;
        for (size_t i = 0; i < 2; ++i) {
            in_database(replica(i), [&](db_db_h_t token) {
                db_dbid_t sttype = 0;
                // The kind is used as the well-known index of the predefined state type.
                ASSERT_EQ(db_get_wk_obj(token, static_cast<ks_uint32_t>(kind), &sttype), DB_OK);
                // Predefined, as VOB creation leaves it.
                ASSERT_EQ(db_obj_set_info(token, sttype, VOB_OBJ_FLAG_PREDEFINED), DB_OK);
                // The creation gets a copy of the oid, so the oid itself stays unchanged for the
                // second replica.
                tbs_oid_t copy = oid;
                db_dbid_t state = 0;
                ASSERT_EQ(db_obj_create(token, &copy, VOB_MTYPE_STATE, name, sttype, 0, nullptr, &state), DB_OK);
                made.push_back(state);
            });
        }
        return made;
    }
    struct Record {
        tbs_dbid_t state = 0;
        int64_t start = 0;
        int64_t end = 0;
        int64_t stamp = 0;
    };
    Record record_of(vob_vob_h_t vobh, tbs_dbid_t activity) {
        vob_activity_info_t info{};
        Record record;
        // The info is fetched into the heap area, so act_free_info below must release it once the
        // fields are copied.
        EXPECT_EQ(act_get_info(vobh, activity, ACT_FETCH_STATE | ACT_FETCH_ACTUAL_START | ACT_FETCH_ACTUAL_END | ACT_FETCH_STAMP,
                               STG_AREA_HEAP, &info, &record.stamp, nullptr),
                  TBS_ST_OK);
        record.state = info.state;
        record.start = info.actual_start;
        record.end = info.actual_end;
        act_free_info(vobh, &info);
        return record;
    }

    std::vector<tbs_dbid_t> ready_;
    std::vector<tbs_dbid_t> active_;
    std::vector<tbs_dbid_t> task_;
};

TEST_F(ActStateMachineReplicated, TheMoveReplaysWithItsTimesAndRefresh) {
    // A plain move from ready to active at the original sets the start and leaves the end at 0.
    ASSERT_EQ(act_change_state(original_, task_[0], active_[0], 0, &event_, nullptr), TBS_ST_OK);
    const Record moved = record_of(original_, task_[0]);
    EXPECT_EQ(moved.state, active_[0]);
    EXPECT_NE(moved.start, 0);
    EXPECT_EQ(moved.end, 0);
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    // The move produced a single oplog entry, with code 118.
    ASSERT_EQ(pfltest::codes(entries), std::vector<vob_oplog_op_t>{118});

    replay_from(entries[0].oplog_id - 1);
    std::string traced;
    {
        // Traces of "vob/act" at level 3 are collected only while this object is in scope.
        hvtest::Traces traces("vob/act", 3);
        ASSERT_EQ(vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(entries[0].entry()), nullptr,
                                         nullptr),
                  TBS_ST_OK);
        traced = traces.text;
    }
    // Replay mode is ended before reading the record at the second replica.
    ASSERT_EQ(map_set_replay(second_, 0, nullptr), TBS_ST_OK);
    const Record there = record_of(second_, task_[1]);
    EXPECT_EQ(there.state, active_[1]);
    // The times and stamp are copied from the entry, not regenerated when it is replayed.
    EXPECT_EQ(there.start, moved.start);
    EXPECT_EQ(there.end, moved.end);
    EXPECT_EQ(there.stamp, moved.stamp);
    EXPECT_NE(traced.find("act_check_ready_wait_dependencies called"), std::string::npos) << traced;
    // Mastered by the original: the second replica's refresh leaves it.
    EXPECT_EQ(traced.find("act_change_state called", traced.find("act_check_ready_wait_dependencies")),
              std::string::npos)
        << traced;
}

}  // namespace
