// The directories that catalog an element or symbolic link.
#include "dbwirelib/db_directory_procs.h"
#include "obj_rel_internal.h"
#include "vobstorlib/obj_rel.h"

namespace {

using obj_rel::kTag;

// Cataloged objects: directory and file elements, symbolic links.
tbs_status_t check_cataloged(vob_vob_h_t vobh, tbs_dbid_t object, const char *routine) {
    // Only directory elements, file elements and symbolic links pass; any other mtype makes
    // check_mtype return a non-OK status, which stops the batch before the database is asked.
    return obj_rel::check_mtype(vobh, object, routine,
                                {VOB_MTYPE_DIR_ELEM, VOB_MTYPE_FILE_ELEM, VOB_MTYPE_SYMLINK});
}

}  // namespace

extern "C" tbs_status_t obj_next_parent_nsdirs(vob_vob_h_t vobh, tbs_dbid_t object, int flag, ob_cursor_t **cursor,
                                               int max, tbs_dbid_t *dirs, int *count) {
    // Both routines here follow the same shape: validate arguments, then let obj_rel::next_batch
    // drive the cursor and call the lambda once per batch with the transaction token and server
    // cursor.
    ob_trace_called(kTag, "obj_next_parent_nsdirs");
    // A non-positive max is rejected because it is the capacity of dirs for one batch.
    if (vobh == nullptr || object == 0 || cursor == nullptr || dirs == nullptr || count == nullptr || max <= 0) {
        // count is zeroed whenever it can be, so a caller looping on *count stops even after an
        // argument error.
        if (count != nullptr) *count = 0;
        return vob_read::invalid_arg(obj_rel::kModule, "obj_next_parent_nsdirs", __LINE__);
    }
    return obj_rel::next_batch(vobh, "obj_next_parent_nsdirs", cursor, count,
                               [&](db_db_h_t token, db_rcursor_h_t *server, int *got) {
                                   // The mtype check runs inside the batch step, and db_status
                                   // stays DB_OK when it fails, so next_batch sees only the tbs
                                   // status.
                                   obj_rel::Step step{DB_OK, check_cataloged(vobh, object, "obj_next_parent_nsdirs")};
                                   if (step.status != TBS_ST_OK) return step;
                                   // got receives how many entries of dirs were filled, at most
                                   // max.
                                   step.db_status = db_obj_next_parent_nsdirs(token, object, flag, server, max, dirs, got);
                                   return step;
                               });
}

extern "C" tbs_status_t obj_next_parent_nsdir_vers_byelem(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t second,
                                                          ob_cursor_t **cursor, int max, tbs_dbid_t *dir_versions,
                                                          int *count) {
    ob_trace_called(kTag, "obj_next_parent_nsdir_vers_byelem");
    if (vobh == nullptr || object == 0 || cursor == nullptr || dir_versions == nullptr || count == nullptr ||
        max <= 0) {
        if (count != nullptr) *count = 0;
        return vob_read::invalid_arg(obj_rel::kModule, "obj_next_parent_nsdir_vers_byelem", __LINE__);
    }
    return obj_rel::next_batch(
        vobh, "obj_next_parent_nsdir_vers_byelem", cursor, count,
        [&](db_db_h_t token, db_rcursor_h_t *server, int *got) {
            // Same mtype gate as obj_next_parent_nsdirs; only the query differs.
            obj_rel::Step step{DB_OK, check_cataloged(vobh, object, "obj_next_parent_nsdir_vers_byelem")};
            if (step.status != TBS_ST_OK) return step;
            // second is passed through unchanged to the server query alongside object.
            step.db_status =
                db_obj_next_parent_nsdir_vers_byelem(token, object, second, server, max, dir_versions, got);
            return step;
        });
}
