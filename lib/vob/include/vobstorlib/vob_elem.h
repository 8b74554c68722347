/* The VOB library's public element reads.
 *
 * Each call traces "<name> called" at level 3 under "vob" and runs one inner read of
 * vobstorlib/elem.h with the same arguments inside a cleanup frame, then checks the VOB's
 * session: a transaction the read left open outside a user transaction is aborted and the
 * call returns 1001; otherwise it returns the read's status. A failure raised inside aborts
 * the open transaction and is raised on to the caller's frame. */
#ifndef VOBSTORLIB_VOB_ELEM_H
#define VOBSTORLIB_VOB_ELEM_H

#include "vobstorlib/elem.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The version of the element that the view of tag selects: the element's path name in that
 * view (obj_to_pname_flags with flags) resolved again. 1002 when the view reaches the element
 * only through a version-extended path name; else the failure of either step. */
tbs_status_t vob_elem_get_view_version(vob_vob_h_t vobh, tbs_dbid_t element, const char *tag, unsigned flags,
                                       tbs_dbid_t *version);
tbs_status_t vob_elem_get_main_branch(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t *branch);
tbs_status_t vob_elem_get_branch(vob_vob_h_t vobh, tbs_dbid_t element, const char *pname, tbs_dbid_t *branch);
tbs_status_t vob_elem_get_ckout_branch(vob_vob_h_t vobh, tbs_dbid_t element, const char *view_host,
                                       const char *view_path, const tbs_uuid_t *view_uuid, int quiet,
                                       tbs_dbid_t *branch);
tbs_status_t vob_elem_get_ckout(vob_vob_h_t vobh, tbs_dbid_t element, const tbs_uuid_t *view_uuid,
                                ver_ckout_info_t *info);
tbs_status_t vob_elem_get_label_ver(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t label_type,
                                    tbs_dbid_t *version);
tbs_status_t vob_elem_get_pool(vob_vob_h_t vobh, tbs_dbid_t element, int pool_kind, tbs_dbid_t *pool);
tbs_status_t vob_elem_idstr_to_version(vob_vob_h_t vobh, tbs_dbid_t element, const char *idstr,
                                       tbs_dbid_t *version);
tbs_status_t vob_elem_idstr_time_to_version(vob_vob_h_t vobh, tbs_dbid_t element, const char *idstr,
                                            const struct timeval *time_limit, tbs_dbid_t *version, int *flag);
tbs_status_t vob_elem_next_ckouts(vob_vob_h_t vobh, tbs_dbid_t element, ob_cursor_t **cursor, int max,
                                  ver_ckout_info_t *infos, int *count);
tbs_status_t vob_elem_next_long_events(vob_vob_h_t vobh, tbs_dbid_t element, ob_cursor_t **cursor, int max,
                                       vob_event_long_info_t *events, int *count);
tbs_status_t vob_elem_next_label_vers(vob_vob_h_t vobh, tbs_dbid_t element, ob_cursor_t **cursor, int max,
                                      tbs_dbid_t *versions, tbs_dbid_t *label_types, int *count);
tbs_status_t vob_elem_is_text_file(vob_vob_h_t vobh, tbs_dbid_t element, int *flag);
tbs_status_t vob_elem_eval_query(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t object, const char *text, int kind,
                                 int max, stg_area_t area, tbs_dbid_t **array, int *count);
/* *flag 1 when the element's object flag 0x80000 (locked by a synchronisation) is set. */
tbs_status_t vob_elem_is_sync_locked(vob_vob_h_t vobh, tbs_dbid_t element, int *flag);
tbs_status_t vob_elem_get_crde(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t *crde);
tbs_status_t vob_elem_has_large_versions(vob_vob_h_t vobh, tbs_dbid_t element, int *flag);
tbs_status_t vob_elem_get_vers_with_tasks(vob_vob_h_t vobh, tbs_dbid_t element, ob_cursor_t **cursor, int max,
                                          tbs_dbid_t *versions, int *count);

/* ---- writes ----
 * Each runs under the same barrier, with the trigger session of its operation around the
 * inner write (a veto ends the call before it) and the view's caches invalidated afterwards;
 * invalidation failures are not returned. */

/* A new element named name in the directory version dir_version: eltype (0: the type of
 * eltype_name, made locally from its global definition when needed, or without a name the
 * default element type); rolemap 0 the VOB's default; mode -1 the default; option: the new
 * element's main branch is mastered here. inval_object is named in the invalidation of the
 * name (0: none). The snapshot view is updated, with the _update form only when asked. */
tbs_status_t vob_elem_create_cat_pname(vob_vob_h_t vobh, tbs_dbid_t dir_version, tbs_dbid_t inval_object,
                                       const char *name, tbs_dbid_t eltype, const char *eltype_name,
                                       tbs_dbid_t rolemap, int mode, const char *view_tag,
                                       const vob_event_info_t *event, int option, tbs_dbid_t *element);
tbs_status_t vob_elem_create_cat_pname_update(vob_vob_h_t vobh, tbs_dbid_t dir_version, tbs_dbid_t inval_object,
                                              const char *name, tbs_dbid_t eltype, const char *eltype_name,
                                              tbs_dbid_t rolemap, int mode, const char *view_tag,
                                              const vob_event_info_t *event, int option, int update_snapshot,
                                              tbs_dbid_t *element);
/* A component root directory element named name in version 0 of the main branch of the
 * directory element parent; it is its own component root. */
tbs_status_t vob_elem_create_cat_crde(vob_vob_h_t vobh, tbs_dbid_t parent, tbs_dbid_t inval_object,
                                      const char *name, const char *view_tag, const vob_event_info_t *event,
                                      tbs_dbid_t *element);
/* A branch of brtype (0: the type of brtype_name, made locally when needed; the type used into
 * *brtype_out) on element from from_ver, after the process-layer check with the activity of
 * the view of view_tag. reqmaster_local: from feature level 9, without an activity, master
 * the branch here when mastership requests are on and not denied for the type. The view
 * handle opened for the activity is released on every path. */
tbs_status_t vob_elem_create_branch(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t from_ver, tbs_dbid_t brtype,
                                    const char *brtype_name, int reqmaster_local, int explicit_master,
                                    tbs_dbid_t *brtype_out, const char *view_tag, const vob_event_info_t *event,
                                    int keep_times, tbs_dbid_t *branch);
tbs_status_t vob_elem_delete(vob_vob_h_t vobh, tbs_dbid_t element, const char *view_tag,
                             const vob_event_info_t *event);
/* Deletes the versions one by one from the last in the array to the first (option: only their
 * data); the first failure stops the loop, keeping the versions before it, and is returned. */
tbs_status_t vob_elem_delete_vers(vob_vob_h_t vobh, tbs_dbid_t element, const tbs_dbid_t *versions, int count,
                                  int option, const char *view_tag, const vob_event_info_t *event);
/* option: the type manager may change (elem_change_type's rebuild_allowed). */
tbs_status_t vob_elem_change_type(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t new_type, int option,
                                  const char *view_tag, const vob_event_info_t *event);
/* option: the containers may move (elem_change_pool's move_allowed). */
tbs_status_t vob_elem_change_pool(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t pool, int option,
                                  const char *view_tag, const vob_event_info_t *event);
/* elem_change_ver_data from object to target in target_vobh, whose session the barrier checks. */
tbs_status_t vob_elem_change_ver_data(vob_vob_h_t vobh, tbs_dbid_t object, vob_vob_h_t target_vobh, tbs_dbid_t target,
                                      const char *view_tag);
tbs_status_t vob_elem_set_crde(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t crde);

#ifdef __cplusplus
}
#endif

#endif
