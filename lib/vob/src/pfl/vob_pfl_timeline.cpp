// Public reads of timelines.
#include "vobstorlib/vob_pfl_timeline.h"

#include "../vob_call.h"

// entries and count are out-parameters filled by pfl_timeline_get_timelines in the given area;
// count is a u_int.
extern "C" tbs_status_t vob_pfl_timeline_get_timelines(vob_vob_h_t vobh, tbs_dbid_t timeline, stg_area_t area,
                                                       vob_timeline_t **entries, u_int *count) {
    return vob_barrier("vob_pfl_timeline_get_timelines", vobh,
                       [&] { return pfl_timeline_get_timelines(vobh, timeline, area, entries, count); });
}

// Takes back an entries array with its u_int count, the same pair the get call produces.
extern "C" tbs_status_t vob_pfl_timeline_free_timeline(vob_vob_h_t vobh, vob_timeline_t *entries, u_int count) {
    return vob_barrier("vob_pfl_timeline_free_timeline", vobh,
                       [&] { return pfl_timeline_free_timeline(vobh, entries, count); });
}

// Writes the stream dbid that pfl_timeline_get_stream yields for the timeline.
extern "C" tbs_status_t vob_pfl_timeline_get_stream(vob_vob_h_t vobh, tbs_dbid_t timeline, tbs_dbid_t *stream) {
    return vob_barrier("vob_pfl_timeline_get_stream", vobh,
                       [&] { return pfl_timeline_get_stream(vobh, timeline, stream); });
}
