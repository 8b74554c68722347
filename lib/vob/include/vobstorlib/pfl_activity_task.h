/* Task links of change-set activities (meta type 38): the inner operations, traced under
 * "vob/activity", and the public vob_pfl_activity_ calls over them. Each answers as its
 * legacy twin in vobstorlib/act_task.h (act_ for pfl_activity_), with meta type 38 in the
 * traced check. */
#ifndef VOBSTORLIB_PFL_ACTIVITY_TASK_H
#define VOBSTORLIB_PFL_ACTIVITY_TASK_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Inner reader over the cursor protocol: fills up to max vob_task_info_t records into tasks and
   the number filled into *count, keeping *cursor between batches. */
tbs_status_t pfl_activity_get_tasks(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor, int max,
                                    vob_task_info_t *tasks, int *count);
/* Takes a count and a vob_task_info_t array, the same shape that pfl_activity_get_tasks fills. */
tbs_status_t pfl_activity_free_tasks(vob_vob_h_t vobh, int count, vob_task_info_t *tasks);
/* Unlike the public vob_pfl_activity_task_get_acts, this one also takes a vob_task_type_t
   first_word. */
tbs_status_t pfl_activity_task_get_acts(vob_vob_h_t vobh, const char *task, const vob_task_type_t *first_word,
                                        ob_cursor_t **cursor, int max, tbs_dbid_t *objects, int *count);
tbs_status_t pfl_activity_update_task(vob_vob_h_t vobh, tbs_dbid_t activity, const vob_task_info_t *task);
/* Takes count strings in texts plus an int replace_all flag, which the public
   vob_pfl_activity_set_tasks does not take. */
tbs_status_t pfl_activity_update_tasks(vob_vob_h_t vobh, tbs_dbid_t activity, int replace_all, int count,
                                       char *const *texts);
tbs_status_t pfl_activity_remove_task(vob_vob_h_t vobh, tbs_dbid_t activity, const vob_task_info_t *task);
tbs_status_t pfl_activity_remove_all_tasks(vob_vob_h_t vobh, tbs_dbid_t activity);

/* The public reader yields plain strings in texts rather than vob_task_info_t records. */
tbs_status_t vob_pfl_activity_get_tasks(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor, int max,
                                        char **texts, int *count);
/* Unlike the inner pfl_activity_free_tasks, this returns no status. */
void vob_pfl_activity_free_tasks(vob_vob_h_t vobh, int count, char **texts);
tbs_status_t vob_pfl_activity_task_get_acts(vob_vob_h_t vobh, const char *task, ob_cursor_t **cursor, int max,
                                            tbs_dbid_t *objects, int *count);
/* Takes count strings in texts, with no replace_all flag. */
tbs_status_t vob_pfl_activity_set_tasks(vob_vob_h_t vobh, tbs_dbid_t activity, int count, char *const *texts);
tbs_status_t vob_pfl_activity_clear_tasks(vob_vob_h_t vobh, tbs_dbid_t activity);
tbs_status_t vob_pfl_activity_add_task(vob_vob_h_t vobh, tbs_dbid_t activity, const char *task);
tbs_status_t vob_pfl_activity_rm_task(vob_vob_h_t vobh, tbs_dbid_t activity, const char *task);

#ifdef __cplusplus
}
#endif

#endif
