/* The VOB library's public calls of baselines: each runs the inner call of
 * vobstorlib/pfl_baseline.h with the same arguments (the logged writes with a null entry)
 * inside the call barrier, traced under "vob". */
#ifndef VOBSTORLIB_VOB_PFL_BASELINE_H
#define VOBSTORLIB_VOB_PFL_BASELINE_H

#include "vobstorlib/pfl_baseline.h"

#ifdef __cplusplus
extern "C" {
#endif

tbs_status_t vob_pfl_baseline_get_info(vob_vob_h_t vobh, tbs_dbid_t baseline, stg_area_t area,
                                       vob_pfl_baseline_info_t *info);
tbs_status_t vob_pfl_baseline_free_info(vob_vob_h_t vobh, vob_pfl_baseline_info_t *info);
tbs_status_t vob_pfl_baseline_get_cset_list(vob_vob_h_t vobh, tbs_dbid_t baseline, stg_area_t area,
                                            vob_checkpoint_cset_list_t **entries, u_int *count);
tbs_status_t vob_pfl_baseline_free_cset_list(vob_vob_h_t vobh, vob_checkpoint_cset_list_t *entries, u_int count);
/* Whether the caller may run a process-layer operation on any one of count (at least 1)
 * objects (acc_check_sum_permission). */
tbs_status_t vob_pfl_baseline_check_permission(vob_vob_h_t vobh, int count, const tbs_dbid_t *objects);
tbs_status_t vob_pfl_baseline_create(vob_vob_h_t vobh, const char *name, const char *description,
                                     vob_mtype_t parent_kind, tbs_dbid_t parent, const char *dependencies,
                                     int cset_count, const vob_checkpoint_cset_list_t *csets, int position,
                                     int move_count, const int *moves, const vob_event_info_t *event,
                                     tbs_dbid_t *baseline);
tbs_status_t vob_pfl_baseline_delete(vob_vob_h_t vobh, tbs_dbid_t baseline, const vob_event_info_t *event);
tbs_status_t vob_pfl_baseline_set_dep_list(vob_vob_h_t vobh, tbs_dbid_t baseline, const char *text,
                                           const vob_event_info_t *event);
tbs_status_t vob_pfl_baseline_set_desc(vob_vob_h_t vobh, tbs_dbid_t baseline, const char *text,
                                       const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
