// Doubly linked lists threaded through their elements.
#include "kssvclib/list.h"

// Appends at the tail and overwrites the element's links. In an empty list (null tail), the
// element also becomes the head.
extern "C" tbs_status_t llist_d_insert(llist_d_t *list, llist_d_link_t *element) {
    if (list == nullptr || element == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    element->next = nullptr;
    element->prev = list->tail;
    if (list->tail != nullptr) {
        list->tail->next = element;
    } else {
        list->head = element;
    }
    list->tail = element;
    return TBS_ST_OK;
}
