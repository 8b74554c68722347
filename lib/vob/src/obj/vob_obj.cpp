// Public reads of one object by dbid, each behind the call barrier.
#include "vobstorlib/vob_obj.h"

#include "../type/type_internal.h"
#include "../vob_call.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_selector.h"
#include "vobstorlib/type.h"
#include "vobstorlib/vob_type.h"

namespace {

// Where the lock of an object is kept: its global definition for a local copy of a global
// type, else the object itself (*holder_vobh and *holder are left alone then). A definition
// that cannot be found is a failure here: its lock is unknown, and 1002 would read as "not
// locked".
tbs_status_t find_lock_holder(vob_vob_h_t vobh, tbs_dbid_t object, vob_vob_h_t *holder_vobh, tbs_dbid_t *holder) {
    // The metatype is read first because only it tells whether the object can have a global
    // definition at all; a failed read ends the search and its status is returned unchanged.
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    // Metatypes without a global definition keep their lock on the object itself, so this returns
    // OK with the holder outputs left as the caller set them.
    if (!type_read::has_global_definition(mtype)) return TBS_ST_OK;
    // Starts as TYPE_ORDINARY so that only a successful read reporting TYPE_LOCAL_COPY leads on to
    // the global lookup.
    int globalness = TYPE_ORDINARY;
    if (const tbs_status_t status = vob_type_get_globalness(vobh, object, &globalness); status != TBS_ST_OK) {
        return status;
    }
    // Ordinary types, and any globalness other than TYPE_LOCAL_COPY, keep their lock locally; only
    // local copies are redirected.
    if (globalness != TYPE_LOCAL_COPY) return TBS_ST_OK;
    vob_vob_h_t global_vobh = nullptr;
    tbs_dbid_t global_type = 0;
    // Asks for both the handle of the vob holding the global definition and that definition's
    // dbid; both start empty so a partial fill can be detected below.
    const tbs_status_t status = vob_type_find_gtype(vobh, object, &global_vobh, &global_type);
    // NOT_FOUND is turned into FAILED, so a NOT_FOUND seen by the caller can only come from the
    // later read on the holder.
    if (status == TBS_ST_NOT_FOUND) return TBS_ST_FAILED;
    // Any other failure from the lookup is passed up as it is.
    if (status != TBS_ST_OK) return status;
    // The outputs are overwritten only when both a handle and a nonzero dbid came back; if either
    // is empty the call still succeeds and the lock is read on the object itself.
    if (global_vobh != nullptr && global_type != 0) {
        *holder_vobh = global_vobh;
        *holder = global_type;
    }
    // Reaching here means the holder is settled: either redirected to the global definition or
    // left as the object.
    return TBS_ST_OK;
}

// A lock read behind the barrier, redirected unless local_only; read(handle, dbid) reads it.
template <class Read>
tbs_status_t redirected_lock_read(const char *name, vob_vob_h_t vobh, tbs_dbid_t object, int local_only, Read read) {
    // Starts as the caller's handle and is passed to vob_barrier_on by address, so the barrier
    // gets the same variable that the lambda may later point at the global vob, not a separate
    // copy.
    vob_vob_h_t holder_vobh = vobh;
    return vob_barrier_on(name, &holder_vobh, [&] {
        // Defaults to the object itself, which is what read receives when local_only is set or no
        // redirect applies.
        tbs_dbid_t holder = object;
        // Any nonzero local_only skips the lookup entirely, so the lock is read on vobh and object
        // exactly as given.
        if (local_only == 0) {
            // The lookup always starts from the caller's vobh, not from holder_vobh; a failure
            // here returns before read is called, so no partial lock data is produced.
            if (const tbs_status_t status = find_lock_holder(vobh, object, &holder_vobh, &holder);
                status != TBS_ST_OK) {
                return status;
            }
        }
        // read receives either the original pair or the global vob handle and global type dbid,
        // and its status becomes the result of the whole call.
        return read(holder_vobh, holder);
    });
}

}  // namespace

// --- Identity, names and kinds ---

extern "C" tbs_status_t vob_obj_exists(vob_vob_h_t vobh, tbs_dbid_t object, int *exists) {
    // Like most wrappers below, this passes its own name and vobh to vob_barrier and returns the
    // status the lambda returns; the work itself is done by the obj and map_obj layers.
    return vob_barrier("vob_obj_exists", vobh, [&] { return obj_exists(vobh, object, exists); });
}

extern "C" tbs_status_t vob_obj_oid_to_dbid(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t *dbid) {
    // The oid pointer is forwarded as given; the translation into a dbid happens in
    // map_obj_oid_to_dbid.
    return vob_barrier("vob_obj_oid_to_dbid", vobh, [&] { return map_obj_oid_to_dbid(vobh, oid, dbid); });
}

extern "C" tbs_status_t vob_obj_oids_to_dbids(vob_vob_h_t vobh, const tbs_oid_t *oids, int count, tbs_dbid_t *dbids) {
    // The batch form forwards count together with both arrays, so oids and dbids must each hold
    // count entries for the callee.
    return vob_barrier("vob_obj_oids_to_dbids", vobh, [&] { return obj_oids_to_dbids(vobh, oids, count, dbids); });
}

extern "C" tbs_status_t vob_obj_get_oid(vob_vob_h_t vobh, tbs_dbid_t object, tbs_oid_t *oid) {
    return vob_barrier("vob_obj_get_oid", vobh, [&] { return map_obj_get_oid(vobh, object, oid); });
}

extern "C" tbs_status_t vob_obj_get_name(vob_vob_h_t vobh, tbs_dbid_t object, size_t size, char *buffer) {
    // size and buffer reach map_obj_get_name unchanged; this layer does no length checking of its
    // own.
    return vob_barrier("vob_obj_get_name", vobh, [&] { return map_obj_get_name(vobh, object, size, buffer); });
}

extern "C" tbs_status_t vob_obj_get_name_ext(vob_vob_h_t vobh, tbs_dbid_t object, size_t size, char *buffer) {
    // The _ext form goes to obj_get_name_ext rather than to the map_obj layer used by
    // vob_obj_get_name.
    return vob_barrier("vob_obj_get_name_ext", vobh, [&] { return obj_get_name_ext(vobh, object, size, buffer); });
}

extern "C" tbs_status_t vob_obj_get_name_exts(vob_vob_h_t vobh, const tbs_dbid_t *dbids, int count, stg_area_t area,
                                              char **names) {
    // dbids, count, area and names are forwarded together; the name strings are returned through
    // names, and area is handed down alongside them.
    return vob_barrier("vob_obj_get_name_exts", vobh,
                       [&] { return obj_get_name_exts(vobh, dbids, count, area, names); });
}

extern "C" tbs_status_t vob_obj_get_selector(vob_vob_h_t vobh, tbs_dbid_t object, size_t size, char *buffer) {
    // Selector and uselector reads differ only in the obj function called; both take a caller
    // buffer and its size.
    return vob_barrier("vob_obj_get_selector", vobh, [&] { return obj_get_selector(vobh, object, size, buffer); });
}

extern "C" tbs_status_t vob_obj_get_uselector(vob_vob_h_t vobh, tbs_dbid_t object, size_t size, char *buffer) {
    return vob_barrier("vob_obj_get_uselector", vobh, [&] { return obj_get_uselector(vobh, object, size, buffer); });
}

extern "C" tbs_status_t vob_obj_get_selector_kind(vob_vob_h_t vobh, tbs_dbid_t object, int *kind) {
    // The kind is returned through an int pointer rather than a string buffer.
    return vob_barrier("vob_obj_get_selector_kind", vobh, [&] { return obj_get_selector_kind(vobh, object, kind); });
}

extern "C" tbs_status_t vob_obj_get_replica_selector(const tbs_oid_t *vob_oid, const tbs_oid_t *oid, size_t size,
                                                     char *buffer) {
    // The only entry point here that runs without the barrier: it takes no vob handle, just the
    // vob and object oids, and calls obj_get_replica_selector directly.
    return obj_get_replica_selector(vob_oid, oid, size, buffer);
}

extern "C" tbs_status_t vob_obj_get_mtype(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t *mtype) {
    // This is the same metatype read that find_lock_holder and vob_obj_is_readable perform
    // internally, here exposed behind the barrier.
    return vob_barrier("vob_obj_get_mtype", vobh, [&] { return map_obj_get_mtype(vobh, object, mtype); });
}

extern "C" tbs_status_t vob_obj_get_mtypes(vob_vob_h_t vobh, const tbs_dbid_t *dbids, int count,
                                           vob_mtype_t *mtypes) {
    // Batch form: mtypes must have room for count entries, one per dbid.
    return vob_barrier("vob_obj_get_mtypes", vobh, [&] { return obj_get_mtypes(vobh, dbids, count, mtypes); });
}

extern "C" tbs_status_t vob_obj_get_type(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t *type) {
    // Returns the object's type dbid, not its metatype.
    return vob_barrier("vob_obj_get_type", vobh, [&] { return map_obj_get_type(vobh, object, type); });
}

extern "C" tbs_status_t vob_obj_resolve(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name, tbs_dbid_t *dbid) {
    // The lookup is by name within the given metatype, so the same name under another mtype
    // resolves separately.
    return vob_barrier("vob_obj_resolve", vobh, [&] { return map_obj_resolve_name(vobh, mtype, name, dbid); });
}

extern "C" tbs_status_t vob_obj_find_wkobj(vob_vob_h_t vobh, tbs_dbid_t object, int *index) {
    // The result comes back as an index through the int pointer.
    return vob_barrier("vob_obj_find_wkobj", vobh, [&] { return obj_find_wkobj(vobh, object, index); });
}

extern "C" tbs_status_t vob_obj_is_predefined(vob_vob_h_t vobh, tbs_dbid_t object, int *predefined) {
    // Predefined state is a single object flag read with obj_get_flag, the same generic reader
    // used below for the requests-for-mastership and pending checkout checks.
    return vob_barrier("vob_obj_is_predefined", vobh,
                       [&] { return obj_get_flag(vobh, object, OBJ_FLAG_PREDEFINED, predefined); });
}

extern "C" tbs_status_t vob_obj_is_file(vob_vob_h_t vobh, tbs_dbid_t object, int *is) {
    // The file, directory and symbolic link checks each call a separate obj function and return
    // the answer through an int.
    return vob_barrier("vob_obj_is_file", vobh, [&] { return obj_is_file(vobh, object, is); });
}

extern "C" tbs_status_t vob_obj_is_dir(vob_vob_h_t vobh, tbs_dbid_t object, int *is) {
    return vob_barrier("vob_obj_is_dir", vobh, [&] { return obj_is_dir(vobh, object, is); });
}

extern "C" tbs_status_t vob_obj_is_slink(vob_vob_h_t vobh, tbs_dbid_t object, int *is) {
    return vob_barrier("vob_obj_is_slink", vobh, [&] { return obj_is_slink(vobh, object, is); });
}

extern "C" tbs_status_t vob_obj_refd_by_trtype(vob_vob_h_t vobh, tbs_dbid_t type, int *referenced) {
    // Unlike the other wrappers, the check goes to the type module's type_refd_by_trtype, and the
    // dbid given is a type.
    return vob_barrier("vob_obj_refd_by_trtype", vobh, [&] { return type_refd_by_trtype(vobh, type, referenced); });
}

// --- File status, view information, data ---

extern "C" tbs_status_t vob_obj_get_fstat_db(vob_vob_h_t vobh, tbs_dbid_t object, int line_count_mode,
                                             tbs_fstat_db_t *fstat) {
    // line_count_mode is forwarded so the callee decides how line counts are filled into fstat.
    return vob_barrier("vob_obj_get_fstat_db", vobh,
                       [&] { return obj_get_fstat_db(vobh, object, line_count_mode, fstat); });
}

extern "C" tbs_status_t vob_obj_get_stored_fstat_db(vob_vob_h_t vobh, tbs_dbid_t object, tbs_fstat_db_t *fstat) {
    // The stored variant takes no line_count_mode and calls a different obj function from
    // vob_obj_get_fstat_db.
    return vob_barrier("vob_obj_get_stored_fstat_db", vobh,
                       [&] { return obj_get_stored_fstat_db(vobh, object, fstat); });
}

extern "C" tbs_status_t vob_obj_get_view_info(vob_vob_h_t vobh, tbs_dbid_t object, int with_element, tbs_dbid_t view,
                                              int line_count_mode, tbs_oid_t *oid, vob_mtype_t *mtype,
                                              tbs_dbid_t *element, tbs_fstat_db_t *fstat, int *checked_out) {
    // Every output pointer is forwarded together; with_element, view and line_count_mode are
    // passed through without being checked here.
    return vob_barrier("vob_obj_get_view_info", vobh, [&] {
        return obj_get_view_info(vobh, object, with_element, view, line_count_mode, oid, mtype, element, fstat,
                                 checked_out);
    });
}

extern "C" tbs_status_t vob_obj_get_view_info_by_oid(vob_vob_h_t vobh, const tbs_oid_t *oid, int with_element,
                                                     tbs_dbid_t view, int line_count_mode, tbs_dbid_t *dbid,
                                                     vob_mtype_t *mtype, tbs_dbid_t *element, tbs_fstat_db_t *fstat,
                                                     int *checked_out) {
    // Same view information as above, but the object is named by oid and its dbid is returned in
    // place of the oid.
    return vob_barrier("vob_obj_get_view_info_by_oid", vobh, [&] {
        return obj_get_view_info_by_oid(vobh, oid, with_element, view, line_count_mode, dbid, mtype, element, fstat,
                                        checked_out);
    });
}

extern "C" tbs_status_t vob_obj_get_data_pname(vob_vob_h_t vobh, tbs_dbid_t object, const tbs_oid_t *oid,
                                               tbs_dbid_t element, int form, size_t size, char *buffer) {
    // Both a dbid and an oid are forwarded along with element and form; which of them the callee
    // uses is decided there, not here.
    return vob_barrier("vob_obj_get_data_pname", vobh,
                       [&] { return obj_get_data_pname(vobh, object, oid, element, form, size, buffer); });
}

// --- Locks ---

extern "C" tbs_status_t vob_obj_get_lock(vob_vob_h_t vobh, tbs_dbid_t object, int local_only, stg_area_t area,
                                         vob_lock_info_t *lock) {
    // Goes through redirected_lock_read instead of vob_barrier, so with local_only zero a local
    // copy of a global type reports the lock of its global definition.
    return redirected_lock_read("vob_obj_get_lock", vobh, object, local_only,
                                [&](vob_vob_h_t holder_vobh, tbs_dbid_t holder) {
                                    // holder_vobh and holder are either the caller's own pair or
                                    // the global vob and type found by find_lock_holder.
                                    return obj_get_lock(holder_vobh, holder, area, lock);
                                });
}

extern "C" tbs_status_t vob_obj_get_obsolete(vob_vob_h_t vobh, tbs_dbid_t object, int local_only, int *obsolete) {
    // The obsolete state follows the same redirect as the lock, so both come from the same holder
    // for a given local_only.
    return redirected_lock_read("vob_obj_get_obsolete", vobh, object, local_only,
                                [&](vob_vob_h_t holder_vobh, tbs_dbid_t holder) {
                                    // obsolete is written by obj_get_obsolete on the holder, not
                                    // necessarily on the object named by the caller.
                                    return obj_get_obsolete(holder_vobh, holder, obsolete);
                                });
}

// --- Attributes, hyperlinks, triggers ---

extern "C" tbs_status_t vob_obj_get_attr(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t attr_type, stg_area_t area,
                                         vob_value_t *value) {
    // Reads one attribute of the given type; area is forwarded to obj_get_attr together with
    // value.
    return vob_barrier("vob_obj_get_attr", vobh, [&] { return obj_get_attr(vobh, object, attr_type, area, value); });
}

extern "C" tbs_status_t vob_obj_has_attr(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t attr_type, int *has) {
    // A presence test for the attribute type that returns its answer through has.
    return vob_barrier("vob_obj_has_attr", vobh, [&] { return obj_has_attr(vobh, object, attr_type, has); });
}

extern "C" tbs_status_t vob_obj_next_attrs(vob_vob_h_t vobh, tbs_dbid_t object, ob_cursor_t **cursor, int max,
                                           stg_area_t area, tbs_dbid_t *attr_types, vob_value_t *values,
                                           int *count) {
    return vob_barrier("vob_obj_next_attrs", vobh, [&] {
        // cursor is passed by address, and max, attr_types, values and count are forwarded
        // together, so repeated calls with the same cursor variable continue one listing.
        return obj_next_attrs(vobh, object, cursor, max, area, attr_types, values, count);
    });
}

extern "C" tbs_status_t vob_obj_has_hlink(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t hltype, int direction,
                                          int *has) {
    // direction is forwarded to obj_has_hlink unchanged; its values are not checked here.
    return vob_barrier("vob_obj_has_hlink", vobh, [&] { return obj_has_hlink(vobh, object, hltype, direction, has); });
}

extern "C" tbs_status_t vob_obj_find_hlink(vob_vob_h_t vobh, tbs_dbid_t object, vob_vob_h_t other_vobh,
                                           tbs_dbid_t other_object, tbs_dbid_t hltype, vob_vob_h_t *hlink_vobh,
                                           tbs_dbid_t *hlink) {
    return vob_barrier("vob_obj_find_hlink", vobh, [&] {
        // The other end may lie in a different vob, so the found hyperlink is returned as a handle
        // and dbid pair.
        return obj_find_hlink(vobh, object, other_vobh, other_object, hltype, hlink_vobh, hlink);
    });
}

extern "C" tbs_status_t vob_obj_find_wk_hlink(vob_vob_h_t vobh, tbs_dbid_t object, vob_vob_h_t other_vobh,
                                              tbs_dbid_t other_object, int wk_index, vob_vob_h_t *hlink_vobh,
                                              tbs_dbid_t *hlink) {
    return vob_barrier("vob_obj_find_wk_hlink", vobh, [&] {
        // Same search as vob_obj_find_hlink, but with wk_index in place of a hyperlink type dbid.
        return obj_find_wk_hlink(vobh, object, other_vobh, other_object, wk_index, hlink_vobh, hlink);
    });
}

extern "C" tbs_status_t vob_obj_next_hlinks(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t hltype, int direction,
                                            ob_cursor_t **cursor, int max, tbs_dbid_t *hlinks, int *count) {
    return vob_barrier("vob_obj_next_hlinks", vobh, [&] {
        // Listing form: cursor by address, at most max entries into hlinks, number written to
        // count.
        return obj_next_hlinks(vobh, object, hltype, direction, cursor, max, hlinks, count);
    });
}

extern "C" tbs_status_t vob_obj_next_batch_hlinks(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t hltype,
                                                  int direction, ob_cursor_t **cursor, int max, int per_trans,
                                                  tbs_dbid_t *hlinks, int *count) {
    return vob_barrier("vob_obj_next_batch_hlinks", vobh, [&] {
        // Adds per_trans to the listing arguments and calls the batch obj function.
        return obj_next_batch_hlinks(vobh, object, hltype, direction, cursor, max, per_trans, hlinks, count);
    });
}

extern "C" tbs_status_t vob_obj_next_hlink_objs_always_true(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t hltype,
                                                            int direction, ob_cursor_t **cursor, int max,
                                                            vob_vob_h_t *vobhs, tbs_dbid_t *dbids,
                                                            int *unavailable, int *count) {
    return vob_barrier("vob_obj_next_hlink_objs_always_true", vobh, [&] {
        // Calls the general function with fixed arguments 0, 1 and 0 around direction, where
        // vob_obj_next_hlink_objs below calls obj_next_hlink_objs instead; the vobhs, dbids and
        // unavailable outputs are passed through.
        return obj_next_hlink_objs_genl(vobh, object, hltype, 0, direction, 1, 0, cursor, max, vobhs, dbids,
                                        unavailable, count);
    });
}

extern "C" tbs_status_t vob_obj_next_hlink_objs(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t hltype,
                                                int direction, ob_cursor_t **cursor, int max, vob_vob_h_t *vobhs,
                                                tbs_dbid_t *dbids, int *unavailable, int *count) {
    return vob_barrier("vob_obj_next_hlink_objs", vobh, [&] {
        // Each listed object comes back as a vob handle and dbid pair, with unavailable and count
        // filled by obj_next_hlink_objs.
        return obj_next_hlink_objs(vobh, object, hltype, direction, cursor, max, vobhs, dbids, unavailable, count);
    });
}

extern "C" tbs_status_t vob_obj_has_trigger(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t trtype, int list,
                                            int *has) {
    // list is forwarded with the trigger type to obj_has_trigger.
    return vob_barrier("vob_obj_has_trigger", vobh, [&] { return obj_has_trigger(vobh, object, trtype, list, has); });
}

extern "C" tbs_status_t vob_obj_next_triggers(vob_vob_h_t vobh, tbs_dbid_t object, int list, ob_cursor_t **cursor,
                                              int max, tbs_dbid_t *trtypes, int *count) {
    // Trigger types of the object are listed into trtypes, continuing from the cursor.
    return vob_barrier("vob_obj_next_triggers", vobh,
                       [&] { return obj_next_triggers(vobh, object, list, cursor, max, trtypes, count); });
}

// --- Parent directories and events ---

extern "C" tbs_status_t vob_obj_next_parent_nsdirs(vob_vob_h_t vobh, tbs_dbid_t object, int flag,
                                                   ob_cursor_t **cursor, int max, tbs_dbid_t *dirs, int *count) {
    // flag goes to obj_next_parent_nsdirs as given; the parent directories are returned in dirs.
    return vob_barrier("vob_obj_next_parent_nsdirs", vobh,
                       [&] { return obj_next_parent_nsdirs(vobh, object, flag, cursor, max, dirs, count); });
}

extern "C" tbs_status_t vob_obj_next_parent_nsdir_vers_byelem(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t second,
                                                              ob_cursor_t **cursor, int max,
                                                              tbs_dbid_t *dir_versions, int *count) {
    return vob_barrier("vob_obj_next_parent_nsdir_vers_byelem", vobh, [&] {
        // second is forwarded alongside the object, and the results are directory versions rather
        // than directories.
        return obj_next_parent_nsdir_vers_byelem(vobh, object, second, cursor, max, dir_versions, count);
    });
}

extern "C" tbs_status_t vob_obj_next_evenths(vob_vob_h_t vobh, tbs_dbid_t object, int order, ob_cursor_t **cursor,
                                             int max, tbs_dbid_t *events, int *count) {
    // order is forwarded to obj_next_evenths; events are returned as dbids.
    return vob_barrier("vob_obj_next_evenths", vobh,
                       [&] { return obj_next_evenths(vobh, object, order, cursor, max, events, count); });
}

extern "C" tbs_status_t vob_obj_next_long_events(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype,
                                                 ob_cursor_t **cursor, int64_t first_time, int64_t second_time,
                                                 int max, int flag, vob_event_long_info_t *events, int *count) {
    return vob_barrier("vob_elem_next_long_events", vobh, [&] {
        // first_time and second_time are forwarded as 64-bit values with mtype and flag; the
        // barrier is given the name string shown, and the results fill vob_event_long_info_t
        // records.
        return obj_next_long_events(vobh, object, mtype, cursor, first_time, second_time, max, flag, events, count);
    });
}

extern "C" tbs_status_t vob_obj_find_event(vob_vob_h_t vobh, tbs_dbid_t object, vob_evkind_t kind, stg_area_t area,
                                           vob_event_info_t *info) {
    // nullptr is passed for the event dbid output, so only info is filled.
    return vob_barrier("vob_obj_find_event", vobh,
                       [&] { return obj_find_event(vobh, object, kind, area, nullptr, info); });
}

extern "C" tbs_status_t vob_obj_find_md_event(vob_vob_h_t vobh, tbs_dbid_t object, vob_op_t op, tbs_dbid_t further,
                                              stg_area_t area, vob_event_info_t *info) {
    // Also passes nullptr for the event dbid, so only the event info is returned.
    return vob_barrier("vob_obj_find_md_event", vobh,
                       [&] { return obj_find_md_event(vobh, object, op, further, area, nullptr, info); });
}

extern "C" tbs_status_t vob_obj_find_eventh(vob_vob_h_t vobh, tbs_dbid_t object, vob_evkind_t kind,
                                            tbs_dbid_t *event) {
    // The same obj_find_event as vob_obj_find_event, but asking for the event dbid and passing
    // nullptr for info with STG_AREA_NULL as the area.
    return vob_barrier("vob_obj_find_eventh", vobh,
                       [&] { return obj_find_event(vobh, object, kind, STG_AREA_NULL, event, nullptr); });
}

// --- Mastership and requests for mastership ---

extern "C" tbs_status_t vob_obj_get_master(vob_vob_h_t vobh, tbs_dbid_t object, int raw, tbs_dbid_t *replica) {
    // raw is forwarded to obj_get_master; the master is returned as a replica dbid.
    return vob_barrier("vob_obj_get_master", vobh, [&] { return obj_get_master(vobh, object, raw, replica); });
}

extern "C" tbs_status_t vob_obj_has_local_mastership(vob_vob_h_t vobh, tbs_dbid_t object, int *yes) {
    // The local mastership answer comes back through yes.
    return vob_barrier("vob_obj_has_local_mastership", vobh,
                       [&] { return obj_has_local_mastership(vobh, object, yes); });
}

extern "C" tbs_status_t vob_obj_get_guard_flag(vob_vob_h_t vobh, tbs_dbid_t object, int *set) {
    // The barrier is given the name string shown while the work is done by obj_get_guard_flag.
    return vob_barrier("vob_obj_get_guarded", vobh, [&] { return obj_get_guard_flag(vobh, object, set); });
}

extern "C" tbs_status_t vob_obj_get_msdos_flag(vob_vob_h_t vobh, tbs_dbid_t object, int *set) {
    // Each of these flag reads returns its answer through set.
    return vob_barrier("vob_obj_get_msdos_flag", vobh, [&] { return obj_get_msdos_flag(vobh, object, set); });
}

extern "C" tbs_status_t vob_obj_get_mod_master(vob_vob_h_t vobh, tbs_dbid_t object, int *set) {
    // Reads the mod master setting through obj_get_mod_master.
    return vob_barrier("vob_obj_get_mod_master", vobh, [&] { return obj_get_mod_master(vobh, object, set); });
}

extern "C" tbs_status_t vob_obj_chk_req_master_genl(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t requesting,
                                                    int fill, obj_reqmaster_check_t *result) {
    // requesting names the requesting replica, and fill is forwarded with the result record.
    return vob_barrier("vob_obj_chk_req_master_genl", vobh,
                       [&] { return obj_chk_req_master_genl(vobh, object, requesting, fill, result); });
}

extern "C" tbs_status_t vob_obj_reqmaster_is_denied_instances(vob_vob_h_t vobh, tbs_dbid_t type, int *denied) {
    // The deny flag is read from the type dbid, so it applies per type rather than per object.
    return vob_barrier("vob_obj_reqmaster_is_denied_instances", vobh,
                       [&] { return obj_get_flag(vobh, type, OBJ_FLAG_REQMASTER_DENY_TYPE, denied); });
}

extern "C" tbs_status_t vob_obj_reqmaster_is_denied_object(vob_vob_h_t vobh, tbs_dbid_t object, int *denied) {
    // The object level deny uses a separate flag from the type level one.
    return vob_barrier("vob_obj_reqmaster_is_denied_object", vobh,
                       [&] { return obj_get_flag(vobh, object, OBJ_FLAG_REQMASTER_DENY_OBJ, denied); });
}

extern "C" tbs_status_t vob_obj_reqmaster_is_enabled_replica(vob_vob_h_t vobh, tbs_dbid_t replica, int *enabled) {
    // The enable flag is read on a replica dbid.
    return vob_barrier("vob_obj_reqmaster_is_enabled_replica", vobh,
                       [&] { return obj_get_flag(vobh, replica, OBJ_FLAG_REQMASTER_ENABLE, enabled); });
}

extern "C" tbs_status_t vob_obj_has_pending_res_ckout(vob_vob_h_t vobh, tbs_dbid_t object, int *pending, int *local) {
    return vob_barrier("vob_obj_has_pending_res_ckout", vobh, [&] {
        *local = 0;
        // *local is cleared before anything is read, so it stays 0 after a failure or when no
        // checkout is pending.
        const tbs_status_t status = obj_get_flag(vobh, object, OBJ_FLAG_PENDING_RESERVED_CKOUT, pending);
        // Only a pending value of exactly 1 goes on; a failure or any other value returns here,
        // keeping *local at 0.
        if (status != TBS_ST_OK || *pending != 1) return status;
        // The second flag is read only for a pending checkout; for example, with pending 1 and the
        // local flag set, both outputs report the checkout.
        return obj_get_flag(vobh, object, OBJ_FLAG_LOCAL_SRFM_CKOUT, local);
    });
}

// --- Permissions, role maps and policies ---

extern "C" tbs_status_t vob_obj_is_readable(vob_vob_h_t vobh, tbs_dbid_t object, int *readable) {
    return vob_barrier("vob_obj_is_readable", vobh, [&] {
        *readable = 0;
        // *readable is cleared first so it reads as 0 if the metatype lookup fails.
        vob_mtype_t mtype = 0;
        if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
        // The metatype is looked up here because obj_is_readable takes it as an argument.
        return obj_is_readable(vobh, object, mtype, readable);
    });
}

extern "C" tbs_status_t vob_obj_get_permission(vob_vob_h_t vobh, tbs_dbid_t object,
                                               tbs_acl_permission_set_t *permissions) {
    // The permission set is filled by obj_get_permission.
    return vob_barrier("vob_obj_get_permission", vobh, [&] { return obj_get_permission(vobh, object, permissions); });
}

extern "C" tbs_status_t vob_obj_get_rolemap(vob_vob_h_t vobh, tbs_dbid_t object, int quiet, int use_default,
                                            tbs_dbid_t *rolemap) {
    // The fixed 0 third argument is passed, while quiet and use_default come from the caller.
    return vob_barrier("vob_obj_get_rolemap", vobh,
                       [&] { return obj_get_rolemap(vobh, object, 0, quiet, use_default, rolemap); });
}

extern "C" tbs_status_t vob_obj_get_rolemap_oid(vob_vob_h_t vobh, tbs_dbid_t object, int quiet, tbs_oid_t *oid) {
    return vob_barrier("vob_obj_get_rolemap_oid", vobh, [&] {
        // The role map dbid stays local; only its oid leaves this call.
        tbs_dbid_t rolemap = 0;
        // use_default is fixed at 1 here, unlike vob_obj_get_rolemap where the caller chooses it.
        if (const tbs_status_t status = obj_get_rolemap(vobh, object, 0, quiet, 1, &rolemap); status != TBS_ST_OK) {
            return status;
        }
        // Converts the role map dbid into an oid; a failure of the rolemap read never reaches this
        // lookup.
        return map_obj_get_oid(vobh, rolemap, oid);
    });
}

extern "C" tbs_status_t vob_obj_get_policy(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t *policy) {
    // The policy is returned as a dbid.
    return vob_barrier("vob_obj_get_policy", vobh, [&] { return obj_get_policy(vobh, object, policy); });
}

extern "C" tbs_status_t vob_obj_pfl_check_permission(vob_vob_h_t vobh, int count, const tbs_dbid_t *objects) {
    // count and objects are forwarded to acc_check_sum_permission, and the status alone reports
    // the outcome.
    return vob_barrier("vob_obj_check_permission", vobh,
                       [&] { return acc_check_sum_permission(vobh, count, objects); });
}

// --- Process variables ---

extern "C" tbs_status_t vob_obj_get_process_var(vob_vob_h_t vobh, tbs_dbid_t object, const char *name,
                                                stg_area_t area, char **text) {
    // The text comes back through char**; vob_obj_free_process_var below takes a char* of this
    // kind.
    return vob_barrier("vob_obj_get_process_var", vobh,
                       [&] { return obj_get_process_var(vobh, object, name, area, text); });
}

extern "C" tbs_status_t vob_obj_free_process_var(vob_vob_h_t vobh, char *text) {
    // The free call goes through the barrier as well, so it also needs the vob handle.
    return vob_barrier("vob_obj_free_process_var", vobh, [&] { return obj_free_process_var(vobh, text); });
}

extern "C" tbs_status_t vob_obj_next_process_var(vob_vob_h_t vobh, tbs_dbid_t object, ob_cursor_t **cursor,
                                                 stg_area_t area, char **name, char **text) {
    // Returns one name and text per call through the cursor given by address.
    return vob_barrier("vob_obj_next_process_var", vobh,
                       [&] { return obj_next_process_var(vobh, object, cursor, area, name, text); });
}

extern "C" tbs_status_t vob_obj_free_next_process_var(vob_vob_h_t vobh, char *name, char *text) {
    // Takes both the name and the text back to obj_free_next_process_var.
    return vob_barrier("vob_obj_free_next_process_var", vobh,
                       [&] { return obj_free_next_process_var(vobh, name, text); });
}

extern "C" tbs_status_t vob_obj_test_process_var(vob_vob_h_t vobh, tbs_dbid_t object, const char *name,
                                                 const char *expected) {
    // Compares a process variable against expected, and the status alone reports the result.
    return vob_barrier("vob_obj_test_process_var", vobh,
                       [&] { return obj_test_process_var(vobh, object, name, expected); });
}
