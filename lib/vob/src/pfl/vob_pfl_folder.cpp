// Public reads of folders.
#include "../vob_call.h"
#include "vobstorlib/vob_pfl_folder.h"

// Every read here is wrapped in vob_barrier under its own name, with a by-reference lambda whose
// status is returned unchanged.
extern "C" tbs_status_t vob_pfl_folder_get_parent(vob_vob_h_t vobh, tbs_dbid_t folder, tbs_dbid_t *parent) {
    return vob_barrier("vob_pfl_folder_get_parent", vobh, [&] { return pfl_folder_get_parent(vobh, folder, parent); });
}

extern "C" tbs_status_t vob_pfl_folder_has_children(vob_vob_h_t vobh, tbs_dbid_t folder, tbs_boolean_t *has) {
    return vob_barrier("vob_pfl_folder_has_children", vobh, [&] { return pfl_folder_has_children(vobh, folder, has); });
}

// The cursor is passed by address so the callee can keep its position between calls; max, folders
// and count are forwarded without a bound check here.
extern "C" tbs_status_t vob_pfl_folder_next_folders_all(vob_vob_h_t vobh, ob_cursor_t **cursor, int max,
                                                        tbs_dbid_t *folders, int *count) {
    return vob_barrier("vob_pfl_folder_next_folders_all", vobh,
                       [&] { return pfl_folder_next_folders_all(vobh, cursor, max, folders, count); });
}

// Takes recursive before max, the reverse of vob_pfl_project_next_child_streams, so callers
// switching between the two must reorder these arguments.
extern "C" tbs_status_t vob_pfl_folder_get_child_folders(vob_vob_h_t vobh, tbs_dbid_t folder, ob_cursor_t **cursor,
                                                         int recursive, int max, tbs_dbid_t *folders, int *count) {
    return vob_barrier("vob_pfl_folder_get_child_folders", vobh, [&] {
        return pfl_folder_get_child_folders(vobh, folder, cursor, recursive, max, folders, count);
    });
}

extern "C" tbs_status_t vob_pfl_folder_get_child_projects(vob_vob_h_t vobh, tbs_dbid_t folder, ob_cursor_t **cursor,
                                                          int recursive, int max, tbs_dbid_t *projects, int *count) {
    return vob_barrier("vob_pfl_folder_get_child_projects", vobh, [&] {
        return pfl_folder_get_child_projects(vobh, folder, cursor, recursive, max, projects, count);
    });
}

// The parameter named ignored is still forwarded to pfl_folder_get_project_templates, not dropped
// here.
extern "C" tbs_status_t vob_pfl_folder_get_project_templates(vob_vob_h_t vobh, tbs_dbid_t folder,
                                                             ob_cursor_t **cursor, int ignored, int max,
                                                             tbs_dbid_t *templates, int *count) {
    return vob_barrier("vob_pfl_folder_get_project_templates", vobh, [&] {
        return pfl_folder_get_project_templates(vobh, folder, cursor, ignored, max, templates, count);
    });
}
