// Public calls on a VOB as a whole.
#include "vobstorlib/vob_ob_vob.h"

#include "../vob_call.h"
#include "kssvclib/imsg.h"
#include "vobstorlib/ob.h"

namespace {

// Trace tag under which mode_of_read reports a failed attribute read.
constexpr const char *kTag = "vob";
// Trace level that imsg_should_trace must allow before mode_of_read prints its message.
constexpr int kTraceDetail = 2;

}  // namespace

extern "C" tbs_status_t vob_ob_gen_oid(vob_vob_h_t vobh, tbs_oid_t *oid) {
    // Goes through vob_thin, which receives only the call name, while most calls below use
    // vob_barrier, which also receives the VOB handle.
    return vob_thin("vob_ob_gen_oid", [&] { return ob_gen_oid(vobh, oid); });
}

extern "C" tbs_status_t vob_ob_get_num_mtypes(vob_vob_h_t vobh, int *count) {
    // Like the other barrier calls here, the lambda captures the arguments by reference and
    // returns the ob_ status unchanged as the call's result.
    return vob_barrier("vob_ob_get_num_mtypes", vobh, [&] { return ob_get_num_mtypes(vobh, count); });
}

extern "C" tbs_status_t vob_ob_cursor_close(vob_vob_h_t vobh, ob_cursor_t **cursor) {
    return vob_barrier("vob_ob_cursor_close", vobh, [&] { return ob_cursor_close(vobh, cursor); });
}

// These three flag queries return the ob_ answer as a plain int, with no status and no call
// wrapper around them.
extern "C" int vob_ob_remote_privileged_allowed(vob_vob_h_t vobh) { return ob_remote_privileged_allowed(vobh); }

extern "C" int vob_ob_atomic_checkin_enabled(vob_vob_h_t vobh) { return ob_atomic_checkin_enabled(vobh); }

extern "C" int vob_ob_srfm_enabled(vob_vob_h_t vobh) { return ob_srfm_enabled(vobh); }

extern "C" tbs_status_t vob_ob_free_lock_info(vob_vob_h_t vobh, vob_lock_info_t *lock) {
    return vob_barrier("vob_ob_free_lock_info", vobh, [&] { return ob_free_lock_info(vobh, lock); });
}

extern "C" tbs_status_t vob_ob_get_db_size(vob_vob_h_t vobh, double *size) {
    return vob_barrier("vob_ob_get_db_size", vobh, [&] { return ob_get_db_size(vobh, size); });
}

extern "C" tbs_status_t vob_ob_get_schema_version(vob_vob_h_t vobh, long *schema_version, long *second) {
    return vob_barrier("vob_ob_get_schema_version", vobh,
                       [&] { return ob_get_schema_version(vobh, schema_version, second); });
}

extern "C" tbs_status_t vob_ob_get_gen_num(vob_vob_h_t vobh, int *gen_num) {
    return vob_barrier("vob_ob_get_gen_num", vobh, [&] {
        // Read into the library's own generation-number type and then narrowed to int for the
        // public signature; the copy is made whatever status came back, so on failure the caller
        // gets what ob_get_gen_num left there, starting from 0.
        vob_gen_num_t read = 0;
        const tbs_status_t status = ob_get_gen_num(vobh, &read);
        *gen_num = static_cast<int>(read);
        return status;
    });
}

extern "C" tbs_status_t vob_ob_get_time(vob_vob_h_t vobh, struct timeval *time) {
    return vob_barrier("vob_ob_get_time", vobh, [&] { return ob_get_time(vobh, time); });
}

extern "C" tbs_status_t vob_ob_get_max_feature_level(vob_vob_h_t vobh, int *level) {
    return vob_barrier("vob_ob_get_max_feature_level", vobh, [&] { return ob_get_max_feature_level(vobh, level); });
}

extern "C" tbs_status_t vob_ob_get_min_client_flevel(vob_vob_h_t vobh, int *level) {
    return vob_barrier("vob_ob_get_min_client_flevel", vobh, [&] {
        // Starts from the caller's value, so whatever *level held on entry is what is passed to
        // ob_get_min_client_flevel, and *level is overwritten with the result even when the read
        // fails.
        int read = *level;
        const tbs_status_t status = ob_get_min_client_flevel(vobh, &read);
        *level = read;
        return status;
    });
}

extern "C" tbs_status_t vob_ob_get_vob_owner_db(vob_vob_h_t vobh, credutl_sid_credentials_t *owner) {
    return vob_barrier("vob_ob_get_vob_owner_db", vobh, [&] { return ob_get_vob_owner_db(vobh, owner); });
}

extern "C" tbs_status_t vob_ob_evil_twin_get_info(vob_vob_h_t vobh, vob_evil_twin_info_t *info) {
    return vob_barrier("vob_ob_evil_twin_get_info", vobh, [&] { return ob_evil_twin_get_info(vobh, info); });
}

extern "C" tbs_status_t vob_ob_is_mod_master_enabled(vob_vob_h_t vobh, int *enabled) {
    return vob_barrier("vob_ob_is_mod_master_enabled", vobh, [&] { return ob_is_mod_master_enabled(vobh, enabled); });
}

extern "C" tbs_status_t vob_ob_is_locked(vob_vob_h_t vobh, int report, int *inconsistent, int *locked) {
    return vob_barrier("vob_ob_is_locked", vobh, [&] { return ob_is_locked(vobh, report, inconsistent, locked); });
}

extern "C" tbs_status_t vob_ob_is_partially_locked(vob_vob_h_t vobh, int *locked) {
    return vob_barrier("vob_ob_is_partially_locked", vobh, [&] { return ob_is_partially_locked(vobh, locked); });
}

namespace {

/* The mode from attribute text; the status of the lookup (1002 answers 0). */
tbs_status_t sync_mode(const char *attributes, int *mode) {
    *mode = VOB_OB_SYNC_UNKNOWN;
    int value = 0;
    // Looks up the "replicated" attribute in the text and reads its value as an integer flag.
    const tbs_status_t status = rgy_find_attrval(attributes, "replicated", &value);
    // An absent attribute is not an error: the mode stays VOB_OB_SYNC_UNKNOWN and the call
    // succeeds.
    if (status == TBS_ST_NOT_FOUND) return TBS_ST_OK;
    // Any other lookup failure is returned with the mode still VOB_OB_SYNC_UNKNOWN.
    if (status != TBS_ST_OK) return status;
    *mode = value != 0 ? VOB_OB_SYNC_REPLICATED : VOB_OB_SYNC_NOT_REPLICATED;
    return TBS_ST_OK;
}

/* The mode of attribute text read by status; 1002 (no text) answers 0, another failure is
 * traced with what and returned. */
tbs_status_t mode_of_read(tbs_status_t status, const char *attributes, const char *what, int *mode) {
    // A read that found nothing leaves the mode its caller preset, VOB_OB_SYNC_UNKNOWN, and
    // succeeds.
    if (status == TBS_ST_NOT_FOUND) return TBS_ST_OK;
    if (status != TBS_ST_OK) {
        if (imsg_should_trace(kTag, kTraceDetail)) {
            // The message is what followed directly by the status text, so what carries its own
            // separator, such as ": ".
            imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "%s%s\n", what, imsg_strerror(status));
        }
        return status;
    }
    // Parses through the public entry point, so the parse runs inside its own vob_thin wrapper,
    // nested in the caller's.
    return vob_ob_get_sync_mode_from_string(attributes, mode);
}

}  // namespace

extern "C" tbs_status_t vob_ob_get_sync_mode_from_string(const char *attributes, int *mode) {
    // Needs no VOB handle, since the mode comes from the text alone.
    return vob_thin("vob_ob_get_sync_mode_from_string", [&] { return sync_mode(attributes, mode); });
}

extern "C" tbs_status_t vob_ob_get_sync_mode_from_entry(rgy_entry_t entry, int *mode) {
    return vob_thin("vob_ob_get_sync_mode_from_entry", [&] {
        *mode = VOB_OB_SYNC_UNKNOWN;
        // Sized by the registry attribute limit and zero-filled, so the buffer holds a terminated
        // string even before ob_getstring_from_entry writes to it.
        char attributes[OB_RGY_ATTRS_SIZE] = "";
        return mode_of_read(ob_getstring_from_entry(entry, attributes), attributes, "ob_getstring_from_entry: ", mode);
    });
}

extern "C" tbs_status_t vob_ob_get_vob_obj_rep_rgy_attr(vob_vob_h_t vobh, int *mode) {
    return vob_barrier("vob_ob_get_vob_obj_rep_rgy_attr", vobh, [&] {
        *mode = VOB_OB_SYNC_UNKNOWN;
        // Attributes are read for this VOB's replica, named by its uuid from map_get_replica_uuid.
        tbs_uuid_t replica{};
        // The cast gives both returns of the lambda one type, as lambda return-type deduction
        // requires; any failure of the uuid lookup is reported as TBS_ST_FAILED rather than its
        // own status.
        if (map_get_replica_uuid(vobh, &replica) != TBS_ST_OK) return static_cast<tbs_status_t>(TBS_ST_FAILED);
        char attributes[OB_RGY_ATTRS_SIZE] = "";
        return mode_of_read(ob_get_vob_obj_rgy_attrs(&replica, attributes), attributes,
                            "ob_get_vob_obj_rgy_attrs failed: ", mode);
    });
}

extern "C" tbs_status_t vob_ob_view_get_info(vob_vob_h_t vobh, tbs_dbid_t view, size_t host_size, char *host,
                                             size_t path_size, char *path, tbs_uuid_t *uuid) {
    return vob_barrier("vob_ob_view_get_info", vobh,
                       [&] { return ob_view_get_info(vobh, view, host_size, host, path_size, path, uuid); });
}

extern "C" tbs_status_t vob_ob_view_to_uuid(vob_vob_h_t vobh, tbs_dbid_t view, tbs_uuid_t *uuid) {
    // Zero sizes and null buffers pass ob_view_get_info no host or path buffers, so only the uuid
    // is asked for.
    return vob_barrier("vob_ob_view_to_uuid", vobh,
                       [&] { return ob_view_get_info(vobh, view, 0, nullptr, 0, nullptr, uuid); });
}

extern "C" tbs_status_t vob_ob_view_uuid_to_view(vob_vob_h_t vobh, const tbs_uuid_t *uuid, tbs_dbid_t *view) {
    return vob_barrier("vob_ob_view_uuid_to_view", vobh, [&] { return ob_view_uuid_to_view(vobh, uuid, view); });
}

extern "C" tbs_status_t vob_ob_get_admin_vobs(vob_vob_h_t vobh, int recursive, stg_area_t area, int *count,
                                              vob_vob_h_t **vobhs) {
    // The handle list comes back through count and vobhs, allocated in area.
    return vob_barrier("vob_ob_get_admin_vobs", vobh,
                       [&] { return ob_get_admin_vobs(vobh, recursive, area, count, vobhs); });
}

extern "C" tbs_status_t vob_ob_get_client_vobs(vob_vob_h_t vobh, int recursive, stg_area_t area, int quiet,
                                               int *count, vob_vob_h_t **vobhs) {
    return vob_barrier("vob_ob_get_client_vobs", vobh,
                       [&] { return ob_get_client_vobs(vobh, recursive, area, quiet, count, vobhs); });
}

extern "C" tbs_status_t vob_ob_get_relocation_vobs(vob_vob_h_t vobh, int recursive, stg_area_t area, int *count,
                                                   vob_vob_h_t **vobhs) {
    return vob_barrier("vob_ob_get_relocation_vobs", vobh,
                       [&] { return ob_get_relocation_vobs(vobh, recursive, area, count, vobhs); });
}

extern "C" tbs_status_t vob_ob_get_global_hierarchy(vob_vob_h_t vobh, tbs_dbid_t type, vob_vob_h_t *global_vobh,
                                                    tbs_dbid_t *global_type, int *count, vob_vob_h_t **vobhs,
                                                    tbs_dbid_t **dbids) {
    return vob_barrier("vob_ob_get_global_hierarchy", vobh, [&] {
        return ob_get_global_hierarchy(vobh, type, global_vobh, global_type, count, vobhs, dbids);
    });
}

extern "C" tbs_status_t vob_ob_trans(vob_vob_h_t *vobhs, int count, int write, ob_trans_op_t op, void *argument) {
    // Runs op over all count VOBs in one ob_trans, then ends the call on every handle, whether or
    // not the transaction succeeded.
    return vob_thin("vob_ob_trans", [&] {
        tbs_status_t status = ob_trans(vobhs, count, write, op, argument);
        // A null handle array skips the loop, leaving the transaction's status as the result.
        for (int i = 0; i < count && vobhs != nullptr; ++i) {
            // A failure to end any handle's call turns the result into TBS_ST_FAILED; a failed
            // ob_trans keeps its own status only while every end succeeds.
            if (vobcall::end_call(vobhs[i], TBS_ST_OK) != TBS_ST_OK) status = TBS_ST_FAILED;
        }
        return status;
    });
}
