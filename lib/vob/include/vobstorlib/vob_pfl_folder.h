/* The VOB library's public calls of folders: each runs the inner call of
 * vobstorlib/pfl_folder.h with the same arguments inside the call barrier, traced under
 * "vob"; the writes with a null entry. */
#ifndef VOBSTORLIB_VOB_PFL_FOLDER_H
#define VOBSTORLIB_VOB_PFL_FOLDER_H

#include "vobstorlib/pfl_folder.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The whole-VOB listing takes no folder, so cursor, max, folders and count go straight to the
   inner read, and the caller keeps cursor between calls as with the other cursor reads here. */
tbs_status_t vob_pfl_folder_get_parent(vob_vob_h_t vobh, tbs_dbid_t folder, tbs_dbid_t *parent);
tbs_status_t vob_pfl_folder_has_children(vob_vob_h_t vobh, tbs_dbid_t folder, tbs_boolean_t *has);
tbs_status_t vob_pfl_folder_next_folders_all(vob_vob_h_t vobh, ob_cursor_t **cursor, int max, tbs_dbid_t *folders,
                                             int *count);
/* recursive is handed on unchanged, so how deep the walk goes is set by the inner read; this layer
   adds only the barrier and the trace. */
tbs_status_t vob_pfl_folder_get_child_folders(vob_vob_h_t vobh, tbs_dbid_t folder, ob_cursor_t **cursor,
                                              int recursive, int max, tbs_dbid_t *folders, int *count);
tbs_status_t vob_pfl_folder_get_child_projects(vob_vob_h_t vobh, tbs_dbid_t folder, ob_cursor_t **cursor,
                                               int recursive, int max, tbs_dbid_t *projects, int *count);
/* The parameter named ignored is forwarded like every other argument; any meaning it has lies in
   the inner pfl_folder.h call. */
tbs_status_t vob_pfl_folder_get_project_templates(vob_vob_h_t vobh, tbs_dbid_t folder, ob_cursor_t **cursor,
                                                  int ignored, int max, tbs_dbid_t *templates, int *count);
/* event is passed through as given; this layer builds no event of its own. */
tbs_status_t vob_pfl_folder_set_parent(vob_vob_h_t vobh, tbs_dbid_t folder, tbs_dbid_t parent,
                                       const vob_event_info_t *event);
tbs_status_t vob_pfl_folder_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t parent,
                                   const vob_event_info_t *event, tbs_dbid_t *folder);
tbs_status_t vob_pfl_folder_delete(vob_vob_h_t vobh, tbs_dbid_t folder, const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
