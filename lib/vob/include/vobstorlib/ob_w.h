/* Writes about a VOB as a whole: its well-known objects, feature levels, VOB-wide flags and
 * creation. */
#ifndef VOBSTORLIB_OB_W_H
#define VOBSTORLIB_OB_W_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "kssvclib/credutl.h"
#include "kssvclib/stg.h"
#include "vobstorlib/map.h"
#include "tbssvclib/vob_records.h"

struct vob_oplog_entry;

#ifdef __cplusplus
extern "C" {
#endif

/* Records dbid as the VOB's well-known object index (0..86, else an internal error and
 * 1001), in a write transaction level nested in the caller's: the previous holder loses the
 * predefined flag (0x1), the new one gets it, and the handle's well-known cache is flushed.
 * A dbid of 0 empties the slot. With log on a replicated VOB the change is logged (133).
 * entry is a received log entry to replay (index and object from its body, the entry
 * appended; a body of another code: 1072), else null. */
tbs_status_t ob_set_wk_obj(vob_vob_h_t vobh, int index, tbs_dbid_t dbid, int log,
                           const struct vob_oplog_entry *entry);

/* Creation. */
/* Creates a VOB at the absolute storage pathname stg on host (host_path: the storage as the
 * host names it) and hands out its open handle (null on failure): storage directory, registry
 * entry (unless no_registry), VOB-server set-up, the storage subdirectories, and unless
 * storage_only the database (schema version schema, 0x7fffffff: 80) with the VOB object, the
 * first replica "original" and the predefined objects of type at feature level level
 * (5..9, 0x7fffffff: 9 or what the schema allows). A null vob_oid or replica_uuid is
 * generated. micro_replica must be 0 (message 113, 1001). Any failure undoes what was made:
 * database, VOB server, storage tree, registry entries. */
tbs_status_t ob_create(const char *stg, const char *host, const char *host_path, const tbs_oid_t *vob_oid,
                       const tbs_uuid_t *replica_uuid, int storage_only, int micro_replica, int type, int no_registry,
                       int level, long schema, const char *comment, vob_vob_h_t *out);
/* The predefined objects of a new VOB of type (0 ordinary, 1 process, 2 change-set process
 * VOB) at feature level level, recorded with event: the local replica and the VOB raised to
 * the level, then each kind's define-default write from level -1; outside a transaction
 * (else an internal error, 1001), with the handle's making-VOB flag set meanwhile. The first
 * failure is returned. */
tbs_status_t ob_define_default(vob_vob_h_t vobh, int type, int level, tbs_dbid_t vob_object,
                               const vob_event_info_t *event);
/* The objects of a change-set process VOB new between the levels from (-1: a new VOB) and
 * to, made in one write: a call that fails leaves the VOB as it was. For a new VOB the lock
 * of its change-set root activity type follows that write. The first failure is returned. */
tbs_status_t pfl_define_default(vob_vob_h_t vobh, const vob_event_info_t *event, int from, int to);
/* Marks the VOB object a process VOB of type 1 or 2 (else an internal error, 1072). */
tbs_status_t ob_set_pvob_type(int type, vob_vob_h_t vobh);
/* Rewrites the VOB's class-2 registry entry (replica uuid, host, host pathname, family uuid
 * and the attributes "pvob"/"sumvob" and "replicated"/"replicated=managed" for replication
 * 1/2; another kind: 1072). Unless no_removal the old entry is removed first. The handle is
 * not read. */
tbs_status_t ob_set_vob_obj_rgy_attrs(vob_vob_h_t vobh, const char *region, int type, const tbs_uuid_t *replica_uuid,
                                      const tbs_uuid_t *vob_uuid, const char *host, const char *host_path,
                                      int replication, int no_removal);

/* Feature levels. */
/* Raises the VOB family's feature level to level (0x7fffffff: 9) on the VOB's own host
 * (else message 20, 1001): every live replica must be at the level (unless
 * skip_family_check), a schema-54 database takes at most 6, the level must be above the
 * current one (message 77); the predefined objects new between the levels are made, the
 * database and the handle raised, an event recorded on the VOB object, the raise logged
 * (131, from level 2) on a replicated VOB; reaching 7 stores the VOB owner, reaching 8 sets
 * ACL enforcement 1. Raising from below 2 first clears the checkouts' master replicas.
 * entry: a received entry to replay (level and event from it, no objects made), else null. */
tbs_status_t ob_raise_feature_level(vob_vob_h_t vobh, int level, int skip_family_check,
                                    const vob_event_info_t *event, const struct vob_oplog_entry *entry);
/* The VOB object's flag 0x40000 (level above 0), the database's level (from 2) and the
 * handle's, in one write transaction level. */
tbs_status_t ob_raise_feature_level_db(vob_vob_h_t vobh, tbs_dbid_t vob_object, int level);
/* The lowest feature level of the replicas not marked deleted: 9 when none counts, -1 when
 * one's is unknown. */
tbs_status_t ob_get_min_replica_feature_level(vob_vob_h_t vobh, int *level);
/* Clears the recorded master replica of every checkout, 50 checkouts a transaction. */
tbs_status_t ob_clear_ckouts_master(vob_vob_h_t vobh);
/* The lowest client feature level the VOB accepts: feature level 7 needed (message 81,
 * 1043); 3..9 at level 7, 5..9 above (else message 109, 1001). The caller privileged on any
 * host with remote set, else on the VOB's host. */
tbs_status_t ob_set_min_client_flevel(vob_vob_h_t vobh, int level, int remote);
/* Stores the ACL enforcement level (0..3; above: 1001 without a message), the privilege as
 * for ob_set_min_client_flevel; at level 2 the minimum client feature level is raised to 8. */
tbs_status_t ob_set_acl_enforcement(vob_vob_h_t vobh, int level, int remote);

/* VOB-wide flags, modes and owner. Each checks the caller first (map_is_privileged unless
 * said otherwise; a refusal returns its status) and runs in a write transaction level. */
/* Sets or clears the replicated flag (0x40 of the VOB object) and the handle's; turning it
 * off while a replica other than the local one is alive: message 50, 1001. */
tbs_status_t ob_set_replication(vob_vob_h_t vobh, int flag);
/* PC-style line counting (0x1000). */
tbs_status_t ob_set_pc_line_count(vob_vob_h_t vobh, int flag);
/* Privileged users of other hosts accepted (allowed non-zero) or not (0x800000 set); the
 * caller privileged on the VOB's host. */
tbs_status_t ob_set_remote_privileged(vob_vob_h_t vobh, int allowed);
/* Enables modification by non-master replicas (0x2000000, never cleared); the caller
 * privileged on the VOB's host, and outside replay at the replica mastering the VOB object
 * (else message 96, 1001). */
tbs_status_t ob_set_mod_master(vob_vob_h_t vobh);
/* Atomic checkin (0x4000000) and synchronous request for mastership (0x8000000), as the
 * protectvob access checks allow. */
tbs_status_t ob_set_atomic_checkin(vob_vob_h_t vobh, int flag);
tbs_status_t ob_set_srfm(vob_vob_h_t vobh, int flag);
/* The evil-twin settings (feature level 7, else message 81 and 1043), logged (203) on a
 * replicated VOB. entry: a received entry to replay (settings from its body; one of another
 * VOB family changes nothing and is not appended: 0), else null. */
tbs_status_t ob_evil_twin_set_info(vob_vob_h_t vobh, vob_evil_twin_enforcement_t mode, int second,
                                   const struct vob_oplog_entry *entry);
/* The VOB owner the database keeps (feature level 7, else 1043); the caller privileged on
 * the VOB's host. */
tbs_status_t ob_set_vob_owner_db(vob_vob_h_t vobh, const credutl_sid_credentials_t *owner);
/* The handle's replay mode with the exporting replica (the caller privileged on any host)
 * and its repair mode (oid must be the replay's exporter). No database work. */
tbs_status_t ob_set_replay(vob_vob_h_t vobh, int flag, const tbs_oid_t *exporter);
tbs_status_t ob_set_repair(vob_vob_h_t vobh, int flag, const tbs_oid_t *oid);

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

/* ACL enforcement of a VOB. */

/* Indexes of the "vob/ob" catalog printed by the ACL enforcement writes. */
enum {
    OB_MSG_ACL_CHANGED = 98,            /* enforcement name (event comment) */
    OB_MSG_CANT_LOCK_POLICY = 100,      /* policy name */
    OB_MSG_CANT_UNLOCK_POLICY = 101,    /* policy name */
    OB_MSG_CANT_LOCK_ROLEMAP = 102,     /* role-map name */
    OB_MSG_CANT_UNLOCK_ROLEMAP = 103,   /* role-map name */
    OB_MSG_DEFAULT_ROLEMAP_DONE = 104,  /* count, meta-type name */
    OB_MSG_ACLS_ALREADY = 105,
    OB_MSG_ACL_CHANGE_SLOW = 107,
    OB_MSG_PROTECTING_OBJECTS = 110,
    OB_MSG_APPLYING_CONTAINER_ACLS = 111
};

/* The administrative change of the ACL enforcement level (feature level 8 needed: message,
 * 1043; caller privileged on the VOB's host). The level in force already: message 105, 1001.
 * A fresh change records an event on the VOB object, stores the level and logs it (215) on a
 * replicated VOB. entry: a received 215 entry to replay, else null; it is applied only when
 * the local replica and the entry's both preserve permissions, or the local replica awaits
 * recovery and made the entry itself; otherwise only appended. An applied replay then
 * reprotects the containers (ob_update_container_acls). */
tbs_status_t ob_protectvob_set_acl_enforcement(vob_vob_h_t vobh, int level, const struct vob_oplog_entry *entry);
/* Gives every VOB object, directory and file element, policy and role map without a role map
 * the default one, in write transactions committed at least every 500 objects, with progress
 * (message 104) outside replay. Outside any transaction only (else 1001); below feature level
 * 8: 1001 without a message. */
tbs_status_t ob_verify_default_rolemap(vob_vob_h_t vobh);
/* With ACLs enforced for file elements: with the handle's ACL checks off, every role map and
 * its policy are locked, the containers of the role map's elements reprotected and the
 * earlier locks restored (excluded users included; failures to restore only warn). Outside
 * any transaction only (else 1001); 0 at once when ACLs are not enforced. */
tbs_status_t ob_update_container_acls(vob_vob_h_t vobh);

/* Deletion of a VOB. */

/* Indexes of the "vob/ob" catalog printed by the deletion. */
enum {
    OB_MSG_NOT_DELETED = 4,             /* storage pathname */
    OB_MSG_WAS_PARTIALLY_DELETED = 5,   /* storage pathname */
    OB_MSG_MAY_BE_PARTIALLY_DELETED = 6, /* storage pathname */
    OB_MSG_MAY_BE_INCOMPLETE = 7,       /* storage pathname */
    OB_MSG_DELETE_IN_TRANSACTION = 9,   /* storage pathname */
    OB_MSG_POOL_NOT_DELETED = 42,       /* pool pathname */
    OB_MSG_STG_NOT_RENAMED = 70,        /* storage pathname */
    OB_MSG_DELETE_HETERO_SERVER = 88    /* host name */
};

/* Deletes the VOB of *vobh: its cross-VOB hyperlinks (unreplicated VOB), its servers, pools,
 * database (logged in the name of login when given; a server without that form deletes it
 * unlogged), storage tree and, unless keep_registry, its registry entries. The caller must
 * be the VOB owner or privileged and hold no transaction on the handle (message 9, 1001). A
 * storage that cannot be renamed away and back (still in use) is left with the owner, group
 * and mode it had (message 70, 1001). On success the handle is freed and *vobh set to null;
 * on failure a closing message tells how far the deletion got and the handle stays, its
 * database session closed. */
tbs_status_t ob_delete(vob_vob_h_t *vobh, int keep_registry, const char *login);

/* Deletes every hyperlink of an unreplicated VOB whose two ends lie in different VOBs, each
 * in a write of its own (a hyperlink that cannot be deleted is left). 0 for a replicated
 * VOB; 1062 without memory for the event record; a failing read of the hyperlinks. */
tbs_status_t ob_cleanup_hlinks(vob_vob_h_t vobh);

/* Removal of a view's references from a VOB. */
/* Removes from the VOB what the view (by uuid) holds there, outside any transaction (inside
 * one: internal error, 1001), in many small transactions: its reference counts on derived
 * objects; and when the VOB knows the view, the cross-VOB hyperlinks on its checked-out
 * versions, its checkouts (each an uncheckout with event, logged 37 below feature level 6
 * and 176 from 6 on a replicated VOB), its stream and activity (from level 7 in a process
 * VOB) or its work items, its derived objects, its stranded and remaining config records. A
 * checkout or work item another replica masters is kept: warning "vob/ob" 91 and 0. 0 when
 * the view is gone (or was never known); a view still known without a reason: error 91 and
 * 1001; derived objects made in the view meanwhile: error 97 and 1001; a checked-out version
 * that cannot be deleted: error 90 and its status; any other step's failure ends the call
 * with its status, what was removed before staying removed. */
tbs_status_t ob_delete_view_refs(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid, const vob_event_info_t *event);
/* Deletes the hyperlinks on the view's checked-out versions (on a replicated VOB only those
 * of checkouts local masters) except those this VOB holds with both ends in one VOB, each in
 * the VOB that holds it, with event; one whose VOB or object cannot be found is cleaned up
 * from the version's side (obj_cleanup_broken_ver_hlink). Outside any transaction (inside
 * one: internal error, 1001). 0; a failed deletion: error "vob/ob" 112 and its status; a
 * failed cleanup or read: its status. */
tbs_status_t ob_destroy_view_ckout_xvob_hlinks(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid,
                                               const vob_event_info_t *event, tbs_dbid_t local);

#ifdef __cplusplus
}
#endif

#endif
