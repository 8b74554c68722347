// Task links of change-set activities: the inner operations in the shared activity frame, and
// the public calls over them.
#include "../act/act_task_frame.h"
#include "../vob_call.h"
#include "vobstorlib/pfl_activity_task.h"
#include "vobstorlib/vob_task.h"

namespace {

constexpr act_task::Kind kChangeSet{{"vob/activity", "lib/vob/pfl_activity_w"}, VOB_MTYPE_CSET_ACTIVITY};

}  // namespace

extern "C" tbs_status_t pfl_activity_get_tasks(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor, int max,
                                               vob_task_info_t *tasks, int *count) {
    return act_task::get_tasks(kChangeSet, "pfl_activity_get_tasks", vobh, activity, cursor, max, tasks, count);
}

extern "C" tbs_status_t pfl_activity_free_tasks(vob_vob_h_t vobh, int count, vob_task_info_t *tasks) {
    return act_task::free_tasks(kChangeSet, "pfl_activity_free_tasks", vobh, count, tasks);
}

extern "C" tbs_status_t pfl_activity_task_get_acts(vob_vob_h_t vobh, const char *task,
                                                   const vob_task_type_t *first_word, ob_cursor_t **cursor, int max,
                                                   tbs_dbid_t *objects, int *count) {
    return act_task::task_get_acts(kChangeSet, "pfl_activity_task_get_acts", vobh, task, first_word, cursor, max,
                                   objects, count);
}

extern "C" tbs_status_t pfl_activity_update_task(vob_vob_h_t vobh, tbs_dbid_t activity, const vob_task_info_t *task) {
    return act_task::update_task(kChangeSet, "pfl_activity_update_task", vobh, activity, task);
}

extern "C" tbs_status_t pfl_activity_update_tasks(vob_vob_h_t vobh, tbs_dbid_t activity, int replace_all, int count,
                                                  char *const *texts) {
    return act_task::update_tasks(kChangeSet, "pfl_activity_update_tasks", vobh, activity, replace_all, count, texts);
}

extern "C" tbs_status_t pfl_activity_remove_task(vob_vob_h_t vobh, tbs_dbid_t activity, const vob_task_info_t *task) {
    return act_task::remove_task(kChangeSet, "pfl_activity_remove_task", vobh, activity, task);
}

extern "C" tbs_status_t pfl_activity_remove_all_tasks(vob_vob_h_t vobh, tbs_dbid_t activity) {
    return act_task::remove_all_tasks(kChangeSet, "pfl_activity_remove_all_tasks", vobh, activity);
}

extern "C" tbs_status_t vob_pfl_activity_get_tasks(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor, int max,
                                                   char **texts, int *count) {
    // The object read itself, so that no meta type is checked.
    return vob_barrier("vob_pfl_activity_get_tasks", vobh,
                       [&] { return obj_task_texts_batch(vobh, activity, cursor, max, texts, count); });
}

extern "C" void vob_pfl_activity_free_tasks(vob_vob_h_t vobh, int count, char **texts) {
    vob_task_free_tasks(vobh, count, texts);
}

extern "C" tbs_status_t vob_pfl_activity_task_get_acts(vob_vob_h_t vobh, const char *task, ob_cursor_t **cursor,
                                                       int max, tbs_dbid_t *objects, int *count) {
    return vob_barrier("vob_pfl_activity_task_get_acts", vobh,
                       [&] { return pfl_activity_task_get_acts(vobh, task, nullptr, cursor, max, objects, count); });
}

extern "C" tbs_status_t vob_pfl_activity_set_tasks(vob_vob_h_t vobh, tbs_dbid_t activity, int count,
                                                   char *const *texts) {
    return vob_barrier("vob_pfl_activity_set_tasks", vobh,
                       [&] { return pfl_activity_update_tasks(vobh, activity, 1, count, texts); });
}

extern "C" tbs_status_t vob_pfl_activity_clear_tasks(vob_vob_h_t vobh, tbs_dbid_t activity) {
    return vob_barrier("vob_pfl_activity_clear_tasks", vobh,
                       [&] { return pfl_activity_remove_all_tasks(vobh, activity); });
}

extern "C" tbs_status_t vob_pfl_activity_add_task(vob_vob_h_t vobh, tbs_dbid_t activity, const char *task) {
    return vob_barrier("vob_pfl_activity_add_task", vobh, [&] {
        char *texts[] = {const_cast<char *>(task)};
        return pfl_activity_update_tasks(vobh, activity, 0, 1, texts);
    });
}

extern "C" tbs_status_t vob_pfl_activity_rm_task(vob_vob_h_t vobh, tbs_dbid_t activity, const char *task) {
    return vob_barrier("vob_pfl_activity_rm_task", vobh, [&] {
        const vob_task_info_t link{0, 1, const_cast<char *>(task)};
        return pfl_activity_remove_task(vobh, activity, &link);
    });
}
