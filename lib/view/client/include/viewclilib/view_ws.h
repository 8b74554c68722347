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
