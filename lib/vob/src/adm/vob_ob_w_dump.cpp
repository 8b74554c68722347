// Public calls of the dump, load and reformat of a VOB database and of the replica dump,
// load and finish.
#include "vobstorlib/ob_w.h"
#include "vobstorlib/vob_ob.h"
#include "vobstorlib/vob_ob_w.h"
#include "../vob_call.h"

namespace {

constexpr long kNoSchema = 0x7fffffff;

// The barrier on a copy of the caller's handle, which the inner operation may close and
// replace. The caller's argument takes the copy after success, and also after a failure once
// the inner operation closed the handle, so that it never holds a freed one.
template <class F>
tbs_status_t in_out_handle(const char *name, vob_vob_h_t *vobh, int line, F &&inner) {
    vob_vob_h_t local = *vobh;
    const vob_vob_h_t given = local;
    tbs_status_t status = TBS_ST_FAILED;
    try {
        status = vob_barrier_on_at(name, &local, line, [&] { return inner(&local); });
    } catch (...) {
        if (local != given) *vobh = local;
        throw;
    }
    if (status == TBS_ST_OK || local != given) *vobh = local;
    return status;
}

// The VOB object's registry entry written anew with its replication attribute.
tbs_status_t rewrite_registry_entry(vob_vob_h_t vobh) {
    int replicated = 0;
    if (const tbs_status_t status = vob_ob_is_replicated(vobh, &replicated); status != TBS_ST_OK) return status;
    return vob_ob_set_vob_obj_rgy_attrs(vobh, nullptr, replicated != 0 ? 1 : 0, 0);
}

}  // namespace

extern "C" tbs_status_t vob_ob_needs_reformat(vob_vob_h_t vobh, const char *db_pathname, int silent, int *needs) {
    return vob_barrier("vob_ob_needs_reformat", vobh,
                       [&] { return ob_needs_reformat(vobh, db_pathname, silent, needs); });
}

extern "C" tbs_status_t vob_ob_dump(vob_vob_h_t *vobh, int keep_dump_dir) {
    return in_out_handle("vob_ob_dump", vobh, __LINE__,
                         [&](vob_vob_h_t *local) { return ob_dump(local, keep_dump_dir); });
}

extern "C" tbs_status_t vob_ob_load(vob_vob_h_t *vobh, int remove_old, const vob_event_info_t *event) {
    return in_out_handle("vob_ob_load", vobh, __LINE__, [&](vob_vob_h_t *local) {
        const tbs_status_t status = ob_load(local, remove_old, event, kNoSchema);
        return status == TBS_ST_OK ? rewrite_registry_entry(*local) : status;
    });
}

extern "C" tbs_status_t vob_ob_load_schema(vob_vob_h_t *vobh, int remove_old, const vob_event_info_t *event,
                                           long schema) {
    return in_out_handle("vob_ob_load", vobh, __LINE__,
                         [&](vob_vob_h_t *local) { return ob_load(local, remove_old, event, schema); });
}

extern "C" tbs_status_t vob_ob_replica_finish(vob_vob_h_t vobh, const tbs_oid_t *new_replica_oid) {
    return vob_barrier("vob_ob_replica_finish", vobh, [&] { return ob_replica_finish(vobh, new_replica_oid); });
}

extern "C" tbs_status_t vob_ob_replica_dump(vob_vob_h_t vobh, const char *directory) {
    return vob_thin("vob_ob_replica_dump", [&] { return ob_replica_dump(vobh, directory); });
}

extern "C" tbs_status_t vob_ob_replica_load(vob_vob_h_t vobh, const char *directory) {
    return vob_thin("vob_ob_replica_load", [&] { return ob_replica_load(vobh, directory, kNoSchema); });
}

extern "C" tbs_status_t vob_ob_replica_load_schema(vob_vob_h_t vobh, const char *directory, long schema) {
    return vob_thin("vob_ob_replica_load", [&] { return ob_replica_load(vobh, directory, schema); });
}

extern "C" tbs_status_t vob_ob_reformat(const char *stg_pname, const char *host, const char *host_pname,
                                        vob_vob_h_t *vobh) {
    vob_vob_h_t local = nullptr;
    int registered = 0;
    const tbs_status_t status = vob_barrier_on("vob_ob_reformat", &local, [&] {
        const tbs_status_t reformatted = ob_reformat(stg_pname, host, host_pname, &local, &registered);
        return reformatted == TBS_ST_OK && registered != 0 ? rewrite_registry_entry(local) : reformatted;
    });
    if (vobh != nullptr) *vobh = local;
    return status;
}
