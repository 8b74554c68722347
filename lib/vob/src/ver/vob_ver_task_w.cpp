// Public task-link writes of versions: no trigger session and no view-cache refresh.
#include "../vob_call.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/ver_w.h"
#include "vobstorlib/vob_ver.h"

extern "C" tbs_status_t vob_ver_add_task(vob_vob_h_t vobh, tbs_dbid_t version, const char *task) {
    return vob_barrier("vob_ver_add_task", vobh, [&] {
        // ver_update_tasks takes non-const char pointers, so the single task is wrapped in a
        // one-entry array and cast to fit.
        char *texts[] = {const_cast<char *>(task)};
        // The flag 0 here, against 1 in vob_ver_set_tasks, is the only difference in how the two
        // calls use ver_update_tasks, here with a count of 1.
        return ver_update_tasks(vobh, version, 0, 1, texts);
    });
}

extern "C" tbs_status_t vob_ver_rm_task(vob_vob_h_t vobh, tbs_dbid_t version, const char *task) {
    return vob_barrier("vob_ver_rm_task", vobh, [&] {
        // A one-entry vob_task_info_t on the stack, valid for this call only.
        const vob_task_info_t link{0, 1, const_cast<char *>(task)};
        return ver_remove_task(vobh, version, &link);
    });
}

extern "C" tbs_status_t vob_ver_set_tasks(vob_vob_h_t vobh, tbs_dbid_t version, int count, char *const *tasks) {
    return vob_barrier("vob_ver_set_tasks", vobh, [&] { return ver_update_tasks(vobh, version, 1, count, tasks); });
}

extern "C" tbs_status_t vob_ver_clear_tasks(vob_vob_h_t vobh, tbs_dbid_t version) {
    return vob_barrier("vob_ver_clear_tasks", vobh, [&] { return ver_remove_all_tasks(vobh, version); });
}
