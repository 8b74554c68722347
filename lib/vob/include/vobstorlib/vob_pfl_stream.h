/* The VOB library's public calls of streams: each runs the inner call of
 * vobstorlib/pfl_stream.h with the same arguments inside the call barrier,
 * traced under "vob". */
#ifndef VOBSTORLIB_VOB_PFL_STREAM_H
#define VOBSTORLIB_VOB_PFL_STREAM_H

#include "vobstorlib/pfl_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

/* area and info go to the inner read unchanged; what it puts in info is released with
   vob_pfl_stream_free_info on the same VOB handle. */
tbs_status_t vob_pfl_stream_get_info(vob_vob_h_t vobh, tbs_dbid_t stream, stg_area_t area, vob_pfl_stream_info_t *info);
tbs_status_t vob_pfl_stream_free_info(vob_vob_h_t vobh, vob_pfl_stream_info_t *info);
/* *cspec comes back from the inner read untouched by this layer, so who owns it is decided in
   pfl_stream.h. */
tbs_status_t vob_pfl_stream_get_cspec(vob_vob_h_t vobh, tbs_dbid_t stream, char **cspec);
tbs_status_t vob_pfl_stream_get_parent_stream(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_dbid_t *parent);
tbs_status_t vob_pfl_stream_get_project(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_dbid_t *project);
tbs_status_t vob_pfl_stream_has_child_activities(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_boolean_t *has);
tbs_status_t vob_pfl_stream_has_child_baselines(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_boolean_t *has);
tbs_status_t vob_pfl_stream_has_child_streams(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_boolean_t *has);
/* Forwards to its own inner read, so it does not build its answer here from the three narrower
   has_child_* reads above. */
tbs_status_t vob_pfl_stream_has_children(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_boolean_t *has);
tbs_status_t vob_pfl_stream_next_child_activities(vob_vob_h_t vobh, tbs_dbid_t stream, ob_cursor_t **cursor, int max,
                                                  tbs_dbid_t *activities, int *count);
/* Takes the same cursor and max as next_child_activities, but fills the batch with
   vob_pfl_activity_modcount_t records instead of bare dbids. */
tbs_status_t vob_pfl_stream_next_child_activities_modcount(vob_vob_h_t vobh, tbs_dbid_t stream, ob_cursor_t **cursor,
                                                           int max, vob_pfl_activity_modcount_t *activities,
                                                           int *count);
tbs_status_t vob_pfl_stream_get_child_activities_rec(vob_vob_h_t vobh, tbs_dbid_t stream, ob_cursor_t **cursor, int max,
                                                     tbs_dbid_t *activities, int *count);
/* Unlike the other cursor reads, recursive comes before cursor here; it is forwarded unchanged. */
tbs_status_t vob_pfl_stream_next_child_streams(vob_vob_h_t vobh, tbs_dbid_t stream, int recursive, ob_cursor_t **cursor,
                                               int max, tbs_dbid_t *streams, int *count);
tbs_status_t vob_pfl_stream_next_streams_all(vob_vob_h_t vobh, ob_cursor_t **cursor, int max, tbs_dbid_t *streams,
                                             int *count);
tbs_status_t vob_pfl_stream_next_timelines(vob_vob_h_t vobh, tbs_dbid_t stream, ob_cursor_t **cursor, int max,
                                           tbs_dbid_t *timelines, int *count);
/* Views come back as tbs_uuid_t values, not dbids, unlike the other batches in this file. */
tbs_status_t vob_pfl_stream_next_views(vob_vob_h_t vobh, tbs_dbid_t stream, ob_cursor_t **cursor, int max,
                                       tbs_uuid_t *views, int *count);
/* The one inner read fills three separate outputs, each a single dbid, so no cursor is needed. */
tbs_status_t vob_pfl_stream_get_legacy_info(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_dbid_t *activity_folder,
                                            tbs_dbid_t *stream_folder, tbs_dbid_t *timeline_folder);
/* The logged writes of pfl_stream.h, each with a null entry; traced as
 * "vob_sum_stream_create", "vob_sum_stream_set_cspec" and "vob_sum_stream_delete". */
tbs_status_t vob_pfl_stream_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t parent, int is_template,
                                   const vob_event_info_t *event, tbs_dbid_t *stream);
/* full comes last, after event, and is forwarded unchanged with the other arguments to the inner
   write. */
tbs_status_t vob_pfl_stream_set_cspec(vob_vob_h_t vobh, tbs_dbid_t stream, const char *cspec,
                                      const vob_event_info_t *event, int full);
tbs_status_t vob_pfl_stream_delete(vob_vob_h_t vobh, tbs_dbid_t stream, const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
