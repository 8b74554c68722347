/* The VOB library's public listing of task links. */
#ifndef VOBSTORLIB_VOB_TASK_H
#define VOBSTORLIB_VOB_TASK_H

#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* task_next_tasks behind the call barrier, handing out copies of the task texts (null for a
 * task without one) that the caller frees with vob_task_free_tasks. 1062 when the records
 * cannot be had; 1001 when the end of the call had to abort a transaction. */
tbs_status_t vob_task_next_tasks(vob_vob_h_t vobh, vob_task_type_t kind, const char *text, ob_cursor_t **cursor,
                                 int max, char **texts, int *count);
/* Frees the count texts (not the array); the handle is not used. */
void vob_task_free_tasks(vob_vob_h_t vobh, int count, char **texts);

#ifdef __cplusplus
}
#endif

#endif
