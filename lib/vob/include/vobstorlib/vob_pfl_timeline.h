/* The VOB library's public calls of timelines: each runs the inner call of
 * vobstorlib/pfl_timeline.h with the same arguments (the logged writes with a null entry)
 * inside the call barrier, traced under "vob". The public insertion and replacement change
 * the list at this replica only: no event, no log entry. */
#ifndef VOBSTORLIB_VOB_PFL_TIMELINE_H
#define VOBSTORLIB_VOB_PFL_TIMELINE_H

#include "vobstorlib/pfl_timeline.h"

#ifdef __cplusplus
extern "C" {
#endif

tbs_status_t vob_pfl_timeline_get_timelines(vob_vob_h_t vobh, tbs_dbid_t timeline, stg_area_t area,
                                            vob_timeline_t **entries, u_int *count);
tbs_status_t vob_pfl_timeline_free_timeline(vob_vob_h_t vobh, vob_timeline_t *entries, u_int count);
tbs_status_t vob_pfl_timeline_get_stream(vob_vob_h_t vobh, tbs_dbid_t timeline, tbs_dbid_t *stream);
tbs_status_t vob_pfl_timeline_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t stream,
                                     const vob_event_info_t *event, tbs_dbid_t *timeline);
tbs_status_t vob_pfl_timeline_delete(vob_vob_h_t vobh, tbs_dbid_t timeline, const vob_event_info_t *event);
tbs_status_t vob_pfl_timeline_add_obj(vob_vob_h_t vobh, tbs_dbid_t timeline, vob_timeline_kind_t kind,
                                      tbs_dbid_t object, int position, int64_t time, int move_count,
                                      const int *moves);
tbs_status_t vob_pfl_timeline_add_obj_dup(vob_vob_h_t vobh, tbs_dbid_t timeline, vob_timeline_kind_t kind,
                                          tbs_dbid_t hlink, int position, const vob_event_info_t *event);
tbs_status_t vob_pfl_timeline_replace_ents(vob_vob_h_t vobh, tbs_dbid_t timeline, int count,
                                           const vob_timeline_t *entries);

#ifdef __cplusplus
}
#endif

#endif
