/* The VOB library's public calls of projects: each runs the inner call of
 * vobstorlib/pfl_project.h with the same arguments inside the call barrier, traced under
 * "vob"; the writes with a null entry. */
#ifndef VOBSTORLIB_VOB_PFL_PROJECT_H
#define VOBSTORLIB_VOB_PFL_PROJECT_H

#include "vobstorlib/pfl_project.h"

#ifdef __cplusplus
extern "C" {
#endif

tbs_status_t vob_pfl_project_get_parent(vob_vob_h_t vobh, tbs_dbid_t project, tbs_dbid_t *parent);
tbs_status_t vob_pfl_project_has_children(vob_vob_h_t vobh, tbs_dbid_t project, tbs_boolean_t *has);
tbs_status_t vob_pfl_project_get_info(vob_vob_h_t vobh, tbs_dbid_t project, vob_pfl_project_info_t *info);
tbs_status_t vob_pfl_project_next_child_streams(vob_vob_h_t vobh, tbs_dbid_t project, ob_cursor_t **cursor, int max,
                                                int recursive, tbs_dbid_t *streams, int *count);
/* The project's stream templates. */
tbs_status_t vob_pfl_project_next_child_stream_templates(vob_vob_h_t vobh, tbs_dbid_t project, ob_cursor_t **cursor,
                                                         int max, tbs_dbid_t *templates, int *count);
tbs_status_t vob_pfl_project_next_projects_all(vob_vob_h_t vobh, ob_cursor_t **cursor, int max, tbs_dbid_t *projects,
                                               int *count);
tbs_status_t vob_pfl_project_set_parent(vob_vob_h_t vobh, tbs_dbid_t project, tbs_dbid_t parent,
                                        const vob_event_info_t *event);
tbs_status_t vob_pfl_project_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t parent,
                                    const vob_event_info_t *event, int is_template, tbs_dbid_t *project);
tbs_status_t vob_pfl_project_delete(vob_vob_h_t vobh, tbs_dbid_t project, const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
