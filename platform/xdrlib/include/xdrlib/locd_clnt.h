/* The location broker's client lists and configuration-change records. */
#ifndef XDRLIB_LOCD_CLNT_H
#define XDRLIB_LOCD_CLNT_H

#include <stdint.h>

#include "xdrlib/locd.h"

#define LOCD_CLNT_LIST_STRINGS 10

/* One element of a host's client list: a registration of locd/servers. The strings are owned
 * by the element (malloc'd), never null in an element this layer made:
 *   0 the client key "<program>.<version>.<transport>.<pid>", 1 host, 2 service, 3 storage
 *   path, 4 uuid text ("" for none), 5 and 6 the addresses ("" when absent), 7 to 9 "". */
typedef struct locd_clnt_list_elem {
    uint32_t program;
    uint32_t version;
    uint32_t transport;
    uint32_t pid;
    uint32_t address_count;
    uint32_t port;     /* of the first address; 0 for none */
    uint32_t reserved1;
    char *strings[LOCD_CLNT_LIST_STRINGS];
    uint32_t reserved2[5];
} locd_clnt_list_elem_t;

#ifdef __cplusplus
extern "C" {
#endif

/* A batch of at most max elements of the host's client list, from *cursor on (0 to start).
 * selector 0 lists every registration, another value only those of that program number. On
 * success *batch (malloc'd; free with locd_clnt_list_get_free) holds *count elements,
 * *cursor is advanced and *done is 1 once the list is exhausted. 1072 for bad arguments;
 * the broker's status otherwise (outputs then empty). */
tbs_status_t locd_clnt_list_get(locd_handle_t handle, int selector, uint32_t max, uint32_t *cursor, int *done,
                                uint32_t *count, locd_clnt_list_elem_t **batch);
/* Frees the strings of count elements and the batch; a null batch is accepted. */
void locd_clnt_list_get_free(uint32_t count, locd_clnt_list_elem_t *batch);
/* The element of the host's client list whose key (string 0) is key, into *out (its strings
 * then owned by out; free with locd_clnt_list_lookup_free). 1002 when no element has it. */
tbs_status_t locd_clnt_list_lookup(locd_handle_t handle, const char *key, locd_clnt_list_elem_t *out);
/* Frees the strings of one element and clears them. */
void locd_clnt_list_lookup_free(locd_clnt_list_elem_t *element);

/* Record a registry configuration change of the handle's host (a server-side or a
 * client-side change) by appending a line to locd/conf_changes: host, kind, level, code and
 * value. 1072 for a null handle. */
tbs_status_t locd_rgy_svr_conf_change(locd_handle_t handle, int level, int code, const char *value);
tbs_status_t locd_rgy_clnt_conf_change(locd_handle_t handle, int level, int code, const char *value);

#ifdef __cplusplus
}
#endif

#endif
