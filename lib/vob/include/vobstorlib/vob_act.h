/* Public calls on activities: each the call barrier around the inner operation of the same
 * name without the "vob_" prefix (vobstorlib/act.h), which says what it answers. */
#ifndef VOBSTORLIB_VOB_ACT_H
#define VOBSTORLIB_VOB_ACT_H

#include "vobstorlib/act.h"

#ifdef __cplusplus
extern "C" {
#endif

tbs_status_t vob_act_get_info(vob_vob_h_t vobh, tbs_dbid_t activity, uint32_t fetch, stg_area_t area,
                              vob_activity_info_t *info, int64_t *stamp, u_int *cset_count);
tbs_status_t vob_act_free_info(vob_vob_h_t vobh, vob_activity_info_t *info);
tbs_status_t vob_act_get_isolated(vob_vob_h_t vobh, tbs_dbid_t activity, int *isolated);
tbs_status_t vob_act_get_parent(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t *parent);
tbs_status_t vob_act_next_child_activities(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor, int max,
                                           tbs_dbid_t *activities, int *count);
tbs_status_t vob_act_next_work(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor, int max,
                               vob_work_item_t *items, int *count);
/* Whether the caller may change any one of count activities (acc_check_sum_permission). */
tbs_status_t vob_act_check_permission(vob_vob_h_t vobh, int count, const tbs_dbid_t *objects);
tbs_status_t vob_act_get_role_map(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t role, stg_area_t area,
                                  tbs_dbid_t **members, int *count);
tbs_status_t vob_act_next_mapped_roles(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor, int max,
                                       tbs_dbid_t *roles, int *count);

#ifdef __cplusplus
}
#endif

#endif
