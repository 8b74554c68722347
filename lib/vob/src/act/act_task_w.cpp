// Task links of legacy activities: the inner operations in the shared activity frame, and
// the public calls over them.
#include "../vob_call.h"
#include "act_task_frame.h"
#include "vobstorlib/act_task.h"
#include "vobstorlib/vob_task.h"

namespace {

constexpr act_task::Kind kLegacy{{"vob/act", "lib/vob/act_w"}, VOB_MTYPE_ACTIVITY};

}  // namespace

extern "C" tbs_status_t act_get_tasks(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor, int max,
                                      vob_task_info_t *tasks, int *count) {
    return act_task::get_tasks(kLegacy, "act_get_tasks", vobh, activity, cursor, max, tasks, count);
}

extern "C" tbs_status_t act_free_tasks(vob_vob_h_t vobh, int count, vob_task_info_t *tasks) {
    return act_task::free_tasks(kLegacy, "act_free_tasks", vobh, count, tasks);
}

extern "C" tbs_status_t act_task_get_acts(vob_vob_h_t vobh, const char *task, const vob_task_type_t *first_word,
                                          ob_cursor_t **cursor, int max, tbs_dbid_t *objects, int *count) {
    return act_task::task_get_acts(kLegacy, "act_task_get_acts", vobh, task, first_word, cursor, max, objects, count);
}

extern "C" tbs_status_t act_update_task(vob_vob_h_t vobh, tbs_dbid_t activity, const vob_task_info_t *task) {
    return act_task::update_task(kLegacy, "act_update_task", vobh, activity, task);
}

extern "C" tbs_status_t act_update_tasks(vob_vob_h_t vobh, tbs_dbid_t activity, int replace_all, int count,
                                         char *const *texts) {
    return act_task::update_tasks(kLegacy, "act_update_tasks", vobh, activity, replace_all, count, texts);
}

extern "C" tbs_status_t act_remove_task(vob_vob_h_t vobh, tbs_dbid_t activity, const vob_task_info_t *task) {
    return act_task::remove_task(kLegacy, "act_remove_task", vobh, activity, task);
}

extern "C" tbs_status_t act_remove_all_tasks(vob_vob_h_t vobh, tbs_dbid_t activity) {
    return act_task::remove_all_tasks(kLegacy, "act_remove_all_tasks", vobh, activity);
}

extern "C" tbs_status_t vob_act_get_tasks(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor, int max,
                                          char **texts, int *count) {
    // The object read itself, so that no meta type is checked.
    return vob_barrier("vob_act_get_tasks", vobh,
                       [&] { return obj_task_texts_batch(vobh, activity, cursor, max, texts, count); });
}

extern "C" void vob_act_free_tasks(vob_vob_h_t vobh, int count, char **texts) {
    vob_task_free_tasks(vobh, count, texts);
}

extern "C" tbs_status_t vob_act_task_get_acts(vob_vob_h_t vobh, const char *task, ob_cursor_t **cursor, int max,
                                              tbs_dbid_t *objects, int *count) {
    return vob_barrier("vob_act_task_get_acts", vobh,
                       [&] { return act_task_get_acts(vobh, task, nullptr, cursor, max, objects, count); });
}

extern "C" tbs_status_t vob_act_set_tasks(vob_vob_h_t vobh, tbs_dbid_t activity, int count, char *const *texts) {
    return vob_barrier("vob_act_set_tasks", vobh, [&] { return act_update_tasks(vobh, activity, 1, count, texts); });
}

extern "C" tbs_status_t vob_act_clear_tasks(vob_vob_h_t vobh, tbs_dbid_t activity) {
    return vob_barrier("vob_act_clear_tasks", vobh, [&] { return act_remove_all_tasks(vobh, activity); });
}

extern "C" tbs_status_t vob_act_add_task(vob_vob_h_t vobh, tbs_dbid_t activity, const char *task) {
    return vob_barrier("vob_act_add_task", vobh, [&] {
        char *texts[] = {const_cast<char *>(task)};
        return act_update_tasks(vobh, activity, 0, 1, texts);
    });
}

extern "C" tbs_status_t vob_act_rm_task(vob_vob_h_t vobh, tbs_dbid_t activity, const char *task) {
    return vob_barrier("vob_act_rm_task", vobh, [&] {
        const vob_task_info_t link{0, 1, const_cast<char *>(task)};
        return act_remove_task(vobh, activity, &link);
    });
}
