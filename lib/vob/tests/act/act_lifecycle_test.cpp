// Activity creation, the predefined activities, the move and the change of type on a local
// process VOB: defaults a new activity gets, its initial state under parents in each kind of
// state, the checks of the tree and the assignment, and the flags of old and new parents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "act/process_activities.h"
#include "dbwirelib/db_process_model_procs.h"
#include "event_comments.h"
#include "hvtest/messages.h"
#include "live_write_test.h"
#include "ver/version_tree.h"
#include "vobstorlib/act.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/role.h"
#include "vobstorlib/user.h"
#include "vobstorlib/vob_act.h"

namespace {

using vobtest::error_output;

constexpr int kWkAnyUser = 41;
constexpr int kWkNoUser = 42;
constexpr int kWkNoRole = 44;

class ActLifecycle : public vobtest::ProcessActivities {
protected:
    void SetUp() override {
        ProcessActivities::SetUp();
        tbs_dbid_t known = 0;
        if (map_get_wk_obj(vobh_, kWkNoUser, &known) != TBS_ST_OK || known == 0) {
            ASSERT_EQ(user_define_default(vobh_, -1, 1, event_), TBS_ST_OK);
        }
        if (map_get_wk_obj(vobh_, kWkNoRole, &known) != TBS_ST_OK || known == 0) {
            ASSERT_EQ(role_define_default(vobh_, -1, 1, event_), TBS_ST_OK);
        }
        ASSERT_EQ(map_wkobj_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkNoUser, &nouser_), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkAnyUser, &anyuser_), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkNoRole, &norole_), TBS_ST_OK);
        // The predefined objects as a created VOB marks them.
        for (const tbs_dbid_t object : {nouser_, anyuser_, norole_}) {
            write([&](db_db_h_t dbh) { return db_obj_set_info(dbh, object, VOB_OBJ_FLAG_PREDEFINED); });
        }
        ASSERT_EQ(map_wkobj_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
        mastered_here(actype_);
        procdef_ = definition(v1_, {46, 47, 48, 49}, {{"x", "x0"}, {"y", nullptr}}, 0);
        parent_ = activity("p1", procdef_, state_[48], 0);
    }

    // Types made through the database have no master: new activities of them need one here.
    void mastered_here(tbs_dbid_t object) {
        tbs_dbid_t local = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, object, local); });
    }
    tbs_status_t make(const char *name, tbs_dbid_t parent, tbs_dbid_t *made, std::vector<tbs_dbid_t> users = {},
                      int64_t start = 0, int64_t end = 0) {
        return vob_act_create(vobh_, name, "a title", actype_, parent, 0, users.empty() ? nullptr : users.data(),
                              static_cast<int>(users.size()), -1, start, end, 0, 0, nullptr, event_, made);
    }
    vob_activity_info_t full(tbs_dbid_t activity) {
        vob_activity_info_t info{};
        EXPECT_EQ(act_get_info(vobh_, activity, 0x3F70FDu, area_, &info, nullptr, nullptr), TBS_ST_OK);
        return info;
    }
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
    bool has_children_flag(tbs_dbid_t activity) { return (info_of(activity).flags & ACT_FLAG_CHILDREN) != 0; }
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

    tbs_uuid_t procdef_{};
    tbs_dbid_t parent_ = 0;
    tbs_dbid_t nouser_ = 0;
    tbs_dbid_t anyuser_ = 0;
    tbs_dbid_t norole_ = 0;
};

TEST_F(ActLifecycle, ChildOfActiveParentGetsDefaults) {
    tbs_dbid_t made = 0;
    ASSERT_EQ(make("c1", parent_, &made), TBS_ST_OK);
    ASSERT_NE(made, 0u);
    const vob_activity_info_t info = full(made);
    ASSERT_EQ(info.users_count, 1u);
    EXPECT_EQ(info.users[0], nouser_);
    EXPECT_EQ(info.role, norole_);
    EXPECT_EQ(info.actual_effort, -1);
    EXPECT_EQ(info.actual_start, 0);
    EXPECT_EQ(info.actual_end, 0);
    EXPECT_EQ(info.planned_effort, -1);
    EXPECT_EQ(info.parent, parent_);
    EXPECT_EQ(info.state, state_[47]);  // the definition's "ready" state under an active parent
    EXPECT_STREQ(info.title, "a title");
    EXPECT_TRUE(tbs_uuid_eq(&info.procdef_uuid, &procdef_));
    EXPECT_EQ(info.flags & ACT_FLAG_ISOLATED, 0u);
    EXPECT_TRUE(has_children_flag(parent_));
    EXPECT_EQ(children(parent_), std::vector<tbs_dbid_t>{made});
    EXPECT_EQ(variable(made, "x"), "x0");
    EXPECT_EQ(variable(made, "y"), "<none>");
}

TEST_F(ActLifecycle, InitialStateFollowsTheParent) {
    const tbs_dbid_t waiting = activity("w1", procdef_, state_[46], 0);
    tbs_dbid_t made = 0;
    ASSERT_EQ(make("c1", waiting, &made), TBS_ST_OK);
    EXPECT_EQ(full(made).state, state_[46]);

}

TEST_F(ActLifecycle, ChildOfClosedParentIsRefused) {
    const tbs_dbid_t closed = activity("done", procdef_, state_[49], 0);
    hvtest::Messages messages;
    tbs_dbid_t made = 99;
    EXPECT_EQ(make("c1", closed, &made), TBS_ST_FAILED);
    EXPECT_EQ(made, 0u);
    EXPECT_EQ(messages.err,
              error_output("Parent activity \"done\" is closed, state of type \"complete\" or \"abandoned\".\n"));
    EXPECT_TRUE(children(closed).empty());
    EXPECT_FALSE(has_children_flag(closed));
}

TEST_F(ActLifecycle, AssignmentChecks) {
    const tbs_dbid_t ann = create(VOB_MTYPE_USER, "ann");
    struct Case {
        std::vector<tbs_dbid_t> users;
        std::string message;
    };
    const Case cases[] = {
        {{anyuser_, ann}, "User assignment cannot include other users along with predefined user \"AnyUser\".\n"},
        {{ann, ann}, "Assigned user \"ann\" appears more than once.\n"},
    };
    for (const Case &one : cases) {
        hvtest::Messages messages;
        tbs_dbid_t made = 0;
        EXPECT_EQ(make("c1", parent_, &made, one.users), TBS_ST_FAILED) << one.message;
        EXPECT_EQ(messages.err, error_output(one.message));
    }
    EXPECT_TRUE(children(parent_).empty());
}

TEST_F(ActLifecycle, MoveUpdatesBothParents) {
    tbs_dbid_t child = 0;
    ASSERT_EQ(make("c1", parent_, &child), TBS_ST_OK);
    const tbs_dbid_t other = activity("p2", procdef_, state_[48], 0);
    ASSERT_EQ(act_move(vobh_, child, other, event_, nullptr), TBS_ST_OK);
    EXPECT_EQ(full(child).parent, other);
    EXPECT_FALSE(has_children_flag(parent_));
    EXPECT_TRUE(has_children_flag(other));
    bool found = false;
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
    set_parent(active_child, parent_);
    const tbs_dbid_t grandchild = activity("g1", procdef_, state_[48], 0);
    set_parent(grandchild, active_child);
    for (const tbs_dbid_t target : {active_child, grandchild, parent_}) {
        hvtest::Messages messages;
        EXPECT_EQ(act_move(vobh_, parent_, target, event_, nullptr), TBS_ST_FAILED);
        char target_name[256] = "";
        ASSERT_EQ(map_obj_get_name(vobh_, target, sizeof target_name, target_name), TBS_ST_OK);
        EXPECT_EQ(messages.err, error_output("Cycles not allowed in activity tree (activity \"p1\" is an ancestor of "
                                             "activity \"" +
                                             std::string(target_name) + "\").\n"));
    }
    EXPECT_EQ(full(parent_).parent, 0u);
}

TEST_F(ActLifecycle, ChangeType) {
    tbs_dbid_t child = 0;
    ASSERT_EQ(make("c1", parent_, &child), TBS_ST_OK);
    {
        hvtest::Messages messages;
        EXPECT_EQ(act_change_type(vobh_, child, actype_, event_, nullptr), TBS_ST_FAILED);
        EXPECT_EQ(messages.err, error_output("New activity type is the same as the old.\n"));
    }
    const tbs_dbid_t bug = create(VOB_MTYPE_ACTIVITY_TYPE, "bug");
    vob_actype_info_t type_info{};
    type_info.process_elem = element_;
    type_info.process_ver_selector = const_cast<char *>("\\main\\LATEST");
    write([&](db_db_h_t dbh) { return db_actype_set_info(dbh, bug, &type_info); });
    mastered_here(bug);
    ASSERT_EQ(vob_act_change_type(vobh_, child, bug, nullptr, event_), TBS_ST_OK);
    tbs_dbid_t type = 0;
    ASSERT_EQ(map_obj_get_type(vobh_, child, &type), TBS_ST_OK);
    EXPECT_EQ(type, bug);
    bool found = false;
    for (const std::string &comment : vobtest::event_comments(vobh_, child)) {
        found = found || comment.find("Changed activity type from \"task\" to \"bug\".") != std::string::npos;
    }
    EXPECT_TRUE(found);
}

}  // namespace
