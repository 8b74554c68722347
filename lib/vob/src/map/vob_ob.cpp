// Public calls on handles, sessions, transactions, single caches, properties and privileges.
#include "vobstorlib/vob_ob.h"

#include "../vob_call.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vob_ob_peers.h"
#include "vobstorlib/acc.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/map_pool.h"
#include "xdrlib/locd.h"

namespace {

// kTag is the message tag passed to tbs_log_int_error, and kSource is the source label logged with
// it, so failures from this file are reported under these two names.
constexpr const char *kTag = "vob";
constexpr const char *kSource = "lib/vob/vob_ob";
// Size of the stack buffer in vob_ob_register_replica_long that holds the caller's local storage
// path while fileutl_pick_path rewrites it; a path that does not fit fails with
// TBS_ST_NAME_TOO_LONG.
constexpr std::size_t kLocalPnameSize = 1024;
// Well-known object index for the root namespace directory, so vob_ob_get_root_nsdir_elem gives
// the same answer as vob_ob_get_wk_obj with index 2.
constexpr int kRootNsdirElem = 2;
// Area and intent codes for map_db_start_user_trans; vob_ob_start_trans turns any non-zero write
// flag into kIntentWrite (2) and zero into kIntentRead (1).
constexpr int kUserTransArea = 1;
constexpr int kIntentRead = 1;
constexpr int kIntentWrite = 2;

// Treats a null pointer and "" alike as missing, so a caller cannot tell the two apart when
// choosing the local-path branch below.
bool non_empty(const char *text) { return text != nullptr && *text != '\0'; }

}  // namespace

// ---- handle lookups, registration and release ----

extern "C" tbs_status_t vob_ob_register_replica(const tbs_uuid_t *replica_uuid, const void * /*unused*/,
                                                const char *host, const char *global_stg, int quiet,
                                                vob_vob_h_t *vobh) {
    // Runs map_register_replica inside vob_thin under the public name; the second parameter is
    // ignored and never reaches the map layer.
    return vob_thin("vob_ob_register_replica",
                    [&] { return map_register_replica(replica_uuid, host, global_stg, quiet, vobh); });
}

// Registers a replica with an optional family uuid and an optional local storage path, and returns
// the handle through vobh.
extern "C" tbs_status_t vob_ob_register_replica_long(const tbs_uuid_t *replica_uuid, const tbs_uuid_t *family_uuid,
                                                     const char *host, const char *global_stg,
                                                     const char *local_stg, int quiet, vob_vob_h_t *vobh) {
    // The lambda returns tbs_status_t explicitly because its branches return both status constants
    // and the map call's result.
    return vob_thin("vob_ob_register_replica_long", [&]() -> tbs_status_t {
        char picked[kLocalPnameSize];
        const char *local = local_stg;
        // Only when host, global and local paths are all non-empty is the local path recomputed;
        // otherwise local_stg is passed on unchanged, even if it is null or empty.
        if (non_empty(host) && non_empty(global_stg) && non_empty(local_stg)) {
            // The caller's local path is copied first so that fileutl_pick_path starts from it;
            // one too long for the 1024-byte buffer is logged with this line and rejected.
            if (strutl_cpy_buf(sizeof picked, picked, local_stg) != 0) {
                tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TOO_LONG, kSource, __LINE__, 0);
                return TBS_ST_NAME_TOO_LONG;
            }
            // Any failure from fileutl_pick_path is reported as TBS_ST_NAME_TOO_LONG, whatever
            // status it gave, and nothing is logged.
            if (fileutl_pick_path(host, global_stg, sizeof picked, picked) != TBS_ST_OK) {
                return TBS_ST_NAME_TOO_LONG;
            }
            // local now points into the stack buffer picked, which stays valid only until the
            // lambda returns; the registration call below is the only use of it.
            local = picked;
        }
        // With no family uuid, vob_oid stays TBS_OID_NULL, and its address is still passed to the
        // registration.
        tbs_oid_t vob_oid = TBS_OID_NULL;
        if (family_uuid != nullptr) {
            tbs_uuid_to_oid(family_uuid, &vob_oid);
        }
        return map_long_register_replica(replica_uuid, &vob_oid, nullptr, local, host, global_stg, quiet, 0, vobh);
    });
}

// Looks the replica up through the registry by class and region; the two lookup parameters after
// lookup_mode are passed as null.
extern "C" tbs_status_t vob_ob_register_replica_from_rgy(const tbs_uuid_t *replica_uuid, int rgy_class,
                                                         const char *region, int lookup_mode, int quiet,
                                                         vob_vob_h_t *vobh) {
    return vob_thin("vob_ob_register_replica_from_rgy", [&] {
        return map_register_replica_from_rgy(replica_uuid, rgy_class, region, lookup_mode, nullptr, nullptr, quiet,
                                             vobh);
    });
}

extern "C" tbs_status_t vob_ob_replica_oid_to_vobh(const tbs_oid_t *replica_oid, vob_vob_h_t *vobh) {
    return vob_thin("vob_ob_replica_oid_to_vobh", [&] {
        tbs_uuid_t replica_uuid = TBS_UUID_NULL;
        if (replica_oid != nullptr) {
            // A null replica_oid leaves replica_uuid unconverted, and the call below then passes
            // null rather than the address of the zeroed uuid.
            tbs_oid_to_uuid(replica_oid, &replica_uuid);
        }
        // Host, global storage path and quiet are passed as null and 0, so the lookup rests only
        // on the replica uuid.
        return map_register_replica(replica_oid != nullptr ? &replica_uuid : nullptr, nullptr, nullptr, 0, vobh);
    });
}

extern "C" tbs_status_t vob_ob_stg_pname_to_vobh(const char *stg_pname, int quiet, vob_vob_h_t *vobh) {
    // Unlike the other lookups in this group, this one calls the map layer directly with no
    // vob_thin wrapper; the third argument is fixed at 0.
    return map_stg_pname_to_vobh(stg_pname, quiet, 0, vobh);
}

// Closing takes the handle by address, so map_db_close_vob and map_db_close_resources below
// receive the caller's handle variable itself.
extern "C" tbs_status_t vob_ob_destroy_handle(vob_vob_h_t *vobh) {
    return vob_thin("vob_ob_destroy_handle", [&] { return map_db_close_vob(vobh); });
}

extern "C" tbs_status_t vob_ob_close_resources(vob_vob_h_t *vobh) {
    return vob_thin("vob_ob_close_resources", [&] { return map_db_close_resources(vobh); });
}

extern "C" tbs_status_t vob_ob_close_all(void) {
    // Process-wide closes run under vob_barrier with a null handle instead of a particular VOB.
    return vob_barrier("vob_ob_close_all", nullptr, [] { return map_db_close_all(); });
}

extern "C" tbs_status_t vob_ob_close_idle(void) {
    return vob_barrier("vob_ob_close_idle", nullptr, [] {
        // Cached locd handles are freed first, then the view client's cached handles when its
        // optional hook is present, and only then are idle VOB databases closed; only
        // map_db_close_idle's status is returned.
        locd_free_cached_handles();
        if (view_free_cached_handles != nullptr) {
            view_free_cached_handles();
        }
        return map_db_close_idle();
    });
}

extern "C" tbs_status_t vob_ob_enable_idle_timeout(vob_vob_h_t vobh, int flag) {
    return vob_thin("vob_ob_enable_idle_timeout", [&] { return map_db_enable_idle_timeout(vobh, flag); });
}

// ---- storage and session ----

extern "C" tbs_status_t vob_ob_get_stg_info(vob_vob_h_t vobh, stg_area_t area, char ***names, int *count,
                                            int **codes) {
    // Storage and session queries pass the handle to vob_barrier, as do most of the property
    // queries below.
    return vob_barrier("vob_ob_get_stg_info", vobh,
                       [&] { return map_get_stg_info(vobh, area, names, count, codes); });
}

extern "C" tbs_status_t vob_ob_get_remotepool_stg_info(vob_vob_h_t vobh, stg_area_t area, char ***names,
                                                       int *count, int **codes) {
    return vob_barrier("vob_ob_get_remotepool_stg_info", vobh,
                       [&] { return map_get_remotepool_stg_info(vobh, area, names, count, codes); });
}

extern "C" tbs_status_t vob_ob_vobsvr_exit(vob_vob_h_t vobh) {
    return vob_barrier("vob_ob_vobsvr_exit", vobh, [&] { return map_vobsvr_exit(vobh); });
}

extern "C" tbs_status_t vob_ob_vobsvr_free_handle(vob_vob_h_t vobh) {
    return vob_barrier("vob_ob_vobsvr_free_handle", vobh, [&] { return map_vobsvr_free_handle(vobh); });
}

extern "C" tbs_status_t vob_ob_get_dbh(vob_vob_h_t vobh, int open_flag, int require_trans, db_db_h_t *dbh) {
    return vob_barrier("vob_ob_get_dbh", vobh, [&] { return map_get_dbh(vobh, open_flag, require_trans, dbh); });
}

// ---- properties ----

extern "C" tbs_status_t vob_ob_get_root_nsdir_elem(vob_vob_h_t vobh, tbs_dbid_t *dbid) {
    // Same map call as vob_ob_get_wk_obj, with the index fixed at kRootNsdirElem.
    return vob_barrier("vob_ob_get_root_nsdir_elem", vobh, [&] { return map_get_wk_obj(vobh, kRootNsdirElem, dbid); });
}

extern "C" tbs_status_t vob_ob_get_wk_obj(vob_vob_h_t vobh, int index, tbs_dbid_t *dbid) {
    return vob_barrier("vob_ob_get_wk_obj", vobh, [&] { return map_get_wk_obj(vobh, index, dbid); });
}

extern "C" tbs_status_t vob_ob_is_replicated(vob_vob_h_t vobh, int *flag) {
    // Uses the _ext form of the replication query; the answer comes back through flag.
    return vob_barrier("vob_ob_is_replicated", vobh, [&] { return map_is_replicated_ext(vobh, flag); });
}

extern "C" tbs_status_t vob_ob_get_feature_level(vob_vob_h_t vobh, int *level) {
    return vob_barrier("vob_ob_get_feature_level", vobh, [&] { return map_get_feature_level(vobh, level); });
}

extern "C" tbs_status_t vob_ob_is_pc_line_count(vob_vob_h_t vobh, int *flag) {
    // map_is_pc_line_count returns the answer itself instead of a status, so this wrapper checks
    // flag for null and fails with TBS_ST_INVALID_ARG before querying.
    return vob_barrier("vob_ob_is_pc_line_count", vobh, [&]() -> tbs_status_t {
        if (flag == nullptr) {
            return TBS_ST_INVALID_ARG;
        }
        *flag = map_is_pc_line_count(vobh);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_ob_get_vob_type(vob_vob_h_t vobh, int *type) {
    return vob_barrier("vob_ob_get_vob_type", vobh, [&] { return map_get_vob_type(vobh, type); });
}

extern "C" tbs_status_t vob_ob_is_pvob(vob_vob_h_t vobh, int *flag) {
    return vob_barrier("vob_ob_is_pvob", vobh, [&] { return map_is_pvob(vobh, flag); });
}

extern "C" tbs_status_t vob_ob_is_local_vob(vob_vob_h_t vobh, int *flag) {
    // Same pattern as vob_ob_is_pc_line_count: map_is_local_vob gives the answer directly, and a
    // null flag is rejected first.
    return vob_barrier("vob_ob_is_local_vob", vobh, [&]() -> tbs_status_t {
        if (flag == nullptr) {
            return TBS_ST_INVALID_ARG;
        }
        *flag = map_is_local_vob(vobh);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_ob_get_acl_enforcement(vob_vob_h_t vobh, int *level) {
    return vob_barrier("vob_ob_get_acl_enforcement", vobh, [&] { return map_get_acl_enforcement(vobh, level); });
}

extern "C" tbs_status_t vob_ob_get_vob_owner_sid(vob_vob_h_t vobh, const credutl_sid_credentials_t **owner) {
    // Both owner queries run under vob_thin rather than vob_barrier; this one reads the SID
    // credentials and the next one uses the compat form.
    return vob_thin("vob_ob_get_vob_owner_sid", [&] { return map_get_vob_owner(vobh, owner); });
}

extern "C" tbs_status_t vob_ob_get_vob_owner(vob_vob_h_t vobh, const credutl_credentials_t **owner) {
    return vob_thin("vob_ob_get_vob_owner", [&] { return map_get_vob_owner_compat(vobh, owner); });
}

// ---- user transactions and operation groups ----

extern "C" tbs_status_t vob_ob_start_trans(vob_vob_h_t vobh, int write) {
    return vob_thin("vob_ob_start_trans", [&] {
        // Opens a user transaction in area kUserTransArea; it is closed by vob_ob_end_trans or
        // vob_ob_abort_trans on the same handle.
        return map_db_start_user_trans(vobh, kUserTransArea, write ? kIntentWrite : kIntentRead);
    });
}

extern "C" tbs_status_t vob_ob_end_trans(vob_vob_h_t vobh) {
    return vob_thin("vob_ob_end_trans", [&] { return map_db_end_user_trans(vobh); });
}

extern "C" tbs_status_t vob_ob_abort_trans(vob_vob_h_t vobh) {
    return vob_thin("vob_ob_abort_trans", [&] { return map_db_abort_user_trans(vobh); });
}

extern "C" int vob_ob_is_in_trans(vob_vob_h_t vobh) {
    // Returns the map layer's in-progress answer as an int, not a tbs_status_t.
    return vob_thin("vob_ob_is_in_trans", [&] { return map_db_trans_in_progress(vobh); });
}

extern "C" tbs_status_t vob_ob_start_op_group(vob_vob_h_t vobh) {
    // Operation groups are opened here and closed by either stop call below.
    return vob_thin("vob_ob_start_op_group", [&] { return map_db_start_op_group(vobh); });
}

extern "C" tbs_status_t vob_ob_stop_op_group(vob_vob_h_t vobh) {
    return vob_thin("vob_ob_stop_op_group", [&] { return map_db_stop_op_group(vobh); });
}

extern "C" tbs_status_t vob_ob_stop_op_group_next(vob_vob_h_t vobh) {
    // Runs the same map call as vob_ob_stop_op_group.
    return vob_thin("vob_ob_stop_op_group_next", [&] { return map_db_stop_op_group(vobh); });
}

// ---- single caches ----

extern "C" tbs_status_t vob_ob_fstat_cache_action(vob_vob_h_t vobh, int action) {
    // Each single-cache call passes action unchanged to the matching map call for this handle
    // alone; none of them touches the view client or host-name caches.
    return vob_thin("vob_ob_fstat_cache_action", [&] { return map_fstat_cache_action(vobh, action); });
}

extern "C" tbs_status_t vob_ob_wkobj_cache_action(vob_vob_h_t vobh, int action) {
    return vob_thin("vob_ob_wkobj_cache_action", [&] { return map_wkobj_cache_action(vobh, action); });
}

extern "C" tbs_status_t vob_ob_name_cache_action(vob_vob_h_t vobh, int action) {
    return vob_thin("vob_ob_name_cache_action", [&] { return map_name_cache_action(vobh, action); });
}

extern "C" tbs_status_t vob_ob_mtype_cache_action(vob_vob_h_t vobh, int action) {
    return vob_thin("vob_ob_mtype_cache_action", [&] { return map_mtype_cache_action(vobh, action); });
}

extern "C" tbs_status_t vob_ob_poolkind_cache_action(vob_vob_h_t vobh, int action) {
    return vob_thin("vob_ob_poolkind_cache_action", [&] { return map_poolkind_cache_action(vobh, action); });
}

extern "C" tbs_status_t vob_ob_tsop_wc_mgr_cache_action(vob_vob_h_t vobh, int action) {
    return vob_thin("vob_ob_tsop_wc_mgr_cache_action", [&] { return map_tsop_wc_mgr_cache_action(vobh, action); });
}

extern "C" tbs_status_t vob_ob_oid_cache_action(vob_vob_h_t vobh, int action) {
    return vob_thin("vob_ob_oid_cache_action", [&] { return map_oid_cache_action(vobh, action); });
}

// ---- privileges and ACLs ----

// Callers read the answer as a predicate, so a failure (a forced abort too) is "not
// privileged", never a non-zero status.
extern "C" int vob_ob_is_privileged(vob_vob_h_t vobh, int quiet) {
    // Any status other than TBS_ST_OK, including a refusal, becomes 0.
    const tbs_status_t status =
        vob_barrier("vob_ob_is_privileged", vobh, [&] { return map_is_privileged(vobh, quiet); });
    return status == TBS_ST_OK ? 1 : 0;
}

extern "C" int vob_ob_is_privileged_closed(const char *host, const char *global_stg, const tbs_uuid_t *replica_uuid) {
    // flag starts at 0, so the answer is 1 only when the check succeeds and sets flag non-zero;
    // this runs on host, path and uuid, without a handle or wrapper.
    int flag = 0;
    return map_is_privileged_closed(host, global_stg, replica_uuid, &flag) == TBS_ST_OK && flag != 0 ? 1 : 0;
}

extern "C" tbs_status_t vob_ob_is_enforcing_acls(vob_vob_h_t vobh, int mtype, int *flag) {
    // The answer comes back through flag for the given mtype.
    return vob_barrier("vob_ob_is_enforcing_acls", vobh, [&] { return acc_check_acls_enforced(vobh, mtype, flag); });
}

extern "C" tbs_status_t vob_ob_check_vob_access(vob_vob_h_t vobh, credutl_sid_credentials_t caller, int *granted) {
    return vob_barrier("vob_ob_check_vob_access", vobh, [&] {
        *granted = 0;
        credutl_whole_credentials_t whole{};
        // caller is a by-value copy, so the conversion reads from this function's own copy.
        if (const tbs_status_t status = credutl_sid_credentials_to_whole(&caller, &whole); status != TBS_ST_OK) {
            return status;
        }
        const tbs_status_t status = acc_check_vob_access(vobh, &whole, 1, granted);
        // The converted credentials are freed after the access check, whatever status the check
        // gave, and the check's status is returned.
        credutl_free_whole_credentials(&whole);
        return status;
    });
}

extern "C" tbs_status_t vob_ob_check_vob_access_whole(vob_vob_h_t vobh, credutl_whole_credentials_t caller,
                                                      int *granted) {
    // The whole credentials are checked as passed by value, and this function frees nothing.
    return vob_barrier("vob_ob_check_vob_access_whole", vobh,
                       [&] { return acc_check_vob_access(vobh, &caller, 1, granted); });
}
