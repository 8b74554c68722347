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
/* The observer a load session notifies (opaque here). */
struct ws_load_observer;
typedef struct ws_load_observer ws_load_observer_t;

/* A local pathname from which a version's contents can be read. */
typedef struct view_cltxt_h {
    char *pname;   /* owned */
    int from_view; /* 0: the caller's file itself; 1: obtained through the view */
    int is_temp;   /* a temporary copy that view_cltxt_free_handle removes */
} view_cltxt_h_t;

#ifdef __cplusplus
extern "C" {
#endif

/* The object identifier of a view-private object of a snapshot view (meta type 19). */
extern const tbs_oid_t WS_OID_WS_PVT;

/* ---- snapshot-view roots and handles ---- */

/* Switches snapshot views on (non-zero) or off for the process; on at start. */
void ws_enable_workspaces(int enable);
int ws_workspaces_enabled(void);
/* The root of the snapshot view that holds pname, without a separator at its end, into root
 * (size bytes); *from_cache (may be null) tells whether the short-lived root cache answered.
 * 1 when found, 0 otherwise (also when a text does not fit: an internal error). */
int ws_find_ws_root(const char *pname, char *root, size_t size, int *from_cache);
/* 1 when pname lies in a snapshot view, else 0. */
int ws_find_ws_root_external(const char *pname);
/* The absolute form of pname into buffer (size bytes): 0, or the status of the failure (with
 * an error message). */
tbs_status_t ws_get_abs_pname(const char *pname, char *buffer, size_t size);
/* Opens the snapshot view that holds pname; with no_view set its view handle is opened only
 * when first needed. 0 and *out (freed with ws_free_handle); 1003 without a message when pname
 * lies in no snapshot view or snapshot views are off; the status of an unreadable view.dat or
 * an unreachable view (with messages). */
tbs_status_t ws_get_handle(const char *pname, int no_view, ws_h_t **out);
/* A second handle on the same snapshot view, with a view handle of its own unless no_view. */
tbs_status_t ws_copy_handle(const ws_h_t *handle, int no_view, ws_h_t **out);
/* Makes the snapshot view's root directory (may_exist: it may exist already) and, with a view
 * handle, its view.dat, opens *out on it and registers it for the user. unused is not read.
 * 0; 1067 when the root exists and may_exist is 0; the status of a failure (a root this call
 * made is removed again). Without a view only the directory is made and *out is null. */
tbs_status_t ws_create(const char *root, struct view_handle *view, int may_exist, int unused, ws_h_t **out);
/* Unregisters the snapshot view and removes its whole tree: 0, or 1001 when the tree cannot be
 * removed. */
tbs_status_t ws_destroy(const char *root);
tbs_uuid_t ws_get_view_uuid(const ws_h_t *handle);
/* Cached view properties: symbolic links (property 5), hijack handling (9), the text mode,
 * web view (11). 0, or the view server's failure (printed; nothing cached). */
tbs_status_t ws_get_uses_slinks(ws_h_t *handle, int *uses_slinks);
tbs_status_t ws_get_hijacked_mode(ws_h_t *handle, int *mode);
tbs_status_t ws_get_text_mode(ws_h_t *handle, int *text_mode);
tbs_status_t ws_get_is_web_view(ws_h_t *handle, int *web_view);
/* Load preferences (WS_LOAD_PREF_* bits): bits 0 resets them; otherwise add ors the bits in
 * and add 0 clears them. 0. */
tbs_status_t ws_set_load_preferences(ws_h_t *handle, uint32_t bits, int add);
uint32_t ws_get_load_preferences(const ws_h_t *handle);
/* Sets the observer a load notifies; returns the previous one. */
ws_load_observer_t *ws_set_load_observer(ws_h_t *handle, ws_load_observer_t *observer);
/* The update log's pathname for the next load (null: none). 0; 1084 when it does not fit 1024
 * characters. */
tbs_status_t ws_set_load_logfile(ws_h_t *handle, const char *pname);
/* Remembers the view in the process's list of opened snapshot views (first root kept). */
void ws_save_view(const ws_h_t *handle);

/* ---- lookups without the driver ---- */

/* Looks a pathname up in the snapshot view that contains it: the view handle, the file
 * handle, its status, the VOB oid, the view uuid, whether it is a link, whether it is a VOB's
 * root, the replica uuid, the VOB root's and the parent directory's file handles and the
 * leaf. Every output may be null; *view (freed with view_free_handle) only on success. 0; 1003
 * when the pathname lies in no VOB of a snapshot view or is a snapshot view's root; or the
 * status of the failed lookup. */
tbs_status_t view_ws_lookup_pn(const char *pname, int follow, int no_hijack_check, struct view_handle **view,
                               struct view_fhandle *fhandle, struct view_vstat *vstat, tbs_oid_t *vob_oid,
                               tbs_uuid_t *view_uuid, int *is_link, int *is_vob_root, tbs_uuid_t *replica_uuid,
                               struct view_fhandle *root_fhandle, struct view_fhandle *parent_fhandle,
                               size_t leaf_size, char *leaf);

/* The snapshot view of rel_pname (relative to its root): as view_ws_lookup_pn from the file
 * handle on. */
tbs_status_t ws_lookup_pn(ws_h_t *handle, const char *rel_pname, int follow, int no_hijack_check,
                          struct view_fhandle *fhandle, struct view_vstat *vstat, tbs_oid_t *vob_oid, int *is_link,
                          int *is_vob_root, tbs_uuid_t *replica_uuid, struct view_fhandle *root_fhandle,
                          struct view_fhandle *parent_fhandle, size_t leaf_size, char *leaf);
/* ws_lookup_pn that also gives the view-relative pathname as the walk resolved it. */
tbs_status_t ws_lookup_pn_realpath(ws_h_t *handle, const char *rel_pname, int follow, int no_hijack_check,
                                   struct view_fhandle *fhandle, struct view_vstat *vstat, tbs_oid_t *vob_oid,
                                   int *is_link, int *is_vob_root, tbs_uuid_t *replica_uuid,
                                   struct view_fhandle *root_fhandle, struct view_fhandle *parent_fhandle,
                                   size_t leaf_size, char *leaf, size_t realpath_size, char *realpath);
/* Only the resolved view-relative pathname of rel_pname. */
tbs_status_t ws_lookup_realpath(ws_h_t *handle, const char *rel_pname, int follow, size_t size, char *realpath);
/* The lookup with the name cache's extra outputs of the last component (name state, value,
 * uuid); with build_session set it runs inside a build session of its own. */
tbs_status_t ws_lookup_ext(ws_h_t *handle, const char *rel_pname, int follow, int no_hijack_check, int build_session,
                           struct view_fhandle *fhandle, struct view_vstat *vstat, int *is_link,
                           unsigned int *name_state, unsigned int *value, tbs_uuid_t *uuid);
/* The walk of pname from the directory start (below the VOB root root_fhandle) through the
 * view server, following links (the last one with follow) and crossing into other VOBs
 * through "..". vob_oid is read and written. 0; 1052 no such name or an absolute link text;
 * 1083 after 100 steps or 20 VOB crossings; 1084 for a name that does not fit. */
tbs_status_t view_lookup_pn(struct view_handle *view, const struct view_fhandle *root_fhandle,
                            const struct view_fhandle *start, const char *pname, int follow,
                            struct view_fhandle *fhandle, struct view_vstat *vstat, tbs_oid_t *vob_oid, int *is_link,
                            int *is_vob_root, tbs_uuid_t *replica_uuid, struct view_fhandle *vob_root_fhandle,
                            struct view_fhandle *parent_fhandle, size_t leaf_size, char *leaf);
/* The VOB whose tag prefixes pname: its oid, replica, root in the view, the root's status and
 * flags, and the rest of pname ("." for none). 1052 for no registered tag. */
tbs_status_t view_lookup_vob_root(struct view_handle *view, const char *pname, tbs_oid_t *vob_oid,
                                  tbs_uuid_t *replica_uuid, struct view_fhandle *root_fhandle,
                                  struct view_vstat *vstat, int *flags, size_t rest_size, char *rest);

/* A cleartext handle on pname: the file itself when it exists, else the version the snapshot
 * view shows there. 0; 1071 for a directory; 1052 no such object; 1062 no memory. */
tbs_status_t view_cltxt_get_handle(const char *pname, view_cltxt_h_t **out);
/* A cleartext handle on the object of a view file handle; 1071 for a directory. */
tbs_status_t view_cltxt_get_handle_from_fh(struct view_handle *view, const struct view_fhandle *fhandle,
                                           view_cltxt_h_t **out);
tbs_status_t view_cltxt_get_handle_from_fh_int(struct view_handle *view, const struct view_fhandle *fhandle,
                                               view_cltxt_h_t **out);
/* The handle's pathname (owned by it) and whether it came through the view; 1001 without a
 * handle. */
tbs_status_t view_cltxt_get_pname(const view_cltxt_h_t *handle, int *from_view, const char **pname);
/* Frees *handle, removing a temporary copy, and clears the reference. */
void view_cltxt_free_handle(view_cltxt_h_t **handle);
/* Keeps a temporary copy when the handle is freed. */
void view_cltxt_retain_cltxt(view_cltxt_h_t **handle);
/* The local pathname of a cleartext the server names: through the VOB's pool mappings, else
 * below its storage directory. 1001 for a cleartext outside a VOB's storage. */
tbs_status_t ws_xlate_cltxt_pname(int in_vob_stg, const tbs_uuid_t *replica_uuid, const char *server_pname,
                                  size_t size, char *buffer);
/* Whether the local copy at rel_pname differs from the version loaded there (the view server
 * decides); followed_link: the pathname reached the object through a link. unused is 0. */
tbs_status_t ws_is_modified_wso_slink(ws_h_t *handle, int unused, const char *rel_pname,
                                      const struct tbs_fstat_db *fstat, const struct view_vstat *vstat,
                                      int followed_link, const struct view_fhandle *fhandle, int *modified);
/* Whether the view registered under a tag (default region) is a snapshot view. 0; 1002 for an
 * unknown tag. */
tbs_status_t view_ws_is_ws_tag(const char *tag, int *is_snapshot);

/* Whether the handle's view is a snapshot view (view property 2): *is_snapshot 1 or 0. 0 also
 * when the server answers 1072 (not a snapshot view); else the failure of view_getprop, with
 * *is_snapshot 0. */
tbs_status_t view_ws_is_ws_view(struct view_handle *view, int *is_snapshot);

/* The snapshot view of an open view handle, without messages: 0 and *out (freed with
 * ws_free_handle); 1001 for a view that is not a snapshot view; 1002 when this process has not
 * opened the snapshot view by pathname; 1003 while snapshot views are off. */
tbs_status_t ws_get_handle_by_viewh_silent(struct view_handle *view, ws_h_t **out);
/* The snapshot view's root pathname, owned by the handle; null for a null handle. */
const char *ws_get_pname(const ws_h_t *handle);
/* Frees *handle (null accepted) with its view handle and session state and clears the
 * reference; 0. */
tbs_status_t ws_free_handle(ws_h_t **handle);

/* The snapshot view that contains a pathname: view uuid, tag, server host, storage
 * pathname, host-local storage pathname and the pathname's rest within the view (every
 * buffer may be null with size 0, the uuid may be null). 0; 1003 when the pathname lies in no
 * snapshot view; 1002 when the view is not registered; 1084 for a text that does not fit. */
tbs_status_t ws_get_view(const char *pname, tbs_uuid_t *view_uuid, size_t tag_size, char *tag, size_t host_size,
                         char *host, size_t stg_size, char *stg_pname, size_t host_pname_size, char *host_pname,
                         size_t rest_size, char *rest);

/* The snapshot view of an open view handle, as ws_get_handle_by_viewh_silent but printing why
 * it cannot be opened. */
tbs_status_t ws_get_handle_by_viewh(struct view_handle *view, ws_h_t **out);
/* The view handle inside a snapshot handle, or null: owned by it, or with take set handed to
 * the caller (who frees it) and no longer held. */
struct view_handle *ws_get_view_handle(ws_h_t *handle, int take);
/* The freeze state of the snapshot view (3: a load or update session is in progress), and the
 * reload information of the session that began that state: its two times, user and process
 * texts. Every output may be null (size 0); the texts are cleared first. 1084 when a text does
 * not fit its buffer; else the failure of asking the view server. */
tbs_status_t ws_get_load_info(ws_h_t *handle, int *state, int64_t *start_time, int64_t *end_time, char *user,
                              size_t user_size, char *process, size_t process_size);
/* Whether the snapshot view is an automatic view: *automatic 1 or 0, cached on the handle.
 * When the view cannot be asked *automatic stays as it was and the answer is still 0. */
tbs_status_t ws_get_is_automatic_view(ws_h_t *handle, int *automatic);
/* Opens the snapshot view that holds pname (no_view: without opening its view handle): *handle
 * (freed with ws_free_handle), its view uuid (may be null) and the rest of pname relative to
 * its root (at most rest_size - 1 bytes, "" for the root itself). 1001 when pname cannot be
 * made absolute; 1003 when it lies in no snapshot view; 1084 when the rest does not fit. */
tbs_status_t ws_get_view_ext(const char *pname, int no_view, ws_h_t **handle, tbs_uuid_t *view_uuid,
                             size_t rest_size, char *rest);
/* The snapshot view's oid (null oid for a null handle). */
tbs_oid_t ws_get_ws_oid(const ws_h_t *handle);
/* Whether the loaded file at rel_pname, whose status on disk is fstat, differs from what was
 * loaded there (the view server decides: size, time, type, checksum): *modified 1 or 0.
 * option and reserved are 0. */
tbs_status_t ws_is_modified_wso(ws_h_t *handle, int option, const char *rel_pname, const struct tbs_fstat_db *fstat,
                                int reserved, int *modified);
/* ---- keeping a snapshot view in step after VOB operations ---- */

/* Actions that replace the built-in ones of the ws_vob_op_* calls; each gets user_data first
 * and runs with the call's load preferences and progress observer on the handle. A null entry
 * keeps the built-in action. dir_pname: the directory's local pathname, or null when the
 * caller knows only its oid. */
typedef struct ws_update_handlers {
    void *user_data;
    tbs_status_t (*update_name)(void *user_data, int code, ws_h_t *handle, const tbs_uuid_t *replica_uuid,
                                const tbs_oid_t *directory_oid, const char *dir_pname, const char *name, int load_op);
    tbs_status_t (*update_obj)(void *user_data, int code, ws_h_t *handle, const tbs_uuid_t *replica_uuid,
                               const tbs_oid_t *element_oid, int load_op);
    tbs_status_t (*rename_scope)(void *user_data, ws_h_t *handle, const char *source_dir, const char *source_name,
                                 const char *target_dir, const char *target_name);
    tbs_status_t (*load_scope_ver)(void *user_data, int code, ws_h_t *handle, const char *rel_pname,
                                   const tbs_oid_t *version_oid, int reload);
} ws_update_handlers_t;

/* Registers handlers for the process (null: the built-in actions only); the table stays the
 * caller's. Returns the table registered before. */
const ws_update_handlers_t *ws_vob_op_set_update_handlers(const ws_update_handlers_t *handlers);
/* Each ws_vob_op_* call sets the load preferences of its code on the handle and, for its
 * duration, a progress observer that prints what is loaded and unloaded; the caller's
 * observer is back in place when it returns. */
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
 * or a checkin (code 4); reload 1 replaces the file on disk, 0 keeps it. With
 * HVANE_WS_CHECKIN_EVAL_CSPEC_HACK exactly "TRUE" (read once per process) a checkin loads
 * rel_pname as the config spec selects, whatever version_oid says. */
tbs_status_t ws_vob_op_load_scope_ver(ws_h_t *handle, const char *rel_pname, const tbs_oid_t *version_oid,
                                      int reload, int code);
/* Moves a loaded object from source_dir\source_name to target_dir\target_name, both
 * relative to the snapshot view's root. */
tbs_status_t ws_vob_op_rename_scope(ws_h_t *handle, const char *source_dir, const char *source_name,
                                    const char *target_dir, const char *target_name);
/* Whether the snapshot view's load rules let source_leaf move from source_dir to
 * target_dir (both relative to the root, each with a leading separator): *ok 1 unless exactly
 * one of the two is loaded; unless silent, that refusal is printed. */
tbs_status_t ws_is_rename_ok(ws_h_t *handle, const char *source_dir, const char *source_leaf, const char *target_dir,
                             int silent, int *ok);
/* Loads (load_op 1) or unloads (2) name under each pathname where the directory is loaded.
 * With none: a load with WS_LOAD_PREF_AUTO_SCOPE_RULE_GEN first adds a load rule for it
 * (dir_pname, or when null the directory's pathname found through its VOB); an unload does
 * nothing. 1084 for a pathname of 1024 characters or more. */
tbs_status_t ws_update_name(ws_h_t *handle, const tbs_uuid_t *replica_uuid, const tbs_oid_t *directory_oid,
                            const char *dir_pname, const char *name, int load_op);
/* Loads or unloads the element under each pathname where it is loaded. With none, an unload
 * does nothing and a load fails with 1001 after saying why. */
tbs_status_t ws_update_obj(ws_h_t *handle, const tbs_uuid_t *replica_uuid, const tbs_oid_t *element_oid, int load_op);
/* Moves a loaded name as ws_vob_op_rename_scope: in one session on the server and on disk
 * when both directories are loaded; 1001 after a message when only one is; when neither is,
 * only a warning about copies through VOB links. */
tbs_status_t ws_rename_scope(ws_h_t *handle, const char *source_dir, const char *source_name, const char *target_dir,
                             const char *target_name);
/* Automatic views: unloads the names the server records as loaded in the directory dir
 * (view-relative pathname dir_pname) that the directory no longer holds. 0 for another view. */
tbs_status_t ws_remove_invisible_names(ws_h_t *handle, const struct view_fhandle *dir, const char *dir_pname);
/* Whether an update session may begin now (*flag): the server allows it, or a session is
 * "updating" and WS_LOAD_PREF_SESS_FORCE_LOAD is set. */
tbs_status_t ws_ok_to_load(ws_h_t *handle, int *flag);
/* Adds count load rules to the view's config spec; skip_checks 0 checks the pathnames first
 * (ws_check_scope_pnames). A pathname an existing rule covers is left out with a warning. The
 * status of adding them (also when all were left out). */
tbs_status_t ws_add_scopes(ws_h_t *handle, const char **rules, int count, int skip_checks);
/* The load rules the server records (trailing separators removed), freed with
 * ws_free_scopes. A failure prints which call failed. */
tbs_status_t ws_get_scopes(ws_h_t *handle, char ***pnames, unsigned int *count);
int ws_free_scopes(ws_h_t *handle, char **pnames, unsigned int count);
/* View property 3, preserve VOB times: *flag 1 when set. */
tbs_status_t ws_get_ptime_prop(ws_h_t *handle, int *flag);
tbs_status_t ws_set_ptime_prop(ws_h_t *handle, int value);
/* The number of loaded objects. */
tbs_status_t ws_get_num_loaded(ws_h_t *handle, unsigned int *count);
/* "view.dat". */
const char *ws_get_info_name(void);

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
