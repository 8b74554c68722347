/* Lookups in snapshot views. */
#ifndef VIEWCLILIB_VIEW_WS_H
#define VIEWCLILIB_VIEW_WS_H

#include <stddef.h>

#include "tbs_ids.h"
#include "tbs_status.h"

/* Records of the view client that the snapshot-view lookup fills. */
struct view_handle;
struct view_fhandle;
struct view_vstat;

/* An opened snapshot view (opaque). */
struct ws_handle;
typedef struct ws_handle ws_h_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Looks a pathname up in the snapshot view that contains it: the view handle, the file
 * handle, its status, the VOB oid, the view uuid, whether it is a link, whether it is a VOB's
 * root, the replica uuid, the VOB root's and the parent directory's file handles and the
 * leaf. Every output may be null. 0; 1003 when the pathname lies in no snapshot view (every
 * pathname, until snapshot views exist); or the status of the failed lookup. */
tbs_status_t view_ws_lookup_pn(const char *pname, int follow, int no_hijack_check, struct view_handle **view,
                               struct view_fhandle *fhandle, struct view_vstat *vstat, tbs_oid_t *vob_oid,
                               tbs_uuid_t *view_uuid, int *is_link, int *is_vob_root, tbs_uuid_t *replica_uuid,
                               struct view_fhandle *root_fhandle, struct view_fhandle *parent_fhandle,
                               size_t leaf_size, char *leaf);

/* Whether the handle's view is a snapshot view (view property 2): *is_snapshot 1 or 0. 0 also
 * when the server answers 1072 (not a snapshot view); else the failure of view_getprop, with
 * *is_snapshot 0. */
tbs_status_t view_ws_is_ws_view(struct view_handle *view, int *is_snapshot);

/* The snapshot view of an open view handle, without messages: 0 and *out (freed with
 * ws_free_handle); 1003 and a null *out while snapshot views cannot be opened from a view. */
tbs_status_t ws_get_handle_by_viewh_silent(struct view_handle *view, ws_h_t **out);
/* The snapshot view's root pathname, owned by the handle; null for a null handle. */
const char *ws_get_pname(const ws_h_t *handle);
/* Frees *handle (null accepted) and clears the reference; 0. */
tbs_status_t ws_free_handle(ws_h_t **handle);

/* The snapshot view that contains a pathname: view uuid, tag, server host, storage
 * pathname, host-local storage pathname and the pathname's rest within the view (every
 * buffer may be null with size 0, the uuid may be null). 0; 1003 when the pathname lies in no
 * snapshot view (every pathname, until snapshot views exist). */
tbs_status_t ws_get_view(const char *pname, tbs_uuid_t *view_uuid, size_t tag_size, char *tag, size_t host_size,
                         char *host, size_t stg_size, char *stg_pname, size_t host_pname_size, char *host_pname,
                         size_t rest_size, char *rest);

/* Whether the view registered under view_uuid is a snapshot view: *is_snapshot 1 when the
 * attributes of its view-object entry in the registry contain "snapshot", else 0. 0; 1002
 * when the view is not registered; 1001 without an argument; a registry failure's status. */
tbs_status_t view_ws_is_ws_uuid(const tbs_uuid_t *view_uuid, int *is_snapshot);

/* Whether the handle's view is an automatic view (view property 14): *automatic 1 or 0. 0
 * also when the server does not know the property (1007, 1072: not automatic); else the
 * failure of view_getprop. */
tbs_status_t view_ws_is_automatic_view(struct view_handle *view, int *automatic);

#ifdef __cplusplus
}
#endif

#endif
