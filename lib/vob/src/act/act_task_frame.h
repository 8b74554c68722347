// The frame that the task-link operations of both kinds of activity share: legacy
// activities (meta type 28, "vob/act") and change-set activities (meta type 38,
// "vob/activity") differ only in the kind handed in.
#ifndef VOBSTORLIB_SRC_ACT_ACT_TASK_FRAME_H
#define VOBSTORLIB_SRC_ACT_ACT_TASK_FRAME_H

#include <initializer_list>

#include "../ob/obj_rel_internal.h"
#include "../ob/task_internal.h"
#include "../read_frame.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"

namespace act_task {

// Where a kind traces and what meta type its activities have.
struct Kind {
    vob_read::Module module;
    vob_mtype_t mtype;
};

// The frame of one operation on activity: the call trace, a transaction level (write or
// read), and only while failure tracing of the kind is on, the activity checked (null: the
// invalid-argument error and 1001; another meta type: the unsupported-operation error and
// 1001). Then op() runs; a failure is traced and aborts the level, and *count (when given)
// is 0.
template <class Op>
tbs_status_t run(const Kind &kind, const char *routine, vob_vob_h_t vobh, tbs_dbid_t activity, bool write, Op &&op,
                 int *count = nullptr) {
    vob_read::trace_called(kind.module, routine);
    vob_read::Level level(vobh, kind.module, routine);
    if (const tbs_status_t status = write ? level.start_write() : level.start(); status != TBS_ST_OK) {
        vob_read::trace_failure(kind.module, routine, __LINE__, status == TBS_ST_NOT_FOUND);
        if (count != nullptr) *count = 0;
        return status;
    }
    tbs_status_t status = TBS_ST_OK;
    if (imsg_should_trace(kind.module.tag, 1)) {
        if (activity == 0) {
            vob_read::invalid_arg(kind.module, routine, __LINE__);
            status = TBS_ST_FAILED;
        } else {
            status = vob_read::check_mtype(vobh, kind.module, routine, __LINE__, activity,
                                             std::initializer_list<vob_mtype_t>{kind.mtype});
        }
    }
    if (status == TBS_ST_OK) status = op();
    if (status != TBS_ST_OK) {
        if (count != nullptr) *count = 0;
        return level.fail(status, __LINE__);
    }
    return level.end();
}

// The seven operations, each named by routine.
inline tbs_status_t get_tasks(const Kind &kind, const char *routine, vob_vob_h_t vobh, tbs_dbid_t activity,
                              ob_cursor_t **cursor, int max, vob_task_info_t *tasks, int *count) {
    return run(
        kind, routine, vobh, activity, false, [&] { return obj_get_tasks(vobh, activity, cursor, max, tasks, count); },
        count);
}

inline tbs_status_t free_tasks(const Kind &kind, const char *routine, vob_vob_h_t vobh, int count,
                               vob_task_info_t *tasks) {
    vob_read::trace_called(kind.module, routine);
    return obj_free_tasks(vobh, count, tasks);
}

inline tbs_status_t task_get_acts(const Kind &kind, const char *routine, vob_vob_h_t vobh, const char *task,
                                  const vob_task_type_t *first_word, ob_cursor_t **cursor, int max, tbs_dbid_t *objects,
                                  int *count) {
    return obj_rel::task_get_objs(vobh, kind.module, routine, task, first_word, cursor, max, objects, count);
}

inline tbs_status_t update_task(const Kind &kind, const char *routine, vob_vob_h_t vobh, tbs_dbid_t activity,
                                const vob_task_info_t *task) {
    return run(kind, routine, vobh, activity, true, [&] { return obj_update_task(vobh, activity, task, nullptr); });
}

inline tbs_status_t update_tasks(const Kind &kind, const char *routine, vob_vob_h_t vobh, tbs_dbid_t activity,
                                 int replace_all, int count, char *const *texts) {
    return run(kind, routine, vobh, activity, true,
               [&] { return obj_update_tasks(vobh, activity, replace_all, count, texts); });
}

inline tbs_status_t remove_task(const Kind &kind, const char *routine, vob_vob_h_t vobh, tbs_dbid_t activity,
                                const vob_task_info_t *task) {
    return run(kind, routine, vobh, activity, true, [&] { return obj_remove_task(vobh, activity, task, nullptr); });
}

inline tbs_status_t remove_all_tasks(const Kind &kind, const char *routine, vob_vob_h_t vobh, tbs_dbid_t activity) {
    return run(kind, routine, vobh, activity, true, [&] { return obj_remove_all_tasks(vobh, activity); });
}

}  // namespace act_task

#endif
