// Public calls of components.
#include "vobstorlib/vob_pfl_component.h"

#include "../vob_call.h"

// Baselines come back as an entries pointer and a count; vob_pfl_component_free_baseline takes the
// same pair by value, and both run inside vob_barrier under their own names.
extern "C" tbs_status_t vob_pfl_component_get_baseline(vob_vob_h_t vobh, tbs_dbid_t component, stg_area_t area,
                                                       vob_baseline_t **entries, u_int *count) {
    return vob_barrier("vob_pfl_component_get_baseline", vobh,
                       [&] { return pfl_component_get_baseline(vobh, component, area, entries, count); });
}

extern "C" tbs_status_t vob_pfl_component_free_baseline(vob_vob_h_t vobh, vob_baseline_t *entries, u_int count) {
    return vob_barrier("vob_pfl_component_free_baseline", vobh,
                       [&] { return pfl_component_free_baseline(vobh, entries, count); });
}
