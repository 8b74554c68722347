/* Client handles bound to a host's administration server, and service handles. */
#ifndef ADMPROPLIB_ADM_HANDLE_H
#define ADMPROPLIB_ADM_HANDLE_H

#include <stdint.h>

#include "kssvclib/ks_rpc.h"
#include "kssvclib/ks_sockaddr.h"

#define ADM_HANDLE_MAX_ADDRESSES 2

/* Made by adm_get_handle (zero-filled), released only by adm_free_handle. */
typedef struct adm_handle {
    uint32_t address_count; /* addresses the location broker returned */
    ks_sockaddr_storage_t addresses[ADM_HANDLE_MAX_ADDRESSES];
    int32_t socket;         /* the connected socket; -1 before each connection attempt */
    char *host;             /* owned copy of the host name */
    CLIENT *client;         /* owned; its authenticator is credmap_auth_create_default's */
} adm_handle_t;

/* Kinds of service handle. */
enum { ADM_SVCH_INPROC = 0, ADM_SVCH_DIRECT = 1 };

/* A service handle: the local host in-process (kind 0, null handle and host) or another
 * host's server (kind 1, owning its client handle and a copy of the host name). */
typedef struct adm_svch {
    int32_t kind;
    adm_handle_t *handle;
    char *host;
} adm_svch_t;

#endif
