// Activity records and the role test of a user: role maps inherited from ancestors, member
// roles resolved by the database, and the predefined roles and users.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_process_model_procs.h"
#include "hvtest/messages.h"
#include "ob/obj_rel_fixture.h"
#include "vobstorlib/act.h"
#include "vobstorlib/ob_next.h"
#include "vobstorlib/obj.h"

namespace {

using vobtest::ObjRelTest;

constexpr u_int kGetRoleUsers = 283;

class ActRole : public ObjRelTest {
protected:
    void SetUp() override {
        ObjRelTest::SetUp();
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
        write([&](db_db_h_t token) {
            const db_dbid_t devs[] = {ann_};
            ASSERT_EQ(db_role_set_map(token, top_, dev_, devs, 1), DB_OK);
            const db_dbid_t leads[] = {dev_};
            ASSERT_EQ(db_role_set_map(token, middle_, lead_, leads, 1), DB_OK);
        });
        control().reset_calls();
    }
    tbs_dbid_t add_activity(const char *title, tbs_dbid_t parent, std::initializer_list<tbs_dbid_t> users,
                            tbs_dbid_t role) {
        const tbs_dbid_t activity = add_object(VOB_MTYPE_ACTIVITY, title);
        std::vector<tbs_dbid_t> list(users);
        vob_activity_info_t info{};
        info.title = const_cast<char *>(title);
        info.parent = parent;
        info.users_count = static_cast<u_int>(list.size());
        info.users = list.data();
        info.role = role;
        write([&](db_db_h_t token) { ASSERT_EQ(db_activity_set_info(token, activity, 0xffffffffu, &info), DB_OK); });
        return activity;
    }

    tbs_dbid_t ann_ = 0, bob_ = 0, dev_ = 0, lead_ = 0, tester_ = 0;
    tbs_dbid_t top_ = 0, middle_ = 0, leaf_ = 0;
};

TEST_F(ActRole, TheRecordCarriesTheUsersAndTheRole) {
    vob_activity_info_t info{};
    ASSERT_EQ(act_get_info(vobh_, leaf_, ACT_FETCH_USERS | ACT_FETCH_ROLE, STG_AREA_HEAP, &info, nullptr, nullptr),
              TBS_ST_OK);
    ASSERT_EQ(info.users_count, 2u);
    EXPECT_EQ(info.users[0], ann_);
    EXPECT_EQ(info.role, dev_);
    EXPECT_EQ(act_free_info(vobh_, &info), TBS_ST_OK);

    stg_area_t area = stg_create_area(256);
    ASSERT_EQ(act_get_info(vobh_, leaf_, ACT_FETCH_USERS, area, &info, nullptr, nullptr), TBS_ST_OK);
    ASSERT_EQ(info.users_count, 2u);
    EXPECT_EQ(info.users[1], bob_);
    EXPECT_STREQ(info.title, "leaf");
    stg_delete_area(area);

    tbs_dbid_t parent = 0;
    ASSERT_EQ(act_get_parent(vobh_, leaf_, &parent), TBS_ST_OK);
    EXPECT_EQ(parent, middle_);
    hvtest::Messages messages;
    EXPECT_EQ(act_get_info(vobh_, leaf_, 0, STG_AREA_NULL, &info, nullptr, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ActRole, UsersHoldRolesMappedOnTheActivityOrAnAncestor) {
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
    EXPECT_EQ(db_calls(kGetRoleUsers), 0u);
}

TEST_F(ActRole, TheRoleFilterKeepsActivitiesForAnyoneWhoseRoleTheUserHolds) {
    const tbs_dbid_t anyone = wk(41);
    const tbs_dbid_t open_dev = add_activity("open dev", middle_, {anyone}, dev_);
    add_activity("open tester", middle_, {anyone}, tester_);
    add_activity("shared dev", middle_, {anyone, bob_}, dev_);
    add_activity("ann's dev", middle_, {ann_}, dev_);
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

}  // namespace
