// Public derived-object reads.
#include "../vob_call.h"
#include "vobstorlib/do.h"

extern "C" {

// Every wrapper here has the same shape: it hands vob_barrier a routine name, the handle and a
// lambda that captures all arguments by reference and calls the matching do_ routine, and it
// returns whatever status vob_barrier gives back.
tbs_status_t vob_do_get_idstr(vob_vob_h_t vobh, tbs_dbid_t object, size_t size, char *buffer) {
    return vob_barrier("vob_do_get_idstr", vobh, [&] { return do_get_idstr(vobh, object, size, buffer); });
}

// The output pointers go straight through to do_get_info; this layer neither checks nor clears
// them, so what they hold after a failure is up to the callee.
tbs_status_t vob_do_get_info(vob_vob_h_t vobh, tbs_dbid_t object, stg_area_t area, tbs_dbid_t **dirs, char ***names,
                             int *count, tbs_oid_t *oid, tbs_dbid_t *config_record, tbs_boolean_t *shared,
                             tbs_boolean_t *has_data, tbs_dbid_t *pool) {
    return vob_barrier("vob_do_get_info", vobh, [&] {
        return do_get_info(vobh, object, area, dirs, names, count, oid, config_record, shared, has_data, pool);
    });
}

// form, size and buffer are forwarded unexamined, so any check of the buffer size against the data
// happens in do_get_data.
tbs_status_t vob_do_get_data(vob_vob_h_t vobh, tbs_dbid_t object, int form, size_t size, char *buffer) {
    return vob_barrier("vob_do_get_data", vobh, [&] { return do_get_data(vobh, object, form, size, buffer); });
}

tbs_status_t vob_do_oid_get_fstat_if_data(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_boolean_t *has_data,
                                          tbs_fstat_db_t *fstat) {
    return vob_barrier("vob_do_oid_get_fstat_if_data", vobh,
                       [&] { return do_oid_get_fstat_if_data(vobh, oid, has_data, fstat); });
}

tbs_status_t vob_do_get_crh(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t *config_record) {
    return vob_barrier("vob_do_get_crh", vobh, [&] { return do_get_crh(vobh, object, config_record); });
}

tbs_status_t vob_do_oid_get_crh(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t *config_record) {
    return vob_barrier("vob_do_oid_get_crh", vobh, [&] { return do_oid_get_crh(vobh, oid, config_record); });
}

// count, the oid array and done are passed as given; no splitting into batches is done at this
// level.
tbs_status_t vob_do_oid_get_crhs(vob_vob_h_t vobh, int count, const tbs_oid_t *const *oids,
                                 tbs_dbid_t *config_records, int *done) {
    return vob_barrier("vob_do_oid_get_crhs", vobh,
                       [&] { return do_oid_get_crhs(vobh, count, oids, config_records, done); });
}

tbs_status_t vob_do_get_cr(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t *view, tbs_cr_compressed_t **content) {
    return vob_barrier("vob_do_get_cr", vobh, [&] { return do_get_cr(vobh, object, view, content); });
}

tbs_status_t vob_do_oid_get_cr(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t *view,
                               tbs_cr_compressed_t **content) {
    return vob_barrier("vob_do_oid_get_cr", vobh, [&] { return do_oid_get_cr(vobh, oid, view, content); });
}

// The fixed-size infos array and the separate character buffer travel together with their sizes,
// and info_count comes back from do_oids_get_containers.
tbs_status_t vob_do_oids_get_containers(vob_vob_h_t vobh, const tbs_oid_t *oids, int count,
                                        vob_do_container_info_t *infos, size_t buffer_size, char *buffer,
                                        int *info_count) {
    return vob_barrier("vob_do_oids_get_containers", vobh, [&] {
        return do_oids_get_containers(vobh, oids, count, infos, buffer_size, buffer, info_count);
    });
}

// The caller's cursor pointer is forwarded as is; nothing here opens or closes it, so opening and
// closing are left to do_next_named_dos.
tbs_status_t vob_do_next_named_dos(vob_vob_h_t vobh, tbs_dbid_t directory, const char *name, ob_cursor_t **cursor,
                                   int max, tbs_dbid_t *objects, int *count) {
    return vob_barrier("vob_do_next_named_dos", vobh,
                       [&] { return do_next_named_dos(vobh, directory, name, cursor, max, objects, count); });
}

// Both selectors and the hash array with its count go through unchanged, along with the cursor and
// the single output object.
tbs_status_t vob_do_next_named_hash_do(vob_vob_h_t vobh, tbs_dbid_t directory, const char *name,
                                       uint32_t selector_a, uint32_t selector_b, const tbs_cr_dep_hash_t *hashes,
                                       int hash_count, ob_cursor_t **cursor, tbs_dbid_t *object) {
    return vob_barrier("vob_do_next_named_hash_do", vobh, [&] {
        return do_next_named_hash_do(vobh, directory, name, selector_a, selector_b, hashes, hash_count, cursor,
                                     object);
    });
}

// Same cursor handling as vob_do_next_named_dos, with sub_path in place of a name.
tbs_status_t vob_do_next_dos_in_junk_dir(vob_vob_h_t vobh, tbs_dbid_t directory, const char *sub_path,
                                         ob_cursor_t **cursor, int max, tbs_dbid_t *objects, int *count) {
    return vob_barrier("vob_do_next_dos_in_junk_dir", vobh, [&] {
        return do_next_dos_in_junk_dir(vobh, directory, sub_path, cursor, max, objects, count);
    });
}

tbs_status_t vob_do_get_ref(vob_vob_h_t vobh, tbs_dbid_t object, int *ref_count) {
    return vob_barrier("vob_do_get_ref", vobh, [&] { return do_get_ref(vobh, object, ref_count); });
}

tbs_status_t vob_do_oid_get_ref(vob_vob_h_t vobh, const tbs_oid_t *oid, int *ref_count) {
    return vob_barrier("vob_do_oid_get_ref", vobh, [&] { return do_oid_get_ref(vobh, oid, ref_count); });
}

// views and ref_counts are parallel output arrays bounded by max, and count reports how many
// entries were written.
tbs_status_t vob_do_oid_next_ref_views(vob_vob_h_t vobh, const tbs_oid_t *oid, ob_cursor_t **cursor, int max,
                                       tbs_uuid_t *views, int *ref_counts, int *count) {
    return vob_barrier("vob_do_next_ref_views", vobh,
                       [&] { return do_oid_next_ref_views(vobh, oid, cursor, max, views, ref_counts, count); });
}

// objects and ref_counts are parallel arrays of count entries for one view.
tbs_status_t vob_do_get_view_link_counts(vob_vob_h_t vobh, const tbs_uuid_t *view, const tbs_oid_t *objects,
                                         int count, int *ref_counts) {
    return vob_barrier("vob_do_get_view_link_counts", vobh,
                       [&] { return do_get_view_link_counts(vobh, view, objects, count, ref_counts); });
}

}  // extern "C"
