// The task links a VOB holds for one task (feature level 7 and above).
#include "../read_frame.h"
#include "dbwirelib/db_task.h"
#include "dbwirelib/db_task_procs.h"
#include "../ob/ob_next_internal.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/task.h"

namespace {

// Trace tag passed to ob_trace_called at the start of each entry point below.
constexpr const char *kTag = "vob/task";
constexpr const char *kSource = "lib/vob/task";
// Argument errors go to the "vob" trace.
constexpr vob_read::Module kArgs{"vob", kSource};
// keeps_tasks compares the VOB's feature level against this: a VOB at level 6 gets *keeps 0, one
// at level 7 or higher gets 1.
constexpr int kTaskFeatureLevel = 7;

// *keeps 1 when the VOB's feature level has task links.
tbs_status_t keeps_tasks(vob_vob_h_t vobh, int *keeps) {
    // If map_get_feature_level fails, *keeps is 0 and the failing status is returned. A caller
    // that stops on either a bad status or !keeps therefore stops on both.
    int level = 0;
    const tbs_status_t status = map_get_feature_level(vobh, &level);
    *keeps = status == TBS_ST_OK && level >= kTaskFeatureLevel ? 1 : 0;
    return status;
}

}  // namespace

extern "C" tbs_status_t task_next_tasks(vob_vob_h_t vobh, vob_task_type_t kind, const char *text,
                                        ob_cursor_t **cursor, stg_area_t area, int max, vob_task_info_t *tasks,
                                        int *count) {
    ob_trace_called(kTag, "task_next_tasks");
    if (vobh == nullptr || cursor == nullptr || area == STG_AREA_NULL || max <= 0 || tasks == nullptr ||
        count == nullptr) {
        // count is cleared on the argument error whenever it can be, so a caller never reads a
        // stale count.
        if (count != nullptr) *count = 0;
        return vob_read::invalid_arg(kArgs, "task_next_tasks", __LINE__);
    }
    *count = 0;
    int keeps = 0;
    // A VOB below the task feature level returns TBS_ST_OK with *count still 0, which is an empty
    // listing rather than an error.
    if (const tbs_status_t status = keeps_tasks(vobh, &keeps); status != TBS_ST_OK || !keeps) return status;
    return ob_batch_step(vobh, "task_next_tasks", DB_AREA_MAIN, cursor, count,
                         [&](db_db_h_t token, db_rcursor_h_t *server) {
                             ObBatch batch;
                             // The server call receives max as its bound and reports the number of
                             // records it filled through batch.served. The line is recorded with
                             // the status for the caller's error report.
                             batch.db_status = db_task_next_tasks(token, kind, text, server, max, tasks, &batch.served);
                             batch.line = __LINE__;
                             // An incompatible server also prints the catalog's server-too-old
                             // message. The DB status is still passed back in batch unchanged.
                             if (batch.db_status == DB_INCOMPATIBLE) {
                                 imsg_print(IMSG_ERROR, _task_vob_msg_table_adr(), TASK_MSG_SERVER_TOO_OLD);
                             }
                             return batch;
                         });
}

// Unlike task_next_tasks, count is not checked here. A VOB below the task feature level returns OK
// without freeing anything.
extern "C" tbs_status_t task_free_tasks(vob_vob_h_t vobh, int count, vob_task_info_t *tasks) {
    ob_trace_called(kTag, "task_free_tasks");
    if (vobh == nullptr || tasks == nullptr) return vob_read::invalid_arg(kArgs, "task_free_tasks", __LINE__);
    int keeps = 0;
    if (const tbs_status_t status = keeps_tasks(vobh, &keeps); status != TBS_ST_OK || !keeps) return status;
    db_db_h_t dbh = nullptr;
    if (const tbs_status_t status = map_get_dbh(vobh, 1, 0, &dbh); status != TBS_ST_OK) return status;
    // A database failure is turned into a tbs status through map_db_report_error.
    if (const db_status_t db_status = db_task_free_tasks(dbh, count, tasks); db_status != DB_OK) {
        return map_db_report_error(vobh, db_status);
    }
    return TBS_ST_OK;
}
