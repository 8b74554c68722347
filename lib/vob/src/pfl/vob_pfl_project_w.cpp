// Public writes of projects.
#include "../vob_call.h"
#include "vobstorlib/vob_pfl_project.h"

// Runs pfl_project_set_parent inside vob_barrier under this routine's name and returns its status;
// the trailing nullptr is passed as it stands.
extern "C" tbs_status_t vob_pfl_project_set_parent(vob_vob_h_t vobh, tbs_dbid_t project, tbs_dbid_t parent,
                                                   const vob_event_info_t *event) {
    return vob_barrier("vob_pfl_project_set_parent", vobh,
                       [&] { return pfl_project_set_parent(vobh, project, parent, event, nullptr); });
}

// name, parent, event, is_template and the project out-pointer reach pfl_project_create unchanged,
// in a different order, with nullptr inserted after event.
extern "C" tbs_status_t vob_pfl_project_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t parent,
                                               const vob_event_info_t *event, int is_template, tbs_dbid_t *project) {
    return vob_barrier("vob_pfl_project_create", vobh,
                       [&] { return pfl_project_create(vobh, name, parent, event, nullptr, is_template, project); });
}

// The lambda captures by reference, so it is only usable during this call.
extern "C" tbs_status_t vob_pfl_project_delete(vob_vob_h_t vobh, tbs_dbid_t project, const vob_event_info_t *event) {
    return vob_barrier("vob_pfl_project_delete", vobh,
                       [&] { return pfl_project_delete(vobh, project, event, nullptr); });
}
