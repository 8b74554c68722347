// Activity creation, the predefined activities, the move and the change of type on a local
// process VOB: defaults a new activity gets, its initial state under parents in each kind of
// state, the checks of the tree and the assignment, and the flags of old and new parents.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "act/legacy_activity_fixture.h"
#include "act/process_activities.h"
#include "dbwirelib/db_process_model_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "event_comments.h"
#include "hvtest/messages.h"
#include "live_write_test.h"
#include "ver/version_tree.h"
#include "vobstorlib/act.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/role.h"
#include "vobstorlib/user.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_selector.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/vob_act.h"
#include "vobstorlib/work.h"

namespace {

using vobtest::error_output;


// Fixture on a local process VOB. SetUp builds a process definition with states 46 to 49 and
// variables x and y, then a root activity p1 in state_[48]. The helpers create activities through
// the public call, read them back, and write straight to the database when a test needs a shape
// the public calls would refuse or would need extra steps for.
class ActLifecycle : public vobtest::ProcessActivities {
protected:
    void SetUp() override {
        ProcessActivities::SetUp();
        // Wrapped so that a failed assertion inside the helper ends SetUp instead of letting the
        // tests run on a half-built VOB.
        ASSERT_NO_FATAL_FAILURE(predefined_users_and_roles());
        mastered_here(actype_);
        procdef_ = definition(v1_, {46, 47, 48, 49}, {{"x", "x0"}, {"y", nullptr}}, 0);
        // Children created under this parent start in state_[47], as
        // ChildOfActiveParentGetsDefaults checks.
        parent_ = activity("p1", procdef_, state_[48], 0);
    }

    // Creates with the fixed title "a title" under actype_. An empty user list is passed as null
    // with a count of 0, which the first test shows gives the single user NoUser. start and end
    // are the planned dates. On refusal the call writes 0 into made.
    tbs_status_t make(const char *name, tbs_dbid_t parent, tbs_dbid_t *made, std::vector<tbs_dbid_t> users = {},
                      int64_t start = 0, int64_t end = 0) {
        return vob_act_create(vobh_, name, "a title", actype_, parent, 0, users.empty() ? nullptr : users.data(),
                              static_cast<int>(users.size()), -1, start, end, 0, 0, nullptr, event_, made);
    }
    // Reads with one fixed fetch mask that covers every field the tests compare. A failed read is
    // reported as a nonfatal failure and returns the zeroed info.
    vob_activity_info_t full(tbs_dbid_t activity) {
        vob_activity_info_t info{};
        EXPECT_EQ(act_get_info(vobh_, activity, 0x3F70FDu, area_, &info, nullptr, nullptr), TBS_ST_OK);
        return info;
    }
    // Pages through the children 16 ids at a time. The cursor starts null and the loop stops when
    // the call sets it back to null, so a childless activity gives one empty batch and an empty
    // vector.
    std::vector<tbs_dbid_t> children(tbs_dbid_t activity) {
        std::vector<tbs_dbid_t> found;
        ob_cursor_t *cursor = nullptr;
        do {
            tbs_dbid_t batch[16] = {};
            int count = 0;
            EXPECT_EQ(act_next_child_activities(vobh_, activity, &cursor, 16, batch, &count), TBS_ST_OK);
            found.insert(found.end(), batch, batch + count);
        } while (cursor != nullptr);
        return found;
    }
    // The Children flag is kept on the parent. The tests expect it set by a create or move under
    // the parent, and cleared when its last child moves away or is deleted.
    bool has_children_flag(tbs_dbid_t activity) { return (info_of(activity).flags & ACT_FLAG_CHILDREN) != 0; }
    // Writes only the parent field, straight into the database. This skips the cycle check and
    // leaves the parent's Children flag as it was.
    void set_parent(tbs_dbid_t activity, tbs_dbid_t parent) {
        vob_activity_info_t info{};
        info.parent = parent;
        write([&](db_db_h_t dbh) { return db_activity_set_info(dbh, activity, ACT_FETCH_PARENT, &info); });
    }
    std::string variable(tbs_dbid_t activity, const char *name) {
        char *value = nullptr;
        if (act_get_process_var(vobh_, activity, name, STG_AREA_HEAP, &value) != TBS_ST_OK) return "<none>";
        std::string text = value != nullptr ? value : "";
        act_free_process_var(vobh_, value);
        return text;
    }

    // An activity through the database under parent (0: a root), with the parent's Children
    // flag and the users given.
    tbs_dbid_t child_of(const char *name, tbs_dbid_t parent, tbs_dbid_t state, std::vector<tbs_dbid_t> users = {}) {
        // Made in the given state and then given its parent and users in one database write.
        // info.users points into the by-value vector, which lives until write returns.
        const tbs_dbid_t made = activity(name, procdef_, state, 0);
        vob_activity_info_t info{};
        info.parent = parent;
        info.users_count = static_cast<u_int>(users.size());
        info.users = users.data();
        write([&](db_db_h_t dbh) {
            db_status_t status = db_activity_set_info(dbh, made, ACT_FETCH_PARENT | ACT_FETCH_USERS, &info);
            // The parent's flag is written only when the first write succeeded and a parent was
            // given. The status is returned so write can report either failure.
            if (status == DB_OK && parent != 0) {
                vob_activity_info_t flags{};
                flags.flags = ACT_FLAG_CHILDREN;
                status = db_activity_set_info(dbh, parent, ACT_FETCH_FLAGS, &flags);
            }
            return status;
        });
        return made;
    }
    // A start-to-start dependency hyperlink from the activity to its dependant.
    void depend(tbs_dbid_t from, tbs_dbid_t to) {
        // The type is looked up as a well-known object, mastered here and flagged predefined, and
        // only then used for the hyperlink from from to to. A failing assertion ends only this
        // helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
        tbs_dbid_t type = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, 28, &type), TBS_ST_OK);
        mastered_here(type);
        ASSERT_EQ(obj_set_flag(vobh_, type, VOB_OBJ_FLAG_PREDEFINED, 1), TBS_ST_OK);
        tbs_dbid_t made = 0;
        ASSERT_EQ(hlink_create(vobh_, from, type, nullptr, vobh_, to, type, nullptr, 0, 0, 0, 0, 0, 1, event_, nullptr,
                               &made),
                  TBS_ST_OK);
    }
    // Counts the references held on procdef_. RecursiveDeletion expects the count to drop by one
    // for each activity it removes.
    u_int references() {
        u_int count = 0;
        write([&](db_db_h_t dbh) { return db_process_get_procdef_ref_cnt(dbh, &procdef_, &count); });
        return count;
    }
    // True only when the id still maps to an object of the activity mtype. A failed lookup, as
    // after a deletion, gives false.
    bool exists(tbs_dbid_t object) {
        vob_mtype_t mtype = 0;
        return map_obj_get_mtype(vobh_, object, &mtype) == TBS_ST_OK && mtype == VOB_MTYPE_ACTIVITY;
    }
    // The selector text, up to the 1024-byte buffer, is used to build the expected error and event
    // messages.
    std::string selector(tbs_dbid_t object) {
        char text[1024] = "";
        EXPECT_EQ(obj_get_selector(vobh_, object, sizeof text, text), TBS_ST_OK);
        return text;
    }

    // The uuid of the definition made in SetUp. It is compared with each new activity's
    // procdef_uuid and passed by address to the reference count.
    tbs_uuid_t procdef_{};
    tbs_dbid_t parent_ = 0;
};

TEST_F(ActLifecycle, ChildOfActiveParentGetsDefaults) {
    tbs_dbid_t made = 0;
    ASSERT_EQ(make("c1", parent_, &made), TBS_ST_OK);
    ASSERT_NE(made, 0u);
    const vob_activity_info_t info = full(made);
    // With no users given, the new activity holds exactly one user, NoUser, and the role NoRole.
    ASSERT_EQ(info.users_count, 1u);
    EXPECT_EQ(info.users[0], nouser_);
    EXPECT_EQ(info.role, norole_);
    // Both efforts read back as -1 and the actual dates as 0 on a fresh activity.
    EXPECT_EQ(info.actual_effort, -1);
    EXPECT_EQ(info.actual_start, 0);
    EXPECT_EQ(info.actual_end, 0);
    EXPECT_EQ(info.planned_effort, -1);
    EXPECT_EQ(info.parent, parent_);
    EXPECT_EQ(info.state, state_[47]);  // the definition's "ready" state under an active parent
    EXPECT_STREQ(info.title, "a title");
    EXPECT_TRUE(tbs_uuid_eq(&info.procdef_uuid, &procdef_));
    EXPECT_EQ(info.flags & ACT_FLAG_ISOLATED, 0u);
    // The create itself sets the parent's Children flag and lists the new child as its only child.
    EXPECT_TRUE(has_children_flag(parent_));
    EXPECT_EQ(children(parent_), std::vector<tbs_dbid_t>{made});
    EXPECT_EQ(variable(made, "x"), "x0");
    EXPECT_EQ(variable(made, "y"), "<none>");
}

TEST_F(ActLifecycle, InitialStateFollowsTheParent) {
    // A parent in state_[46] gives its child the same state_[46], not the state_[47] a child gets
    // under the active p1.
    const tbs_dbid_t waiting = activity("w1", procdef_, state_[46], 0);
    tbs_dbid_t made = 0;
    ASSERT_EQ(make("c1", waiting, &made), TBS_ST_OK);
    EXPECT_EQ(full(made).state, state_[46]);

}

TEST_F(ActLifecycle, ChildOfClosedParentIsRefused) {
    const tbs_dbid_t closed = activity("done", procdef_, state_[49], 0);
    hvtest::Messages messages;
    // Preset to 99, so the check below shows that the refused call writes 0 into made.
    tbs_dbid_t made = 99;
    EXPECT_EQ(make("c1", closed, &made), TBS_ST_FAILED);
    EXPECT_EQ(made, 0u);
    EXPECT_EQ(messages.err,
              error_output("Parent activity \"done\" is closed, state of type \"complete\" or \"abandoned\".\n"));
    // The refusal leaves the closed parent with no child and without the Children flag.
    EXPECT_TRUE(children(closed).empty());
    EXPECT_FALSE(has_children_flag(closed));
}

TEST_F(ActLifecycle, AssignmentChecks) {
    const tbs_dbid_t ann = create(VOB_MTYPE_USER, "ann");
    struct Case {
        std::vector<tbs_dbid_t> users;
        std::string message;
    };
    // Each case is a user list that creation refuses: AnyUser together with another user, and one
    // user named twice.
    const Case cases[] = {
        {{anyuser_, ann}, "User assignment cannot include other users along with predefined user \"AnyUser\".\n"},
        {{ann, ann}, "Assigned user \"ann\" appears more than once.\n"},
    };
    for (const Case &one : cases) {
        hvtest::Messages messages;
        tbs_dbid_t made = 0;
        // The message is streamed so that a failure shows which case it came from.
        EXPECT_EQ(make("c1", parent_, &made, one.users), TBS_ST_FAILED) << one.message;
        EXPECT_EQ(messages.err, error_output(one.message));
    }
    // Neither refused create left a child behind under p1.
    EXPECT_TRUE(children(parent_).empty());
}

TEST_F(ActLifecycle, MoveUpdatesBothParents) {
    tbs_dbid_t child = 0;
    ASSERT_EQ(make("c1", parent_, &child), TBS_ST_OK);
    const tbs_dbid_t other = activity("p2", procdef_, state_[48], 0);
    // c1 was p1's only child, so the move should clear p1's flag and set the flag on p2.
    ASSERT_EQ(act_move(vobh_, child, other, event_, nullptr), TBS_ST_OK);
    EXPECT_EQ(full(child).parent, other);
    EXPECT_FALSE(has_children_flag(parent_));
    EXPECT_TRUE(has_children_flag(other));
    bool found = false;
    // Searched as a substring across all comments on c1, because the activity can carry more than
    // one event comment.
    for (const std::string &comment : vobtest::event_comments(vobh_, child)) {
        found = found || comment.find("Moved activity \"c1\" from parent \"p1\" to new parent \"p2\".") !=
                             std::string::npos;
    }
    EXPECT_TRUE(found);
}

TEST_F(ActLifecycle, MoveUnderOwnDescendantIsRefused) {
    tbs_dbid_t child = 0;
    ASSERT_EQ(make("c1", parent_, &child), TBS_ST_OK);
    const tbs_dbid_t active_child = activity("c2", procdef_, state_[48], 0);
    // With set_parent the tree becomes p1 > c1 and p1 > c2 > g1. Moving p1 under c2, under g1 or
    // under itself is refused with the same cycle message, naming the target.
    set_parent(active_child, parent_);
    const tbs_dbid_t grandchild = activity("g1", procdef_, state_[48], 0);
    set_parent(grandchild, active_child);
    for (const tbs_dbid_t target : {active_child, grandchild, parent_}) {
        hvtest::Messages messages;
        EXPECT_EQ(act_move(vobh_, parent_, target, event_, nullptr), TBS_ST_FAILED);
        char target_name[256] = "";
        // The target's name is read back so that each case builds its own expected message.
        ASSERT_EQ(map_obj_get_name(vobh_, target, sizeof target_name, target_name), TBS_ST_OK);
        EXPECT_EQ(messages.err, error_output("Cycles not allowed in activity tree (activity \"p1\" is an ancestor of "
                                             "activity \"" +
                                             std::string(target_name) + "\").\n"));
    }
    // After all three refusals p1 is still a root.
    EXPECT_EQ(full(parent_).parent, 0u);
}

TEST_F(ActLifecycle, ChangeType) {
    tbs_dbid_t child = 0;
    ASSERT_EQ(make("c1", parent_, &child), TBS_ST_OK);
    {
        hvtest::Messages messages;
        // Asking for the type the activity already has is refused before anything changes.
        EXPECT_EQ(act_change_type(vobh_, child, actype_, event_, nullptr), TBS_ST_FAILED);
        EXPECT_EQ(messages.err, error_output("New activity type is the same as the old.\n"));
    }
    const tbs_dbid_t bug = create(VOB_MTYPE_ACTIVITY_TYPE, "bug");
    vob_actype_info_t type_info{};
    type_info.process_elem = element_;
    // The new type gets the process element and a version selector before it is mastered here and
    // used.
    type_info.process_ver_selector = const_cast<char *>("\\main\\LATEST");
    write([&](db_db_h_t dbh) { return db_actype_set_info(dbh, bug, &type_info); });
    mastered_here(bug);
    // This public form takes the event as its last argument, while act_change_type above takes it
    // before the trailing null.
    ASSERT_EQ(vob_act_change_type(vobh_, child, bug, nullptr, event_), TBS_ST_OK);
    tbs_dbid_t type = 0;
    ASSERT_EQ(map_obj_get_type(vobh_, child, &type), TBS_ST_OK);
    EXPECT_EQ(type, bug);
    bool found = false;
    for (const std::string &comment : vobtest::event_comments(vobh_, child)) {
        // The event names the fixture's type as "task", so actype_ is the type that make uses.
        found = found || comment.find("Changed activity type from \"task\" to \"bug\".") != std::string::npos;
    }
    EXPECT_TRUE(found);
}

// p1 > c1 > g1, with an outside activity o1.
TEST_F(ActLifecycle, DeletionRefusalsLeaveTheTree) {
    // ann is assigned to c1 so that the setwork case can put ann on c1.
    const tbs_dbid_t ann = create(VOB_MTYPE_USER, "ann");
    const tbs_dbid_t child = child_of("c1", parent_, state_[48], {ann});
    const tbs_dbid_t grandchild = child_of("g1", child, state_[47]);
    // o1 is a root, outside p1's tree, and becomes the dependant of g1 in the last case.
    const tbs_dbid_t outside = child_of("o1", 0, state_[46]);
    tbs_uuid_t view{};
    // A fresh view uuid for the setwork.
    tbs_uuid_gen(&view);
    struct Case {
        const char *what;
        tbs_dbid_t activity;
        int recursive;
        std::vector<tbs_dbid_t> list;
        std::function<void()> arrange;
        std::string message;
    };
    // The cases run in order and their arrange steps add up, since none is undone: the setwork on
    // c1 is still in place when the dependency is made. The lambdas capture the locals by
    // reference, and these stay alive through the loop. The selectors in the messages are read
    // when the vector is built.
    const std::vector<Case> cases = {
        {"children without the recursive flag", parent_, 0, {}, [] {},
         "Activity \"p1\" has remaining child activities.\n"},
        {"a list missing a grandchild", parent_, 1, {parent_, child}, [] {},
         "Activity \"g1\" is missing from the delete list.\n"},
        {"work set on the activity", child, 1, {},
         [&] {
             ASSERT_EQ(work_set_user(vobh_, ann, "host1", "/views/v1", &view, 1, &child, event_, nullptr), TBS_ST_OK);
         },
         "User \"ann\" is setworked to activity \"" + selector(child) + "\".\n"},
        {"a dependant outside the tree", parent_, 1, {parent_, child, grandchild},
         [&] { depend(grandchild, outside); },
         "Activity \"" + selector(grandchild) + "\" is a dependency of other activities.\n"},
    };
    for (const Case &one : cases) {
        // ASSERT_NO_FATAL_FAILURE ends the test if an arrange step failed, rather than checking a
        // delete against a setup that never happened.
        ASSERT_NO_FATAL_FAILURE(one.arrange());
        hvtest::Messages messages;
        EXPECT_EQ(vob_act_delete(vobh_, one.activity, one.recursive, one.list.empty() ? nullptr : one.list.data(),
                                 static_cast<int>(one.list.size()), nullptr, event_),
                  TBS_ST_FAILED)
            << one.what;
        EXPECT_EQ(messages.err, error_output(one.message)) << one.what;
        // After every refusal each member of the tree p1 > c1 > g1 still exists.
        for (const tbs_dbid_t kept : {parent_, child, grandchild}) EXPECT_TRUE(exists(kept)) << one.what;
    }
}

TEST_F(ActLifecycle, RecursiveDeletionRemovesTheTreeAndWhatHangsOnIt) {
    tbs_dbid_t child = 0;
    ASSERT_EQ(make("c1", parent_, &child), TBS_ST_OK);
    // Made through child_of, so c1 gets its Children flag by a direct database write.
    const tbs_dbid_t grandchild = child_of("g1", child, state_[46]);
    // c2 is a root, not under p1, and has to survive the deletion of c1's subtree.
    const tbs_dbid_t sibling = child_of("c2", 0, state_[46]);
    ASSERT_NO_FATAL_FAILURE(depend(child, grandchild));  // inside the tree: no obstacle
    const tbs_dbid_t mapped = create(VOB_MTYPE_ROLE, "dev");
    const tbs_dbid_t ann = create(VOB_MTYPE_USER, "ann");
    // A role map for dev on c1 holding ann. After the delete it must be gone.
    write([&](db_db_h_t dbh) { return db_role_set_map(dbh, child, mapped, &ann, 1); });
    // Read before the delete, because the destroy comment names the selector and it can no longer
    // be read once c1 is gone.
    const std::string removed = selector(child);
    const u_int before = references();
    const std::vector<tbs_dbid_t> list{child, grandchild};
    // The list names c1 and g1 both, since a recursive delete refuses a list that leaves out a
    // descendant.
    ASSERT_EQ(vob_act_delete(vobh_, child, 1, list.data(), 2, nullptr, event_), TBS_ST_OK);
    EXPECT_FALSE(exists(child));
    EXPECT_FALSE(exists(grandchild));
    EXPECT_TRUE(exists(sibling));
    // c1 was p1's only child, so p1 loses the flag.
    EXPECT_FALSE(has_children_flag(parent_)) << "its last child gone";
    write([&](db_db_h_t dbh) {
        db_dbid_t *members = nullptr;
        int count = 0;
        // The lambda returns DB_OK, so the expected not-found result does not make the write
        // itself fail.
        EXPECT_EQ(db_role_get_map(dbh, child, mapped, &members, &count), DB_NOT_FOUND);
        return DB_OK;
    });
    EXPECT_EQ(references(), before - 2) << "one reference to the definition per activity";
    tbs_dbid_t vob_object = 0;
    // The destroy event is recorded on the VOB object, found as a well-known object, not on the
    // deleted activity.
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
    const std::vector<std::string> comments = vobtest::event_comments(vobh_, vob_object);
    EXPECT_NE(std::find(comments.begin(), comments.end(), "Destroyed activity \"" + removed + "\"."), comments.end());
}

// Updates of one field group at a time through the public call.
tbs_status_t update(vob_vob_h_t vobh, tbs_dbid_t activity, vob_act_update_t mask, const vob_event_info_t *event,
                    int64_t start = 0, int64_t end = 0, std::vector<tbs_dbid_t> users = {}, tbs_dbid_t role = 0) {
    // Only the mask, the planned dates, the users and the role are passed. Every other argument is
    // null or zero, so the tests expect fields outside the mask to stay as they were.
    return vob_act_update(vobh, activity, mask, nullptr, role, users.empty() ? nullptr : users.data(),
                          static_cast<int>(users.size()), 0, nullptr, 0, 0, 0, start, end, 0, 0, nullptr, nullptr,
                          nullptr, event);
}

TEST_F(ActLifecycle, PlannedDatesKeepTheirOrder) {
    tbs_dbid_t child = 0;
    // Starts with planned start 100 and planned end 200.
    ASSERT_EQ(make("c1", parent_, &child, {}, 100, 200), TBS_ST_OK);
    const std::string start_late = "Planned start date must precede planned end date.\n";
    const std::string end_early = "Planned end date must be later than planned start date.\n";
    struct Case {
        vob_act_update_t mask;
        int64_t start;
        int64_t end;
        std::string message;  // "" when accepted
    };
    // Each case starts from the dates the last accepted case left. 0x20 sets start, 0x40 sets end,
    // 0x60 sets both. Trace: start 300 past end 200 is refused, end 50 before start 100 is
    // refused, start 200 equal to end 200 is accepted, then end 200 is accepted. 500/400 is
    // refused, 500/600 is accepted, end 0 is accepted, and then start 900 with end 0 is accepted.
    const Case cases[] = {
        {0x20, 300, 0, start_late},  {0x40, 0, 50, end_early},   {0x20, 200, 0, ""},
        {0x40, 0, 200, ""},          {0x60, 500, 400, end_early}, {0x60, 500, 600, ""},
        {0x40, 0, 0, ""},            {0x20, 900, 0, ""},
    };
    for (const Case &one : cases) {
        hvtest::Messages messages;
        // Read on each pass, so a refused case is compared with the values it found.
        const vob_activity_info_t before = full(child);
        EXPECT_EQ(update(vobh_, child, one.mask, event_, one.start, one.end),
                  one.message.empty() ? TBS_ST_OK : TBS_ST_FAILED)
            << one.mask << " " << one.start << " " << one.end;
        EXPECT_EQ(messages.err, one.message.empty() ? std::string() : error_output(one.message));
        const vob_activity_info_t after = full(child);
        const bool applied = one.message.empty();
        // A date is expected to change only when the case was accepted and its bit was in the
        // mask.
        EXPECT_EQ(after.planned_start, applied && (one.mask & 0x20) ? one.start : before.planned_start);
        EXPECT_EQ(after.planned_end, applied && (one.mask & 0x40) ? one.end : before.planned_end);
    }
}

TEST_F(ActLifecycle, UpdateOfUsersAndRole) {
    const tbs_dbid_t ann = create(VOB_MTYPE_USER, "ann");
    tbs_dbid_t child = 0;
    ASSERT_EQ(make("c1", parent_, &child), TBS_ST_OK);
    // The users and role bits with an empty list and role 0 set NoUser and NoRole.
    ASSERT_EQ(update(vobh_, child, 0x8 | 0x4, event_), TBS_ST_OK) << "no users, no role";
    vob_activity_info_t info = full(child);
    ASSERT_EQ(info.users_count, 1u);
    EXPECT_EQ(info.users[0], nouser_);
    EXPECT_EQ(info.role, norole_);

    // a1 is in state_[48], where the message shows AnyUser is refused as an active-state
    // assignment.
    const tbs_dbid_t active = child_of("a1", parent_, state_[48]);
    struct Case {
        tbs_dbid_t activity;
        std::vector<tbs_dbid_t> users;
        std::string message;
    };
    const Case cases[] = {
        {child, {anyuser_, ann}, "User assignment cannot include other users along with predefined user \"AnyUser\".\n"},
        {active, {anyuser_}, "Predefined user assignment \"AnyUser\" not allowed in active or complete state.\n"},
    };
    for (const Case &one : cases) {
        hvtest::Messages messages;
        EXPECT_EQ(update(vobh_, one.activity, 0x8, event_, 0, 0, one.users), TBS_ST_FAILED) << one.message;
        EXPECT_EQ(messages.err, error_output(one.message));
    }
    // Neither refused update changed c1's users.
    EXPECT_EQ(full(child).users[0], nouser_) << "nothing written";

    std::string comments;
    // The comments are joined into one string so the role line and the users line can be matched
    // in sequence.
    for (const std::string &comment : vobtest::event_comments(vobh_, child)) comments += comment;
    EXPECT_NE(comments.find("Updated assigned_role to \"NoRole\".\nUpdated assigned_users to \"NoUser\"."),
              std::string::npos)
        << comments;

    hvtest::Messages messages;
    // The title bit with a null title is rejected as an invalid argument, not as a failed check.
    EXPECT_EQ(vob_act_update(vobh_, child, 0x1, nullptr, 0, nullptr, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr,
                             nullptr, nullptr, event_),
              TBS_ST_INVALID_ARG)
        << "a title bit without a title";
}

TEST_F(ActLifecycle, RoleMapsSetAndRemoved) {
    tbs_dbid_t child = 0;
    ASSERT_EQ(make("c1", parent_, &child), TBS_ST_OK);
    const tbs_dbid_t dev = create(VOB_MTYPE_ROLE, "dev");
    const tbs_dbid_t ann = create(VOB_MTYPE_USER, "ann");
    // Sets bit 0x400 when a role to map is given and 0x800 when a role to remove is given. So
    // maps(dev, {ann}, 0) maps dev to ann and maps(0, {}, dev) removes that map.
    const auto maps = [&](tbs_dbid_t set, std::vector<tbs_dbid_t> members, tbs_dbid_t removed) {
        return vob_act_update(vobh_, child, (set != 0 ? 0x400 : 0) | (removed != 0 ? 0x800 : 0), nullptr, 0, nullptr,
                              0, set, members.empty() ? nullptr : members.data(), static_cast<int>(members.size()),
                              removed, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, event_);
    };
    {
        hvtest::Messages messages;
        // Removing a map that does not exist yet fails and names both the activity and the role.
        EXPECT_EQ(maps(0, {}, dev), TBS_ST_FAILED);
        EXPECT_EQ(messages.err,
                  error_output("Unable to delete role map entry; activity \"c1\" has no mapping for role \"dev\".\n"));
    }
    ASSERT_EQ(maps(dev, {ann}, 0), TBS_ST_OK);
    int has = 0;
    ASSERT_EQ(act_has_role_map(vobh_, child, dev, &has), TBS_ST_OK);
    EXPECT_EQ(has, 1);
    ASSERT_EQ(maps(0, {}, dev), TBS_ST_OK);
    ASSERT_EQ(act_has_role_map(vobh_, child, dev, &has), TBS_ST_OK);
    EXPECT_EQ(has, 0);
    std::string comments;
    for (const std::string &comment : vobtest::event_comments(vobh_, child)) comments += comment;
    EXPECT_NE(comments.find("Updated Role map dev."), std::string::npos) << comments;
    EXPECT_NE(comments.find("Removed role map dev."), std::string::npos) << comments;
}

TEST_F(ActLifecycle, ConfigSpecAloneChecksTheActivitysLock) {
    tbs_dbid_t child = 0;
    ASSERT_EQ(make("c1", parent_, &child), TBS_ST_OK);
    ASSERT_EQ(vob_act_update_cspec(vobh_, child, "element * LATEST\n", event_), TBS_ST_OK);
    EXPECT_STREQ(full(child).config_spec, "element * LATEST\n");
    // A lock is written straight into the database. The privileged override is then turned off so
    // that the lock applies to this caller.
    vob_lock_info_t lock{0, nullptr, 0};
    write([&](db_db_h_t dbh) { return db_obj_set_lock(dbh, child, &lock, 0); });
    credutl_set_privileged_override(0);
    hvtest::Messages messages;
    // EXPECT, not ASSERT, so the override is always turned back on below, even when this check
    // fails.
    EXPECT_EQ(vob_act_update_cspec(vobh_, child, "element * /main/0\n", event_), TBS_ST_OBJ_LOCKED);
    credutl_set_privileged_override(1);
    // The refused update left the config spec as it was.
    EXPECT_STREQ(full(child).config_spec, "element * LATEST\n");
}

TEST_F(ActLifecycle, AutoAssignReplacesOnlyAnyUser) {
    const tbs_dbid_t ann = create(VOB_MTYPE_USER, "ann");
    tbs_dbid_t any = 0;
    ASSERT_EQ(make("c1", parent_, &any), TBS_ST_OK);
    // Assigned to "AnyUser", with the role "dev" that ann holds there.
    const tbs_dbid_t dev = create(VOB_MTYPE_ROLE, "dev");
    // c1 gets the user AnyUser and the role dev, plus a role map of dev to ann, in one database
    // write that stops at the first failure.
    write([&](db_db_h_t dbh) {
        vob_activity_info_t role{};
        role.role = dev;
        role.users_count = 1;
        role.users = &anyuser_;
        db_status_t status = db_activity_set_info(dbh, any, ACT_FETCH_ROLE | ACT_FETCH_USERS, &role);
        if (status == DB_OK) status = db_role_set_map(dbh, any, dev, &ann, 1);
        return status;
    });
    tbs_dbid_t nobody = 0;
    ASSERT_EQ(make("c2", parent_, &nobody), TBS_ST_OK);
    int assigned = -1;
    // c2 holds NoUser, not AnyUser, so nothing is assigned and assigned reads 0.
    ASSERT_EQ(vob_act_auto_assign_user(vobh_, nobody, ann, nullptr, event_, &assigned), TBS_ST_OK);
    EXPECT_EQ(assigned, 0);
    EXPECT_EQ(full(nobody).users[0], nouser_);
    // AnyUser on c1 is replaced by ann and assigned reads 1.
    ASSERT_EQ(vob_act_auto_assign_user(vobh_, any, ann, nullptr, event_, &assigned), TBS_ST_OK);
    EXPECT_EQ(assigned, 1);
    const vob_activity_info_t info = full(any);
    ASSERT_EQ(info.users_count, 1u);
    EXPECT_EQ(info.users[0], ann);
}

// P > C > G under one oid at both replicas of a replicated VOB.
class ActLifecycleReplicated : public acttest::LegacyActivityTest {
protected:
    // Each legacy activity has one id per replica, indexed 0 and 1. At both replicas C is given
    // parent P and G parent C, directly in the database.
    void SetUp() override {
        LegacyActivityTest::SetUp();
        p_ = legacy_activity("P", ACT_FLAG_CHILDREN);
        c_ = legacy_activity("C", ACT_FLAG_CHILDREN);
        g_ = legacy_activity("G");
        for (size_t i = 0; i < 2; ++i) {
            ASSERT_NO_FATAL_FAILURE(in_database(replica(i), [&](db_db_h_t token) {
                vob_activity_info_t info{};
                info.parent = p_[i];
                ASSERT_EQ(db_activity_set_info(token, c_[i], ACT_FETCH_PARENT, &info), DB_OK);
                info.parent = c_[i];
                ASSERT_EQ(db_activity_set_info(token, g_[i], ACT_FETCH_PARENT, &info), DB_OK);
            }));
        }
        // Taking the pending entries here keeps the setup's own entries out of what each test
        // reads from sent().
        sent();
    }
    tbs_oid_t oid_of(tbs_dbid_t activity) {
        tbs_oid_t oid{};
        EXPECT_EQ(map_obj_get_oid(original_, activity, &oid), TBS_ST_OK);
        return oid;
    }
    // Gives "" when the activity has no config spec.
    std::string config_spec(vob_vob_h_t vobh, tbs_dbid_t activity) {
        vob_activity_info_t info{};
        EXPECT_EQ(act_get_info(vobh, activity, ACT_FETCH_CONFIG_SPEC, area_, &info, nullptr, nullptr), TBS_ST_OK);
        return info.config_spec != nullptr ? info.config_spec : "";
    }

    std::vector<tbs_dbid_t> p_;
    std::vector<tbs_dbid_t> c_;
    std::vector<tbs_dbid_t> g_;
    // Created with the fixture and deleted in TearDown before the base class tears down.
    stg_area_t area_ = stg_create_area(512);
    void TearDown() override {
        stg_delete_area(area_);
        LegacyActivityTest::TearDown();
    }
};

TEST_F(ActLifecycleReplicated, RecursiveDeletionLogsChildrenFirstAndReplaysInThatOrder) {
    // The expected order is children first: G, then C, then P.
    const std::vector<tbs_oid_t> expected{oid_of(g_[0]), oid_of(c_[0]), oid_of(p_[0])};
    // A recursive delete at the first replica, with no delete list.
    ASSERT_EQ(act_delete(original_, p_[0], 1, nullptr, 0, &event_, nullptr), TBS_ST_OK);
    for (const tbs_dbid_t gone : {p_[0], c_[0], g_[0]}) EXPECT_FALSE(exists(original_, gone));
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    // Three entries with the same op code, one per activity. Their bodies below must name G, C and
    // P in that order.
    ASSERT_EQ(pfltest::codes(entries), (std::vector<vob_oplog_op_t>{116, 116, 116}));
    for (size_t i = 0; i < entries.size(); ++i) {
        pfltest::Decoded body(entries[i].body);
        EXPECT_TRUE(tbs_oid_eq(&body.data().body.rmactivity.activity_oid, &expected[i])) << i;
    }
    // Positions the second replica's replay just before the first entry.
    replay_from(entries[0].oplog_id - 1);
    const std::vector<tbs_dbid_t> at_second{g_[1], c_[1], p_[1]};
    for (size_t i = 0; i < entries.size(); ++i) {
        ASSERT_EQ(vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(entries[i].entry()), nullptr, nullptr),
                  TBS_ST_OK)
            << i;
        // After entry i is replayed, only the activities later in the order remain. For example,
        // after i = 0 G is gone while C and P still exist.
        for (size_t j = 0; j < at_second.size(); ++j) EXPECT_EQ(exists(second_, at_second[j]), j > i) << i << j;
    }
}

TEST_F(ActLifecycleReplicated, ConfigSpecTravelsWithTheLoggedUpdateOnly) {
    // Bit 0x80 with a config spec, through the call that logs. Exactly one entry is expected.
    ASSERT_EQ(act_update(original_, c_[0], 0x80, nullptr, 0, nullptr, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0,
                         "element * LATEST\n", nullptr, &event_, nullptr, 1),
              TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    ASSERT_EQ(pfltest::codes(entries), std::vector<vob_oplog_op_t>{98});
    replay_from(entries[0].oplog_id - 1);
    ASSERT_EQ(vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(entries[0].entry()), nullptr, nullptr),
              TBS_ST_OK);
    EXPECT_EQ(config_spec(second_, c_[1]), "element * LATEST\n");
    // Takes the second replica out of replay before the local updates below.
    ASSERT_EQ(map_set_replay(second_, 0, nullptr), TBS_ST_OK);

    // The local form: no entry, and allowed where the activity is mastered elsewhere.
    ASSERT_EQ(vob_act_update_cspec(original_, c_[0], "element * /main/0\n", &event_), TBS_ST_OK);
    // The local update at the first replica produced no oplog entry.
    EXPECT_TRUE(sent().empty());
    ASSERT_EQ(vob_act_update_cspec(second_, c_[1], "element * /main/1\n", &event_), TBS_ST_OK);
    EXPECT_EQ(config_spec(second_, c_[1]), "element * /main/1\n");
}

class ActLifecycleLevel1 : public ActLifecycleReplicated {
protected:
    // A VOB at feature level 1, below the level 2 the newer creation entry requires.
    int feature_level() const override { return 1; }
};

TEST_F(ActLifecycleLevel1, ACreationOfTheNewerLayoutIsRefused) {
    // An entry of the newer creation layout is built by hand: a new oid, the name "N" and an empty
    // title, encoded to XDR bytes.
    vob_oplog_data_t data{};
    data.op = 151;
    vob_oplog_mkactivity_pm_t &body = data.body.mkactivity_pm;
    body.activity_oid = pfltest::new_oid();
    body.name_p = const_cast<char *>("N");
    body.title_p = const_cast<char *>("");
    char *bytes = nullptr;
    u_int length = 0;
    XDR *stream = nullptr;
    ASSERT_EQ(oplog_encode_data(&data, &bytes, &length, &stream), TBS_ST_OK);
    oplogtest::ReceivedEntry entry;
    entry.op = 151;
    entry.replica_oid = replica(0).replica_oid;
    entry.oplog_id = 1;
    // The bytes are copied into the entry before the encoding stream is freed.
    entry.body.assign(bytes, length);
    oplog_encode_free(&stream);
    replay_from(0);
    hvtest::Messages messages;
    tbs_dbid_t made = 0;
    // Everything except the entry is null or zero, so the entry alone drives the creation. It is
    // refused for the low feature level, and made stays 0.
    EXPECT_EQ(act_create(second_, nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, nullptr, entry.entry(), &made),
              TBS_ST_FEATURE_LEVEL_LOW);
    EXPECT_NE(messages.err.find("Operation \"v4 mkactivity\" not valid while VOB feature level is less than 2.\n"),
              std::string::npos)
        << messages.err;
    EXPECT_EQ(made, 0u);
}

}  // namespace
