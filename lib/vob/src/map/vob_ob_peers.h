// The libraries the public calls reach across the link cycle. viewclilib and admproplib both
// link the VOB library, so it does not link them back: their calls are weak references that
// the dynamic linker resolves when the process has loaded the library, and null otherwise.
#ifndef VOBSTORLIB_VOB_OB_PEERS_H
#define VOBSTORLIB_VOB_OB_PEERS_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_cr.h"
#include "tbssvclib/tbs_names.h"
#include "vob_types.h"
#include <sys/types.h>

#include "viewclilib/view_obj.h"
#include "viewclilib/view_vstat.h"
#include "viewclilib/view_ws.h"

struct adm_svch;
struct adm_handle;

// Kinds of administration service handle.
enum { VOB_OB_SVCH_INPROC = 0, VOB_OB_SVCH_DIRECT = 1 };

extern "C" {
// viewclilib: the same cache action (1-7, else 0) on the view client's caches.
tbs_status_t view_clnt_cache_all_action(int action) __attribute__((weak));
// viewclilib: closes the cached view-server connections idle for more than 60 seconds.
void view_free_cached_handles(void) __attribute__((weak));
// viewclilib: the VOB of a pathname in a snapshot view.
tbs_status_t view_ws_lookup_pn(const char *pname, int follow, int no_hijack_check, struct view_handle **view,
                               struct view_fhandle *fhandle, struct view_vstat *vstat, tbs_oid_t *vob_oid,
                               tbs_uuid_t *view_uuid, int *is_link, int *is_vob_root, tbs_uuid_t *replica_uuid,
                               struct view_fhandle *root_fhandle, struct view_fhandle *parent_fhandle,
                               size_t leaf_size, char *leaf) __attribute__((weak));
// viewclilib: the extended status of a pathname (1003 when absent).
tbs_status_t view_get_xstat(const char *pname, int option, view_vstat_t *vstat, tbs_oid_t *vob_oid,
                            tbs_uuid_t *view_uuid, int *version_extended, tbs_uuid_t *replica_uuid)
    __attribute__((weak));
tbs_status_t view_lget_xstat(const char *pname, int option, view_vstat_t *vstat, tbs_oid_t *vob_oid,
                             tbs_uuid_t *view_uuid, int *version_extended, tbs_uuid_t *replica_uuid)
    __attribute__((weak));
// viewclilib: the view a pathname lies in.
tbs_status_t view_get_view_info(const char *pname, int option, char *tag, size_t tag_size, char *stg_pname,
                                size_t stg_size, char *host, size_t host_size, char *host_pname,
                                size_t host_pname_size, tbs_uuid_t *view_uuid) __attribute__((weak));
// viewclilib: the view a pathname lies in, with whether it is a snapshot view.
tbs_status_t view_get_view_info_ws(const char *pname, int option, char *tag, size_t tag_size, char *stg_pname,
                                   size_t stg_size, char *host, size_t host_size, char *host_pname,
                                   size_t host_pname_size, tbs_uuid_t *view_uuid, int *is_snapshot)
    __attribute__((weak));
// viewclilib: a local pathname to read a version's contents from, and its release.
tbs_status_t view_cltxt_get_handle(const char *pname, view_cltxt_h_t **out) __attribute__((weak));
tbs_status_t view_cltxt_get_pname(const view_cltxt_h_t *handle, int *from_view, const char **pname)
    __attribute__((weak));
void view_cltxt_free_handle(view_cltxt_h_t **handle) __attribute__((weak));
// viewclilib: a VOB-extended pathname in view-extended form (out: 1024 bytes).
tbs_status_t view_get_vwextpn_from_vobextpn(const char *pname, char *out) __attribute__((weak));
// viewclilib: a handle on a view by its location, its text mode, the handle's release.
tbs_status_t view_get_handle_config(const char *gpath, const char *host, const char *host_path,
                                    const tbs_uuid_t *uuid, int transport, struct view_handle **out)
    __attribute__((weak));
tbs_status_t view_get_text_mode(struct view_handle *view, tbs_text_mode_t *mode) __attribute__((weak));
void view_free_handle(struct view_handle *view) __attribute__((weak));
// viewclilib: a handle on the view of a tag (transport 1: the long call time-out), its server
// host and uuid, a view property, whether it is a snapshot view.
tbs_status_t view_get_handle_by_tag(const char *tag, int transport, struct view_handle **view) __attribute__((weak));
const char *view_get_host(struct view_handle *view) __attribute__((weak));
tbs_uuid_t view_get_uuid(struct view_handle *view) __attribute__((weak));
tbs_status_t view_getprop(struct view_handle *view, int property, u_int *value) __attribute__((weak));
tbs_status_t view_ws_is_ws_view(struct view_handle *view, int *is_snapshot) __attribute__((weak));
// viewclilib: a handle on a view by its uuid (host and path: where the VOB last knew it, for
// the message when the registry lacks it), and the view's host-local storage path name.
tbs_status_t view_get_handle_by_uuid(const tbs_uuid_t *uuid, const char *last_host, const char *last_path,
                                     int transport, struct view_handle **out) __attribute__((weak));
const char *view_get_host_path(struct view_handle *view) __attribute__((weak));
// viewclilib: a config record the view holds for derived objects (released with view_cr_free),
// and the VOB replicas listed as referring to it (procedures 42, 48, 49).
tbs_status_t view_cr_get(struct view_handle *view, const tbs_oid_t *oids, unsigned int count,
                         tbs_cr_compressed_t **cr) __attribute__((weak));
int view_cr_free(struct view_handle *view, tbs_cr_compressed_t *cr) __attribute__((weak));
tbs_status_t view_cr_add_vob_ref(struct view_handle *view, const tbs_oid_t *oids, unsigned int count,
                                 const tbs_oid_t *replica) __attribute__((weak));
tbs_status_t view_cr_rm_vob_ref(struct view_handle *view, const tbs_oid_t *oids, unsigned int count,
                                const tbs_oid_t *replica) __attribute__((weak));
// viewclilib: the process's current view.
tbs_status_t view_current_view_info(char *tag, size_t tag_size, char *stg_pname, size_t stg_size, char *host,
                                    size_t host_size, char *host_pname, size_t host_pname_size,
                                    tbs_uuid_t *view_uuid) __attribute__((weak));
// viewclilib: the view of the working directory.
tbs_status_t view_cdview_view_info(char *tag, size_t tag_size, char *stg_pname, size_t stg_size, char *host,
                                   size_t host_size, char *host_pname, size_t host_pname_size,
                                   tbs_uuid_t *view_uuid) __attribute__((weak));
// viewclilib: objects of a view by oid, their global paths, the root of a VOB replica in it.
tbs_status_t view_replica_root(struct view_handle *view, const tbs_oid_t *vob_oid, const tbs_uuid_t *replica_uuid,
                               const char *host, const char *global_stg_pname, const char *pname, int kind,
                               view_fhandle_t *root, view_vstat_t *vstat, int *flag, struct timeval *time)
    __attribute__((weak));
tbs_status_t view_find_oid(struct view_handle *view, const view_fhandle_t *directory, const tbs_oid_t *oid,
                           view_fhandle_t *object, view_vstat_t *vstat) __attribute__((weak));
// viewclilib: an object's cleartext pathname, and whether its data lies in VOB storage (flag).
tbs_status_t view_cltxt(struct view_handle *view, const view_fhandle_t *object, size_t size, unsigned int *value,
                        char *buffer, int *flag) __attribute__((weak));
tbs_status_t view_gpath(struct view_handle *view, const view_fhandle_t *object, int version_extended,
                        size_t pname_size, char *pname, size_t ext_size, char *ext) __attribute__((weak));
// viewclilib: snapshot views, by the uuid of one opened in this process or by a view handle,
// their root pathname and the release of their handles.
tbs_status_t ws_get_pname_by_view_uuid(const tbs_uuid_t *view_uuid, size_t size, char *root, tbs_oid_t *ws_oid)
    __attribute__((weak));
tbs_status_t ws_get_handle_by_viewh_silent(struct view_handle *view, ws_h_t **out) __attribute__((weak));
const char *ws_get_pname(const ws_h_t *handle) __attribute__((weak));
tbs_status_t ws_free_handle(ws_h_t **handle) __attribute__((weak));
// viewclilib: whether the snapshot view's load rules allow a move.
tbs_status_t ws_is_rename_ok(ws_h_t *handle, const char *source_dir, const char *source_leaf,
                             const char *target_dir, int silent, int *ok) __attribute__((weak));
// viewclilib: whether an update session may begin now in a snapshot view, and new load rules
// for it (count rules).
tbs_status_t ws_ok_to_load(ws_h_t *handle, int *flag) __attribute__((weak));
tbs_status_t ws_add_scopes(ws_h_t *handle, const char **rules, int count, int option) __attribute__((weak));
// viewclilib: what a view selects for a name (rule state, rule number, branch, -mkbranch type)
// in a dynamic view and, loaded or by the rules now, in a snapshot view; the view handle of a
// directory; the VOB path recorded in the view; a snapshot view's path of a pathname; whether
// a view is an automatic view.
tbs_status_t view_get_fhandle(const char *pname, int option, view_fhandle_t *fhandle) __attribute__((weak));
tbs_status_t view_lookup_ext(struct view_handle *view, const view_fhandle_t *directory, const char *pname,
                             view_fhandle_t *fhandle, view_vstat_t *vstat, unsigned int *name_state,
                             unsigned int *value, tbs_uuid_t *uuid, size_t name_size, char *name,
                             tbs_uuid_t *second_uuid, unsigned int *second_value) __attribute__((weak));
tbs_status_t view_vob_save_path(struct view_handle *view, const view_fhandle_t *object) __attribute__((weak));
tbs_status_t ws_lookup_ext(ws_h_t *handle, const char *rel_pname, int follow, int no_hijack_check, int build_session,
                           struct view_fhandle *fhandle, struct view_vstat *vstat, int *is_link,
                           unsigned int *name_state, unsigned int *value, tbs_uuid_t *uuid) __attribute__((weak));
tbs_status_t ws_get_view(const char *pname, tbs_uuid_t *view_uuid, size_t tag_size, char *tag, size_t host_size,
                         char *host, size_t stg_size, char *stg_pname, size_t host_pname_size, char *host_pname,
                         size_t rest_size, char *rest) __attribute__((weak));
tbs_status_t view_ws_is_automatic_view(struct view_handle *view, int *automatic) __attribute__((weak));
// viewclilib: a derived object winked into a directory of the view; the version an object of the
// view now stands for; the entries of a directory of the view from a name on.
tbs_status_t view_wink_in(struct view_handle *view, const view_fhandle_t *directory, const char *name,
                          const tbs_oid_t *oid) __attribute__((weak));
tbs_status_t view_change_oid(struct view_handle *view, const view_fhandle_t *object, int value, view_vstat_t *vstat)
    __attribute__((weak));
tbs_status_t view_readdir_ext(struct view_handle *view, const view_fhandle_t *directory, unsigned int offset,
                              const char *name, unsigned int value, size_t size, unsigned int *last_offset,
                              unsigned int *bytes_used, int *end, char *buffer) __attribute__((weak));
// viewclilib: invalidation of a view's caches after a VOB operation, by the view's tag (out:
// whether the view turned out to be a snapshot view), and of a snapshot view's new version.
tbs_status_t view_inval_obj(const char *tag, const tbs_uuid_t *replica_uuid, const tbs_oid_t *oid, int op_code,
                            int option, int *is_snapshot) __attribute__((weak));
tbs_status_t view_inval_name(const char *tag, const tbs_uuid_t *replica_uuid, const tbs_oid_t *oid, const char *leaf,
                             int option, int *is_snapshot) __attribute__((weak));
tbs_status_t view_inval_name_oid(const char *tag, const tbs_uuid_t *replica_uuid, const tbs_oid_t *oid,
                                 const char *leaf, int option, int *is_snapshot) __attribute__((weak));
tbs_status_t view_inval_set_ws_version(struct view_handle *view, const tbs_uuid_t *replica_uuid, const tbs_oid_t *oid)
    __attribute__((weak));
// viewclilib: the load scopes of a snapshot view that hold an element (procedure 81), released
// with view_ws_free_scopes.
tbs_status_t view_ws_get_obj_scopes(struct view_handle *view, const tbs_uuid_t *replica, const tbs_oid_t *oid,
                                    unsigned int value, char ***pnames, unsigned int *count) __attribute__((weak));
int view_ws_free_scopes(struct view_handle *view, char **pnames, unsigned int count) __attribute__((weak));
// viewclilib: snapshot views kept in step with VOB operations (viewclilib/view_ws.h).
tbs_status_t ws_get_handle_by_viewh(struct view_handle *view, ws_h_t **out) __attribute__((weak));
struct view_handle *ws_get_view_handle(ws_h_t *handle, int option) __attribute__((weak));
tbs_status_t ws_get_load_info(ws_h_t *handle, int *state, int64_t *start_time, int64_t *end_time, char *user,
                              size_t user_size, char *process, size_t process_size) __attribute__((weak));
tbs_status_t ws_get_is_automatic_view(ws_h_t *handle, int *automatic) __attribute__((weak));
tbs_status_t ws_get_view_ext(const char *pname, int option, ws_h_t **handle, tbs_uuid_t *view_uuid,
                             size_t rest_size, char *rest) __attribute__((weak));
tbs_oid_t ws_get_ws_oid(const ws_h_t *handle) __attribute__((weak));
tbs_status_t ws_is_modified_wso(ws_h_t *handle, int option, const char *rel_pname, const struct tbs_fstat_db *fstat,
                                int reserved, int *modified) __attribute__((weak));
tbs_status_t ws_vob_op_update_obj(ws_h_t *handle, const tbs_uuid_t *replica_uuid, const tbs_oid_t *element_oid,
                                  int code) __attribute__((weak));
tbs_status_t ws_vob_op_update_name(ws_h_t *handle, const tbs_uuid_t *replica_uuid, const tbs_oid_t *directory_oid,
                                   tbs_dbid_t named, const char *name, int code) __attribute__((weak));
tbs_status_t ws_vob_op_load_scope_ver(ws_h_t *handle, const char *rel_pname, const tbs_oid_t *version_oid,
                                      int reload, int code) __attribute__((weak));
tbs_status_t ws_vob_op_rename_scope(ws_h_t *handle, const char *source_dir, const char *source_name,
                                    const char *target_dir, const char *target_name) __attribute__((weak));
// viewclilib: the set-work VOB list of a view (procedures 63, 64, 58): a set answers the cookie
// its cleanup takes back; the list read is released with view_setwork_free_vobs.
tbs_status_t view_setwork_set_vobs(struct view_handle *view, const tbs_uuid_t *vobs, unsigned int count,
                                   int *cookie) __attribute__((weak));
tbs_status_t view_setwork_cleanup(struct view_handle *view, int cookie) __attribute__((weak));
tbs_status_t view_setwork_get_vobs(struct view_handle *view, tbs_uuid_t **vobs, unsigned int *count)
    __attribute__((weak));
int view_setwork_free_vobs(struct view_handle *view, tbs_uuid_t *vobs, unsigned int count) __attribute__((weak));
// viewclilib: invalidation of every cached state of the view of a tag.
tbs_status_t view_inval_view(const char *tag, int option, int *is_snapshot) __attribute__((weak));
// admproplib: a service handle's kind, client handle and host.
tbs_status_t adm_get_svch_info(const struct adm_svch *svch, int *kind, struct adm_handle **handle, const char **host)
    __attribute__((weak));
// admproplib: storage verification by a host's administration server (procedure 24).
tbs_status_t adm_vob_ob_vrfy_stg_path(struct adm_handle *handle, const char *host, const char *path,
                                      const tbs_oid_t *oid, const tbs_uuid_t *uuid, vob_stg_path_status_t *verdict,
                                      tbs_oid_t *out_oid, tbs_uuid_t *out_uuid) __attribute__((weak));
// admproplib: records the host of a storage directory.
tbs_status_t adm_stg_hostname_create(const char *path, const char *host) __attribute__((weak));
}

#endif
