// Public calls on pools.
#include "../vob_call.h"
#include "pool_internal.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/utl_v.h"
#include "vobstorlib/vob_pool.h"

namespace {

constexpr vob_op_t kOpMkpool = 28;
constexpr vob_op_t kOpModpool = 36;
constexpr vob_op_t kOpRmpool = 40;

// Checks the filesystem ACLs only when the VOB's feature level is at least
// pool_mod::kFeatureLevelAcls; below that level it returns TBS_ST_OK without looking the pool up.
// Otherwise it resolves the pool name to a dbid, takes the pool's relative pathname and asks the
// VOB server to check that path.
tbs_status_t check_fs_acls(vob_vob_h_t vobh, const char *pool_name) {
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    if (level < pool_mod::kFeatureLevelAcls) return TBS_ST_OK;
    tbs_dbid_t pool = 0;
    // A name that does not resolve ends the check with the lookup's own status, before any server
    // is contacted.
    if (const tbs_status_t status = pool_lookup(vobh, pool_name, 0, &pool); status != TBS_ST_OK) return status;
    char relative[POOL_PNAME_SIZE];
    if (const tbs_status_t status = pool_get_pname(vobh, pool, POOL_PNAME_RELATIVE, sizeof relative, relative);
        status != TBS_ST_OK) {
        return status;
    }
    vobsvr_handle_t *server = nullptr;
    // Whatever status map_get_vobsvrh gives is replaced here by TBS_ST_FAILED.
    if (map_get_vobsvrh(vobh, &server) != TBS_ST_OK) return TBS_ST_FAILED;
    tbs_status_t fs_status = TBS_ST_OK;
    const tbs_status_t status = vobsvr_check_fs_acls(server, relative, &vob_eacl_obj_mappable_t_NULL, &fs_status);
    // Two results are kept apart: status is whether the server call worked, and fs_status is what
    // the check found. A bad fs_status only prints a warning naming the path, so the routine still
    // returns TBS_ST_OK when the call itself succeeded.
    if (status == TBS_ST_OK && fs_status != TBS_ST_OK) {
        imsg_print(IMSG_WARNING, _vob_vob_msg_table_adr(), pool_mod::kVobMsgFsNoAcls, relative,
                   tbs_strerror(fs_status));
    }
    return status;
}

}  // namespace

// Each public call runs its work inside vob_barrier, passing its own routine name and the handle;
// the lambda captures the arguments by reference and its status is what the caller gets back.
extern "C" tbs_status_t vob_pool_get_poolkind(vob_vob_h_t vobh, tbs_dbid_t pool, vob_poolkind_t *kind) {
    return vob_barrier("vob_pool_get_poolkind", vobh, [&] { return pool_get_poolkind(vobh, pool, kind); });
}

extern "C" tbs_status_t vob_pool_get_info(vob_vob_h_t vobh, tbs_dbid_t pool, stg_area_t area, vob_pool_info_t *info) {
    return vob_barrier("vob_pool_get_info", vobh, [&] { return pool_get_info(vobh, pool, area, info); });
}

extern "C" tbs_status_t vob_pool_free_info(vob_vob_h_t vobh, vob_pool_info_t *info) {
    return vob_barrier("vob_pool_free_info", vobh, [&] { return pool_free_info(vobh, info); });
}

extern "C" tbs_status_t vob_pool_get_pname(vob_vob_h_t vobh, tbs_dbid_t pool, int form, size_t size, char *buffer) {
    return vob_barrier("vob_pool_get_pname", vobh, [&] { return pool_get_pname(vobh, pool, form, size, buffer); });
}

extern "C" tbs_status_t vob_pool_check_used(vob_vob_h_t vobh, tbs_dbid_t pool, int quiet, int *used) {
    return vob_barrier("vob_pool_check_used", vobh, [&] { return pool_check_used(vobh, pool, quiet, used); });
}

extern "C" tbs_status_t vob_pool_check_fs_acls(vob_vob_h_t vobh, const char *pool_name) {
    return vob_barrier("vob_pool_check_fs_acls", vobh, [&] { return check_fs_acls(vobh, pool_name); });
}

extern "C" tbs_status_t vob_pool_create(vob_vob_h_t vobh, const char *name, int kind, const char *link_text,
                                        const char *extra_dir, int size_max, int size_reclaim, int age,
                                        const char *alert_cmd, const char *pathname, const vob_event_info_t *event,
                                        tbs_dbid_t *pool) {
    // The cache is invalidated only after a successful create, because *pool holds the new dbid
    // only then.
    return vob_barrier("vob_pool_create", vobh, [&] {
        const tbs_status_t status = pool_create(vobh, name, kind, link_text, extra_dir, size_max, size_reclaim, age,
                                                alert_cmd, event, pool);
        // Invalidation is keyed by the new pool's dbid and the caller's pathname, under the mkpool
        // operation code.
        if (status == TBS_ST_OK) obj_inval_obj(vobh, *pool, pathname, kOpMkpool, 1);
        return status;
    });
}

extern "C" tbs_status_t vob_pool_update(vob_vob_h_t vobh, tbs_dbid_t pool, int size_max, int size_reclaim, int age,
                                        const char *alert_cmd, const char *pathname, const vob_event_info_t *event) {
    return vob_barrier("vob_pool_update", vobh, [&] {
        const tbs_status_t status = pool_update(vobh, pool, size_max, size_reclaim, age, alert_cmd, event);
        // Same pattern as create: the updated pool is invalidated only when pool_update succeeds,
        // under the modpool operation code.
        if (status == TBS_ST_OK) obj_inval_obj(vobh, pool, pathname, kOpModpool, 1);
        return status;
    });
}

extern "C" tbs_status_t vob_pool_delete(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname,
                                        const vob_event_info_t *event) {
    return vob_barrier("vob_pool_delete", vobh, [&] {
        const tbs_status_t status = pool_delete(vobh, pool, event);
        // Unlike create and update, the delete path invalidates through utl_inval_all, which is
        // given only the pathname and no VOB handle or dbid.
        if (status == TBS_ST_OK) utl_inval_all(pathname, kOpRmpool, 1);
        return status;
    });
}

// Creating the pool directory is followed by no invalidation step.
extern "C" tbs_status_t vob_pool_create_pooldir(vob_vob_h_t vobh, const char *name, int kind, const char *link_text) {
    return vob_barrier("vob_pool_create_pooldir", vobh,
                       [&] { return pool_create_pooldir(vobh, name, kind, link_text); });
}
