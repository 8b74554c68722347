// The lock test of the access checks on a version tree: which objects govern a version, one
// server call when nothing is locked, excepted users, obsolete locks, fix-container mode,
// recovery of the local replica, collecting, and replay.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/sysutl.h"
#include "ver/version_tree.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/obj.h"

namespace {

using ::testing::HasSubstr;

// kCheckLocks and kGetLockInfo are the procedure numbers that db_calls counts. kCheckout and
// kChmaster are the operations the messages report as "checkout" and the change of mastership.
constexpr u_int kCheckLocks = 197;
constexpr u_int kGetLockInfo = 194;
constexpr vob_op_t kCheckout = 10;
constexpr vob_op_t kChmaster = 49;

class AccLock : public vobtest::VersionTree {
protected:
    void SetUp() override {
        VersionTree::SetUp();
        ASSERT_EQ(credutl_get_complete_whole_credentials(&caller_), TBS_ST_OK);
    }
    void TearDown() override {
        credutl_free_whole_credentials(&caller_);
        VersionTree::TearDown();
    }
    // Locks the object for everybody but the users named.
    void lock(tbs_dbid_t object, std::vector<std::string> except = {}, bool obsolete = false) {
        // names points into the strings of except, which is a by-value copy. That copy lives until
        // write has used info.
        std::vector<char *> names;
        for (std::string &name : except) names.push_back(name.data());
        // An empty exception list is passed as a null array with a count of 0.
        vob_lock_info_t info{static_cast<u_int>(names.size()), names.empty() ? nullptr : names.data(), obsolete};
        // An obsolete lock also sets OBJ_FLAG_OBSOLETE on the object.
        write([&](db_db_h_t dbh) { return db_obj_set_lock(dbh, object, &info, obsolete ? OBJ_FLAG_OBSOLETE : 0); });
        // The calls are reset so the counts a test reads start after its locks are written.
        control().reset_calls();
    }
    // The lock test of op over what governs object.
    tbs_status_t check(tbs_dbid_t object, vob_op_t op = kCheckout, int pool_flag = 0) {
        // The reset is needed so objects collected by an earlier check do not govern this one. A
        // failure while collecting is returned without running the lock test.
        acc_reset_lock_objs();
        if (const tbs_status_t status = acc_collect_lock_objs(vobh_, object, pool_flag); status != TBS_ST_OK) {
            return status;
        }
        return acc_check_locks(vobh_, &caller_, op, 0, nullptr, nullptr);
    }
    std::string my_login() const {
        // The caller's user sid is turned into a login name of at most 256 bytes. That name is
        // what an exception list must contain for the caller to pass.
        char name[256] = "";
        sysutl_usid_to_user(&caller_.user, 1, sizeof name, name);
        return name;
    }

    credutl_whole_credentials_t caller_{};
};

// With no lock in place there is exactly one check-locks call, no lock is read, nothing is
// printed, and no transaction is left open.
TEST_F(AccLock, NothingLockedCostsOneServerCallAndNoLockRead) {
    hvtest::Messages messages;
    EXPECT_EQ(check(v1_), TBS_ST_OK);
    EXPECT_EQ(db_calls(kCheckLocks), 1u);
    EXPECT_EQ(db_calls(kGetLockInfo), 0u);
    EXPECT_EQ(messages.err, "");
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(AccLock, AVersionIsGovernedByTheVobItsBranchTypeElementBranchAndItself) {
    tbs_dbid_t vob_object = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
    const struct {
        const char *what;
        tbs_dbid_t locked;
        tbs_status_t status;
    } cases[] = {
        {"VOB object", vob_object, TBS_ST_OBJ_LOCKED},
        {"branch type", dev_type_, TBS_ST_OBJ_LOCKED},   {"element", element_, TBS_ST_OBJ_LOCKED},
        {"branch", dev_, TBS_ST_OBJ_LOCKED},             {"version", dev0_, TBS_ST_OBJ_LOCKED},
        {"another branch", main_, TBS_ST_OK},            {"another version", v1_, TBS_ST_OK},
    };
    // Each row locks one object and checks dev0_. An error must be printed exactly when the row
    // expects a refusal. The lock is deleted afterwards so the next row starts unlocked.
    for (const auto &c : cases) {
        lock(c.locked);
        hvtest::Messages messages;
        EXPECT_EQ(check(dev0_), c.status) << c.what;
        EXPECT_EQ(messages.err.empty(), c.status == TBS_ST_OK) << c.what << ": " << messages.err;
        write([&](db_db_h_t dbh) { return db_obj_delete_lock(dbh, c.locked); });
    }
}

TEST_F(AccLock, TheElementsSourcePoolGovernsOnlyWithThePoolFlag) {
    tbs_dbid_t pool = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkSourcePool, &pool), TBS_ST_OK);
    lock(pool);
    // Without the pool flag, the locked source pool does not govern dev0_.
    EXPECT_EQ(check(dev0_), TBS_ST_OK);
    for (const tbs_dbid_t object : {dev0_, dev_, element_}) {
        hvtest::Messages messages;
        EXPECT_EQ(check(object, kCheckout, 1), TBS_ST_OBJ_LOCKED) << object;
        EXPECT_THAT(messages.err, HasSubstr("prevents operation \"checkout\""));
    }
    const tbs_dbid_t directory = create(VOB_MTYPE_DIR_ELEM, "dir");
    // The directory element gets the pool as the second of its two ids, yet the pool flag still
    // does not bring it in.
    write([&](db_db_h_t dbh) { return db_elem_set_info(dbh, directory, std::vector<db_dbid_t>{0, pool}.data(), 2); });
    EXPECT_EQ(check(directory, kCheckout, 1), TBS_ST_OK) << "a directory element's pool is not collected";
}

// The first lock excepts the caller and passes. The second excepts only other users, so it refuses
// and prints the excepted users in order, separated by spaces.
TEST_F(AccLock, ABranchLockedExceptForTheCallerLetsOnlyTheCallerThrough) {
    lock(main_, {"somebody", my_login()});
    EXPECT_EQ(check(main_), TBS_ST_OK);

    lock(main_, {"somebody", "another"});
    hvtest::Messages messages;
    EXPECT_EQ(check(main_), TBS_ST_OBJ_LOCKED);
    EXPECT_THAT(messages.err, HasSubstr("Lock on branch \"\\main\" prevents operation \"checkout\".\n"));
    EXPECT_THAT(messages.err, HasSubstr("Object locked except for users: somebody another.\n"));
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// The obsolete lock still refuses a checkout, reported with "(obsolete)", while a change of
// mastership passes.
TEST_F(AccLock, AnObsoleteLockPassesOnlyAChangeOfMastership) {
    lock(main_, {}, true);
    hvtest::Messages messages;
    EXPECT_EQ(check(main_, kCheckout), TBS_ST_OBJ_LOCKED);
    EXPECT_THAT(messages.err, HasSubstr("Lock (obsolete) on branch \"\\main\" prevents operation \"checkout\".\n"));
    EXPECT_EQ(check(main_, kChmaster), TBS_ST_OK);
}

TEST_F(AccLock, FixContainerModeIgnoresLocksOnFileElementsOnly) {
    // Fix-container mode is set on the handle and cleared at the end, so it does not remain set
    // for later checks on vobh_.
    ASSERT_EQ(map_set_fix_cntr_ign_locks(vobh_, 1), TBS_ST_OK);
    lock(element_);
    EXPECT_EQ(check(element_), TBS_ST_OK);
    tbs_dbid_t vob_object = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
    lock(vob_object);
    hvtest::Messages messages;
    EXPECT_EQ(check(element_), TBS_ST_OBJ_LOCKED) << "the VOB object's lock still holds";
    ASSERT_EQ(map_set_fix_cntr_ign_locks(vobh_, 0), TBS_ST_OK);
}

TEST_F(AccLock, CollectingReturnsTheLockedObjectsQuietly) {
    lock(element_);
    lock(dev_);
    acc_reset_lock_objs();
    ASSERT_EQ(acc_collect_lock_objs(vobh_, dev0_, 0), TBS_ST_OK);
    tbs_oid_t oids[4]{};
    int count = -1;
    hvtest::Messages messages;
    // Passing an output array makes the check quiet. The locked objects come back as oids,
    // element_ before dev_, and count holds how many were returned.
    EXPECT_EQ(acc_check_locks(vobh_, &caller_, kCheckout, 4, oids, &count), TBS_ST_OBJ_LOCKED);
    EXPECT_EQ(messages.err, "");
    ASSERT_EQ(count, 2);
    tbs_oid_t element_oid{};
    tbs_oid_t branch_oid{};
    ASSERT_EQ(map_obj_get_oid(vobh_, element_, &element_oid), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_oid(vobh_, dev_, &branch_oid), TBS_ST_OK);
    EXPECT_TRUE(tbs_oid_eq(&oids[0], &element_oid));
    EXPECT_TRUE(tbs_oid_eq(&oids[1], &branch_oid));

    acc_reset_lock_objs();
    ASSERT_EQ(acc_collect_lock_objs(vobh_, dev0_, 0), TBS_ST_OK);
    // With room for one oid, count is 1 even though two objects are locked.
    EXPECT_EQ(acc_check_locks(vobh_, &caller_, kCheckout, 1, oids, &count), TBS_ST_OBJ_LOCKED);
    EXPECT_EQ(count, 1) << "the test stops at the maximum";
}

TEST_F(AccLock, ReplayingAnswersZeroWithoutACall) {
    lock(main_);
    tbs_oid_t originator{};
    // The originator only needs its first byte set. Replay is switched off again before the
    // assertions are read.
    originator.bytes[0] = 1;
    ASSERT_EQ(map_set_replay(vobh_, 1, &originator), TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(check(main_), TBS_ST_OK);
    EXPECT_EQ(acc_check_master(0, kCheckout, main_, vobh_), TBS_ST_OK);
    EXPECT_EQ(acc_check_identity(nullptr, vobh_, main_, element_, 0, ACC_ID_OBJ_OWNER, kCheckout, &caller_, 0),
              TBS_ST_OK);
    ASSERT_EQ(map_set_replay(vobh_, 0, &originator), TBS_ST_OK);
    EXPECT_EQ(messages.err, "");
    EXPECT_EQ(db_calls(kCheckLocks), 0u);
}

class AccLockRecovering : public AccLock {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = AccLock::vob_options();
        // The VOB is made replicated, so a local replica exists whose flags the recovery test
        // sets.
        options.replicated = true;
        return options;
    }
};

TEST_F(AccLockRecovering, ALocalReplicaAwaitingRecoveryMakesEveryLockHold) {
    lock(main_, {my_login()});
    EXPECT_EQ(check(main_), TBS_ST_OK);
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    // OBJ_FLAG_REPLICA_RECOVERY is set on the local replica, and the flags cache is flushed. After
    // that the same lock refuses the caller it excepted, reporting a restore-replica lock.
    write([&](db_db_h_t dbh) { return db_obj_set_info(dbh, local, OBJ_FLAG_REPLICA_RECOVERY); });
    ASSERT_EQ(map_objflags_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(check(main_), TBS_ST_OBJ_LOCKED);
    EXPECT_THAT(messages.err, HasSubstr("Restore replica lock prevents operation \"checkout\".\n"));
}

}  // namespace
