// Masters of objects, default mastership of branches, the caller's permission set, and the
// role map and policy of an object.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_policy_procs.h"
#include "ver/version_tree.h"
#include "vobstorlib/brtype.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/ver.h"

namespace {

// Keys passed to db_calls in the older-server test. There, the first permission query must reach
// each key once, and a later query only kGetPermission.
constexpr u_int kGetPermission = 483;
constexpr u_int kGetPermissionWhole = 490;

// Adds a replica named "elsewhere" to the version tree and puts \main under default mastership.
// Master lookups can then be told apart by whether they resolve to local_ or to elsewhere_.
class ObjMaster : public vobtest::VersionTree {
protected:
    void SetUp() override {
        VersionTree::SetUp();
        // The local replica is read before anything is created, so every test can compare resolved
        // masters against it.
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local_), TBS_ST_OK);
        elsewhere_ = create(VOB_MTYPE_REPLICA, "elsewhere");
        // \main has default mastership: its branch type is mastered elsewhere.
        tbs_dbid_t main_type = 0;
        ASSERT_EQ(map_obj_get_type(vobh_, main_, &main_type), TBS_ST_OK);
        // Order matters. \main's own master is cleared to 0 first, which the raw lookup below
        // reports as default mastership. Then its branch type is mastered by elsewhere_, which a
        // resolved lookup of \main must follow.
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, main_, 0); });
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, main_type, elsewhere_); });
        // Without this flush, obj_get_master could answer from masters cached before the two
        // writes above.
        ASSERT_EQ(map_master_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    // Returns the master obj_get_master gives. With raw nonzero, it is the recorded value (0 for
    // \main) rather than the resolved replica. The 99 start value makes a call that writes nothing
    // show up as a mismatch as well.
    tbs_dbid_t master(tbs_dbid_t object, int raw = 0) {
        tbs_dbid_t replica = 99;
        EXPECT_EQ(obj_get_master(vobh_, object, raw, &replica), TBS_ST_OK);
        return replica;
    }

    tbs_dbid_t local_ = 0;
    tbs_dbid_t elsewhere_ = 0;
};

TEST_F(ObjMaster, EachKindAnswersItsMaster) {
    tbs_dbid_t pool = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkSourcePool, &pool), TBS_ST_OK);
    const tbs_dbid_t trtype = create(VOB_MTYPE_TRIGGER_TYPE, "trig");
    EXPECT_EQ(master(pool), local_) << "pools are not mastered";
    EXPECT_EQ(master(trtype), local_) << "nor are trigger types";
    EXPECT_EQ(master(main_), elsewhere_) << "default mastership: the branch type's master";
    EXPECT_EQ(master(main_, 1), 0u) << "raw";
    EXPECT_EQ(master(v1_), elsewhere_) << "a version: its branch's";
    EXPECT_EQ(master(dev_), local_);
    EXPECT_EQ(master(checkedout_), local_) << "a checkout without replica: its branch's";
    // The lookups above must leave no database transaction open behind them.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// Only the branch is filled in. The checkout's master therefore comes from \main, which has no
// master of its own and so yields its branch type's master, elsewhere_.
TEST_F(ObjMaster, ACheckoutOnADefaultMastershipBranchIsGovernedByTheBranchType) {
    ver_ckout_info_t info{};
    info.branch = main_;
    tbs_dbid_t replica = 0;
    ASSERT_EQ(ver_ckout_get_master(vobh_, &info, &replica), TBS_ST_OK);
    EXPECT_EQ(replica, elsewhere_);
}

TEST_F(ObjMaster, LocalMastershipComparesTheRecordedMaster) {
    int yes = -1;
    EXPECT_EQ(obj_has_local_mastership(vobh_, dev_, &yes), TBS_ST_OK);
    EXPECT_EQ(yes, 1);
    EXPECT_EQ(obj_has_local_mastership(vobh_, main_, &yes), TBS_ST_OK);
    EXPECT_EQ(yes, 0) << "the recorded master, not the branch type's";
    // A dbid of 0 is rejected before any lookup, leaving yes untouched.
    EXPECT_EQ(obj_has_local_mastership(vobh_, 0, &yes), TBS_ST_INVALID_ARG);
}

TEST_F(ObjMaster, RoleMapAndPolicyOfAnObject) {
    tbs_dbid_t rolemap = 99;
    // The element has no role map of its own. With the fifth argument 0 the answer is 0; with 1 it
    // falls back to the well-known object fetched under 81.
    EXPECT_EQ(obj_get_rolemap(vobh_, element_, 1, 1, 0, &rolemap), TBS_ST_OK);
    EXPECT_EQ(rolemap, 0u);
    tbs_dbid_t default_rolemap = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, 81, &default_rolemap), TBS_ST_OK);
    EXPECT_EQ(obj_get_rolemap(vobh_, element_, 1, 1, 1, &rolemap), TBS_ST_OK);
    EXPECT_EQ(rolemap, default_rolemap);
    // dev_ is a branch, and asking it for a role map is refused as an invalid argument rather than
    // answered.
    EXPECT_EQ(obj_get_rolemap(vobh_, dev_, 1, 1, 1, &rolemap), TBS_ST_INVALID_ARG);
    EXPECT_EQ(obj_get_rolemap(vobh_, element_, 0, 1, 1, &rolemap), TBS_ST_NO_PERMISSION)
        << "reading the role map needs its right";

    tbs_dbid_t policy = 99;
    EXPECT_EQ(obj_get_policy(vobh_, element_, &policy), TBS_ST_OK);
    EXPECT_EQ(policy, 0u) << "no role map of its own";
    tbs_dbid_t default_policy = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, 80, &default_policy), TBS_ST_OK);
    tbs_rolemap_acl_h_t bindings = nullptr;
    // An empty binding set: zero bindings and no array.
    ASSERT_EQ(tbs_rolemap_acl_set_bindings(&bindings, 0, nullptr), TBS_ST_OK);
    const db_rolemap_info_t info{default_policy, bindings};
    write([&](db_db_h_t dbh) { return db_rolemap_set_info(dbh, default_rolemap, &info, nullptr); });
    // Freed only after the write that stores it has ended.
    tbs_rolemap_acl_free(bindings);
    write([&](db_db_h_t dbh) { return db_obj_assoc_rolemap(dbh, element_, default_rolemap); });
    // Once the element is tied to the role map, its policy is the one recorded in that role map's
    // info, here default_policy.
    EXPECT_EQ(obj_get_policy(vobh_, element_, &policy), TBS_ST_OK);
    EXPECT_EQ(policy, default_policy);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ObjMaster, RequestsForMastershipAreDeniedByReplicaTypeOrObject) {
    // Flags are written in their own transaction, then the flag cache is flushed, so the next
    // obj_reqmaster_is_denied sees the new value.
    const auto set_flags = [&](tbs_dbid_t object, vob_object_flags_t flags) {
        write([&](db_db_h_t dbh) { return db_obj_set_info(dbh, object, flags); });
        ASSERT_EQ(map_objflags_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    };
    int denied = -1;
    EXPECT_EQ(obj_reqmaster_is_denied(vobh_, dev_, &denied), TBS_ST_OK);
    EXPECT_EQ(denied, 1) << "not enabled at the local replica";
    set_flags(local_, OBJ_FLAG_REQMASTER_ENABLE);
    EXPECT_EQ(obj_reqmaster_is_denied(vobh_, dev_, &denied), TBS_ST_OK);
    EXPECT_EQ(denied, 0);
    set_flags(dev_type_, OBJ_FLAG_REQMASTER_DENY_TYPE);
    EXPECT_EQ(obj_reqmaster_is_denied(vobh_, dev_, &denied), TBS_ST_OK);
    EXPECT_EQ(denied, 1) << "denied for the instances of the type";
    set_flags(dev_type_, OBJ_FLAG_REQMASTER_DENY_OBJ);
    obj_reqmaster_check_t result{};
    // Preset so the test can tell that the general check left the type level alone for a branch
    // type.
    result.type_denied = OBJ_REQMASTER_NOT_CHECKED;
    EXPECT_EQ(obj_reqmaster_is_denied_genl(vobh_, dev_type_, 1, &denied, &result), TBS_ST_OK);
    EXPECT_EQ(denied, 1);
    EXPECT_EQ(result.replica_enabled, OBJ_REQMASTER_PASSES);
    EXPECT_EQ(result.type_denied, OBJ_REQMASTER_NOT_CHECKED) << "a branch type has no type level";
    EXPECT_EQ(result.object_denied, OBJ_REQMASTER_FAILS);
    // element_ is neither a branch nor a type, so the question is refused as an invalid argument.
    EXPECT_EQ(obj_reqmaster_is_denied(vobh_, element_, &denied), TBS_ST_INVALID_ARG);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ObjMaster, TheBranchesOfABranchType) {
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t branches[4] = {};
    int count = -1;
    // Fills at most 4 dbids and reports how many. A cursor left non-null means there may be more,
    // and the next call resumes from it.
    ASSERT_EQ(brtype_next_objs(vobh_, dev_type_, 0, &cursor, 4, branches, &count), TBS_ST_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(branches[0], dev_);
    if (cursor != nullptr) {
        // With only one branch, this follow-up call must find nothing more and release the cursor
        // to null.
        ASSERT_EQ(brtype_next_objs(vobh_, dev_type_, 0, &cursor, 4, branches, &count), TBS_ST_OK);
    }
    EXPECT_EQ(cursor, nullptr);
}

class ObjPermissionOlderServer : public vobtest::VersionTree {
protected:
    // Runs the version-tree fixture with the "db.older_server" switch on.
    std::map<std::string, std::string> switches() const override { return {{"db.older_server", "1"}}; }
};

TEST_F(ObjPermissionOlderServer, TheFlatProcedureIsLearntOnTheFirstCall) {
    tbs_acl_permission_set_t rights = 99;
    // First call: the kGetPermissionWhole call is tried once and the query then goes through
    // kGetPermission, so each count is 1.
    EXPECT_EQ(obj_get_permission(vobh_, element_, &rights), TBS_ST_OK);
    EXPECT_EQ(db_calls(kGetPermissionWhole), 1u);
    EXPECT_EQ(db_calls(kGetPermission), 1u);
    // Second call: only kGetPermission grows, to 2, showing the outcome of the first call was
    // kept.
    EXPECT_EQ(obj_get_permission(vobh_, v1_, &rights), TBS_ST_OK);
    EXPECT_EQ(db_calls(kGetPermissionWhole), 1u);
    EXPECT_EQ(db_calls(kGetPermission), 2u);
}

}  // namespace
