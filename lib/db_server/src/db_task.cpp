// Release calls of the task-link readers.
#include "dbwirelib/db_task.h"

#include "db_list_release.h"

namespace {

void free_tasks(int task_count, vob_task_info_t *tasks) {
    for (int i = 0; tasks != nullptr && i < task_count; ++i) {
        dbx::release_info_record(&tasks[i], xdr_vob_task_info_t);
    }
}

}  // namespace

extern "C" {

db_status_t db_obj_free_tasks(db_db_h_t, int task_count, vob_task_info_t *tasks) {
    free_tasks(task_count, tasks);
    return DB_OK;
}

db_status_t db_task_free_tasks(db_db_h_t, int task_count, vob_task_info_t *tasks) {
    free_tasks(task_count, tasks);
    return DB_OK;
}

}  // extern "C"
