/* Task links of legacy activities (meta type 28): the inner operations, traced under
 * "vob/act", and the public vob_act_ calls over them.
 *
 * The list, update and remove operations each run in a transaction level of their own (read
 * for the list, write for the others) around the object operation of the same job
 * (vobstorlib/obj_rel.h, vobstorlib/obj_w.h), which holds the access check, the database
 * procedure, the feature-level gate (below 7: no links listed, 1043 for a change) and the log
 * entry. Only while failure tracing of "vob/act" is on is the activity checked here: null or
 * of another meta type is 1001 after an internal-error report; untraced, a null activity is
 * refused by the object operation (1072). A failed change aborts the whole level: a
 * replacement replaces every link or none. */
#ifndef VOBSTORLIB_ACT_TASK_H
#define VOBSTORLIB_ACT_TASK_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The next batch (at most max) of the activity's task links; on failure *count is 0.
 * Release the records with act_free_tasks. */
tbs_status_t act_get_tasks(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor, int max,
                           vob_task_info_t *tasks, int *count);
tbs_status_t act_free_tasks(vob_vob_h_t vobh, int count, vob_task_info_t *tasks);
/* The next batch of the objects of any meta type linked to task, sent as the record
 * {*first_word or 0, 1, task}; below feature level 7 the cursor goes at once with count 0.
 * A null handle, or neither task nor first_word, is 1072. */
tbs_status_t act_task_get_acts(vob_vob_h_t vobh, const char *task, const vob_task_type_t *first_word,
                               ob_cursor_t **cursor, int max, tbs_dbid_t *objects, int *count);
tbs_status_t act_update_task(vob_vob_h_t vobh, tbs_dbid_t activity, const vob_task_info_t *task);
/* With replace_all every link removed first; then each of the count texts linked. */
tbs_status_t act_update_tasks(vob_vob_h_t vobh, tbs_dbid_t activity, int replace_all, int count,
                              char *const *texts);
tbs_status_t act_remove_task(vob_vob_h_t vobh, tbs_dbid_t activity, const vob_task_info_t *task);
tbs_status_t act_remove_all_tasks(vob_vob_h_t vobh, tbs_dbid_t activity);

/* Public calls, each in the call barrier (no trigger or process-engine session) except
 * vob_act_free_tasks.
 * vob_act_get_tasks: the next batch of the activity's task texts, each a heap copy placed in
 * texts (room for max) at the record's index and released with vob_act_free_tasks; 1062 when
 * memory runs out (nothing handed out). An empty batch leaves texts untouched. */
tbs_status_t vob_act_get_tasks(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor, int max, char **texts,
                               int *count);
/* Frees each of the count texts and nulls its slot; the handle is not used. */
void vob_act_free_tasks(vob_vob_h_t vobh, int count, char **texts);
/* act_task_get_acts without a first word. */
tbs_status_t vob_act_task_get_acts(vob_vob_h_t vobh, const char *task, ob_cursor_t **cursor, int max,
                                   tbs_dbid_t *objects, int *count);
/* The activity's links become exactly the count texts. */
tbs_status_t vob_act_set_tasks(vob_vob_h_t vobh, tbs_dbid_t activity, int count, char *const *texts);
tbs_status_t vob_act_clear_tasks(vob_vob_h_t vobh, tbs_dbid_t activity);
tbs_status_t vob_act_add_task(vob_vob_h_t vobh, tbs_dbid_t activity, const char *task);
tbs_status_t vob_act_rm_task(vob_vob_h_t vobh, tbs_dbid_t activity, const char *task);

#ifdef __cplusplus
}
#endif

#endif
