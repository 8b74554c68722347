// The access check of a request for mastership made by another replica.
#include "../read_frame.h"
#include "acc_internal.h"
#include "kssvclib/credutl.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_perm.h"

namespace {

// Decides whether this replica may hand mastership of an object to a requesting replica. The
// exported entry resets its outputs and skips every test while the VOB is replaying. Otherwise it
// gets the caller's credentials, passes them to check, and frees them whatever the result. check
// runs its tests in a fixed order and stops at the first that fails: current mastership, the
// requesting replica's removed and delete flags, that a version is its branch's latest, locks, and
// an optional identity test.
constexpr vob_read::Module kAcc{"vob/acc", "lib/vob/acc_reqmaster"};
constexpr vob_op_t kOpChmaster = 49;

// The meta types counted as versions here; any other type is checked as itself.
bool is_version(vob_mtype_t mtype) { return mtype == 3 || mtype == 6 || mtype == 8; }

tbs_status_t check(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t requesting, int identity, int *deleting,
                   int *removed, int max, tbs_oid_t *oids, int *count, const credutl_whole_credentials_t *caller) {
    tbs_dbid_t local = 0;
    tbs_dbid_t master = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = obj_get_master(vobh, object, 0, &master); status != TBS_ST_OK) return status;
    // A requester that already masters the object gets its own status rather than a refusal, and
    // only when the local replica is master can mastership be handed on.
    if (master == requesting) return TBS_ST_ALREADY_MASTER;
    if (master != local) return TBS_ST_NOT_MASTER;
    if (const tbs_status_t status = obj_get_flag(vobh, requesting, OBJ_FLAG_REPLICA_REMOVED, removed);
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = obj_get_flag(vobh, requesting, OBJ_FLAG_REPLICA_DELETE, deleting);
        status != TBS_ST_OK) {
        return status;
    }
    // Both flags were already written through the caller's pointers, so the caller sees which one
    // is set even though this returns a failure.
    if (*removed || *deleting) {
        imsg_print(IMSG_ERROR, _acc_vob_msg_table_adr(), ACC_MSG_REPLICA_DELETED);
        return TBS_ST_FAILED;
    }
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    // A version is checked through its branch: only the branch's latest version may be asked for,
    // and from here on the branch stands in for the object in the lock and identity tests.
    if (is_version(mtype)) {
        tbs_dbid_t branch = 0;
        tbs_dbid_t latest = 0;
        if (const tbs_status_t status = map_ver_get_branch(vobh, object, &branch); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = branch_get_latest_ver(vobh, branch, &latest); status != TBS_ST_OK) {
            return status;
        }
        if (latest != object) return TBS_ST_NOT_LATEST;
        object = branch;
    }
    acc_reset_lock_objs();
    // The lock list holds what governs the requesting replica and then the object, and both are
    // collected before the one lock test runs.
    tbs_status_t status = acc_collect_lock_objs(vobh, requesting, 0);
    if (status == TBS_ST_OK) status = acc_collect_lock_objs(vobh, object, 0);
    if (status != TBS_ST_OK) return status;
    status = acc_check_locks(vobh, caller, kOpChmaster, max, oids, count);
    // Collecting, the locked objects are handed back and the check goes on.
    if (status != TBS_ST_OK && !(max > 0 && status == TBS_ST_OBJ_LOCKED)) return status;
    if (!identity) return TBS_ST_OK;
    // A fresh flag of 1 on each call; the value acc_check_identity leaves in it is not read
    // afterwards.
    int remote_owner = 1;
    return acc_check_identity(&remote_owner, vobh, object, 0, 0, ACC_ID_VOB_OWNER | ACC_ID_PRIVILEGED, kOpChmaster,
                              caller, 0);
}

}  // namespace

extern "C" tbs_status_t acc_check_reqmaster(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t requesting, int identity,
                                            int *deleting, int *removed, int max, tbs_oid_t *oids, int *count) {
    vob_read::trace_called(kAcc, "acc_check_reqmaster");
    *deleting = 0;
    *removed = 0;
    // count is written only when there is room to collect locked objects; with max at 0 it is left
    // untouched.
    if (max > 0) *count = 0;
    // While the VOB is replaying, the request passes with no test at all, and both flags stay at
    // 0.
    if (map_is_replaying(vobh)) return TBS_ST_OK;
    credutl_whole_credentials_t caller{};
    if (credutl_get_complete_whole_credentials(&caller) != TBS_ST_OK) return TBS_ST_FAILED;
    const tbs_status_t status = check(vobh, object, requesting, identity, deleting, removed, max, oids, count, &caller);
    credutl_free_whole_credentials(&caller);
    return status;
}
