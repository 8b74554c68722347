/* View-server handles: obtaining and releasing them, and the idle cache of the shared
 * connections behind them. */
#ifndef VIEWCLILIB_VIEW_HANDLE_H
#define VIEWCLILIB_VIEW_HANDLE_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_names.h"

/* A caller's handle on a view; handles of the same view, transport and user share one
 * connection. */
struct view_handle;
typedef struct view_handle view_clnt_h_t;

#ifdef __cplusplus
extern "C" {
#endif

/* A handle on the view of uuid whose server runs on host with its storage at host_path
 * there; gpath is the storage path as this client reaches it (null, empty or "<no-gpath>"
 * when unknown). transport non-zero: the connection-oriented transport. A cached connection
 * of the same view, transport and user is reused; else the server is found through the
 * location broker and contacted (up to 36 times while it does not answer). 0 and *out;
 * 1072 for an empty host or host path; 1007 for a server of another protocol version; 1001
 * when the server serves another view or never answers; the broker's status when it knows
 * no such server. *out is null on failure. */
tbs_status_t view_get_handle_config(const char *gpath, const char *host, const char *host_path,
                                    const tbs_uuid_t *uuid, int transport, view_clnt_h_t **out);
/* Releases a handle; its connection stays cached for reuse a while. Null accepted. */
void view_free_handle(view_clnt_h_t *view);

/* The view's text mode. */
tbs_status_t view_get_text_mode(view_clnt_h_t *view, tbs_text_mode_t *mode);

/* Destroys the cached shared handles (those no view handle refers to) that have been idle
 * for more than 60 seconds, closing their connections. */
void view_free_cached_handles(void);

#ifdef __cplusplus
}
#endif

#endif
