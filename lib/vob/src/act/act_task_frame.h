// The task-link calls that both kinds of activity share: legacy activities (meta type 28,
// "vob/act") and change-set activities (meta type 38, "vob/activity") differ only in the
// kind and the prefix of their names.
#ifndef VOBSTORLIB_SRC_ACT_ACT_TASK_FRAME_H
#define VOBSTORLIB_SRC_ACT_ACT_TASK_FRAME_H

#include <initializer_list>

#include "../obj/obj_rel_internal.h"
#include "../task/task_internal.h"
#include "../read_frame.h"
#include "../vob_call.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/vob_task.h"

namespace act_task {

// Where a kind traces and what meta type its activities have.
struct Kind {
    // Used for the call trace, the transaction level and failure reports of every call the macro
    // defines, and passed to obj_rel::task_get_objs.
    vob_read::Module module;
    // Only consulted by run's meta type check, which happens while failure tracing of the kind is
    // on.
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
    // Calls that change task links pass write as true and get a write level; the reads pass false.
    if (const tbs_status_t status = write ? level.start_write() : level.start(); status != TBS_ST_OK) {
        // The last argument tells the failure trace whether the start failed with not-found.
        vob_read::trace_failure(kind.module, routine, __LINE__, status == TBS_ST_NOT_FOUND);
        if (count != nullptr) *count = 0;
        // The level never started, so the status goes back directly rather than through
        // level.fail.
        return status;
    }
    tbs_status_t status = TBS_ST_OK;
    // Tracing level 1 of the kind's tag gates both checks; with tracing off, a 0 activity or one
    // of another meta type reaches op unchecked.
    if (imsg_should_trace(kind.module.tag, 1)) {
        if (activity == 0) {
            vob_read::invalid_arg(kind.module, routine, __LINE__);
            // The invalid-argument report's own status is dropped; a plain failure keeps op from
            // running.
            status = TBS_ST_FAILED;
        } else {
            status = vob_read::check_mtype(vobh, kind.module, routine, __LINE__, activity,
                                             std::initializer_list<vob_mtype_t>{kind.mtype});
        }
    }
    // Runs only when the check passed or was skipped.
    if (status == TBS_ST_OK) status = op();
    if (status != TBS_ST_OK) {
        if (count != nullptr) *count = 0;
        // Aborts the level and traces the failure with this line.
        return level.fail(status, __LINE__);
    }
    // On success *count keeps whatever op stored.
    return level.end();
}

}  // namespace act_task

// Defines the task-link calls of one kind of activity (kind: its act_task::Kind): the inner
// operations <prefix>_get_tasks, _free_tasks, _task_get_acts, _update_task, _update_tasks,
// _remove_task and _remove_all_tasks, and the public calls vob_<prefix>_get_tasks,
// _free_tasks, _task_get_acts, _set_tasks, _clear_tasks, _add_task and _rm_task. The public
// list reads the object's links itself (no meta type is checked); the free call has no
// barrier.
#define ACT_TASK_DEFINE_CALLS(prefix, kind)                                                                         \
    extern "C" tbs_status_t prefix##_get_tasks(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor,         \
                                               int max, vob_task_info_t *tasks, int *count) {                      \
        return act_task::run(                                                                                       \
            kind, #prefix "_get_tasks", vobh, activity, false,                                                      \
            [&] { return obj_get_tasks(vobh, activity, cursor, max, tasks, count); }, count);                      \
    }                                                                                                               \
    extern "C" tbs_status_t prefix##_free_tasks(vob_vob_h_t vobh, int count, vob_task_info_t *tasks) {             \
        vob_read::trace_called((kind).module, #prefix "_free_tasks");                                               \
        return obj_free_tasks(vobh, count, tasks);                                                                  \
    }                                                                                                               \
    extern "C" tbs_status_t prefix##_task_get_acts(vob_vob_h_t vobh, const char *task,                              \
                                                   const vob_task_type_t *first_word, ob_cursor_t **cursor, int max, \
                                                   tbs_dbid_t *objects, int *count) {                               \
        return obj_rel::task_get_objs(vobh, (kind).module, #prefix "_task_get_acts", task, first_word, cursor, max, \
                                      objects, count);                                                              \
    }                                                                                                               \
    extern "C" tbs_status_t prefix##_update_task(vob_vob_h_t vobh, tbs_dbid_t activity,                             \
                                                 const vob_task_info_t *task) {                                     \
        return act_task::run(kind, #prefix "_update_task", vobh, activity, true,                                    \
                             [&] { return obj_update_task(vobh, activity, task, nullptr); });                       \
    }                                                                                                               \
    extern "C" tbs_status_t prefix##_update_tasks(vob_vob_h_t vobh, tbs_dbid_t activity, int replace_all,           \
                                                  int count, char *const *texts) {                                  \
        return act_task::run(kind, #prefix "_update_tasks", vobh, activity, true,                                   \
                             [&] { return obj_update_tasks(vobh, activity, replace_all, count, texts); });          \
    }                                                                                                               \
    extern "C" tbs_status_t prefix##_remove_task(vob_vob_h_t vobh, tbs_dbid_t activity,                             \
                                                 const vob_task_info_t *task) {                                     \
        return act_task::run(kind, #prefix "_remove_task", vobh, activity, true,                                    \
                             [&] { return obj_remove_task(vobh, activity, task, nullptr); });                       \
    }                                                                                                               \
    extern "C" tbs_status_t prefix##_remove_all_tasks(vob_vob_h_t vobh, tbs_dbid_t activity) {                      \
        return act_task::run(kind, #prefix "_remove_all_tasks", vobh, activity, true,                               \
                             [&] { return obj_remove_all_tasks(vobh, activity); });                                 \
    }                                                                                                               \
    extern "C" tbs_status_t vob_##prefix##_get_tasks(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor,   \
                                                     int max, char **texts, int *count) {                           \
        return vob_barrier("vob_" #prefix "_get_tasks", vobh,                                                       \
                           [&] { return obj_task_texts_batch(vobh, activity, cursor, max, texts, count); });        \
    }                                                                                                               \
    extern "C" void vob_##prefix##_free_tasks(vob_vob_h_t vobh, int count, char **texts) {                          \
        vob_task_free_tasks(vobh, count, texts);                                                                    \
    }                                                                                                               \
    extern "C" tbs_status_t vob_##prefix##_task_get_acts(vob_vob_h_t vobh, const char *task, ob_cursor_t **cursor,  \
                                                         int max, tbs_dbid_t *objects, int *count) {                \
        return vob_barrier("vob_" #prefix "_task_get_acts", vobh,                                                   \
                           [&] { return prefix##_task_get_acts(vobh, task, nullptr, cursor, max, objects, count); }); \
    }                                                                                                               \
    extern "C" tbs_status_t vob_##prefix##_set_tasks(vob_vob_h_t vobh, tbs_dbid_t activity, int count,              \
                                                     char *const *texts) {                                          \
        return vob_barrier("vob_" #prefix "_set_tasks", vobh,                                                       \
                           [&] { return prefix##_update_tasks(vobh, activity, 1, count, texts); });                 \
    }                                                                                                               \
    extern "C" tbs_status_t vob_##prefix##_clear_tasks(vob_vob_h_t vobh, tbs_dbid_t activity) {                     \
        return vob_barrier("vob_" #prefix "_clear_tasks", vobh,                                                     \
                           [&] { return prefix##_remove_all_tasks(vobh, activity); });                              \
    }                                                                                                               \
    extern "C" tbs_status_t vob_##prefix##_add_task(vob_vob_h_t vobh, tbs_dbid_t activity, const char *task) {      \
        return vob_barrier("vob_" #prefix "_add_task", vobh, [&] {                                                  \
            char *texts[] = {const_cast<char *>(task)};                                                             \
            return prefix##_update_tasks(vobh, activity, 0, 1, texts);                                              \
        });                                                                                                         \
    }                                                                                                               \
    extern "C" tbs_status_t vob_##prefix##_rm_task(vob_vob_h_t vobh, tbs_dbid_t activity, const char *task) {       \
        return vob_barrier("vob_" #prefix "_rm_task", vobh, [&] {                                                   \
            const vob_task_info_t link{0, 1, const_cast<char *>(task)};                                             \
            return prefix##_remove_task(vobh, activity, &link);                                                     \
        });                                                                                                         \
    }

#endif
