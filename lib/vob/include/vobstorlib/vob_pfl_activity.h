/* The VOB library's public reads of change-set activities.
 *
 * Each call traces "<name> called" at level 3 under "vob" and runs the inner read of
 * vobstorlib/pfl_activity.h with the same arguments inside a cleanup frame, then checks the
 * VOB's session: a transaction the read left open outside a user transaction is aborted and
 * the call returns 1001; otherwise it returns the read's status. A failure raised inside
 * aborts the open transaction and is raised on to the caller's frame. */
#ifndef VOBSTORLIB_VOB_PFL_ACTIVITY_H
#define VOBSTORLIB_VOB_PFL_ACTIVITY_H

#include "vobstorlib/pfl_activity.h"

#ifdef __cplusplus
extern "C" {
#endif

tbs_status_t vob_pfl_activity_get_info(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area,
                                       vob_pfl_activity_info_t *info);
tbs_status_t vob_pfl_activity_free_info(vob_vob_h_t vobh, vob_pfl_activity_info_t *info);
tbs_status_t vob_pfl_activity_get_parent(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t *stream);
tbs_status_t vob_pfl_activity_get_mod_count(vob_vob_h_t vobh, tbs_dbid_t activity, uint32_t *count);
tbs_status_t vob_pfl_activity_get_headline(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area, char **headline);
tbs_status_t vob_pfl_activity_get_changeset(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area,
                                            vob_timeline_t **entries, u_int *count);
tbs_status_t vob_pfl_activity_free_changeset(vob_vob_h_t vobh, vob_timeline_t *entries, u_int count);
tbs_status_t vob_pfl_activity_has_changeset(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_boolean_t *has);
tbs_status_t vob_pfl_activity_cset_has_cos(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_boolean_t *has);
tbs_status_t vob_pfl_activity_get_view(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t *view);
tbs_status_t vob_pfl_activity_next_activities_all(vob_vob_h_t vobh, ob_cursor_t **cursor, int max,
                                                  tbs_dbid_t *activities, int *count);

/* The public writes, each the inner write of the same name with no received entry, in the same
 * frame as the reads. */
tbs_status_t vob_pfl_activity_create(vob_vob_h_t vobh, const char *name, const char *headline, tbs_dbid_t stream,
                                     const vob_event_info_t *event, tbs_dbid_t *activity);
tbs_status_t vob_pfl_activity_delete(vob_vob_h_t vobh, tbs_dbid_t activity, const vob_event_info_t *event);
tbs_status_t vob_pfl_activity_set_headline(vob_vob_h_t vobh, tbs_dbid_t activity, const char *headline,
                                           const vob_event_info_t *event);
tbs_status_t vob_pfl_activity_get_vob_modcnts(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area,
                                              tbs_oid_t **roots, tbs_oid_t **vobs, uint32_t **counts, int *count);

#ifdef __cplusplus
}
#endif

#endif
