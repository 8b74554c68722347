/*
 * Keeps an ordered set of non-null pointers in a std::map, keyed by a sequence number that only
 * increases. list_next walks the set with upper_bound from a cursor holding the last key returned;
 * a cursor of 0 starts a walk, and 0 is returned at the end. Removing items, even the current one,
 * never breaks a walk in progress.
 */
#include "kssvclib/list.h"

#include <map>
#include <new>

// Items keyed by a sequence number that only grows, so a cursor (the number of the item it
// returned last) survives any removal.
struct list {
    std::map<uint64_t, void *> items;
    uint64_t next_sequence = 1;
};

extern "C" {

list_t *list_create(int kind, int flags) {
    if (kind != LIST_KIND_POINTER || flags != 0) {
        return nullptr;
    }
    return new (std::nothrow) list;
}

tbs_status_t list_append(list_t *list, void *item) {
    if (list == nullptr || item == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    try {
        // The sequence advances only after a successful insert, so a failed append uses up no
        // number.
        list->items.emplace(list->next_sequence, item);
    } catch (const std::bad_alloc &) {
        return TBS_ST_NO_MEMORY;
    }
    ++list->next_sequence;
    return TBS_ST_OK;
}

tbs_status_t list_remove(list_t *list, void *item) {
    if (list == nullptr) {
        return TBS_ST_NOT_FOUND;
    }
    // Removes only the oldest entry holding the pointer when the same pointer was appended more
    // than once.
    for (auto at = list->items.begin(); at != list->items.end(); ++at) {
        if (at->second == item) {
            list->items.erase(at);
            return TBS_ST_OK;
        }
    }
    return TBS_ST_NOT_FOUND;
}

void *list_next(list_t *list, list_cursor_t *cursor) {
    if (list == nullptr) {
        *cursor = 0;
        return nullptr;
    }
    const auto at = list->items.upper_bound(*cursor);
    if (at == list->items.end()) {
        *cursor = 0;
        return nullptr;
    }
    *cursor = at->first;
    return at->second;
}

void list_destroy(list_t *list) {
    delete list;
}

}  // extern "C"
