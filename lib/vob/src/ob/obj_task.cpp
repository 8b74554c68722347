// The task links of an object (feature level 7 and above).
#include "dbwirelib/db_task.h"
#include "dbwirelib/db_task_procs.h"
#include "obj_rel_internal.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_rel.h"

using obj_rel::invalid_arg;
using obj_rel::kTag;

namespace {

// VOBs below this feature level keep no task links.
constexpr int kTaskFeatureLevel = 7;
// Task-type selector passed to db_obj_get_tasks.
constexpr vob_task_type_t kTaskLinks = 1;

}  // namespace

// Returns up to max task links of the object per call and continues through the cursor slot across
// calls. *count is set to 0 on bad arguments. next_batch opens the read transaction, and the
// lambda runs inside it.
extern "C" tbs_status_t obj_get_tasks(vob_vob_h_t vobh, tbs_dbid_t object, ob_cursor_t **cursor, int max,
                                      vob_task_info_t *tasks, int *count) {
    ob_trace_called(kTag, "obj_get_tasks");
    if (vobh == nullptr || object == 0 || cursor == nullptr || tasks == nullptr || count == nullptr || max <= 0) {
        if (count != nullptr) *count = 0;
        return invalid_arg("obj_get_tasks", __LINE__);
    }
    return obj_rel::next_batch(vobh, "obj_get_tasks", cursor, count,
                               [&](db_db_h_t token, db_rcursor_h_t *server, int *got) {
                                   *got = 0;
                                   int level = 0;
                                   // The feature level is read inside the transaction. A failure
                                   // to read it is returned as the library status of the step.
                                   obj_rel::Step step{DB_OK, map_get_feature_level(vobh, &level)};
                                   // Older VOBs keep no task links: the iteration ends empty.
                                   if (step.status != TBS_ST_OK || level < kTaskFeatureLevel) return step;
                                   step.db_status = db_obj_get_tasks(token, object, kTaskLinks, server, max, tasks, got);
                                   return step;
                               });
}

// Releases task entries returned by obj_get_tasks through a database handle from map_get_dbh.
// count gives the number of entries in tasks. A database failure is reported through
// map_db_report_error.
extern "C" tbs_status_t obj_free_tasks(vob_vob_h_t vobh, int count, vob_task_info_t *tasks) {
    ob_trace_called(kTag, "obj_free_tasks");
    if (vobh == nullptr || tasks == nullptr) return invalid_arg("obj_free_tasks", __LINE__);
    db_db_h_t dbh = nullptr;
    if (const tbs_status_t status = map_get_dbh(vobh, 1, 0, &dbh); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = db_obj_free_tasks(dbh, count, tasks); db_status != DB_OK) {
        return map_db_report_error(vobh, db_status);
    }
    return TBS_ST_OK;
}
