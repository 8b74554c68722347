// The task links of an object (feature level 7 and above).
#include "dbwirelib/db_task.h"
#include "dbwirelib/db_task_procs.h"
#include "obj_rel_internal.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_rel.h"

using obj_rel::kTag;

namespace {

// Below this feature level VOBs keep no task links, and both reads end empty instead of failing.
constexpr int kTaskFeatureLevel = 7;
// Link kind sent as the second word of the task record and to db_obj_get_tasks.
constexpr vob_task_type_t kTaskLinks = 1;

}  // namespace

tbs_status_t obj_rel::task_get_objs(vob_vob_h_t vobh, const vob_read::Module &module, const char *routine,
                                    const char *task, const vob_task_type_t *first_word, ob_cursor_t **cursor, int max,
                                    tbs_dbid_t *objects, int *count) {
    vob_read::trace_called(module, routine);
    if (vobh == nullptr || (task == nullptr && first_word == nullptr) || cursor == nullptr || max <= 0 ||
        objects == nullptr || count == nullptr) {
        // count is cleared even on refusal, so a caller looping on it sees 0.
        if (count != nullptr) *count = 0;
        return vob_read::invalid_arg(module, routine, __LINE__);
    }
    return ob_batch_step(vobh, routine, DB_AREA_MAIN, cursor, count, [&](db_db_h_t dbh, db_rcursor_h_t *server) {
        ObBatch batch;
        batch.line = __LINE__;
        int level = 0;
        // Older VOBs keep no task links: the cursor goes at once, empty.
        if (batch.status = map_get_feature_level(vobh, &level); batch.status != TBS_ST_OK || level < kTaskFeatureLevel) {
            return batch;
        }
        // The record's text points at the caller's task, cast to non-const only to fill the
        // struct; a null first_word sends 0.
        vob_task_info_t record{first_word != nullptr ? *first_word : 0, kTaskLinks, const_cast<char *>(task)};
        batch.db_status = db_task_get_objs(dbh, &record, server, max, objects, &batch.served);
        // The server's copy of the record that came back is ours to release.
        if (record.text != task) db_task_free_tasks(dbh, 1, &record);
        return batch;
    });
}

// One batch of the object's task links per call through the shared batch-cursor protocol; *got is
// cleared first, so skipping the read on an older VOB yields an empty batch.
extern "C" tbs_status_t obj_get_tasks(vob_vob_h_t vobh, tbs_dbid_t object, ob_cursor_t **cursor, int max,
                                      vob_task_info_t *tasks, int *count) {
    ob_trace_called(kTag, "obj_get_tasks");
    if (vobh == nullptr || object == 0 || cursor == nullptr || tasks == nullptr || count == nullptr || max <= 0) {
        if (count != nullptr) *count = 0;
        return vob_read::invalid_arg(obj_rel::kModule, "obj_get_tasks", __LINE__);
    }
    return obj_rel::next_batch(vobh, "obj_get_tasks", cursor, count,
                               [&](db_db_h_t token, db_rcursor_h_t *server, int *got) {
                                   *got = 0;
                                   int level = 0;
                                   obj_rel::Step step{DB_OK, map_get_feature_level(vobh, &level)};
                                   // Older VOBs keep no task links: the iteration ends empty.
                                   if (step.status != TBS_ST_OK || level < kTaskFeatureLevel) return step;
                                   step.db_status = db_obj_get_tasks(token, object, kTaskLinks, server, max, tasks, got);
                                   return step;
                               });
}

// Releases tasks that obj_get_tasks filled, through a database handle from map_get_dbh; a database
// failure becomes a library status through map_db_report_error.
extern "C" tbs_status_t obj_free_tasks(vob_vob_h_t vobh, int count, vob_task_info_t *tasks) {
    ob_trace_called(kTag, "obj_free_tasks");
    if (vobh == nullptr || tasks == nullptr) return vob_read::invalid_arg(obj_rel::kModule, "obj_free_tasks", __LINE__);
    db_db_h_t dbh = nullptr;
    if (const tbs_status_t status = map_get_dbh(vobh, 1, 0, &dbh); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = db_obj_free_tasks(dbh, count, tasks); db_status != DB_OK) {
        return map_db_report_error(vobh, db_status);
    }
    return TBS_ST_OK;
}
