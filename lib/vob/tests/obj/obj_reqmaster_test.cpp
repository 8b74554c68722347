// Requests for mastership on a version tree: the access check (already master, not master,
// not the latest version, deleted replica), the whole check with and without filling its
// result, blocking checkouts and the blockers of a branch type with their report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "hvtest/messages.h"
#include "tbssvclib/tbs_ids.h"
#include "ver/version_tree.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_perm.h"

namespace {

using ::testing::HasSubstr;

// Requests are enabled at the local replica, which masters the tree; elsewhere_ asks.
class ObjReqmaster : public vobtest::VersionTree {
protected:
    // Builds the version tree, then looks up the local replica, adds two replicas, enables
    // requests at the local replica and makes it master of both branch types. Call counts are
    // reset last so this setup never shows in a count a test checks later.
    void SetUp() override {
        VersionTree::SetUp();
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local_), TBS_ST_OK);
        elsewhere_ = create(VOB_MTYPE_REPLICA, "elsewhere");
        third_ = create(VOB_MTYPE_REPLICA, "third");
        set_flags(local_, OBJ_FLAG_REQMASTER_ENABLE);
        for (const tbs_dbid_t object : {dev_type_, fix_type_}) set_master(object, local_);
        control().reset_calls();
    }
    // Writes the flags in a write transaction, then flushes the flag cache so the next check reads
    // the new flags and not a cached word. Without the flush a check could still see the old
    // flags.
    void set_flags(tbs_dbid_t object, uint32_t flags) {
        write([&](db_db_h_t dbh) { return db_obj_set_info(dbh, object, flags); });
        ASSERT_EQ(map_objflags_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    // Same pattern for the master. The master cache is flushed so a later check sees the new
    // master at once.
    void set_master(tbs_dbid_t object, tbs_dbid_t replica) {
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, object, replica); });
        ASSERT_EQ(map_master_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    // Locks the object with a zero user count, no user names and a zero obsolete field, the same
    // three fields that the lock test in obj_test.cpp fills with two users.
    void lock(tbs_dbid_t object) {
        vob_lock_info_t info{0, nullptr, 0};
        write([&](db_db_h_t dbh) { return db_obj_set_lock(dbh, object, &info, 0); });
    }
    // Uses EXPECT and not ASSERT because gtest's ASSERT macros only work in functions returning
    // void. On failure the test is marked failed and a zeroed oid is returned.
    tbs_oid_t oid(tbs_dbid_t object) {
        tbs_oid_t made{};
        EXPECT_EQ(map_obj_get_oid(vobh_, object, &made), TBS_ST_OK);
        return made;
    }
    // Runs the whole check with elsewhere_ as the requester and 1 as the fourth argument, the form
    // this file calls filling. Whatever the status, it checks that no transaction is left open.
    obj_reqmaster_check_t filled(tbs_dbid_t object, tbs_status_t expected = TBS_ST_OK) {
        obj_reqmaster_check_t result{};
        EXPECT_EQ(obj_chk_req_master_genl(vobh_, object, elsewhere_, 1, &result), expected);
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
        return result;
    }
    // Lists the eight verdict fields in a fixed order so one vector comparison covers them all,
    // for example {2, 1, 1, 1, 1, 1, 1, 1} when the check stops at mastership.
    static std::vector<int32_t> verdicts(const obj_reqmaster_check_t &r) {
        return {r.mastership, r.replica_deleting, r.replica_removed, r.locks,
                r.replica_enabled, r.type_denied, r.object_denied, r.ckouts};
    }

    // These are replica dbids set in SetUp and are 0 until then. local_ masters the tree,
    // elsewhere_ makes every request, and making third_ master takes mastership away from local_.
    tbs_dbid_t local_ = 0;
    tbs_dbid_t elsewhere_ = 0;
    tbs_dbid_t third_ = 0;
};

TEST_F(ObjReqmaster, TheAccessCheckRefusesByMastershipVersionAndDeletedReplica) {
    const struct {
        const char *what;
        tbs_dbid_t object;
        tbs_dbid_t requesting;
        tbs_status_t status;
    } cases[] = {
        {"the latest version", v1_, elsewhere_, TBS_ST_OK},
        {"a branch", dev_, elsewhere_, TBS_ST_OK},
        {"asked by the current master", dev_, local_, TBS_ST_ALREADY_MASTER},
        {"a version that is not the latest", v0_, elsewhere_, TBS_ST_NOT_LATEST},
    };
    for (const auto &c : cases) {
        int deleting = -1;
        int removed = -1;
        EXPECT_EQ(acc_check_reqmaster(vobh_, c.object, c.requesting, 1, &deleting, &removed, 0, nullptr, nullptr),
                  c.status)
            << c.what;
    }
    // Once third_ is master of dev_, the local replica has no mastership to hand over, so the
    // answer is NOT_MASTER and not ALREADY_MASTER.
    set_master(dev_, third_);
    int deleting = -1;
    int removed = -1;
    EXPECT_EQ(acc_check_reqmaster(vobh_, dev_, elsewhere_, 1, &deleting, &removed, 0, nullptr, nullptr),
              TBS_ST_NOT_MASTER);

    // Marking the requester removed makes even the latest version fail. removed is set to 1 and
    // deleting to 0, and the message is caught by the Messages object made just before the call.
    set_flags(elsewhere_, OBJ_FLAG_REPLICA_REMOVED);
    hvtest::Messages messages;
    EXPECT_EQ(acc_check_reqmaster(vobh_, v1_, elsewhere_, 1, &deleting, &removed, 0, nullptr, nullptr),
              TBS_ST_FAILED);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(deleting, 0);
    EXPECT_THAT(messages.err, HasSubstr("Replica has been deleted.\n"));
}

// The filled result has done set while only mastership differs from 1, and the short check gives
// the same status as the filled one.
TEST_F(ObjReqmaster, FillingWhereTheLocalReplicaIsNotMasterStopsAtMastership) {
    set_master(dev_, third_);
    const obj_reqmaster_check_t result = filled(dev_, TBS_ST_NOT_MASTER);
    EXPECT_EQ(result.done, 1);
    EXPECT_EQ(verdicts(result), (std::vector<int32_t>{2, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(obj_chk_req_master(vobh_, dev_, elsewhere_), TBS_ST_NOT_MASTER);
}

// The short check refuses dev_ with TBS_ST_1038 because of its checkout. The filled check still
// returns OK, with ckouts at 2 and every other verdict at 3.
TEST_F(ObjReqmaster, ACheckoutLockOrDenialStandsAgainstTheRequest) {
    EXPECT_EQ(obj_chk_req_master(vobh_, dev_, elsewhere_), TBS_ST_1038) << "dev_ is checked out";
    obj_reqmaster_check_t result = filled(dev_);
    EXPECT_EQ(result.done, 1);
    EXPECT_EQ(verdicts(result), (std::vector<int32_t>{3, 3, 3, 3, 3, 3, 3, 2}));

    // main_ passes until it is locked. After that the short check refuses with OBJ_LOCKED and
    // names the branch in its error text.
    EXPECT_EQ(obj_chk_req_master(vobh_, main_, elsewhere_), TBS_ST_OK);
    lock(main_);
    {
        hvtest::Messages messages;
        EXPECT_EQ(obj_chk_req_master(vobh_, main_, elsewhere_), TBS_ST_OBJ_LOCKED);
        EXPECT_THAT(messages.err, HasSubstr("Lock on branch \"\\main\" prevents operation \"change master\".\n"));
    }
    // The filled check on v1_ collects main_'s lock without printing anything. It reports locks as
    // FAILS and gives main_'s oid as the single locked oid.
    hvtest::Messages messages;
    result = filled(v1_);
    EXPECT_EQ(messages.err, "") << "collected quietly";
    EXPECT_EQ(result.locks, OBJ_REQMASTER_FAILS);
    ASSERT_EQ(result.locked_count, 1u);
    const tbs_oid_t main_oid = oid(main_);
    EXPECT_TRUE(tbs_oid_eq(&result.locked_oids[0], &main_oid));

    // The deny flag on main_ makes object_denied FAIL. Setting flags 0 on local_ clears
    // REQMASTER_ENABLE, which turns the answer into TBS_ST_1039.
    set_flags(main_, OBJ_FLAG_REQMASTER_DENY_OBJ);
    EXPECT_EQ(filled(main_).object_denied, OBJ_REQMASTER_FAILS);
    set_flags(local_, 0);
    EXPECT_EQ(obj_chk_req_master(vobh_, dev_, elsewhere_), TBS_ST_1039) << "requests not enabled here";
}

// Twelve branches of a new type, sprouted in turn from v1_ and dev0_, get master 0 and a lock. A
// thirteenth branch keeps local_ as its own master and is locked too. Only the twelve count as
// blockers, and the filled result keeps ten of their oids.
TEST_F(ObjReqmaster, ABranchTypeWithTwelveLockedBranchesReportsEachAndRecordsTen) {
    const tbs_dbid_t type = branch_type("many");
    set_master(type, local_);
    std::vector<tbs_dbid_t> branches;
    for (int i = 0; i < 12; ++i) {
        const tbs_dbid_t branch = sprout(i % 2 == 0 ? v1_ : dev0_, type);
        set_master(branch, 0);
        lock(branch);
        branches.push_back(branch);
    }
    const tbs_dbid_t own_master = sprout(fix0_, type);
    set_master(own_master, local_);
    lock(own_master);
    // The reset keeps the sprouting and locking writes out of later call counts.
    control().reset_calls();

    hvtest::Messages messages;
    const obj_reqmaster_check_t result = filled(type);
    EXPECT_EQ(result.done, 1);
    EXPECT_EQ(result.locks, OBJ_REQMASTER_FAILS);
    EXPECT_EQ(result.ckouts, OBJ_REQMASTER_PASSES);
    ASSERT_EQ(result.locked_count, 10u);
    const tbs_oid_t first = oid(branches[0]);
    EXPECT_TRUE(tbs_oid_eq(&result.locked_oids[0], &first));
    // The first find uses the full phrase; each later find searches from one past the last hit.
    // Each message is counted once, and the expected 12 leaves out the branch with its own master.
    std::size_t printed = 0;
    for (std::size_t at = messages.err.find("which prevents transfer of mastership of its branch type");
         at != std::string::npos; at = messages.err.find("which prevents transfer of mastership", at + 1)) {
        ++printed;
    }
    EXPECT_EQ(printed, 12u) << "a branch with a master of its own is not a blocker";
    // The report names the first locked branch by its oid text.
    char text[TBS_ID_STR_SIZE];
    EXPECT_THAT(messages.err, HasSubstr(std::string("The branch with oid:") + tbs_oid_to_str(&first, text)));

    // The short check refuses the type with OBJ_LOCKED. The blocker list then counts all twelve
    // branches, all locked and none checked out. Freeing the list sets items back to nullptr.
    EXPECT_EQ(obj_chk_req_master(vobh_, type, elsewhere_), TBS_ST_OBJ_LOCKED);
    obj_chmaster_blockers_t blockers{};
    ASSERT_EQ(obj_brtype_has_chmaster_blockers(vobh_, type, 1, &blockers), TBS_ST_OK);
    EXPECT_EQ(blockers.count, 12u);
    EXPECT_EQ(blockers.n_locked, 12u);
    EXPECT_EQ(blockers.n_ckouts, 0u);
    EXPECT_EQ(obj_brtype_free_chmaster_blockers(vobh_, &blockers), TBS_ST_OK);
    EXPECT_EQ(blockers.items, nullptr);
}

// With master 0, dev_'s checkout blocks, so yes becomes 1. main_ has no such checkout and gives 0.
TEST_F(ObjReqmaster, ACheckoutOnADefaultMastershipBranchBlocksItsType) {
    set_master(dev_, 0);
    int yes = -1;
    EXPECT_EQ(obj_branch_has_blocking_ckouts(vobh_, dev_, &yes), TBS_ST_OK);
    EXPECT_EQ(yes, 1);
    EXPECT_EQ(obj_branch_has_blocking_ckouts(vobh_, main_, &yes), TBS_ST_OK);
    EXPECT_EQ(yes, 0);
    // A request on dev_'s type is refused with TBS_ST_1038 and a checkout message, and the filled
    // check sets ckouts to FAILS.
    hvtest::Messages messages;
    EXPECT_EQ(obj_chk_req_master(vobh_, dev_type_, elsewhere_), TBS_ST_1038);
    EXPECT_THAT(messages.err, HasSubstr("A checkout on branch with oid:"));
    EXPECT_EQ(filled(dev_type_).ckouts, OBJ_REQMASTER_FAILS);
}

}  // namespace
