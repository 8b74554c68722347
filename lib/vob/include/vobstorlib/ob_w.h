/* Writes about a VOB as a whole: its well-known objects. */
#ifndef VOBSTORLIB_OB_W_H
#define VOBSTORLIB_OB_W_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "kssvclib/credutl.h"
#include "vobstorlib/map.h"

struct vob_oplog_entry;

#ifdef __cplusplus
extern "C" {
#endif

/* Records dbid as the VOB's well-known object index (0..86, else an internal error and
 * 1001; a null dbid 1072), in a write transaction level nested in the caller's: the previous
 * holder loses the predefined flag (0x1), the new one gets it, and the handle's well-known
 * cache is flushed. With log on a replicated VOB the change is logged (133). entry is a
 * received log entry to replay (index and object from its body, the entry appended), else
 * null. */
tbs_status_t ob_set_wk_obj(vob_vob_h_t vobh, int index, tbs_dbid_t dbid, int log,
                           const struct vob_oplog_entry *entry);

/* Sets (flag non-zero) or clears the VOB's replicated flag (0x40 of the VOB object), in a
 * write transaction level; the handle reads the flag anew at its next transaction. */
tbs_status_t ob_set_replication(vob_vob_h_t vobh, int flag);

/* Protection of the storage. */

/* Indexes of the "vob/ob" catalog printed by the storage protection. */
enum {
    OB_MSG_ADMIN_LOCKED = 35,
    OB_MSG_ADMIN_LOCK_HOLDER = 36,   /* process id */
    OB_MSG_PROTECTION_NOT_SET = 40,  /* pathname */
    OB_MSG_REMOTE_PROTECT = 41,
    OB_MSG_OWNER_ALREADY = 45,       /* user name */
    OB_MSG_GROUP_ALREADY = 46,       /* group name */
    OB_MSG_GROUP_LISTED = 47,        /* group name */
    OB_MSG_GROUP_NOT_LISTED = 48     /* group name */
};

/* The record of one protection request, made by the first ob_protectvob_scan and freed by
 * ob_protectvob (or by a failing scan call). */
typedef struct ob_protectvob_scan_rec ob_protectvob_scan_t;

/* *filer := 1 when the VOB's storage lies on another host than the VOB's (a file server).
 * 1001 when the VOB's host is not this host. */
tbs_status_t ob_using_filer_stg(vob_vob_h_t vobh, int *filer);
/* One step of the scan of a protection request. With *scan null the request is checked (a
 * change asked from another host than the VOB's: message, 1001; more than 32 groups
 * would be listed: message, 1001; what is already so is warned about) and the record built
 * with the storage directory, the storage items present and every pool. Each call hands back
 * in *pool_name the next pool's name (valid while the record lives) with *correct telling
 * whether its protection is already right, or null when none is left. new_owner and
 * new_group may be null or not given (CREDUTL_SID_DONTCARE). A failure frees the record and
 * nulls *scan. */
tbs_status_t ob_protectvob_scan(vob_vob_h_t vobh, const credutl_sid_t *new_owner, const credutl_sid_t *new_group,
                                const credutl_sid_t *add, int add_count, const credutl_sid_t *remove,
                                int remove_count, int *local, int *correct, const char **pool_name,
                                ob_protectvob_scan_t **scan);
/* *on_filer := whether the pool last handed back lies on the storage's file server (0 for a
 * storage on no file server). A null record: 1001. The first argument is not used. */
tbs_status_t ob_protectvob_pool_on_filer(void *unused, int *on_filer, const ob_protectvob_scan_t *scan);
/* Applies a scanned request under the storage's administrative lock (".pid_admin"; another
 * holder: messages, 1001): the VOB server is told to exit, owner, group and group list
 * change (mirrored into the database from feature level 7), and the storage items (local
 * storage) and the pools are protected where they are not right (all with force). The lock
 * is released on every way out. A forced run that asks nothing of a local storage first
 * takes ownership of it and ends there when it could. Every item is checked afterwards; one
 * still not right is named and the result is 1001. With abandon nothing is done. Always
 * frees the record and nulls *scan. */
tbs_status_t ob_protectvob(vob_vob_h_t vobh, int abandon, int force, ob_protectvob_scan_t **scan);

#ifdef __cplusplus
}
#endif

#endif
