/* The VOB library's public handle, identity, transaction and cache calls.
 *
 * Each call traces "<name> called" at level 3 under "vob" (unless noted) and runs one inner
 * operation. Calls marked "barrier" run it inside a cleanup frame and then check the VOB's
 * session: a transaction the operation left open outside a user transaction is aborted
 * ("Transaction in progress -- forcing abort") and the call returns 1001; a failure raised
 * inside aborts the open transaction and is raised on to the caller's frame. The inner
 * operation checks the handle (null or invalid: internal error, 1001) and its arguments.
 * Strings copied into a caller's buffer that do not fit give an internal error and 1084. */
#ifndef VOBSTORLIB_VOB_OB_H
#define VOBSTORLIB_VOB_OB_H

#include <stddef.h>

#include "kssvclib/credutl.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

/* An administration service handle (admproplib). */
struct adm_svch;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- handle lookups, registration and release ---- */

/* The replica's handle, found or registered (map_register_replica); unused is not read. */
tbs_status_t vob_ob_register_replica(const tbs_uuid_t *replica_uuid, const void *unused, const char *host,
                                     const char *global_stg, int quiet, vob_vob_h_t *vobh);
/* Registers the replica under the VOB family (taken as the VOB oid) with the given pathnames.
 * When host, global and local pathnames are all non-empty, the local one is first replaced
 * by the pathname this host reaches the storage by (1084 when that cannot be chosen or the
 * local pathname is longer than 1023 bytes). An access refusal gives 1063. */
tbs_status_t vob_ob_register_replica_long(const tbs_uuid_t *replica_uuid, const tbs_uuid_t *family_uuid,
                                          const char *host, const char *global_stg, const char *local_stg,
                                          int quiet, vob_vob_h_t *vobh);
/* The replica's handle from the registry class and region (null: the default region);
 * lookup_mode 1 also takes the local storage pathname. */
tbs_status_t vob_ob_register_replica_from_rgy(const tbs_uuid_t *replica_uuid, int rgy_class, const char *region,
                                              int lookup_mode, int quiet, vob_vob_h_t *vobh);
/* The handle of the replica whose oid is given. */
tbs_status_t vob_ob_replica_oid_to_vobh(const tbs_oid_t *replica_oid, vob_vob_h_t *vobh);
/* The handle of the VOB stored in the directory (not traced). */
tbs_status_t vob_ob_stg_pname_to_vobh(const char *stg_pname, int quiet, vob_vob_h_t *vobh);
/* Closes the session and frees the handle; *vobh becomes null. 1001 while a transaction or
 * cursor is open. */
tbs_status_t vob_ob_destroy_handle(vob_vob_h_t *vobh);
/* Closes the session and frees the VOB-server handle; the handle stays registered. */
tbs_status_t vob_ob_close_resources(vob_vob_h_t *vobh);
/* Barrier: closes every handle's session; 1001 at the first that cannot be closed. */
tbs_status_t vob_ob_close_all(void);
/* Barrier: frees the location broker's and the view client's idle cached handles, then
 * closes the sessions idle for more than 300 seconds. */
tbs_status_t vob_ob_close_idle(void);
/* Switches the 60-second idle close of the handle's session on or off. */
tbs_status_t vob_ob_enable_idle_timeout(vob_vob_h_t vobh, int flag);

/* ---- identity, pathnames and storage ---- */

tbs_status_t vob_ob_get_vob_oid(vob_vob_h_t vobh, tbs_oid_t *vob_oid);
tbs_status_t vob_ob_get_replica_oid(vob_vob_h_t vobh, tbs_oid_t *replica_oid);
tbs_status_t vob_ob_get_replica_uuid(vob_vob_h_t vobh, tbs_uuid_t *replica_uuid);
/* The VOB's tag; 1001 when it has none. */
tbs_status_t vob_ob_get_tag(vob_vob_h_t vobh, int quiet, size_t size, char *buffer);
/* The mount directory; with tag_fallback the tag when there is none; else 1001. */
tbs_status_t vob_ob_get_mount_dir_pname(vob_vob_h_t vobh, int quiet, int tag_fallback, size_t size, char *buffer);
/* "[<family uuid in file-name form>=<mount directory or tag>]". */
tbs_status_t vob_ob_get_uvob_pname(vob_vob_h_t vobh, int quiet, size_t size, char *buffer);
/* The local storage pathname; 1001 when the handle has none. */
tbs_status_t vob_ob_get_stg_pname(vob_vob_h_t vobh, size_t size, char *buffer);
/* The server host and the global storage pathname, each into its own buffer. */
tbs_status_t vob_ob_get_fsname(vob_vob_h_t vobh, size_t host_size, char *host, size_t pname_size, char *pname);
/* The handle's pool maps (handle-owned). */
tbs_status_t vob_ob_get_poolmaps(vob_vob_h_t vobh, map_poolmaps_t **poolmaps);
/* The local pathname a pool name maps to through the handle's pool maps. */
tbs_status_t vob_ob_translate_poolname(vob_vob_h_t vobh, const char *pool_name, size_t size, char *buffer);
/* A VOB-relative pathname translated through the handle's pool maps. */
tbs_status_t vob_ob_translate_pathname(vob_vob_h_t vobh, const char *pathname, size_t size, char *buffer);
/* The leaf name of a storage item (not traced); 1002 and "" for an item without one. */
tbs_status_t vob_ob_stg_item_leaf_name(int item, const char **leaf);
/* Verifies a VOB storage directory (not traced): on this host for an in-process service
 * handle, else through the service's administration server. *verdict: 0 the expected VOB
 * (expected identifiers may be null), 1 not a VOB storage, 2 another VOB; the identifiers
 * found are copied out (each out may be null; nothing is given out on failure). Failures are
 * printed and returned: "on local host", or "on host" with a hint at the administration
 * server's log; a server without the procedure gives 1007 silently. 1001 (internal error)
 * when the process has no administration client. */
tbs_status_t vob_ob_vrfy_stg_path(const struct adm_svch *svch, const char *stg_pname, const tbs_oid_t *expected_vob_oid,
                                  const tbs_uuid_t *expected_replica_uuid, int *verdict, tbs_oid_t *vob_oid,
                                  tbs_uuid_t *replica_uuid);
/* Barrier: the storage directory listing of map_get_stg_info, made in area. */
tbs_status_t vob_ob_get_stg_info(vob_vob_h_t vobh, stg_area_t area, char ***names, int *count, int **codes);
/* Barrier: one entry per pool map, made in area. */
tbs_status_t vob_ob_get_remotepool_stg_info(vob_vob_h_t vobh, stg_area_t area, char ***names, int *count,
                                            int **codes);
/* Barrier: asks the VOB's server to exit. */
tbs_status_t vob_ob_vobsvr_exit(vob_vob_h_t vobh);
/* Barrier: frees the handle's VOB-server handle. */
tbs_status_t vob_ob_vobsvr_free_handle(vob_vob_h_t vobh);
/* Barrier: the database session; open_flag opens one, require_trans refuses outside a
 * transaction. */
tbs_status_t vob_ob_get_dbh(vob_vob_h_t vobh, int open_flag, int require_trans, db_db_h_t *dbh);

/* ---- properties (all barriers) ---- */

/* The VOB's root directory element (well-known object 2). */
tbs_status_t vob_ob_get_root_nsdir_elem(vob_vob_h_t vobh, tbs_dbid_t *dbid);
/* A well-known object by index (0-86). */
tbs_status_t vob_ob_get_wk_obj(vob_vob_h_t vobh, int index, tbs_dbid_t *dbid);
tbs_status_t vob_ob_is_replicated(vob_vob_h_t vobh, int *flag);
tbs_status_t vob_ob_get_feature_level(vob_vob_h_t vobh, int *level);
/* *flag 1 when the VOB counts lines PC style (0 also when that cannot be read); 0. */
tbs_status_t vob_ob_is_pc_line_count(vob_vob_h_t vobh, int *flag);
/* 0 ordinary, 1 process VOB, 2 project VOB. */
tbs_status_t vob_ob_get_vob_type(vob_vob_h_t vobh, int *type);
tbs_status_t vob_ob_is_pvob(vob_vob_h_t vobh, int *flag);
/* *flag 1 when the VOB's server host is this host (0 also when the host is unknown); 0. */
tbs_status_t vob_ob_is_local_vob(vob_vob_h_t vobh, int *flag);
/* 0 below feature level 8, else 1..3. */
tbs_status_t vob_ob_get_acl_enforcement(vob_vob_h_t vobh, int *level);
/* The VOB owner's identifiers (handle-owned; not a barrier). */
tbs_status_t vob_ob_get_vob_owner_sid(vob_vob_h_t vobh, const credutl_sid_credentials_t **owner);
tbs_status_t vob_ob_get_vob_owner(vob_vob_h_t vobh, const credutl_credentials_t **owner);

/* ---- user transactions and operation groups ---- */

/* Starts a user transaction on the main area, for writing when write is non-zero; it stays
 * open across barrier calls until vob_ob_end_trans or vob_ob_abort_trans. */
tbs_status_t vob_ob_start_trans(vob_vob_h_t vobh, int write);
tbs_status_t vob_ob_end_trans(vob_vob_h_t vobh);
tbs_status_t vob_ob_abort_trans(vob_vob_h_t vobh);
/* 1 while a transaction is open on the handle, else 0. */
int vob_ob_is_in_trans(vob_vob_h_t vobh);
/* An operation group: one read transaction shared by the reads that follow, ended after
 * 50 ms or by the stop call. */
tbs_status_t vob_ob_start_op_group(vob_vob_h_t vobh);
tbs_status_t vob_ob_stop_op_group(vob_vob_h_t vobh);
tbs_status_t vob_ob_stop_op_group_next(vob_vob_h_t vobh);

/* ---- single caches (actions MAP_CACHE_*) ---- */

tbs_status_t vob_ob_fstat_cache_action(vob_vob_h_t vobh, int action);
tbs_status_t vob_ob_wkobj_cache_action(vob_vob_h_t vobh, int action);
tbs_status_t vob_ob_name_cache_action(vob_vob_h_t vobh, int action);
tbs_status_t vob_ob_mtype_cache_action(vob_vob_h_t vobh, int action);
tbs_status_t vob_ob_poolkind_cache_action(vob_vob_h_t vobh, int action);
tbs_status_t vob_ob_tsop_wc_mgr_cache_action(vob_vob_h_t vobh, int action);
tbs_status_t vob_ob_oid_cache_action(vob_vob_h_t vobh, int action);

/* ---- privileges and ACLs ---- */

/* Barrier predicate: 1 when the caller is the VOB owner or a privileged user as
 * map_is_privileged decides, 0 otherwise and on any failure (a forced abort included). */
int vob_ob_is_privileged(vob_vob_h_t vobh, int quiet);
/* 1 when the caller is privileged for the replica without a handle (not traced); 0 also when
 * that cannot be decided. */
int vob_ob_is_privileged_closed(const char *host, const char *global_stg, const tbs_uuid_t *replica_uuid);
/* Barrier: *flag 1 when ACLs govern objects of the meta type in this VOB. */
tbs_status_t vob_ob_is_enforcing_acls(vob_vob_h_t vobh, int mtype, int *flag);
/* *granted 1 when the given caller may access the VOB (acc_check_vob_access, quiet). */
tbs_status_t vob_ob_check_vob_access(vob_vob_h_t vobh, credutl_sid_credentials_t caller, int *granted);
tbs_status_t vob_ob_check_vob_access_whole(vob_vob_h_t vobh, credutl_whole_credentials_t caller, int *granted);

#ifdef __cplusplus
}
#endif

#endif
