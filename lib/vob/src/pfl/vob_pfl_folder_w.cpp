// Public writes of folders.
#include "../vob_call.h"
#include "vobstorlib/vob_pfl_folder.h"

// All three writes run inside vob_barrier and insert a null argument right after event, which the
// public signatures do not expose.
extern "C" tbs_status_t vob_pfl_folder_set_parent(vob_vob_h_t vobh, tbs_dbid_t folder, tbs_dbid_t parent,
                                                  const vob_event_info_t *event) {
    return vob_barrier("vob_pfl_folder_set_parent", vobh,
                       [&] { return pfl_folder_set_parent(vobh, folder, parent, event, nullptr); });
}

// The new folder's parent is passed at creation, and its id comes back through the folder
// out-parameter.
extern "C" tbs_status_t vob_pfl_folder_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t parent,
                                              const vob_event_info_t *event, tbs_dbid_t *folder) {
    return vob_barrier("vob_pfl_folder_create", vobh,
                       [&] { return pfl_folder_create(vobh, name, parent, event, nullptr, folder); });
}

extern "C" tbs_status_t vob_pfl_folder_delete(vob_vob_h_t vobh, tbs_dbid_t folder, const vob_event_info_t *event) {
    return vob_barrier("vob_pfl_folder_delete", vobh, [&] { return pfl_folder_delete(vobh, folder, event, nullptr); });
}
