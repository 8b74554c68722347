/* Lists of pointers in append order.
 *
 * A scan is driven by a list_cursor_t set to 0. Items may be removed during a scan, the
 * current one included; the next call goes on with the item after it. */
#ifndef KSSVCLIB_LIST_H
#define KSSVCLIB_LIST_H

#include <stdint.h>

#include "tbs_status.h"

typedef struct list list_t;
typedef uint64_t list_cursor_t;

/* list_create kinds. */
#define LIST_KIND_POINTER 1

#ifdef __cplusplus
extern "C" {
#endif

/* New empty list. kind: LIST_KIND_POINTER, the only kind; flags: 0. Null for another kind or
 * flags, or when memory runs out. Free with list_destroy. */
list_t *list_create(int kind, int flags);
/* Appends item (not null: a null item would end a scan). 0, 1072 for a null list or item,
 * 1062 when memory runs out. The list does not own the item. */
tbs_status_t list_append(list_t *list, void *item);
/* Removes the first occurrence of item. 0, or 1002 when the item is not in the list. */
tbs_status_t list_remove(list_t *list, void *item);
/* The item after the one *cursor stands on (the first for 0), or null at the end, where the
 * cursor is reset to 0. */
void *list_next(list_t *list, list_cursor_t *cursor);
/* Frees the list, not its items; null does nothing. */
void list_destroy(list_t *list);

#ifdef __cplusplus
}
#endif

/* Doubly linked lists threaded through their elements: an element begins with an
 * llist_d_link_t, and the list owns nothing (the elements live where the caller put them,
 * for example in a storage area). Callers keep the element count beside the list. */
typedef struct llist_d_link {
    struct llist_d_link *next;
    struct llist_d_link *prev;
} llist_d_link_t;

typedef struct llist_d {
    llist_d_link_t *head;
    llist_d_link_t *tail;
} llist_d_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Appends element (its link) at the end, so that a walk from head meets the elements in
 * insertion order. 0, or 1072 for a null list or element. */
tbs_status_t llist_d_insert(llist_d_t *list, llist_d_link_t *element);

#ifdef __cplusplus
}
#endif

#endif
