// Public reads of projects.
#include "../vob_call.h"
#include "pfl_internal.h"
#include "vobstorlib/vob_pfl_project.h"

// Each read is handed to vob_barrier with its own name and a by-reference lambda; the callee's
// status is returned as vob_barrier gives it.
extern "C" tbs_status_t vob_pfl_project_get_parent(vob_vob_h_t vobh, tbs_dbid_t project, tbs_dbid_t *parent) {
    return vob_barrier("vob_pfl_project_get_parent", vobh,
                       [&] { return pfl_project_get_parent(vobh, project, parent); });
}

extern "C" tbs_status_t vob_pfl_project_has_children(vob_vob_h_t vobh, tbs_dbid_t project, tbs_boolean_t *has) {
    return vob_barrier("vob_pfl_project_has_children", vobh,
                       [&] { return pfl_project_has_children(vobh, project, has); });
}

// Unlike the activity and baseline reads, this takes no stg_area_t, and this file has no matching
// free call for the info it fills.
extern "C" tbs_status_t vob_pfl_project_get_info(vob_vob_h_t vobh, tbs_dbid_t project, vob_pfl_project_info_t *info) {
    return vob_barrier("vob_pfl_project_get_info", vobh, [&] { return pfl_project_get_info(vobh, project, info); });
}

// Takes max before recursive, the reverse of the folder child listings, so arguments copied
// between them must be reordered.
extern "C" tbs_status_t vob_pfl_project_next_child_streams(vob_vob_h_t vobh, tbs_dbid_t project, ob_cursor_t **cursor,
                                                           int max, int recursive, tbs_dbid_t *streams, int *count) {
    return vob_barrier("vob_pfl_project_next_child_streams", vobh, [&] {
        return pfl_project_next_child_streams(vobh, project, cursor, max, recursive, streams, count);
    });
}

// Has no recursive flag; the cursor is passed by address so the callee can carry its position
// across calls.
extern "C" tbs_status_t vob_pfl_project_next_child_stream_templates(vob_vob_h_t vobh, tbs_dbid_t project,
                                                                    ob_cursor_t **cursor, int max,
                                                                    tbs_dbid_t *templates, int *count) {
    return vob_barrier("vob_pfl_project_next_child_stream_templates", vobh, [&] {
        return pfl_project_next_child_stream_templates(vobh, project, cursor, max, templates, count);
    });
}

// Walks projects through the cursor in the same way as the folder and activity _all listings; max,
// projects and count are forwarded unchecked.
extern "C" tbs_status_t vob_pfl_project_next_projects_all(vob_vob_h_t vobh, ob_cursor_t **cursor, int max,
                                                          tbs_dbid_t *projects, int *count) {
    return vob_barrier("vob_pfl_project_next_projects_all", vobh,
                       [&] { return pfl_project_next_projects_all(vobh, cursor, max, projects, count); });
}
