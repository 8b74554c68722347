// Release calls of the task-link readers.
#include "dbwirelib/db_task.h"

#include "db_release.h"

extern "C" {

// Frees the contents of each task record but leaves the array to the caller. A null array or a
// count below 1 does nothing.
db_status_t db_obj_free_tasks(db_db_h_t, int task_count, vob_task_info_t *tasks) {
    return dbx::release_info_records(tasks, task_count, xdr_vob_task_info_t);
}

// Same release as for object task lists.
db_status_t db_task_free_tasks(db_db_h_t, int task_count, vob_task_info_t *tasks) {
    return dbx::release_info_records(tasks, task_count, xdr_vob_task_info_t);
}

}  // extern "C"
