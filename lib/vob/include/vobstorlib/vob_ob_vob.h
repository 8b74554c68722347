/* Public calls on a VOB as a whole: identifiers, properties, lock state, feature switches,
 * registry synchronisation mode, views, cursors and transactions across VOBs.
 *
 * Calls on a handle run behind the call barrier: a transaction the inner operation leaves
 * open outside a user transaction is aborted and the call returns 1001. */
#ifndef VOBSTORLIB_VOB_OB_VOB_H
#define VOBSTORLIB_VOB_OB_VOB_H

#include <stddef.h>
#include <sys/time.h>

#include "kssvclib/credutl.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/ob_vob.h"
#include "xdrlib/rgy.h"

/* Synchronisation modes of a replica, from its "replicated" registry attribute. */
enum { VOB_OB_SYNC_UNKNOWN = 0, VOB_OB_SYNC_NOT_REPLICATED = 1, VOB_OB_SYNC_REPLICATED = 2 };

#ifdef __cplusplus
extern "C" {
#endif

/* A fresh identifier; the handle is not read. */
tbs_status_t vob_ob_gen_oid(vob_vob_h_t vobh, tbs_oid_t *oid);
/* 35, 43 or 45 meta types at the VOB's feature level (up to 6, 7, from 8). */
tbs_status_t vob_ob_get_num_mtypes(vob_vob_h_t vobh, int *count);
/* Ends an iteration early (see ob_cursor.h). */
tbs_status_t vob_ob_cursor_close(vob_vob_h_t vobh, ob_cursor_t **cursor);
/* Predicates on the VOB object's switches (no trace, no barrier). */
int vob_ob_remote_privileged_allowed(vob_vob_h_t vobh);
int vob_ob_atomic_checkin_enabled(vob_vob_h_t vobh);
int vob_ob_srfm_enabled(vob_vob_h_t vobh);
/* Releases a lock record read into the heap. */
tbs_status_t vob_ob_free_lock_info(vob_vob_h_t vobh, vob_lock_info_t *lock);

/* Bytes of the VOB database; see ob_get_db_size. */
tbs_status_t vob_ob_get_db_size(vob_vob_h_t vobh, double *size);
tbs_status_t vob_ob_get_schema_version(vob_vob_h_t vobh, long *schema_version, long *second);
tbs_status_t vob_ob_get_gen_num(vob_vob_h_t vobh, int *gen_num);
/* The clock of the VOB server's host. */
tbs_status_t vob_ob_get_time(vob_vob_h_t vobh, struct timeval *time);
tbs_status_t vob_ob_get_max_feature_level(vob_vob_h_t vobh, int *level);
/* Below feature level 7 the next three answer 0 and leave the output as it was. */
tbs_status_t vob_ob_get_min_client_flevel(vob_vob_h_t vobh, int *level);
tbs_status_t vob_ob_get_vob_owner_db(vob_vob_h_t vobh, credutl_sid_credentials_t *owner);
tbs_status_t vob_ob_evil_twin_get_info(vob_vob_h_t vobh, vob_evil_twin_info_t *info);
tbs_status_t vob_ob_is_mod_master_enabled(vob_vob_h_t vobh, int *enabled);
/* See ob_is_locked and ob_is_partially_locked. */
tbs_status_t vob_ob_is_locked(vob_vob_h_t vobh, int report, int *inconsistent, int *locked);
tbs_status_t vob_ob_is_partially_locked(vob_vob_h_t vobh, int *locked);

/* *mode (VOB_OB_SYNC_*) from the "replicated" value of registry attribute text: unknown
 * when the text has none (status 0); another failure is returned with mode unknown. */
tbs_status_t vob_ob_get_sync_mode_from_string(const char *attributes, int *mode);
/* The same from the attribute text of a registry entry; an entry without one answers
 * unknown with status 0. */
tbs_status_t vob_ob_get_sync_mode_from_entry(rgy_entry_t entry, int *mode);
/* The same for the handle's own replica from its VOB-object registry entry; no entry or no
 * text answers unknown with status 0; 1001 for a handle without a replica uuid. */
tbs_status_t vob_ob_get_vob_obj_rep_rgy_attr(vob_vob_h_t vobh, int *mode);

/* A view registered in the VOB: host name, host-local storage pathname, uuid (each may be
 * left out: null buffer or size 0, null uuid); 1084 when a text does not fit. */
tbs_status_t vob_ob_view_get_info(vob_vob_h_t vobh, tbs_dbid_t view, size_t host_size, char *host, size_t path_size,
                                  char *path, tbs_uuid_t *uuid);
tbs_status_t vob_ob_view_to_uuid(vob_vob_h_t vobh, tbs_dbid_t view, tbs_uuid_t *uuid);
/* 1002 with *view 0 when the VOB does not know the view. */
tbs_status_t vob_ob_view_uuid_to_view(vob_vob_h_t vobh, const tbs_uuid_t *uuid, tbs_dbid_t *view);

/* The administrative, client and relocation VOBs (see ob_get_admin_vobs). */
tbs_status_t vob_ob_get_admin_vobs(vob_vob_h_t vobh, int recursive, stg_area_t area, int *count, vob_vob_h_t **vobhs);
tbs_status_t vob_ob_get_client_vobs(vob_vob_h_t vobh, int recursive, stg_area_t area, int quiet, int *count,
                                    vob_vob_h_t **vobhs);
tbs_status_t vob_ob_get_relocation_vobs(vob_vob_h_t vobh, int recursive, stg_area_t area, int *count,
                                        vob_vob_h_t **vobhs);

/* See ob_get_global_hierarchy. */
tbs_status_t vob_ob_get_global_hierarchy(vob_vob_h_t vobh, tbs_dbid_t type, vob_vob_h_t *global_vobh,
                                         tbs_dbid_t *global_type, int *count, vob_vob_h_t **vobhs, tbs_dbid_t **dbids);

/* ob_trans, then the end-of-call check on every handle: 1001 when any check fails. */
tbs_status_t vob_ob_trans(vob_vob_h_t *vobhs, int count, int write, ob_trans_op_t op, void *argument);

#ifdef __cplusplus
}
#endif

#endif
