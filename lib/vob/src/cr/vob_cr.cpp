// Public calls on config records.
#include "../vob_call.h"
#include "cr_internal.h"
#include "vobstorlib/vob_cr.h"

extern "C" {

// Each public call hands vob_barrier its own name, the VOB handle and a lambda that forwards to
// the internal routine. The lambda captures by reference, so the internal routine writes straight
// through the caller's output pointers.
tbs_status_t vob_cr_get_view(vob_vob_h_t vobh, tbs_dbid_t cr, tbs_dbid_t *view) {
    return vob_barrier("vob_cr_get_view", vobh, [&] { return cr_get_view(vobh, cr, view); });
}

tbs_status_t vob_cr_get_cr_info(vob_vob_h_t vobh, tbs_dbid_t cr, tbs_dbid_t *view, tbs_cr_compressed_t **data,
                                tbs_oid_t **dos, int *do_count, tbs_dbid_t **subs, int *sub_count,
                                uint32_t *pdep_hash, uint32_t *script_hash, tbs_cr_dep_hash_t **deps,
                                int *dep_count) {
    // Either hash pointer may be null. The internal routine always gets the addresses of two
    // locals, and a hash is copied out only where the caller gave a pointer.
    return vob_barrier("vob_cr_get_cr_info", vobh, [&] {
        uint32_t pdep = 0;
        uint32_t script = 0;
        const tbs_status_t status =
            cr_get_cr_info(vobh, cr, view, data, dos, do_count, subs, sub_count, &pdep, &script, deps, dep_count);
        // The copies run whatever the status, so a caller that passed pointers gets 0 or whatever
        // cr_get_cr_info wrote, even on failure.
        if (pdep_hash != nullptr) *pdep_hash = pdep;
        if (script_hash != nullptr) *script_hash = script;
        return status;
    });
}

tbs_status_t vob_cr_free_cr(vob_vob_h_t vobh, tbs_cr_compressed_t *data) {
    return vob_barrier("vob_cr_free_cr", vobh, [&] { return cr_free_cr(vobh, data); });
}

tbs_status_t vob_cr_free_cr_info(vob_vob_h_t vobh, tbs_cr_compressed_t *data, tbs_oid_t *dos, int do_count,
                                 tbs_dbid_t *subs, int sub_count, tbs_cr_dep_hash_t *deps, int dep_count) {
    return vob_barrier("vob_cr_free_cr_info", vobh,
                       [&] { return cr_free_cr_info(vobh, data, dos, do_count, subs, sub_count, deps, dep_count); });
}

tbs_status_t vob_cr_create(vob_vob_h_t vobh, const char *view_host, const char *view_path,
                           const tbs_uuid_t *view_uuid, const tbs_cr_compressed_t *data, const tbs_oid_t *dos,
                           int do_count, const tbs_dbid_t *subs, int sub_count, uint32_t pdep_hash,
                           uint32_t script_hash, const tbs_cr_dep_hash_t *deps, int dep_count, tbs_dbid_t *new_cr) {
    return vob_barrier("vob_cr_create", vobh, [&] {
        return cr_create(vobh, view_host, view_path, view_uuid, data, dos, do_count, subs, sub_count, pdep_hash,
                         script_hash, deps, dep_count, new_cr);
    });
}

tbs_status_t vob_cr_set_data(vob_vob_h_t vobh, tbs_dbid_t cr, const char *view_host, const char *view_path,
                             const tbs_uuid_t *view_uuid, const tbs_cr_compressed_t *data) {
    // This call goes to vob_cr::set_data rather than a cr_ routine, and always passes true as the
    // final argument.
    return vob_barrier("vob_cr_set_data", vobh,
                       [&] { return vob_cr::set_data(vobh, cr, view_host, view_path, view_uuid, data, true); });
}

tbs_status_t vob_cr_delete_stranded_crs(vob_vob_h_t vobh, int option, int *count) {
    // The public call always passes 0 as the second argument. Only option and count come from the
    // caller.
    return vob_barrier("vob_cr_delete_stranded_crs", vobh,
                       [&] { return cr_delete_stranded_crs(vobh, 0, option, count); });
}

tbs_status_t vob_cr_copy_cr(vob_vob_h_t source, tbs_dbid_t cr, vob_vob_h_t dest, tbs_dbid_t *dest_cr) {
    // The copy touches two VOBs, so both handles go to vob_barrier_two instead of one to
    // vob_barrier.
    return vob_barrier_two("vob_cr_copy_cr", source, dest, [&] { return cr_copy_cr(source, cr, dest, dest_cr); });
}

// There is no barrier here because no VOB handle is involved. The call works only on the caller's
// count and array.
int vob_cr_collapse_sub_cr_array(int *count, tbs_dbid_t *subs) { return cr_collapse_sub_cr_array(count, subs); }

}  // extern "C"
