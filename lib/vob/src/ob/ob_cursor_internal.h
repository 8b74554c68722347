// The batch-cursor protocol shared by the object-base iterators.
#ifndef VOBSTORLIB_OB_CURSOR_INTERNAL_H
#define VOBSTORLIB_OB_CURSOR_INTERNAL_H

#include <array>

#include "dbwirelib/db_types.h"
#include "vobstorlib/ob_cursor.h"

// Opens the iteration's step: a null slot gets a new counted record. false when the call
// ends here with *status: a finished cursor is freed (0, no items, count 0) or the count
// failed (count 0).
bool ob_cursor_enter(vob_vob_h_t vobh, ob_cursor_t **slot, int *count, tbs_status_t *status);
// After a successful batch of count items: a server at its end sets done, or frees the
// cursor at once when the batch is empty.
void ob_cursor_settle(vob_vob_h_t vobh, ob_cursor_t **slot, int count);
// A failed iteration step: count 0, the failure traced under "vob/ob" naming routine and
// line, a database status reported (a broken session closed when it can be), the
// transaction aborted. The cursor stays. The library status.
tbs_status_t ob_cursor_fail(vob_vob_h_t vobh, db_db_h_t *token, int db_status, tbs_status_t status,
                            const char *routine, int line, int *count);

// Walks an iteration Batch items at a time until visit(item, &found) sets found or the
// iteration ends: next(&cursor, items, &count) fills a batch. An iteration left early is
// closed (a failure to close is returned); a failure of next or visit closes the cursor and
// is returned.
template <class Item, int Batch, class Next, class Visit>
tbs_status_t ob_cursor_search(vob_vob_h_t vobh, Next next, Visit visit, bool *found) {
    *found = false;
    ob_cursor_t *cursor = nullptr;
    do {
        std::array<Item, Batch> items{};
        int count = 0;
        tbs_status_t status = next(&cursor, items.data(), &count);
        for (int i = 0; status == TBS_ST_OK && cursor != nullptr && i < count && !*found; ++i) {
            status = visit(items[static_cast<std::size_t>(i)], found);
        }
        if (status != TBS_ST_OK) {
            ob_cursor_close(vobh, &cursor);
            return status;
        }
        if (*found) return ob_cursor_close(vobh, &cursor);
    } while (cursor != nullptr);
    return TBS_ST_OK;
}

// Walks an iteration to its end Batch items at a time: next(&cursor, items, &count) fills a
// batch, visit(item) takes each item. A failure of either closes the cursor and is returned.
template <class Item, int Batch, class Next, class Visit>
tbs_status_t ob_cursor_walk(vob_vob_h_t vobh, Next next, Visit visit) {
    bool found = false;
    return ob_cursor_search<Item, Batch>(
        vobh, next, [&](const Item &item, bool *) -> tbs_status_t { return visit(item); }, &found);
}

#endif
