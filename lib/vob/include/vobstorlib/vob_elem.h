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

#ifdef __cplusplus
}
#endif

#endif
