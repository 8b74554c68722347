// Public writes of components.
#include "../vob_call.h"
#include "vobstorlib/vob_pfl_component.h"

// Both writes forward through vob_barrier and add a null argument after event that callers cannot
// set; create returns the new component through its last out-parameter.
extern "C" tbs_status_t vob_pfl_component_create(vob_vob_h_t vobh, const char *name, const vob_event_info_t *event,
                                                 tbs_dbid_t *component) {
    return vob_barrier("vob_pfl_component_create", vobh,
                       [&] { return pfl_component_create(vobh, name, event, nullptr, component); });
}

extern "C" tbs_status_t vob_pfl_component_delete(vob_vob_h_t vobh, tbs_dbid_t component,
                                                 const vob_event_info_t *event) {
    return vob_barrier("vob_pfl_component_delete", vobh,
                       [&] { return pfl_component_delete(vobh, component, event, nullptr); });
}
