/* Writes about a VOB as a whole: its well-known objects. */
#ifndef VOBSTORLIB_OB_W_H
#define VOBSTORLIB_OB_W_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "kssvclib/stg.h"
#include "vobstorlib/map.h"
#include "tbssvclib/vob_records.h"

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

/* Dump, load and reformat of a VOB database; replica dump, load and finish. */

/* Texts of the "vob/ob" catalog the dump, load and reformat print, by index. */
enum {
    OB_MSG_NOT_LOCAL_HOST = 20,
    OB_MSG_NO_SCHEMA = 21,          /* pathname */
    OB_MSG_DUMP_DONE = 22,
    OB_MSG_NO_DATABASE = 23,        /* pathname */
    OB_MSG_NEWER_SCHEMA = 25,
    OB_MSG_NO_DUMPER = 27,
    OB_MSG_NOT_DUMPED = 28,
    OB_MSG_DUMP_FAILED = 30,
    OB_MSG_LOAD_FAILED = 31,
    OB_MSG_LOADING = 32,
    OB_MSG_DUMPING = 33,
    OB_MSG_BACKUP_MADE = 43,        /* backup pathname */
    OB_MSG_BACKUP_HINT = 44,
    OB_MSG_OWNER_CANT_CREATE = 49,  /* user name, group name */
    OB_MSG_RGY_ADD_FAILED = 52,
    OB_MSG_REGISTERED_BEFORE = 59,
    OB_MSG_LOCKED_FOR_DUMP = 62,
    OB_MSG_UNLOCK_AFTER_LOAD = 63,
    OB_MSG_LOCKED_FOR_REPLICA_DUMP = 64,
    OB_MSG_VOBSVR_SETUP_FAILED = 65,
    OB_MSG_SYNC_LOCK_UNKNOWN = 82,  /* dbid */
    OB_MSG_SYNC_LOCKED = 83,        /* dbid */
    OB_MSG_SYNC_SCAN_FAILED = 84,
    OB_MSG_LOCD_HANDLE_FAILED = 89, /* host name */
    OB_MSG_SCHEMA_UNSUPPORTED = 94  /* schema version, host name */
};

/* Whether the database needs a reformat: of the VOB (its db, else db.reformat\orig, else
 * dump.done) or at db_pathname; exactly one of the two is given (else an internal error and
 * 1001). *needs 1 when the database's schema is older than the server software's (or 54
 * with 53), 0 when equal. A newer database (message 25 unless silent) or one whose schema
 * cannot be read (messages 21 and 23 unless silent) gives 1001. */
tbs_status_t ob_needs_reformat(vob_vob_h_t vobh, const char *db_pathname, int silent, int *needs);

/* Dumps the VOB's database with the outside dumper into dump.done under the storage,
 * continuing an interrupted dump from the directories it left. A current-schema database
 * leaves the VOB object locked ("Locked for dump"). The caller must be privileged and on the
 * VOB's host. The handle is closed and freed on the way: *vobh is then null, or after
 * success a fresh handle of the VOB. keep_dump_dir: dump.inprog is there already. */
tbs_status_t ob_dump(vob_vob_h_t *vobh, int keep_dump_dir);

/* Loads dump.done with the outside loader into a new database (schema version, or
 * 0x7fffffff for the loader's own), keeping the old one as "db.MM.DD[.n]" unless remove_old,
 * and continues an interrupted load. Then unlocks the VOB object, gives the local replica
 * the storage's replica uuid as oid, records a "reformatvob" event (event: the caller's
 * record, null for the current user) and sets up the VOB server. *vobh as with ob_dump. */
tbs_status_t ob_load(vob_vob_h_t *vobh, int remove_old, const vob_event_info_t *event, long schema);

/* Registers a storage on this host whose database was reformatted elsewhere and opens it:
 * a storage without its replica_uuid file gets a new one (unless the VOB's family is in the
 * registry already: message 59 and 1001), the registry's VOB object entry is added (one that
 * exists is accepted; *registered 1 when this call added it, and a later failure removes it
 * again), and the replica_uuid file is protected 0444 for the VOB owner. */
tbs_status_t ob_reformat(const char *stg_pname, const char *host, const char *host_pname, vob_vob_h_t *vobh,
                         int *registered);

/* Dumps the database for a new replica into directory, which must not exist (message 26),
 * with the outside dumper's replica form, and leaves the VOB object locked ("Locked for
 * replica dump") unless it was locked before. The caller must be privileged and on the VOB's
 * host. A sync-locked element (a relocation in progress) refuses the dump (message 83 and
 * 1001). A failure removes the directory and the lock it made. */
tbs_status_t ob_replica_dump(vob_vob_h_t vobh, const char *directory);

/* Loads the replica dump in directory into the VOB's database with the outside loader
 * (schema version, or 0x7fffffff for the loader's own), run in that directory. */
tbs_status_t ob_replica_load(vob_vob_h_t vobh, const char *directory, long schema);

/* Makes the replica with the oid the VOB's local replica after a replica load, in one
 * write transaction: epoch rows carried over from the old local replica, the local log
 * numbering restarted at 0, every pool given a new oid; then each pool's identity file is
 * rewritten. The caller must be privileged and on the VOB's host (1051 before any database
 * call otherwise). */
tbs_status_t ob_replica_finish(vob_vob_h_t vobh, const tbs_oid_t *new_replica_oid);

/* Asks every VOB RPC server (program 390518) the location broker lists for the global
 * storage pathname on host to exit (procedure 76, 10 seconds). A call that answers 0, or 5
 * (the server gone as it answers or timed out), succeeds; another makes the result 1001 and
 * the walk goes on. area is scratch storage, freed (not deleted) after each server. The
 * broker's status when it cannot be reached (message 89). */
tbs_status_t ob_kill_all_vobrpc_servers(const char *host, const char *global_stg, stg_area_t area);

/* ob_kill_all_vobrpc_servers, then every database server of host detaches from the VOB:
 * 0, the first step's failure, or 1001. */
tbs_status_t ob_detach_all_servers(stg_area_t area, const char *global_stg, const char *host);

/* Removes the directory tree at pathname; 0 also when it is missing. Another failure to
 * read its status prints tbs message 25 and gives 1001; a failed removal gives the
 * mapped system error. */
tbs_status_t ob_remove_stg_tree(const char *pathname);

#ifdef __cplusplus
}
#endif

#endif
