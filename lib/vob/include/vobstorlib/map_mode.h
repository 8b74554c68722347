/* Modes of a VOB handle, the VOB's type and owner, privileges and ACL recovery; the
 * replicated flag, the VOB-server handle and the ACL enforcement level. Statuses as in
 * map.h: a bad handle gives 1001 (predicates 0). */
#ifndef VOBSTORLIB_MAP_MODE_H
#define VOBSTORLIB_MAP_MODE_H

#include "kssvclib/credutl.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

/* VOB types. */
enum { MAP_VOB_ORDINARY = 0, MAP_VOB_PROCESS = 1, MAP_VOB_PROJECT = 2 };
/* Transports of map_get_vobsvrh_proto. */
enum { MAP_VOBSVR_ANY = 0, MAP_VOBSVR_UDP = 1, MAP_VOBSVR_TCP = 2 };

#ifdef __cplusplus
extern "C" {
#endif

/* Marks the process as a server (never cleared). */
tbs_status_t map_set_server(void);
int map_is_server(void);
int map_is_making_vob(vob_vob_h_t vobh);
int map_is_replaying(vob_vob_h_t vobh);
int map_is_repairing(vob_vob_h_t vobh);
/* The replay originator; 1001 when none is set. */
tbs_status_t map_get_exporter_oid(vob_vob_h_t vobh, tbs_oid_t *oid);
tbs_status_t map_set_fix_cntr_ign_locks(vob_vob_h_t vobh, int flag);
int map_is_fix_cntr_ign_locks(vob_vob_h_t vobh);
/* 1 when the VOB counts lines PC style; 0 also on any failure. */
int map_is_pc_line_count(vob_vob_h_t vobh);
/* Type 0, 1 or 2 sets the process-VOB flags; any other value changes nothing. */
tbs_status_t map_set_vob_type(vob_vob_h_t vobh, int type);
tbs_status_t map_get_vob_type(vob_vob_h_t vobh, int *type);
tbs_status_t map_is_pvob(vob_vob_h_t vobh, int *flag);
/* The remembered domain dbid when its name equals name exactly; else 1002. */
tbs_status_t map_get_curr_domain_dbid(vob_vob_h_t vobh, const char *name, tbs_dbid_t *dbid);
tbs_status_t map_set_curr_domain_dbid(vob_vob_h_t vobh, const char *name, const tbs_dbid_t *dbid);
/* 1 when the VOB's server host is this host. A VOB whose host is unknown is not local and
 * nothing is remembered. */
int map_is_local_vob(vob_vob_h_t vobh);
tbs_status_t map_new_open_cursor(vob_vob_h_t vobh);
void map_removed_open_cursor(vob_vob_h_t vobh);
/* ACL recovery mode: "HVANE_ACL_RECOVERY_MODE" "TRUE" or "QUIET" (any case), read at most
 * once per 60 seconds per handle; map_acls_off forces it on for the handle. */
tbs_status_t map_reset_acl_recovery_mode_check_time(vob_vob_h_t vobh);
int map_get_acl_recovery_mode(vob_vob_h_t vobh);
int map_is_quiet_acl_recovery(vob_vob_h_t vobh);
void map_acls_off(vob_vob_h_t vobh);
void map_acls_on(vob_vob_h_t vobh);
/* The VOB owner (fetched from the VOB server once); pointers into the handle. */
tbs_status_t map_get_vob_owner(vob_vob_h_t vobh, const credutl_sid_credentials_t **owner);
tbs_status_t map_get_vob_owner_compat(vob_vob_h_t vobh, const credutl_credentials_t **owner);
/* 0 when the caller is the VOB owner or privileged (from this host, or a remote one when the
 * VOB allows it / only on the VOB's host / anywhere); 1051 when not (message unless quiet). */
tbs_status_t map_is_privileged(vob_vob_h_t vobh, int quiet);
tbs_status_t map_is_privileged_and_local(vob_vob_h_t vobh, int quiet);
tbs_status_t map_is_privileged_anywhere(vob_vob_h_t vobh, int quiet);
/* 1 when in ACL recovery mode at feature level 8 or more a privileged caller works on the
 * VOB's host; nothing is printed. */
int map_is_privileged_local_in_recovery(vob_vob_h_t vobh);
/* Privilege for a VOB without a handle (locality not considered); *flag 1 when privileged. */
tbs_status_t map_is_privileged_closed(const char *host, const char *global_stg, const tbs_uuid_t *replica_uuid,
                                      int *flag);
/* 1 when the caller's privileged credentials count on the VOB's server. */
int map_has_priv_creds_on_server(vob_vob_h_t vobh);
/* The database credentials of the VOB's RPC server; 1001 when none are recorded. */
tbs_status_t map_get_rpc_server_db_creds(vob_vob_h_t vobh, void **creds);

/* The replicated flag, refreshed through transaction information older than 300 seconds;
 * the _ext form always refreshes. */
tbs_status_t map_is_replicated(vob_vob_h_t vobh, int *flag);
tbs_status_t map_is_replicated_ext(vob_vob_h_t vobh, int *flag);
/* The handle's VOB-server handle (kept; contact checked after 120 seconds). */
tbs_status_t map_get_vobsvrh(vob_vob_h_t vobh, vobsvr_handle_t **handle);
/* As map_get_vobsvrh with a transport (MAP_VOBSVR_*) and, over TCP only, the server lock. */
tbs_status_t map_get_vobsvrh_proto(vob_vob_h_t vobh, int transport, int lock, vobsvr_handle_t **handle);
/* The VOB's ACL enforcement level (0 below feature level 8, else 1..3). */
tbs_status_t map_get_acl_enforcement(vob_vob_h_t vobh, int *level);

#ifdef __cplusplus
}
#endif

#endif
