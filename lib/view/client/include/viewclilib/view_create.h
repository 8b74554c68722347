/* View creation and deletion: a view's storage directory with its items, definition file and
 * initial files, its view-object entry in the registry and its default config spec, made at
 * host paths of this host or in a server storage location (through the administration
 * server), undone step by step when a later step fails; deletion of views; the test of
 * whether the caller may remove one. */
#ifndef VIEWCLILIB_VIEW_CREATE_H
#define VIEWCLILIB_VIEW_CREATE_H

#include <stddef.h>
#include <stdint.h>

#include "kssvclib/credutl.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_names.h"
#include "viewclilib/view_defn.h"

struct view_handle;

/* Creation flags. */
#define VIEW_CREATE_SNAPSHOT 0x01u
#define VIEW_CREATE_SUMVIEW 0x02u
#define VIEW_CREATE_NSHAREABLE_DOS 0x04u
#define VIEW_CREATE_WEBVIEW 0x08u
#define VIEW_CREATE_SNAPSHOT_USES_SLINKS 0x10u
#define VIEW_CREATE_AUTOMATIC 0x20u /* also means the snapshot uses symbolic links */

/* The global path of a view whose storage only its server host reaches. */
#define VIEW_NO_GPATH "<no-gpath>"

#ifdef __cplusplus
extern "C" {
#endif

/* Creates a view whose storage directory stg_path (this client's path to it) is host_path on
 * host: the directory owned by the caller, its identity, ".s", ".view", the view-object
 * registry entry, the host name recorded, "config_spec", ".new_db" and "readme.txt", then,
 * unless no_default_spec, the product's "default_config_spec" set through the new view's
 * server. alt_priv_path must be null or empty. The new uuid goes to *uuid. Prints "Created
 * view." and the host-local path. 0; 1001 when stg_path exists (tbs message 26), when the
 * storage would sit directly in the view root (message 94), or after message 27 when the
 * spec cannot be set; 1072 for alt_priv_path (message 132); 1084 for a host longer than 63
 * characters; a failing step's status after its message. Every completed step is undone on
 * failure, and a failure raised inside is raised on after that. */
tbs_status_t view_create_from_hostpaths(const char *stg_path, const char *host, const char *host_path,
                                        const char *alt_priv_path, tbs_text_mode_t text_mode, int no_default_spec,
                                        int32_t cache_size, unsigned int flags, int hijacked_mode, tbs_uuid_t *uuid);

/* Creates a view in the server storage location named stgloc of the default region, through
 * the administration server of the location's host: the host goes to host (host_size
 * bytes), the storage's host path to host_path (host_path_size bytes, which the server
 * fills), "<no-gpath>" to gpath (gpath_size bytes), the uuid to *uuid. text is passed to the
 * server. Then the registry entry, the host name and, unless no_default_spec, the default
 * config spec, as view_create_from_hostpaths. 0; 1001 after "No Server Storage Location
 * entry named ..." for an unknown location; 1084 for a text that does not fit; a failing
 * step's status. On failure the storage is deleted again through the server. */
tbs_status_t view_create_from_stgloc(const char *stgloc, const char *text, tbs_text_mode_t text_mode,
                                     int no_default_spec, int32_t cache_size, unsigned int flags, int hijacked_mode,
                                     size_t host_size, char *host, size_t host_path_size, char *host_path,
                                     size_t gpath_size, char *gpath, tbs_uuid_t *uuid);

/* The storage half of a creation in an existing directory stg_path (the administration
 * server's part): the owner's identity, ".s", ".view" from definition, then the initial
 * files. The mode is the definition's when given, else the process's default for 0777
 * without write for others. 0; 1072 for a missing argument; otherwise as
 * view_create_from_hostpaths. Nothing is undone on failure. */
tbs_status_t view_init_storage_from_hostpaths(const char *stg_path, const credutl_sid_credentials_t *owner,
                                              const view_definition_info_t *definition);

/* Has the administration server of host record host in the storage at host_path. 0 (also
 * when the server, or this process, lacks the call: 1007); 1001 on any other failure. */
tbs_status_t view_set_hostname(const char *host_path, const char *host);

/* Deletes the view of the handle: through the administration server for a "<no-gpath>"
 * view, else its storage directory here (its server told to exit, the directory moved to a
 * ".tmp" name, its tree and its registry entry removed). Checks no permission (see
 * view_has_remove_perms). 0; 1001 for a restricted handle (message 343), or when the storage
 * stays in use (message 169) or a step fails (the directory moved back); 1084 for a path too
 * long. */
tbs_status_t view_delete(struct view_handle *view);
/* Deletes the view whose storage is host_path on this host, when owner is the storage's
 * owner, uuid (null or the null uuid: any) its view, and the caller may remove it. 1051 for
 * another owner or a caller who may not remove it; 1001 for another uuid (message 322); a
 * handle's failure after message 245; otherwise as view_delete. */
tbs_status_t view_delete_by_hostpath(const credutl_sid_t *owner, const tbs_uuid_t *uuid, const char *host_path);
/* 0 when the caller may remove the view: its owner, or (for a storage this client reaches,
 * which must be writable) a privileged user; 1051 when not; the status of a failing
 * owner lookup, of the storage's access test, or 1001 without the caller's credentials. */
tbs_status_t view_has_remove_perms(struct view_handle *view);

/* Test hook: called with each new view's uuid and host path as soon as the uuid is made
 * (null removes it), so that a test can register the view's server. */
typedef void (*view_create_uuid_hook_t)(const tbs_uuid_t *uuid, const char *host_path, void *data);
void view_create_set_uuid_hook(view_create_uuid_hook_t hook, void *data);

#ifdef __cplusplus
}
#endif

#endif
