// Public writes of timelines.
#include "../vob_call.h"
#include "vobstorlib/vob_pfl_timeline.h"

// Creates a timeline under the given stream; event and a trailing nullptr go to
// pfl_timeline_create with the name.
extern "C" tbs_status_t vob_pfl_timeline_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t stream,
                                                const vob_event_info_t *event, tbs_dbid_t *timeline) {
    return vob_barrier("vob_pfl_timeline_create", vobh,
                       [&] { return pfl_timeline_create(vobh, name, stream, event, nullptr, timeline); });
}

extern "C" tbs_status_t vob_pfl_timeline_delete(vob_vob_h_t vobh, tbs_dbid_t timeline,
                                                const vob_event_info_t *event) {
    return vob_barrier("vob_pfl_timeline_delete", vobh,
                       [&] { return pfl_timeline_delete(vobh, timeline, event, nullptr); });
}

// Unlike the other writes here, there is no event and no nullptr. position, the 64-bit time,
// move_count and the moves array go straight to pfl_timeline_add_obj. moves is read through a
// const pointer.
extern "C" tbs_status_t vob_pfl_timeline_add_obj(vob_vob_h_t vobh, tbs_dbid_t timeline, vob_timeline_kind_t kind,
                                                 tbs_dbid_t object, int position, int64_t time, int move_count,
                                                 const int *moves) {
    return vob_barrier("vob_pfl_timeline_add_obj", vobh, [&] {
        return pfl_timeline_add_obj(vobh, timeline, kind, object, position, time, move_count, moves);
    });
}

// Takes an hlink dbid where add_obj takes an object, and an event in place of time and moves.
extern "C" tbs_status_t vob_pfl_timeline_add_obj_dup(vob_vob_h_t vobh, tbs_dbid_t timeline,
                                                     vob_timeline_kind_t kind, tbs_dbid_t hlink, int position,
                                                     const vob_event_info_t *event) {
    return vob_barrier("vob_pfl_timeline_add_obj_dup", vobh, [&] {
        return pfl_timeline_add_obj_dup(vobh, timeline, kind, hlink, position, event, nullptr);
    });
}

// count is an int here, whereas the read side uses u_int for the same array length. entries is
// const, so this wrapper never writes it.
extern "C" tbs_status_t vob_pfl_timeline_replace_ents(vob_vob_h_t vobh, tbs_dbid_t timeline, int count,
                                                      const vob_timeline_t *entries) {
    return vob_barrier("vob_pfl_timeline_replace_ents", vobh,
                       [&] { return pfl_timeline_replace_ents(vobh, timeline, count, entries); });
}
