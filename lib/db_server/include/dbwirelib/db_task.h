/* Release calls of the task-link readers. */
#ifndef DBWIRELIB_DB_TASK_H
#define DBWIRELIB_DB_TASK_H

#include "dbwirelib/db_task_procs.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Frees what each of the first task_count task links points to (db_obj_get_tasks,
 * db_task_next_tasks), not the array; a count of 0 or below frees nothing. The handle is not
 * used. Returns 0. */
db_status_t db_obj_free_tasks(db_db_h_t dbh, int task_count, vob_task_info_t *tasks);
db_status_t db_task_free_tasks(db_db_h_t dbh, int task_count, vob_task_info_t *tasks);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
