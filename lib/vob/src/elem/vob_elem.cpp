// Public element reads.
#include "vobstorlib/vob_elem.h"

#include "../vob_call.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj.h"

// Each public read here forwards to the matching internal routine inside vob_barrier, passing its
// own name, the handle and a lambda that captures every argument by reference; the status is
// whatever vob_barrier returns, and outputs are written by the internal routine through the
// caller's pointers.
extern "C" tbs_status_t vob_elem_get_main_branch(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t *branch) {
    return vob_barrier("vob_elem_get_main_branch", vobh,
                       [&] { return elem_get_main_branch(vobh, element, branch); });
}

extern "C" tbs_status_t vob_elem_get_branch(vob_vob_h_t vobh, tbs_dbid_t element, const char *pname,
                                            tbs_dbid_t *branch) {
    // pname goes through unchanged; how it is parsed is up to elem_get_branch.
    return vob_barrier("vob_elem_get_branch", vobh, [&] { return elem_get_branch(vobh, element, pname, branch); });
}

extern "C" tbs_status_t vob_elem_get_ckout_branch(vob_vob_h_t vobh, tbs_dbid_t element, const char *view_host,
                                                  const char *view_path, const tbs_uuid_t *view_uuid, int quiet,
                                                  tbs_dbid_t *branch) {
    // The view is given by host, path and uuid together with quiet, all passed to
    // elem_get_ckout_branch as they are.
    return vob_barrier("vob_elem_get_ckout_branch", vobh, [&] {
        return elem_get_ckout_branch(vobh, element, view_host, view_path, view_uuid, quiet, branch);
    });
}

extern "C" tbs_status_t vob_elem_get_ckout(vob_vob_h_t vobh, tbs_dbid_t element, const tbs_uuid_t *view_uuid,
                                           ver_ckout_info_t *info) {
    // Looks up the checkout by view uuid only and fills the caller's info.
    return vob_barrier("vob_elem_get_ckout", vobh, [&] { return elem_get_ckout(vobh, element, view_uuid, info); });
}

extern "C" tbs_status_t vob_elem_get_label_ver(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t label_type,
                                               tbs_dbid_t *version) {
    return vob_barrier("vob_elem_get_label_ver", vobh,
                       [&] { return elem_get_label_ver(vobh, element, label_type, version); });
}

extern "C" tbs_status_t vob_elem_get_pool(vob_vob_h_t vobh, tbs_dbid_t element, int pool_kind, tbs_dbid_t *pool) {
    return vob_barrier("vob_elem_get_pool", vobh, [&] { return elem_get_pool(vobh, element, pool_kind, pool); });
}

extern "C" tbs_status_t vob_elem_idstr_to_version(vob_vob_h_t vobh, tbs_dbid_t element, const char *idstr,
                                                  tbs_dbid_t *version) {
    return vob_barrier("vob_elem_idstr_to_version", vobh,
                       [&] { return elem_idstr_to_version(vobh, element, idstr, version); });
}

extern "C" tbs_status_t vob_elem_idstr_time_to_version(vob_vob_h_t vobh, tbs_dbid_t element, const char *idstr,
                                                       const struct timeval *time_limit, tbs_dbid_t *version,
                                                       int *flag) {
    return vob_barrier("vob_elem_idstr_time_to_version", vobh,
                       [&] { return elem_idstr_time_to_version(vobh, element, idstr, time_limit, version, flag); });
}

// A cursor call: the caller hands the cursor back on each call until it comes back null, as
// Builder::each and add_checkouts_on in elem_info do, and closes it with ob_cursor_close when
// stopping early.
extern "C" tbs_status_t vob_elem_next_ckouts(vob_vob_h_t vobh, tbs_dbid_t element, ob_cursor_t **cursor, int max,
                                             ver_ckout_info_t *infos, int *count) {
    return vob_barrier("vob_elem_next_ckouts", vobh,
                       [&] { return elem_next_ckouts(vobh, element, cursor, max, infos, count); });
}

extern "C" tbs_status_t vob_elem_next_long_events(vob_vob_h_t vobh, tbs_dbid_t element, ob_cursor_t **cursor,
                                                  int max, vob_event_long_info_t *events, int *count) {
    return vob_barrier("vob_elem_next_long_events", vobh,
                       [&] { return elem_next_long_events(vobh, element, cursor, max, events, count); });
}

extern "C" tbs_status_t vob_elem_next_label_vers(vob_vob_h_t vobh, tbs_dbid_t element, ob_cursor_t **cursor, int max,
                                                 tbs_dbid_t *versions, tbs_dbid_t *label_types, int *count) {
    return vob_barrier("vob_elem_next_label_vers", vobh, [&] {
        return elem_next_label_vers(vobh, element, cursor, max, versions, label_types, count);
    });
}

extern "C" tbs_status_t vob_elem_is_text_file(vob_vob_h_t vobh, tbs_dbid_t element, int *flag) {
    return vob_barrier("vob_elem_is_text_file", vobh, [&] { return elem_is_text_file(vobh, element, flag); });
}

// area is passed through for the result array, so array and count are the caller's to use for as
// long as that area lives.
extern "C" tbs_status_t vob_elem_eval_query(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t object, const char *text,
                                            int kind, int max, stg_area_t area, tbs_dbid_t **array, int *count) {
    return vob_barrier("vob_elem_eval_query", vobh, [&] {
        return elem_eval_query(vobh, element, object, text, kind, max, area, array, count);
    });
}

// Unlike its neighbours this goes to obj_get_flag with OBJ_FLAG_SYNC_LOCKED rather than to an
// elem_ routine, treating the element as an object with flags.
extern "C" tbs_status_t vob_elem_is_sync_locked(vob_vob_h_t vobh, tbs_dbid_t element, int *flag) {
    return vob_barrier("vob_elem_is_sync_locked", vobh,
                       [&] { return obj_get_flag(vobh, element, OBJ_FLAG_SYNC_LOCKED, flag); });
}

// Reads the element's crde, which vob_elem_create_cat_crde sets to the new element itself.
extern "C" tbs_status_t vob_elem_get_crde(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t *crde) {
    return vob_barrier("vob_elem_get_crde", vobh, [&] { return elem_get_crde(vobh, element, crde); });
}

extern "C" tbs_status_t vob_elem_has_large_versions(vob_vob_h_t vobh, tbs_dbid_t element, int *flag) {
    return vob_barrier("vob_elem_has_large_versions", vobh,
                       [&] { return elem_has_large_versions(vobh, element, flag); });
}

// Another cursor call with the same handing-back rule; versions and count receive up to max dbids
// per call.
extern "C" tbs_status_t vob_elem_get_vers_with_tasks(vob_vob_h_t vobh, tbs_dbid_t element, ob_cursor_t **cursor,
                                                     int max, tbs_dbid_t *versions, int *count) {
    return vob_barrier("vob_elem_get_vers_with_tasks", vobh,
                       [&] { return elem_get_vers_with_tasks(vobh, element, cursor, max, versions, count); });
}
