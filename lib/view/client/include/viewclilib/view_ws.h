/* Lookups in snapshot views. */
#ifndef VIEWCLILIB_VIEW_WS_H
#define VIEWCLILIB_VIEW_WS_H

#include <stddef.h>
#include <stdint.h>

#include "tbs_ids.h"
#include "tbs_status.h"

/* Records of the view client that the snapshot-view lookup fills. */
struct view_handle;
struct view_fhandle;
struct view_vstat;
struct tbs_fstat_db;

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

/* The calls below keep an opened snapshot view in step with the VOB operations done through
 * it. Until snapshot views can be opened from a view or a pathname, each answers 1003 ("no
 * snapshot view") and clears its outputs. */

/* The snapshot view of an open view handle: 0 and *out (freed with ws_free_handle); a
 * failure status, with a null *out, for a dynamic view. */
tbs_status_t ws_get_handle_by_viewh(struct view_handle *view, ws_h_t **out);
/* The view handle inside a snapshot handle (owned by it; option 0), or null. */
struct view_handle *ws_get_view_handle(ws_h_t *handle, int option);
/* The load state of the snapshot view (3: a load or update session is in progress), that
 * session's start time, number, user and process (the buffers are cut to their sizes). */
tbs_status_t ws_get_load_info(ws_h_t *handle, int *state, int64_t *start_time, uint32_t *session, char *user,
                              size_t user_size, char *process, size_t process_size);
/* Whether the snapshot view is an automatic view: *automatic 1 or 0. */
tbs_status_t ws_get_is_automatic_view(ws_h_t *handle, int *automatic);
/* Opens the snapshot view that holds pname (option 0): *handle (freed with ws_free_handle),
 * its view uuid (may be null) and the rest of pname relative to its root (at most
 * rest_size - 1 bytes). A failure status when pname lies in no snapshot view. */
tbs_status_t ws_get_view_ext(const char *pname, int option, ws_h_t **handle, tbs_uuid_t *view_uuid,
                             size_t rest_size, char *rest);
/* The snapshot view's oid (null oid for a null handle). */
tbs_oid_t ws_get_ws_oid(const ws_h_t *handle);
/* Whether the loaded file at rel_pname, whose status on disk is fstat, differs from what was
 * loaded there (size, time, type, checksum): *modified 1 or 0. option and reserved are 0. */
tbs_status_t ws_is_modified_wso(ws_h_t *handle, int option, const char *rel_pname, const struct tbs_fstat_db *fstat,
                                int reserved, int *modified);
/* Brings the snapshot view in step after an operation on an element: update code 0 removed,
 * 1 a warning only, 2 checked out, 3 checkout undone, 4 checked in, 5 changed, 10 a branch
 * removed. Another code is an internal error and 1001. */
tbs_status_t ws_vob_op_update_obj(ws_h_t *handle, const tbs_uuid_t *replica_uuid, const tbs_oid_t *element_oid,
                                  int code);
/* The same after an operation on a name in a directory element: code 6 name removed, 7 a new
 * element, 8 a new symbolic link, 9 a new name of an element; named is the dbid of the
 * object now named, or 0. */
tbs_status_t ws_vob_op_update_name(ws_h_t *handle, const tbs_uuid_t *replica_uuid, const tbs_oid_t *directory_oid,
                                   tbs_dbid_t named, const char *name, int code);
/* Loads the version version_oid of the loaded element at rel_pname after a checkout (code 2)
 * or a checkin (code 4); reload 1 replaces the file on disk, 0 keeps it. */
tbs_status_t ws_vob_op_load_scope_ver(ws_h_t *handle, const char *rel_pname, const tbs_oid_t *version_oid,
                                      int reload, int code);
/* Moves a loaded object from source_dir\source_name to target_dir\target_name, both
 * relative to the snapshot view's root. */
tbs_status_t ws_vob_op_rename_scope(ws_h_t *handle, const char *source_dir, const char *source_name,
                                    const char *target_dir, const char *target_name);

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
