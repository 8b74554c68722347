// Public listing of task links: task_next_tasks behind the call barrier, handing out copies
// of the task texts.
#include "vobstorlib/vob_task.h"

#include "../vob_call.h"
#include "task_internal.h"
#include "vobstorlib/task.h"

// One batch runs inside vob_barrier. task_texts_batch asks task_next_tasks for up to max records
// in the heap area and copies each text with stg_strdup. It then hands the records back to
// task_free_tasks.
extern "C" tbs_status_t vob_task_next_tasks(vob_vob_h_t vobh, vob_task_type_t kind, const char *text,
                                            ob_cursor_t **cursor, int max, char **texts, int *count) {
    return vob_barrier("vob_task_next_tasks", vobh, [&] {
        return task_texts_batch(
            cursor, max, texts, count,
            [&](vob_task_info_t *records, int *got) {
                return task_next_tasks(vobh, kind, text, cursor, STG_AREA_HEAP, max, records, got);
            },
            [&](int served, vob_task_info_t *records) { return task_free_tasks(vobh, served, records); });
    });
}

// Frees the count text copies a batch handed out and nulls each slot. A null texts array is
// ignored.
extern "C" void vob_task_free_tasks(vob_vob_h_t, int count, char **texts) {
    if (texts == nullptr) return;
    for (int i = 0; i < count; ++i) {
        stg_free(texts[i]);
        texts[i] = nullptr;
    }
}
