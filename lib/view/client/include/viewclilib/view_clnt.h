/* Calls of view-server procedures through a view handle (viewclilib/view_handle.h).
 *
 * Every call returns 0 on success; 1004 when the handle's connection is broken (nothing is
 * sent) or the remote call failed in transport (the RPC error is printed after the call's
 * prefix, and a connection that can no longer send or receive is marked broken); 1007 where
 * a call says so for a server that lacks the procedure; otherwise the status of the server's
 * reply. Results are written only on success. */
#ifndef VIEWCLILIB_VIEW_CLNT_H
#define VIEWCLILIB_VIEW_CLNT_H

#include "kssvclib/credutl.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_fstat.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_wire.h"

/* View properties of view_getprop and view_setprop. */
enum {
    VIEW_PROP_WS = 2,             /* a snapshot view */
    VIEW_PROP_WS_PTIME = 3,
    VIEW_PROP_WS_USES_SLINKS = 5,
    VIEW_PROP_WS_HIJACKED_MODE = 9,
    VIEW_PROP_WEBVIEW = 11,
    VIEW_PROP_AUTOMATIC = 14      /* an automatic view; cached per connection */
};

#ifdef __cplusplus
extern "C" {
#endif

/* The handle's build-session handle (0,0 for none), sent in every request through it. */
void view_get_bhandle(view_clnt_h_t *view, view_bhandle_t *out);
void view_set_bhandle(view_clnt_h_t *view, const view_bhandle_t *bhandle);

/* A view property. Property 14 is asked once per connection: later calls answer from the
 * cache (still taking a call counter value), and a server without the procedure is taken as
 * answering 0 from then on. 1007 when the server lacks the procedure. */
tbs_status_t view_getprop(view_clnt_h_t *view, int property, u_int *value);
/* Sets a view property; 1007 when the server lacks the procedure. */
tbs_status_t view_setprop(view_clnt_h_t *view, int property, u_int value);

/* Makes the server read the view's config spec again (with flag: the extended form). */
tbs_status_t view_reload_spec(view_clnt_h_t *view);
tbs_status_t view_reload_spec_ext(view_clnt_h_t *view, u_int flag);
/* Tells the server that an object changed: kind, the object's oid and a second oid (null:
 * the null oid) and a name (null: ""). */
tbs_status_t view_invalidate(view_clnt_h_t *view, int kind, const tbs_oid_t *oid, const tbs_oid_t *second_oid,
                             const char *name);
/* Asks the server to exit (and, with _rmtag, to remove the view's tag). The connection is
 * given up first, so the next lookup of the view opens a new one; sent even on a broken one. */
tbs_status_t view_server_exit(view_clnt_h_t *view);
tbs_status_t view_server_exit_rmtag(view_clnt_h_t *view);

/* The view's config spec into text_path and, when compiled_path is neither null nor empty,
 * its compiled form into compiled_path. A failed write gives its system error's status;
 * 1007 when the server lacks the procedure. */
tbs_status_t view_get_config_spec(view_clnt_h_t *view, const char *text_path, const char *compiled_path);
/* Sends the contents of both files (and flag) as the view's config spec. A failed read gives
 * its system error's status; 1007 when the server lacks the procedure. */
tbs_status_t view_set_config_spec(view_clnt_h_t *view, const char *text_path, const char *compiled_path,
                                  u_int flag);

/* Containers in the view's storage, by pathname relative to it. Identities are mapped to the
 * server host's (1001 when they cannot be); 1007 when the server lacks the procedure.
 * view_create_container hands back the created container's path (free with free(); 1062
 * when it cannot be copied). */
tbs_status_t view_create_container(view_clnt_h_t *view, const char *path, int flag,
                                   const credutl_sid_credentials_t *owner, u_int value, u_int second_value,
                                   char **out_path);
tbs_status_t view_remove_container(view_clnt_h_t *view, const char *path);
tbs_status_t view_rename_container(view_clnt_h_t *view, const char *path, const char *new_path);
tbs_status_t view_replace_container(view_clnt_h_t *view, const char *path, const char *replacement);
tbs_status_t view_protect_container(view_clnt_h_t *view, const char *path, const credutl_sid_credentials_t *owner,
                                    u_int mode);
/* The container's file status, its identities mapped to this host's. */
tbs_status_t view_fstat_container(view_clnt_h_t *view, const char *path, tbs_fstat_db_t *status);

#ifdef __cplusplus
}
#endif

#endif
