/* The task links a VOB holds for one task, listed in batches (from feature level 7; below it
 * every listing is empty). */
#ifndef VOBSTORLIB_TASK_H
#define VOBSTORLIB_TASK_H

#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

/* Indexes of the "vob/task" catalog. */
enum { TASK_MSG_SERVER_TOO_OLD = 0 };

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/task" catalog (library "vob_lib"). */
const imsg_msg_table_t *_task_vob_msg_table_adr(void);

/* Batch iterator (ob_cursor_t protocol) over the VOB's task links of the kind whose task
 * matches text: at most max records into tasks, their texts allocated by the database layer
 * (release a batch with task_free_tasks). Below feature level 7: count 0, no cursor. A server
 * without the listing prints that it is too old and the call fails. A missing argument is
 * an internal error and 1072. */
tbs_status_t task_next_tasks(vob_vob_h_t vobh, vob_task_type_t kind, const char *text, ob_cursor_t **cursor,
                             stg_area_t area, int max, vob_task_info_t *tasks, int *count);
/* Releases the records of one batch of task_next_tasks (not the array). */
tbs_status_t task_free_tasks(vob_vob_h_t vobh, int count, vob_task_info_t *tasks);

#ifdef __cplusplus
}
#endif

#endif
