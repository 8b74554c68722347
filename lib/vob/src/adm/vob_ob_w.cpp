// Public administration calls on a VOB as a whole: creation, feature levels and VOB-wide
// flags. Each is the bare call barrier around its inner operation (no trigger or process
// session).
#include <cerrno>

#include "../vob_call.h"
#include "kssvclib/fileutl.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/vob_ob.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/vob_ob_w.h"

namespace {

// Size of the path buffers: the storage path in vob_ob_create_fl_schema_int, and the global path
// in vob_ob_set_vob_obj_rgy_attrs. Both are handed on by sizeof, so the callees are bounded by it.
constexpr std::size_t kPathSize = 1024;
// Size of the host buffer that vob_ob_get_fsname fills in vob_ob_set_vob_obj_rgy_attrs.
constexpr std::size_t kHostSize = 64;
// Schema value that vob_ob_create_fl passes, since its caller supplies none.
constexpr long kDefaultSchema = 0x7fffffff;

}  // namespace

// Creation and the VOB's registry entry.

extern "C" tbs_status_t vob_ob_create_fl_schema_int(const char *stg, const char *host, const char *host_path,
                                                    const tbs_oid_t *vob_oid, const tbs_uuid_t *replica_uuid,
                                                    int storage_only, int micro_replica, int type, int no_registry,
                                                    int level, long schema, const char *comment, vob_vob_h_t *out) {
    // This uses vob_thin rather than vob_barrier because there is no handle to check yet:
    // ob_create only produces one through out.
    return vob_thin("vob_ob_create_fl_schema_int", [&]() -> tbs_status_t {
        char path[kPathSize];
        // Makes stg absolute into path. On failure nothing is created and the errno-based status
        // is returned.
        if (const tbs_status_t status = fileutl_abspn(stg, sizeof path, path); status != TBS_ST_OK) {
            // Only FILEUTL_ERRNO_FAILURE leaves a meaningful errno. Any other failure is reported
            // as ENAMETOOLONG, so for example an overlong stg gives the ENAMETOOLONG status and
            // message.
            const int error = status == FILEUTL_ERRNO_FAILURE ? errno : ENAMETOOLONG;
            imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_NO_ABSOLUTE_PNAME, stg, imsg_strerror(error));
            return tbs_errno2status(error);
        }
        // The pathname through which this process reaches the storage.
        if (fileutl_pick_path(host, host_path, sizeof path, path) != TBS_ST_OK) {
            // fileutl_pick_path rewrites path in place within the same size. Any failure is
            // reported as a too-long name, and the message names stg, not the picked path.
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TOO_LONG, stg,
                       imsg_strerror(TBS_ST_NAME_TOO_LONG));
            return TBS_ST_NAME_TOO_LONG;
        }
        // ob_create gets the picked path but still the caller's own host and host_path.
        return ob_create(path, host, host_path, vob_oid, replica_uuid, storage_only, micro_replica, type, no_registry,
                         level, schema, comment, out);
    });
}

// Same creation with micro_replica fixed at 0.
extern "C" tbs_status_t vob_ob_create_fl_schema(const char *stg, const char *host, const char *host_path,
                                                const tbs_oid_t *vob_oid, const tbs_uuid_t *replica_uuid,
                                                int storage_only, int type, int no_registry, int level, long schema,
                                                const char *comment, vob_vob_h_t *out) {
    // No barrier of its own: the barrier in vob_ob_create_fl_schema_int is the only one.
    return vob_ob_create_fl_schema_int(stg, host, host_path, vob_oid, replica_uuid, storage_only, 0, type, no_registry,
                                       level, schema, comment, out);
}

// Same creation with micro_replica 0 and kDefaultSchema as the schema.
extern "C" tbs_status_t vob_ob_create_fl(const char *stg, const char *host, const char *host_path,
                                         const tbs_oid_t *vob_oid, const tbs_uuid_t *replica_uuid, int storage_only,
                                         int type, int no_registry, int level, const char *comment,
                                         vob_vob_h_t *out) {
    return vob_ob_create_fl_schema_int(stg, host, host_path, vob_oid, replica_uuid, storage_only, 0, type, no_registry,
                                       level, kDefaultSchema, comment, out);
}

// Gathers the VOB's type, replica uuid, oid and file-system names, then writes the registry entry
// of the VOB object from them.
extern "C" tbs_status_t vob_ob_set_vob_obj_rgy_attrs(vob_vob_h_t vobh, const char *region, int replication,
                                                     int no_removal) {
    return vob_barrier("vob_ob_set_vob_obj_rgy_attrs", vobh, [&]() -> tbs_status_t {
        int type = 0;
        tbs_uuid_t replica_uuid{};
        tbs_oid_t vob_oid{};
        char host[kHostSize];
        char global[kPathSize];
        // Each getter runs only while all earlier ones succeeded. The first failure is returned
        // and nothing is written to the registry.
        tbs_status_t status = vob_ob_get_vob_type(vobh, &type);
        if (status == TBS_ST_OK) status = vob_ob_get_replica_uuid(vobh, &replica_uuid);
        if (status == TBS_ST_OK) status = vob_ob_get_vob_oid(vobh, &vob_oid);
        if (status == TBS_ST_OK) status = vob_ob_get_fsname(vobh, sizeof host, host, sizeof global, global);
        if (status != TBS_ST_OK) return status;
        tbs_uuid_t vob_uuid{};
        // The registry call takes the VOB identity in uuid form, so the oid is converted here.
        tbs_oid_to_uuid(&vob_oid, &vob_uuid);
        return ob_set_vob_obj_rgy_attrs(vobh, region, type, &replica_uuid, &vob_uuid, host, global, replication,
                                        no_removal);
    });
}

extern "C" tbs_status_t vob_ob_update_vob_rgy_replicated_attr(vob_vob_h_t vobh, const char *region, int replicated,
                                                              int no_removal) {
    // Normalises replicated to 0 or 1, so 5 becomes 1. The barrier is the one inside
    // vob_ob_set_vob_obj_rgy_attrs.
    return vob_ob_set_vob_obj_rgy_attrs(vobh, region, replicated != 0 ? 1 : 0, no_removal);
}

// Feature levels.

extern "C" tbs_status_t vob_ob_raise_feature_level(vob_vob_h_t vobh, int level, int skip_family_check,
                                                   const vob_event_info_t *event) {
    return vob_barrier("vob_ob_raise_feature_level", vobh, [&]() -> tbs_status_t {
        // The null last argument is passed for every caller of this entry point.
        const tbs_status_t status = ob_raise_feature_level(vobh, level, skip_family_check, event, nullptr);
        // From level 8 on every object is governed by a role map; the default level is 9.
        if (status != TBS_ST_OK || level < 8) return status;
        // Runs only after a successful raise to level 8 or above. Its status replaces the raise's
        // success, so a VOB can be raised and still report failure here.
        return ob_verify_default_rolemap(vobh);
    });
}

extern "C" tbs_status_t vob_ob_set_min_client_flevel(vob_vob_h_t vobh, int level) {
    // The inner call's third argument is always 0 from this entry point.
    return vob_barrier("vob_ob_set_min_client_flevel", vobh, [&] { return ob_set_min_client_flevel(vobh, level, 0); });
}

// VOB-wide flags, modes and owner.

extern "C" tbs_status_t vob_ob_set_replication(vob_vob_h_t vobh, int flag) {
    // Like every setter below, this runs the inner operation in vob_barrier under its own public
    // name and returns the inner status unchanged.
    return vob_barrier("vob_ob_set_replication", vobh, [&] { return ob_set_replication(vobh, flag); });
}

extern "C" tbs_status_t vob_ob_set_pc_line_count(vob_vob_h_t vobh, int flag) {
    return vob_barrier("vob_ob_set_pc_line_count", vobh, [&] { return ob_set_pc_line_count(vobh, flag); });
}

extern "C" tbs_status_t vob_ob_set_remote_privileged(vob_vob_h_t vobh, int allowed) {
    return vob_barrier("vob_ob_set_remote_privileged", vobh, [&] { return ob_set_remote_privileged(vobh, allowed); });
}

extern "C" tbs_status_t vob_ob_set_atomic_checkin(vob_vob_h_t vobh, int flag) {
    return vob_barrier("vob_ob_set_atomic_checkin", vobh, [&] { return ob_set_atomic_checkin(vobh, flag); });
}

extern "C" tbs_status_t vob_ob_set_srfm(vob_vob_h_t vobh, int flag) {
    return vob_barrier("vob_ob_set_srfm", vobh, [&] { return ob_set_srfm(vobh, flag); });
}

extern "C" tbs_status_t vob_ob_set_mod_master(vob_vob_h_t vobh) {
    return vob_barrier("vob_ob_set_mod_master", vobh, [&] { return ob_set_mod_master(vobh); });
}

extern "C" tbs_status_t vob_ob_set_vob_owner_db(vob_vob_h_t vobh, const credutl_sid_credentials_t *owner) {
    return vob_barrier("vob_ob_set_vob_owner_db", vobh, [&] { return ob_set_vob_owner_db(vobh, owner); });
}

// exporter is forwarded as given, without a check here.
extern "C" tbs_status_t vob_ob_set_replay(vob_vob_h_t vobh, int flag, const tbs_oid_t *exporter) {
    return vob_barrier("vob_ob_set_replay", vobh, [&] { return ob_set_replay(vobh, flag, exporter); });
}

extern "C" tbs_status_t vob_ob_set_repair(vob_vob_h_t vobh, int flag, const tbs_oid_t *oid) {
    return vob_barrier("vob_ob_set_repair", vobh, [&] { return ob_set_repair(vobh, flag, oid); });
}

// The inner call gets a null fourth argument from this entry point.
extern "C" tbs_status_t vob_ob_evil_twin_set_info(vob_vob_h_t vobh, vob_evil_twin_enforcement_t mode, int second) {
    return vob_barrier("vob_ob_evil_twin_set_info", vobh,
                       [&] { return ob_evil_twin_set_info(vobh, mode, second, nullptr); });
}
