// Public version reads through batch cursors, each behind the call barrier.
#include "vobstorlib/vob_ver_cursor.h"

#include "../task/task_internal.h"
#include "../vob_call.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/vob_task.h"

// Forwards every argument to ver_next_inh_hlinks, the cursor by address, with max, the hlinks
// array and count.
extern "C" tbs_status_t vob_ver_next_inh_hlinks(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t ancestor,
                                                tbs_dbid_t hltype, int flag, ob_cursor_t **cursor, int max,
                                                ver_inh_hlink_t *hlinks, int *count) {
    return vob_barrier("vob_ver_next_inh_hlinks", vobh, [&] {
        return ver_next_inh_hlinks(vobh, version, ancestor, hltype, flag, cursor, max, hlinks, count);
    });
}

extern "C" tbs_status_t vob_ver_task_get_vers(vob_vob_h_t vobh, const char *task, ob_cursor_t **cursor, int max,
                                              tbs_dbid_t *versions, int *count) {
    // ver_task_get_vers takes one argument this call does not expose; it is always nullptr here.
    return vob_barrier("vob_ver_task_get_vers", vobh,
                       [&] { return ver_task_get_vers(vobh, task, nullptr, cursor, max, versions, count); });
}

extern "C" tbs_status_t vob_ver_get_tasks(vob_vob_h_t vobh, tbs_dbid_t version, ob_cursor_t **cursor, int max,
                                          char **texts, int *count) {
    // The texts come from obj_task_texts_batch by the version's dbid; vob_ver_free_tasks takes the
    // same count and texts pair.
    return vob_barrier("vob_ver_get_tasks", vobh,
                       [&] { return obj_task_texts_batch(vobh, version, cursor, max, texts, count); });
}

// Runs outside vob_barrier and returns nothing: the count and texts go straight to
// vob_task_free_tasks.
extern "C" void vob_ver_free_tasks(vob_vob_h_t vobh, int count, char **texts) { vob_task_free_tasks(vobh, count, texts); }
