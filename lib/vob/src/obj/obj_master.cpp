// The replica that masters an object.
#include "../read_frame.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/ver.h"

namespace {

constexpr vob_read::Module kObj{"vob/obj", "lib/vob/obj_master"};

// Kinds whose own recorded master is the answer.
bool recorded(vob_mtype_t mtype) {
    // Kinds are listed by raw value. A kind not listed, not a branch and not a version falls to
    // the local replica in obj_get_master.
    return mtype == 1 || mtype == 2 || mtype == 5 || mtype == 7 || mtype == 10 || (mtype >= 13 && mtype <= 16) ||
           mtype == 18 || mtype == 20 || mtype == 24 || (mtype >= 27 && mtype <= 44);
}

bool is_version(vob_mtype_t mtype) { return mtype == 3 || mtype == 6 || mtype == 8; }

// The master of a version: its checkout's replica when it has one (or raw), else its branch's.
tbs_status_t version_master(vob_vob_h_t vobh, tbs_dbid_t version, int raw, tbs_dbid_t *replica) {
    ver_ckout_info_t info{};
    const tbs_status_t status = ver_get_ckout_info(vobh, version, &info);
    if (status == TBS_ST_OK) {
        // With raw, the checkout's replica is returned even when it is 0. Without raw, a zero
        // falls through to the branch's master, asked without raw so the branch type can stand in.
        if (info.ckout_replica != 0 || raw) {
            *replica = info.ckout_replica;
            return TBS_ST_OK;
        }
        return obj_get_branch_master(vobh, info.branch, 0, replica);
    }
    // TBS_ST_NOT_FOUND means no checkout info, so the version's branch is used instead, with raw
    // passed on.
    if (status != TBS_ST_NOT_FOUND) return status;
    tbs_dbid_t branch = 0;
    if (const tbs_status_t read = map_ver_get_branch(vobh, version, &branch); read != TBS_ST_OK) return read;
    return obj_get_branch_master(vobh, branch, raw, replica);
}

}  // namespace

// Clears *replica at once, so replica must be non-null. Any failure clears it again before the
// level fails.
extern "C" tbs_status_t obj_get_master(vob_vob_h_t vobh, tbs_dbid_t object, int raw, tbs_dbid_t *replica) {
    constexpr const char *routine = "obj_get_master";
    vob_read::trace_called(kObj, routine);
    *replica = 0;
    vob_read::Level level(vobh, kObj, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    vob_mtype_t mtype = 0;
    tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype);
    if (status == TBS_ST_OK) {
        if (recorded(mtype)) {
            status = map_get_master(vobh, object, replica);
        } else if (mtype == VOB_MTYPE_BRANCH) {
            status = obj_get_branch_master(vobh, object, raw, replica);
        } else if (is_version(mtype)) {
            status = version_master(vobh, object, raw, replica);
        } else {
            // Kinds with no master of their own are mastered by the local replica.
            status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, replica);
        }
    }
    if (status != TBS_ST_OK) {
        *replica = 0;
        return level.fail(status, __LINE__);
    }
    return level.end();
}

// Example: a branch whose recorded master is 0 gives its branch type's master when raw is 0, and
// gives 0 when raw is 1.
extern "C" tbs_status_t obj_get_branch_master(vob_vob_h_t vobh, tbs_dbid_t branch, int raw, tbs_dbid_t *replica) {
    constexpr const char *routine = "obj_get_branch_master";
    vob_read::trace_called(kObj, routine);
    *replica = 0;
    vob_read::Level level(vobh, kObj, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t master = 0;
    tbs_status_t status = map_get_master(vobh, branch, &master);
    if (status == TBS_ST_OK && master == 0 && !raw) {
        tbs_dbid_t brtype = 0;
        status = map_obj_get_type(vobh, branch, &brtype);
        if (status == TBS_ST_OK) status = map_get_master(vobh, brtype, &master);
    }
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    *replica = master;
    return level.end();
}

// Compares only the master recorded for object with the local replica. It does not apply
// obj_get_master's branch and version rules and starts no read level.
extern "C" tbs_status_t obj_has_local_mastership(vob_vob_h_t vobh, tbs_dbid_t object, int *yes) {
    if (yes != nullptr) *yes = 0;
    if (vobh == nullptr || object == 0 || yes == nullptr) {
        return vob_read::invalid_arg({"vob", kObj.source}, "obj_has_local_mastership", __LINE__);
    }
    tbs_dbid_t master = 0;
    if (const tbs_status_t status = map_get_master(vobh, object, &master); status != TBS_ST_OK) return status;
    tbs_dbid_t local = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local); status != TBS_ST_OK) {
        return status;
    }
    *yes = master == local ? 1 : 0;
    return TBS_ST_OK;
}
