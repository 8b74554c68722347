// Activity records and reads (the asked fields, children, ancestry, the deletion list, the
// listing filter), role maps (inherited, validated) and the role test of a user: role maps
// inherited from ancestors, member roles resolved by the database, the predefined roles and
// users.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_process_model_procs.h"
#include "act/act_w.h"
#include "hvtest/messages.h"
#include "obj/obj_rel_fixture.h"
#include "vobstorlib/act.h"
#include "vobstorlib/vob_act.h"
#include "vobstorlib/ob_next.h"
#include "vobstorlib/obj.h"

namespace {

using vobtest::ObjRelTest;

// Each test builds on the ActRole fixture. It marks six well-known objects as predefined, adds two
// users and three roles, and builds the chain top, middle, leaf: leaf lists ann and bob with the
// role developer, top maps developer to ann, and middle maps lead to the developer role. Setup
// writes go straight through the database procedures, and the checks go through the act_ and
// vob_act_ readers. The counters are reset after setup, so db_calls sees only the calls under
// test. Most tests also check that no transaction is left open, including after failures. The
// constant is the number of the database call that fetches a role's users.
constexpr u_int kGetRoleUsers = 283;

// This is the captured stderr form of an error: the program prefix and the Error tag, then the
// text as given.
std::string error_output(const std::string &text) { return "vobstorlib_tests: Error: " + text; }

class ActRole : public ObjRelTest {
protected:
    void SetUp() override {
        ObjRelTest::SetUp();
        // Flagging these objects as predefined makes the predefined-object rules apply to them.
        // The error messages below name wk(41) AnyUser, wk(43) AnyRole and wk(44) NoRole.
        for (int index : {41, 42, 43, 44, 54, 59}) {
            const tbs_dbid_t dbid = wk(index);
            write([&](db_db_h_t token) { ASSERT_EQ(db_obj_set_info(token, dbid, OBJ_FLAG_PREDEFINED), DB_OK); });
        }
        ann_ = add_object(VOB_MTYPE_USER, "ann");
        bob_ = add_object(VOB_MTYPE_USER, "bob");
        dev_ = add_object(VOB_MTYPE_ROLE, "developer");
        lead_ = add_object(VOB_MTYPE_ROLE, "lead");
        tester_ = add_object(VOB_MTYPE_ROLE, "tester");
        top_ = add_activity("top", 0, {}, 0);
        middle_ = add_activity("middle", top_, {}, 0);
        leaf_ = add_activity("leaf", middle_, {ann_, bob_}, dev_);
        // Two maps make the role tests work: developer on top, reached from leaf through two
        // ancestors, and lead on middle, whose member is a role rather than a user.
        write([&](db_db_h_t token) {
            const db_dbid_t devs[] = {ann_};
            ASSERT_EQ(db_role_set_map(token, top_, dev_, devs, 1), DB_OK);
            const db_dbid_t leads[] = {dev_};
            ASSERT_EQ(db_role_set_map(token, middle_, lead_, leads, 1), DB_OK);
        });
        control().reset_calls();
    }
    // The all-ones mask writes every field, so a field not filled in here is written as zero or
    // null from the zeroed record.
    tbs_dbid_t add_activity(const char *title, tbs_dbid_t parent, std::initializer_list<tbs_dbid_t> users,
                            tbs_dbid_t role) {
        const tbs_dbid_t activity = add_object(VOB_MTYPE_ACTIVITY, title);
        // The vector owns the user list for the duration of the write; info only points into it.
        std::vector<tbs_dbid_t> list(users);
        vob_activity_info_t info{};
        // const_cast is needed only because the record's string fields are not const; the write
        // just reads them.
        info.title = const_cast<char *>(title);
        info.parent = parent;
        info.users_count = static_cast<u_int>(list.size());
        info.users = list.data();
        info.role = role;
        write([&](db_db_h_t token) { ASSERT_EQ(db_activity_set_info(token, activity, 0xffffffffu, &info), DB_OK); });
        return activity;
    }

    // Writes the fields of mask from info.
    void set_fields(tbs_dbid_t activity, uint32_t mask, const vob_activity_info_t &info) {
        write([&](db_db_h_t token) { ASSERT_EQ(db_activity_set_info(token, activity, mask, &info), DB_OK); });
    }
    // Takes the members by value so that the vector's data stays alive while the write reads it.
    void set_map(tbs_dbid_t activity, tbs_dbid_t role, std::vector<db_dbid_t> members) {
        write([&](db_db_h_t token) {
            ASSERT_EQ(db_role_set_map(token, activity, role, members.data(), static_cast<int>(members.size())),
                      DB_OK);
        });
    }

    tbs_dbid_t ann_ = 0, bob_ = 0, dev_ = 0, lead_ = 0, tester_ = 0;
    tbs_dbid_t top_ = 0, middle_ = 0, leaf_ = 0;
};

TEST_F(ActRole, TheRecordCarriesTheAskedFieldsOnly) {
    vob_activity_info_t written{};
    written.view = const_cast<char *>("%USER%_leaf");
    written.config_spec = const_cast<char *>("element * LATEST");
    written.priority = 60;
    // This masked write sets only these three fields; the title, users and role written by
    // add_activity stay as they were.
    set_fields(leaf_, ACT_FETCH_VIEW | ACT_FETCH_CONFIG_SPEC | ACT_FETCH_PRIORITY, written);
    write([&](db_db_h_t token) {
        ASSERT_EQ(db_activity_set_dtsm(token, leaf_, 1'700'000'000), DB_OK);
        ASSERT_EQ(db_activity_cset_set_count(token, leaf_, 7), DB_OK);
    });

    vob_activity_info_t info{};
    // Only the users and the role are asked for, so the other fields stay as the zeroed record
    // left them.
    ASSERT_EQ(act_get_info(vobh_, leaf_, ACT_FETCH_USERS | ACT_FETCH_ROLE, STG_AREA_HEAP, &info, nullptr, nullptr),
              TBS_ST_OK);
    ASSERT_EQ(info.users_count, 2u);
    EXPECT_EQ(info.users[0], ann_);
    EXPECT_EQ(info.role, dev_);
    EXPECT_EQ(info.title, nullptr) << "not asked";
    EXPECT_EQ(info.parent, 0u) << "not asked";
    EXPECT_EQ(info.priority, 0u) << "not asked";
    EXPECT_EQ(act_free_info(vobh_, &info), TBS_ST_OK);

    // A masked write changed its fields only: the users are still there.
    stg_area_t area = stg_create_area(256);
    int64_t stamp = 0;
    u_int cset_count = 0;
    ASSERT_EQ(act_get_info(vobh_, leaf_,
                           ACT_FETCH_USERS | ACT_FETCH_TITLE | ACT_FETCH_VIEW | ACT_FETCH_CONFIG_SPEC |
                               ACT_FETCH_PRIORITY | ACT_FETCH_STAMP,
                           area, &info, &stamp, &cset_count),
              TBS_ST_OK);
    ASSERT_EQ(info.users_count, 2u);
    EXPECT_EQ(info.users[1], bob_);
    EXPECT_STREQ(info.title, "leaf");
    EXPECT_STREQ(info.view, "%USER%_leaf");
    EXPECT_STREQ(info.config_spec, "element * LATEST");
    EXPECT_EQ(info.priority, 60u);
    EXPECT_EQ(stamp, 1'700'000'000);
    // The change-set count was not asked for, so it stays 0 even though 7 is stored.
    EXPECT_EQ(cset_count, 0u) << "not asked";
    // The copies live in the area: deleting it releases them all.
    stg_delete_area(area);
    stamp = 0;
    // When only counts are asked for, the info record may be null.
    ASSERT_EQ(act_get_info(vobh_, leaf_, ACT_FETCH_CSET_COUNT, STG_AREA_HEAP, nullptr, &stamp, &cset_count),
              TBS_ST_OK);
    EXPECT_EQ(cset_count, 7u);
    EXPECT_EQ(stamp, 0) << "not asked";

    tbs_dbid_t parent = 0;
    ASSERT_EQ(act_get_parent(vobh_, leaf_, &parent), TBS_ST_OK);
    EXPECT_EQ(parent, middle_);
    hvtest::Messages messages;
    // A zero mask with a null area is refused as an invalid argument, and the refusal leaves no
    // transaction open.
    EXPECT_EQ(act_get_info(vobh_, leaf_, 0, STG_AREA_NULL, &info, nullptr, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ActRole, UsersHoldRolesMappedOnTheActivityOrAnAncestor) {
    // Each case runs both loud and quiet. The message is expected only in loud mode; an empty
    // message means none is printed either way.
    const struct {
        const char *name;
        tbs_dbid_t user;
        tbs_dbid_t role;
        int has;
        const char *message;  // printed when not quiet
    } cases[] = {
        {"mapped on the grandparent", ann_, dev_, 1, ""},
        {"not among the users", bob_, dev_, 0, "Assigned user \"bob\" does not have assigned role \"developer\"."},
        {"through a member role", ann_, lead_, 1, ""},
        {"no map anywhere", ann_, tester_, 0,
         "Can't assign role \"tester\" because it has no mapping."},
        {"any role", bob_, wk(43), 1, ""},
        {"no role, no user", wk(42), wk(44), 1, ""},
        {"no role, a user", ann_, wk(44), 0, "Assigned user \"ann\" does not have assigned role \"NoRole\"."},
        {"assignees", ann_, wk(54), 0, ""},
    };
    for (const auto &c : cases) {
        for (int quiet : {0, 1}) {
            hvtest::Messages messages;
            int has = -1;
            ASSERT_EQ(act_user_has_role(vobh_, leaf_, c.user, c.role, quiet, &has), TBS_ST_OK) << c.name;
            EXPECT_EQ(has, c.has) << c.name;
            if (quiet || c.message[0] == '\0') {
                EXPECT_EQ(messages.err, "") << c.name;
            } else {
                EXPECT_NE(messages.err.find(c.message), std::string::npos) << c.name << ": " << messages.err;
            }
            EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
        }
    }
}

TEST_F(ActRole, APredefinedUserHoldsAMappedRoleWithoutAQuestion) {
    int has = 0;
    ASSERT_EQ(act_user_has_role(vobh_, leaf_, wk(41), dev_, 1, &has), TBS_ST_OK);
    EXPECT_EQ(has, 1);
    // The predefined user is granted the mapped role without a single call to fetch the role's
    // users.
    EXPECT_EQ(db_calls(kGetRoleUsers), 0u);
}

TEST_F(ActRole, TheRoleFilterKeepsActivitiesForAnyoneWhoseRoleTheUserHolds) {
    const tbs_dbid_t anyone = wk(41);
    // Only an activity assigned to AnyUser alone, with a role ann holds, passes. The tester
    // activity fails on its role, the shared one fails because it also lists bob, and the one
    // assigned to ann by name fails too, as does leaf.
    const tbs_dbid_t open_dev = add_activity("open dev", middle_, {anyone}, dev_);
    add_activity("open tester", middle_, {anyone}, tester_);
    add_activity("shared dev", middle_, {anyone, bob_}, dev_);
    add_activity("ann's dev", middle_, {ann_}, dev_);
    // Batches of one and of sixteen must give the same result, which shows the filter holds across
    // cursor resumption.
    for (int max : {1, 16}) {
        std::vector<tbs_dbid_t> kept;
        ob_cursor_t *cursor = nullptr;
        int calls = 0;
        do {
            tbs_dbid_t out[16] = {};
            int count = -1;
            ASSERT_EQ(ob_next_activities(vobh_, 0, 0, 0, 0, 0, ann_, 0, 0, &cursor, max, out, &count), TBS_ST_OK);
            kept.insert(kept.end(), out, out + count);
            ++calls;
        } while (cursor != nullptr && calls < 20);
        EXPECT_EQ(kept, std::vector<tbs_dbid_t>{open_dev}) << "batches of " << max;
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
}

TEST_F(ActRole, SingleFieldReads) {
    const tbs_dbid_t state = add_object(VOB_MTYPE_STATE, "Active");
    vob_activity_info_t written{};
    written.state = state;
    written.flags = ACT_FLAG_ISOLATED | ACT_FLAG_CHILDREN;
    set_fields(leaf_, ACT_FETCH_STATE | ACT_FETCH_FLAGS, written);
    tbs_dbid_t read = 0;
    ASSERT_EQ(act_get_state(vobh_, leaf_, &read), TBS_ST_OK);
    EXPECT_EQ(read, state);
    ASSERT_EQ(vob_act_get_parent(vobh_, leaf_, &read), TBS_ST_OK);
    EXPECT_EQ(read, middle_);
    int isolated = -1;
    ASSERT_EQ(vob_act_get_isolated(vobh_, leaf_, &isolated), TBS_ST_OK);
    EXPECT_EQ(isolated, 1);
    ASSERT_EQ(act_get_isolated(vobh_, middle_, &isolated), TBS_ST_OK);
    EXPECT_EQ(isolated, 0);

    // Work of one activity only: the work reader's "any activity" is refused.
    tbs_uuid_t view_uuid{};
    // The first byte of the view's uuid marks this view so that it can be recognized in the work
    // item returned.
    view_uuid.bytes[0] = 7;
    write([&](db_db_h_t token) {
        db_dbid_t view = 0;
        ASSERT_EQ(db_view_create(token, &view_uuid, "host", "/views/one", &view, nullptr), DB_OK);
        db_dbid_t entry = 0;
        ASSERT_EQ(db_work_create_entry(token, leaf_, ann_, view, &entry), DB_OK);
        ASSERT_EQ(db_work_create_entry(token, middle_, bob_, view, &entry), DB_OK);
    });
    ob_cursor_t *cursor = nullptr;
    vob_work_item_t items[4] = {};
    int count = -1;
    // Both activities have work entries, but only leaf's entry is returned.
    ASSERT_EQ(vob_act_next_work(vobh_, leaf_, &cursor, 4, items, &count), TBS_ST_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(items[0].user, ann_);
    EXPECT_EQ(items[0].view_uuid.bytes[0], 7);
    // A cursor left open after a partial read is closed so that the handle's cursor count stays
    // right.
    if (cursor != nullptr) ob_cursor_close(vobh_, &cursor);
    {
        hvtest::Messages quiet;
        // Activity 0 means any activity, which this reader refuses as an invalid argument.
        EXPECT_EQ(act_next_work(vobh_, 0, &cursor, 4, items, &count), TBS_ST_INVALID_ARG);
    }

    // No process definition recorded: the lookup's failure, and the VOB named.
    hvtest::Messages messages;
    vob_procdef_rec_t *procdef = nullptr;
    // add_activity records no process definition, so the lookup fails, leaves the output null and
    // names the VOB in its message.
    EXPECT_NE(act_get_procdef(vobh_, leaf_, &procdef), TBS_ST_OK);
    EXPECT_EQ(procdef, nullptr);
    EXPECT_NE(messages.err.find("Unable to fetch activity process definition from VOB \""), std::string::npos)
        << messages.err;

    // The meta type is checked only while failure tracing is on.
    imsg_set_trace("vob/act", 1);
    vob_activity_info_t info{};
    // With tracing on, the state object is rejected because it is not an activity.
    EXPECT_EQ(act_get_info(vobh_, state, ACT_FETCH_TITLE, STG_AREA_HEAP, &info, nullptr, nullptr), TBS_ST_FAILED);
    imsg_set_trace("vob/act", 0);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ActRole, ChildrenComeInBatchesAndTheCursorIsReleased) {
    const tbs_dbid_t parent = add_activity("parent", 0, {}, 0);
    for (int i = 0; i < 35; ++i) add_activity(("child" + std::to_string(i)).c_str(), parent, {}, 0);
    ob_cursor_t *cursor = nullptr;
    std::vector<int> batches;
    do {
        tbs_dbid_t children[16] = {};
        int count = -1;
        // The 35 children come in batches of 16, 16 and 3, then one last call returns 0 and nulls
        // the cursor.
        ASSERT_EQ(vob_act_next_child_activities(vobh_, parent, &cursor, 16, children, &count), TBS_ST_OK);
        batches.push_back(count);
    } while (cursor != nullptr && batches.size() < 10);
    EXPECT_EQ(batches, (std::vector<int>{16, 16, 3, 0}));
    // The cursor is released by the end of the walk, with no close call from the test.
    EXPECT_EQ(vobh_->open_cursors, 0);
}

TEST_F(ActRole, ExpectedDeletionsListTheSubtreeInPreOrder) {
    const tbs_dbid_t deep = add_activity("deep", leaf_, {}, 0);
    const tbs_dbid_t side = add_activity("side", top_, {}, 0);
    const tbs_dbid_t side_child = add_activity("side child", side, {}, 0);
    stg_area_t area = stg_create_area(256);
    tbs_dbid_t *listed = nullptr;
    int count = 0;
    // With the recursive flag set to 1, the whole subtree is listed in pre-order, each parent
    // before its children and siblings in creation order.
    ASSERT_EQ(act_get_expected_deletions(vobh_, top_, 1, area, &listed, &count), TBS_ST_OK);
    EXPECT_EQ(std::vector<tbs_dbid_t>(listed, listed + count),
              (std::vector<tbs_dbid_t>{top_, middle_, leaf_, deep, side, side_child}));
    // Without the recursive flag, an activity with no children lists only itself.
    ASSERT_EQ(act_get_expected_deletions(vobh_, deep, 0, area, &listed, &count), TBS_ST_OK);
    EXPECT_EQ(std::vector<tbs_dbid_t>(listed, listed + count), std::vector<tbs_dbid_t>{deep});
    {
        hvtest::Messages messages;
        // Without the recursive flag, an activity that still has children is refused and the count
        // is reset to 0.
        EXPECT_EQ(act_get_expected_deletions(vobh_, side, 0, area, &listed, &count), TBS_ST_FAILED);
        EXPECT_EQ(messages.err, error_output("Activity \"side\" has remaining child activities.\n"));
        EXPECT_EQ(count, 0);
    }
    stg_delete_area(area);
    EXPECT_EQ(vobh_->open_cursors, 0);

    const struct {
        tbs_dbid_t ancestor;
        tbs_dbid_t activity;
        int is;
    } cases[] = {{top_, deep, 1}, {middle_, leaf_, 1}, {deep, top_, 0}, {side, leaf_, 0}, {999'999, 999'999, 1}};
    for (const auto &c : cases) {
        int is = -1;
        ASSERT_EQ(act_is_ancestor(vobh_, c.ancestor, c.activity, &is), TBS_ST_OK);
        EXPECT_EQ(is, c.is) << c.ancestor << " of " << c.activity;
    }
}

TEST_F(ActRole, TheFilterPassesOnlyWhatEveryGivenFilterAccepts) {
    const tbs_dbid_t sttype = add_object(VOB_MTYPE_STATE_TYPE, "going");
    const tbs_dbid_t state = add_object(VOB_MTYPE_STATE, "Going", sttype);
    const tbs_dbid_t actype = add_object(VOB_MTYPE_ACTIVITY_TYPE, "task");
    const tbs_dbid_t typed = add_object(VOB_MTYPE_ACTIVITY, "typed", actype);
    vob_activity_info_t written{};
    written.state = state;
    set_fields(leaf_, ACT_FETCH_STATE, written);
    set_fields(typed, ACT_FETCH_STATE, written);
    write([&](db_db_h_t token) { ASSERT_EQ(db_activity_set_dtsm(token, leaf_, 1000), DB_OK); });
    const struct {
        const char *what;
        tbs_dbid_t activity;
        int64_t time;
        tbs_dbid_t actype, sttype, state, role, user;
        int match;
    } cases[] = {
        {"no filter", leaf_, 0, 0, 0, 0, 0, 0, 1},
        {"modified since", leaf_, 1000, 0, 0, 0, 0, 0, 1},
        {"not modified since", leaf_, 1001, 0, 0, 0, 0, 0, 0},
        {"activity type", typed, 0, actype, 0, 0, 0, 0, 1},
        {"other activity type", leaf_, 0, actype, 0, 0, 0, 0, 0},
        {"state type and state", leaf_, 0, 0, sttype, state, 0, 0, 1},
        {"other state type", middle_, 0, 0, sttype, 0, 0, 0, 0},
        {"role", leaf_, 0, 0, 0, 0, dev_, 0, 1},
        {"other role", leaf_, 0, 0, 0, 0, lead_, 0, 0},
        {"assigned user", leaf_, 0, 0, 0, 0, 0, bob_, 1},
        {"user not assigned", middle_, 0, 0, 0, 0, 0, bob_, 0},
        {"all but one", leaf_, 1000, 0, sttype, state, dev_, wk(41), 0},
    };
    for (const auto &c : cases) {
        int match = -1;
        ASSERT_EQ(act_filter(vobh_, c.activity, c.time, c.actype, c.sttype, c.state, c.role, c.user, &match),
                  TBS_ST_OK)
            << c.what;
        EXPECT_EQ(match, c.match) << c.what;
    }
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ActRole, TheViewTextNamesTheUserOnce) {
    const struct {
        const char *view;
        size_t size;
        tbs_status_t status;
        const char *expanded;
    } cases[] = {
        {"%USER%_dev_%USER%", 64, TBS_ST_OK, "ann_dev_%USER%"},
        {"shared_view", 64, TBS_ST_OK, "shared_view"},
        {nullptr, 64, TBS_ST_OK, ""},
        {"", 64, TBS_ST_OK, ""},
        {"%USER%_dev", 7, TBS_ST_FAILED, ""},
        {"long_view", 9, TBS_ST_FAILED, ""},
    };
    for (const auto &c : cases) {
        hvtest::Messages messages;
        char buffer[64] = "stale";
        EXPECT_EQ(act_expand_view_str(vobh_, c.view, ann_, c.size, buffer), c.status) << c.expanded;
        EXPECT_STREQ(buffer, c.expanded);
    }
}

TEST_F(ActRole, InheritedMapsTakeTheNearestMapOfEachRole) {
    // middle now maps developer too, and that map hides top's developer map as seen from leaf.
    set_map(middle_, dev_, {bob_});
    tbs_dbid_t *activities = nullptr;
    tbs_dbid_t *roles = nullptr;
    int count = 0;
    ASSERT_EQ(act_get_inh_mapped_roles(vobh_, leaf_, STG_AREA_HEAP, &activities, &roles, &count), TBS_ST_OK);
    // leaf maps nothing itself, so both roles come from middle, the nearest ancestor that maps
    // each of them.
    EXPECT_EQ(std::vector<tbs_dbid_t>(roles, roles + count), (std::vector<tbs_dbid_t>{lead_, dev_}));
    EXPECT_EQ(std::vector<tbs_dbid_t>(activities, activities + count), (std::vector<tbs_dbid_t>{middle_, middle_}));
    EXPECT_EQ(act_free_inh_mapped_roles(vobh_, activities, roles, count), TBS_ST_OK);

    const tbs_dbid_t alone = add_activity("alone", 0, {}, 0);
    // With no map on the activity or any ancestor, the count is 0 and both outputs stay null.
    ASSERT_EQ(act_get_inh_mapped_roles(vobh_, alone, STG_AREA_HEAP, &activities, &roles, &count), TBS_ST_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(roles, nullptr);
    EXPECT_EQ(activities, nullptr);

    int has = -1;
    ASSERT_EQ(act_has_role_map(vobh_, middle_, dev_, &has), TBS_ST_OK);
    EXPECT_EQ(has, 1);
    // act_has_role_map looks only at the activity itself, not at its ancestors.
    ASSERT_EQ(act_has_role_map(vobh_, leaf_, dev_, &has), TBS_ST_OK);
    EXPECT_EQ(has, 0);
    tbs_dbid_t *members = nullptr;
    ASSERT_EQ(vob_act_get_role_map(vobh_, middle_, dev_, STG_AREA_HEAP, &members, &count), TBS_ST_OK);
    EXPECT_EQ(std::vector<tbs_dbid_t>(members, members + count), std::vector<tbs_dbid_t>{bob_});
    EXPECT_EQ(act_free_role_map(vobh_, members, count), TBS_ST_OK);
    // A missing direct map is NOT_FOUND, and the members output stays null.
    EXPECT_EQ(act_get_role_map(vobh_, leaf_, dev_, STG_AREA_HEAP, &members, &count), TBS_ST_NOT_FOUND);
    EXPECT_EQ(members, nullptr);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ActRole, ANewRoleMapIsCheckedForCyclesAndMembers) {
    const tbs_dbid_t role_a = add_object(VOB_MTYPE_ROLE, "A");
    const tbs_dbid_t role_b = add_object(VOB_MTYPE_ROLE, "B");
    const tbs_dbid_t role_c = add_object(VOB_MTYPE_ROLE, "C");
    const tbs_dbid_t role_d = add_object(VOB_MTYPE_ROLE, "D");
    // B's map contains A, and C's map contains D and ann. The candidate maps below are checked
    // against these for cycles and for undefined members.
    set_map(leaf_, role_b, {role_a});
    set_map(leaf_, role_c, {role_d, ann_});
    const struct {
        const char *what;
        tbs_dbid_t role;
        std::vector<tbs_dbid_t> members;
        tbs_status_t status;
        const char *message;
    } cases[] = {
        {"cycle", role_a, {role_b}, TBS_ST_FAILED,
         "Role map would create a cycle. The role map for \"B\" contains the role \"A\".\n"},
        {"member role without map or users", role_a, {role_d, role_c}, TBS_ST_FAILED,
         "Role \"D\" isn't defined.\n"},
        {"the same one level deeper", role_a, {role_c}, TBS_ST_OK, ""},
        {"predefined role mapped", wk(43), {ann_}, TBS_ST_FAILED, "Predefined roles \"AnyRole\" can't have rolemaps.\n"},
        {"predefined role as member", role_a, {wk(44)}, TBS_ST_FAILED,
         "Role maps cannot include predefined roles \"NoRole\".\n"},
        {"predefined user alone", role_a, {wk(41)}, TBS_ST_OK, ""},
        {"predefined user with another", role_a, {ann_, wk(41)}, TBS_ST_FAILED,
         "User assignment cannot include other users along with predefined user \"AnyUser\".\n"},
        {"users and a role with users", role_a, {ann_, dev_}, TBS_ST_OK, ""},
    };
    for (const auto &c : cases) {
        hvtest::Messages messages;
        EXPECT_EQ(act_check_role_map(vobh_, leaf_, c.role, c.members.data(), static_cast<int>(c.members.size())),
                  c.status)
            << c.what;
        EXPECT_EQ(messages.err, c.message[0] != '\0' ? error_output(c.message) : "") << c.what;
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0) << c.what;
    }
}

}  // namespace
