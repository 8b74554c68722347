// Public reads of streams.
#include "vobstorlib/vob_pfl_stream.h"

#include "../vob_call.h"

// Each function here is an extern "C" entry point, callable from C, that runs the matching
// pfl_stream routine inside vob_barrier under its own name and returns that routine's status. No
// argument is checked or changed on the way.
extern "C" tbs_status_t vob_pfl_stream_get_info(vob_vob_h_t vobh, tbs_dbid_t stream, stg_area_t area,
                                                vob_pfl_stream_info_t *info) {
    return vob_barrier("vob_pfl_stream_get_info", vobh, [&] { return pfl_stream_get_info(vobh, stream, area, info); });
}

// Takes the vob_pfl_stream_info_t type that vob_pfl_stream_get_info fills, but not the stg_area_t
// that the get call was given.
extern "C" tbs_status_t vob_pfl_stream_free_info(vob_vob_h_t vobh, vob_pfl_stream_info_t *info) {
    return vob_barrier("vob_pfl_stream_free_info", vobh, [&] { return pfl_stream_free_info(vobh, info); });
}

// cspec is a char ** out-parameter; what is stored there, and how it is released, is decided by
// pfl_stream_get_cspec.
extern "C" tbs_status_t vob_pfl_stream_get_cspec(vob_vob_h_t vobh, tbs_dbid_t stream, char **cspec) {
    return vob_barrier("vob_pfl_stream_get_cspec", vobh, [&] { return pfl_stream_get_cspec(vobh, stream, cspec); });
}

// parent here, and project in the next call, are single dbid out-parameters written by the pfl
// routine.
extern "C" tbs_status_t vob_pfl_stream_get_parent_stream(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_dbid_t *parent) {
    return vob_barrier("vob_pfl_stream_get_parent_stream", vobh,
                       [&] { return pfl_stream_get_parent_stream(vobh, stream, parent); });
}

extern "C" tbs_status_t vob_pfl_stream_get_project(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_dbid_t *project) {
    return vob_barrier("vob_pfl_stream_get_project", vobh,
                       [&] { return pfl_stream_get_project(vobh, stream, project); });
}

// The has_* queries share one shape: a stream in, a tbs_boolean_t out. Three of them ask about one
// kind of child each.
extern "C" tbs_status_t vob_pfl_stream_has_child_activities(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_boolean_t *has) {
    return vob_barrier("vob_pfl_stream_has_child_activities", vobh,
                       [&] { return pfl_stream_has_child_activities(vobh, stream, has); });
}

extern "C" tbs_status_t vob_pfl_stream_has_child_baselines(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_boolean_t *has) {
    return vob_barrier("vob_pfl_stream_has_child_baselines", vobh,
                       [&] { return pfl_stream_has_child_baselines(vobh, stream, has); });
}

extern "C" tbs_status_t vob_pfl_stream_has_child_streams(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_boolean_t *has) {
    return vob_barrier("vob_pfl_stream_has_child_streams", vobh,
                       [&] { return pfl_stream_has_child_streams(vobh, stream, has); });
}

// The general form, beside the three per-kind queries above it.
extern "C" tbs_status_t vob_pfl_stream_has_children(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_boolean_t *has) {
    return vob_barrier("vob_pfl_stream_has_children", vobh, [&] { return pfl_stream_has_children(vobh, stream, has); });
}

// The cursor is passed by address, so the pfl routine can create, advance or replace *cursor
// between calls. max, the activities array and count travel with it unchanged.
extern "C" tbs_status_t vob_pfl_stream_next_child_activities(vob_vob_h_t vobh, tbs_dbid_t stream, ob_cursor_t **cursor,
                                                             int max, tbs_dbid_t *activities, int *count) {
    return vob_barrier("vob_pfl_stream_next_child_activities", vobh,
                       [&] { return pfl_stream_next_child_activities(vobh, stream, cursor, max, activities, count); });
}

// The same cursor iteration as above, but the array holds vob_pfl_activity_modcount_t entries
// rather than bare dbids.
extern "C" tbs_status_t vob_pfl_stream_next_child_activities_modcount(vob_vob_h_t vobh, tbs_dbid_t stream,
                                                                      ob_cursor_t **cursor, int max,
                                                                      vob_pfl_activity_modcount_t *activities,
                                                                      int *count) {
    return vob_barrier("vob_pfl_stream_next_child_activities_modcount", vobh, [&] {
        return pfl_stream_next_child_activities_modcount(vobh, stream, cursor, max, activities, count);
    });
}

// Named get_..._rec, yet it takes the same cursor, max, array and count parameters as the next_
// iterators.
extern "C" tbs_status_t vob_pfl_stream_get_child_activities_rec(vob_vob_h_t vobh, tbs_dbid_t stream,
                                                                ob_cursor_t **cursor, int max, tbs_dbid_t *activities,
                                                                int *count) {
    return vob_barrier("vob_pfl_stream_get_child_activities_rec", vobh, [&] {
        return pfl_stream_get_child_activities_rec(vobh, stream, cursor, max, activities, count);
    });
}

// recursive is an int flag placed before the cursor; this wrapper never looks at it.
extern "C" tbs_status_t vob_pfl_stream_next_child_streams(vob_vob_h_t vobh, tbs_dbid_t stream, int recursive,
                                                          ob_cursor_t **cursor, int max, tbs_dbid_t *streams,
                                                          int *count) {
    return vob_barrier("vob_pfl_stream_next_child_streams", vobh, [&] {
        return pfl_stream_next_child_streams(vobh, stream, recursive, cursor, max, streams, count);
    });
}

// Takes no stream: the iteration runs over the whole VOB handle as pfl_stream_next_streams_all
// defines it.
extern "C" tbs_status_t vob_pfl_stream_next_streams_all(vob_vob_h_t vobh, ob_cursor_t **cursor, int max,
                                                        tbs_dbid_t *streams, int *count) {
    return vob_barrier("vob_pfl_stream_next_streams_all", vobh,
                       [&] { return pfl_stream_next_streams_all(vobh, cursor, max, streams, count); });
}

extern "C" tbs_status_t vob_pfl_stream_next_timelines(vob_vob_h_t vobh, tbs_dbid_t stream, ob_cursor_t **cursor,
                                                      int max, tbs_dbid_t *timelines, int *count) {
    return vob_barrier("vob_pfl_stream_next_timelines", vobh,
                       [&] { return pfl_stream_next_timelines(vobh, stream, cursor, max, timelines, count); });
}

// Views come back as tbs_uuid_t values, not dbids, unlike the other iterators here.
extern "C" tbs_status_t vob_pfl_stream_next_views(vob_vob_h_t vobh, tbs_dbid_t stream, ob_cursor_t **cursor, int max,
                                                  tbs_uuid_t *views, int *count) {
    return vob_barrier("vob_pfl_stream_next_views", vobh,
                       [&] { return pfl_stream_next_views(vobh, stream, cursor, max, views, count); });
}

// The three folder dbids are three separate out-parameters, all filled by a single
// pfl_stream_get_legacy_info call.
extern "C" tbs_status_t vob_pfl_stream_get_legacy_info(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_dbid_t *activity_folder,
                                                       tbs_dbid_t *stream_folder, tbs_dbid_t *timeline_folder) {
    return vob_barrier("vob_pfl_stream_get_legacy_info", vobh, [&] {
        return pfl_stream_get_legacy_info(vobh, stream, activity_folder, stream_folder, timeline_folder);
    });
}
