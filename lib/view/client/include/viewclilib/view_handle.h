/* View-server handles: obtaining and releasing them, and the idle cache of the shared
 * connections behind them. */
#ifndef VIEWCLILIB_VIEW_HANDLE_H
#define VIEWCLILIB_VIEW_HANDLE_H

#include <stddef.h>

#include "kssvclib/ks_sockaddr.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_names.h"

/* A caller's handle on a view; handles of the same view, transport and user share one
 * connection. */
struct view_handle;
typedef struct view_handle view_clnt_h_t;

/* The shared connection behind handles (opaque). */
struct view_shared_h;

#ifdef __cplusplus
extern "C" {
#endif

/* A handle on the view of uuid whose server runs on host with its storage at host_path
 * there; gpath is the storage path as this client reaches it (null, empty or "<no-gpath>"
 * when unknown). transport non-zero: the connection-oriented transport (calls wait 305
 * seconds, else 65). A cached connection of the same view, transport and user is reused;
 * else the server is found (and started) through the location broker and contacted, up to
 * 36 times while it does not answer. 0 and *out; 1072 for an empty host or host path; 1007
 * for a server of another protocol version; 1001 when the server serves another view or
 * never answers (messages 89, or 93 and 92); 1062 without memory; the broker's status when
 * it has no such server. Other contact failures print message 336. *out is null on failure. */
tbs_status_t view_get_handle_config(const char *gpath, const char *host, const char *host_path,
                                    const tbs_uuid_t *uuid, int transport, view_clnt_h_t **out);
/* A handle on the view whose storage directory is stg_path, located by its definition file;
 * that file's failure as it comes, else as view_get_handle_config. */
tbs_status_t view_get_handle(const char *stg_path, int transport, view_clnt_h_t **out);
/* A handle on the view of a tag of the default region: 1001 for a null tag, or when the tag
 * is not registered (message 335); else as view_get_handle_config. */
tbs_status_t view_get_handle_by_tag(const char *tag, int transport, view_clnt_h_t **out);
/* A handle on the view of a uuid, located through the registry; last_host and last_path only
 * fill message 167, printed with the registry's status when the view is not registered. */
tbs_status_t view_get_handle_by_uuid(const tbs_uuid_t *uuid, const char *last_host, const char *last_path,
                                     int transport, view_clnt_h_t **out);
/* A second handle on view's connection, without its build session. 0; 1062 without memory. */
tbs_status_t view_dup_handle(view_clnt_h_t *view, view_clnt_h_t **out);
/* Releases a handle; its connection stays cached for reuse up to a minute. Null accepted. */
void view_free_handle(view_clnt_h_t *view);
/* Destroys the cached shared handles (those no view handle refers to) that have been idle
 * for more than 60 seconds, closing their connections. */
void view_free_cached_handles(void);

/* After a failed call: a connection that can no longer send or receive (reset or broken pipe
 * on the connection-oriented transport) is marked broken, so that every call through its
 * handles answers 1004, and is never found again. */
void view_handle_void_if_broken(view_clnt_h_t *view);
/* Takes a shared connection out of the tables so that no lookup finds it again; destroyed
 * once no handle refers to it. */
void view_shared_handle_void(struct view_shared_h *shared);

/* The view's uuid, server host and storage path on that host. */
tbs_uuid_t view_get_uuid(view_clnt_h_t *view);
const char *view_get_host(view_clnt_h_t *view);
const char *view_get_host_path(view_clnt_h_t *view);
/* The view's storage path as this client reaches it: the one the handle was made with, else
 * the host path on this host, else the tag's global path from the registry (message 126 when
 * that fails; the handle's path, possibly null, is returned then). Owned by the handle. */
const char *view_get_path(view_clnt_h_t *view);
/* 1 when the handle knows no storage path of the view, else 0. */
int view_is_restricted_handle(view_clnt_h_t *view);
/* Copies the server's socket address (message 421 when it has none). */
void view_get_addr(view_clnt_h_t *view, ks_sockaddr_storage_t *addr);

/* The view's text mode. */
tbs_status_t view_get_text_mode(view_clnt_h_t *view, tbs_text_mode_t *mode);

/* The view of a storage directory: its uuid from the definition file, its server host from
 * the view's tag entry in the registry (host_size bytes) and its host path from its view
 * object entry (host_path_size bytes), both cut to their sizes. 0; the failure of
 * view_get_uuid_from_pname (viewclilib/view_defn.h); a registry failure after message 126 or
 * 124. */
tbs_status_t view_read_config(const char *stg_path, tbs_uuid_t *uuid, size_t host_size, char *host,
                              size_t host_path_size, char *host_path);

#ifdef __cplusplus
}
#endif

#endif
