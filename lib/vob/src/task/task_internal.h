// The public task-text batches: records read by an inner batch iterator, handed out as
// copies of their texts.
#ifndef VOBSTORLIB_TASK_INTERNAL_H
#define VOBSTORLIB_TASK_INTERNAL_H

#include <new>
#include <vector>

#include "kssvclib/stg.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/obj_rel.h"

// One batch: next(records, count) fills at most max records (null records when there is no
// room or no texts array: the inner call refuses them); while the cursor lives after it, the
// texts of the *count records are copied into texts (null for a record without one) and
// release(served, records) frees the records. 1062 when memory runs out (nothing handed out).
template <class Next, class Release>
tbs_status_t task_texts_batch(ob_cursor_t **cursor, int max, char **texts, int *count, Next next, Release release) {
    std::vector<vob_task_info_t> tasks;
    try {
        tasks.resize(static_cast<std::size_t>(max > 0 ? max : 0));
    } catch (const std::bad_alloc &) {
        if (count != nullptr) *count = 0;
        return TBS_ST_NO_MEMORY;
    }
    vob_task_info_t *records = max > 0 && texts != nullptr ? tasks.data() : nullptr;
    tbs_status_t status = next(records, count);
    if (status != TBS_ST_OK || *cursor == nullptr || *count <= 0) return status;
    const int served = *count;
    int copied = 0;
    for (; copied < served; ++copied) {
        const char *text = records[copied].text;
        texts[copied] = nullptr;
        if (text != nullptr && (texts[copied] = stg_strdup(text)) == nullptr) break;
    }
    if (const tbs_status_t freed = release(served, records); freed != TBS_ST_OK && status == TBS_ST_OK) {
        status = freed;
    }
    if (copied < served && status == TBS_ST_OK) status = TBS_ST_NO_MEMORY;
    if (status != TBS_ST_OK) {
        for (int i = 0; i < copied; ++i) {
            stg_free(texts[i]);
            texts[i] = nullptr;
        }
        *count = 0;
    }
    return status;
}

// One batch of an object's task links (obj_get_tasks) as copies of their texts.
inline tbs_status_t obj_task_texts_batch(vob_vob_h_t vobh, tbs_dbid_t object, ob_cursor_t **cursor, int max,
                                         char **texts, int *count) {
    return task_texts_batch(
        cursor, max, texts, count,
        [&](vob_task_info_t *records, int *got) { return obj_get_tasks(vobh, object, cursor, max, records, got); },
        [&](int served, vob_task_info_t *records) { return obj_free_tasks(vobh, served, records); });
}

#endif
