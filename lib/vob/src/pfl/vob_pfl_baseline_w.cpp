// Public writes of baselines.
#include "../vob_call.h"
#include "vobstorlib/vob_pfl_baseline.h"

// The long argument list reaches pfl_baseline_create in the same order, with a null inserted after
// event and before the baseline out-parameter; this code does not check cset_count against csets
// or move_count against moves.
extern "C" tbs_status_t vob_pfl_baseline_create(vob_vob_h_t vobh, const char *name, const char *description,
                                                vob_mtype_t parent_kind, tbs_dbid_t parent, const char *dependencies,
                                                int cset_count, const vob_checkpoint_cset_list_t *csets,
                                                int position, int move_count, const int *moves,
                                                const vob_event_info_t *event, tbs_dbid_t *baseline) {
    return vob_barrier("vob_pfl_baseline_create", vobh, [&] {
        return pfl_baseline_create(vobh, name, description, parent_kind, parent, dependencies, cset_count, csets,
                                   position, move_count, moves, event, nullptr, baseline);
    });
}

// Delete and both setters likewise add a trailing null before handing off inside vob_barrier, so
// that slot is fixed for every write in this file.
extern "C" tbs_status_t vob_pfl_baseline_delete(vob_vob_h_t vobh, tbs_dbid_t baseline,
                                                const vob_event_info_t *event) {
    return vob_barrier("vob_pfl_baseline_delete", vobh,
                       [&] { return pfl_baseline_delete(vobh, baseline, event, nullptr); });
}

extern "C" tbs_status_t vob_pfl_baseline_set_dep_list(vob_vob_h_t vobh, tbs_dbid_t baseline, const char *text,
                                                      const vob_event_info_t *event) {
    return vob_barrier("vob_pfl_baseline_set_dep_list", vobh,
                       [&] { return pfl_baseline_set_dep_list(vobh, baseline, text, event, nullptr); });
}

// The description text is forwarded as given; an empty or null string is not screened here.
extern "C" tbs_status_t vob_pfl_baseline_set_desc(vob_vob_h_t vobh, tbs_dbid_t baseline, const char *text,
                                                  const vob_event_info_t *event) {
    return vob_barrier("vob_pfl_baseline_set_desc", vobh,
                       [&] { return pfl_baseline_set_desc(vobh, baseline, text, event, nullptr); });
}
