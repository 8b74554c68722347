// Public derived-object writes.
#include "../vob_call.h"
#include "vobstorlib/do.h"

extern "C" {

// names and dirs are parallel arrays of name_count entries; the view is given both by host and
// storage path and by uuid, and the new object's id comes back in object.
tbs_status_t vob_do_create(vob_vob_h_t vobh, const tbs_oid_t *oid, const tbs_dbid_t *dirs, const char *const *names,
                           int name_count, const char *view_host, const char *view_path, const tbs_uuid_t *view_uuid,
                           tbs_dbid_t config_record, const tbs_fstat_db_t *fstat, tbs_dbid_t *object) {
    return vob_barrier("vob_do_create", vobh, [&] {
        return do_create(vobh, oid, dirs, names, name_count, view_host, view_path, view_uuid, config_record, fstat,
                         object);
    });
}

// Passes zero for do_delete's two trailing arguments, so this single delete never sets them.
tbs_status_t vob_do_delete(vob_vob_h_t vobh, tbs_dbid_t object) {
    return vob_barrier("vob_do_delete", vobh, [&] { return do_delete(vobh, object, 0, 0); });
}

// objects is non-const here because do_delete_dos takes it that way; count is not checked at this
// level.
tbs_status_t vob_do_delete_dos(vob_vob_h_t vobh, int count, tbs_dbid_t *objects) {
    return vob_barrier("vob_do_delete_dos", vobh, [&] { return do_delete_dos(vobh, count, objects); });
}

tbs_status_t vob_do_oid_delete_refs(vob_vob_h_t vobh, int count, const tbs_oid_t *oids) {
    return vob_barrier("vob_do_oid_delete_refs", vobh, [&] { return do_oid_delete_refs(vobh, count, oids); });
}

}  // extern "C"
