/* Replicas: what the other modules read of a replica object. */
#ifndef VOBSTORLIB_REPLICA_H
#define VOBSTORLIB_REPLICA_H

#include "kssvclib/stg.h"
#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

struct vob_oplog_entry;

/* The "vob/replica" catalog (36 texts). */
enum {
    REPLICA_MSG_DESTROYED = 0, /* replica name */
    REPLICA_MSG_CHANGED = 1,
    REPLICA_MSG_EXPORTSYNC = 2,  /* replica name */
    REPLICA_MSG_IMPORTSYNC = 3,  /* replica name */
    REPLICA_MSG_NOT_MASTERED_HERE = 4,
    REPLICA_MSG_DELETED = 5,
    REPLICA_MSG_STILL_MASTERS = 6,
    REPLICA_MSG_OLD_ROW = 8,
    REPLICA_MSG_NEW_ROW = 9,
    REPLICA_MSG_RESTORE_STARTED = 10,
    REPLICA_MSG_RESTORE_FINISHED = 11,
    REPLICA_MSG_RESTORE_PROPAGATION = 12, /* new-row text */
    REPLICA_MSG_RECOVERY_NOT_LOCAL = 13,
    REPLICA_MSG_MARKED_FOR_DELETE = 15,    /* replica name */
    REPLICA_MSG_DELETE_LOCAL = 16,
    REPLICA_MSG_LEVEL_NOT_GREATER = 17, /* current level */
    REPLICA_MSG_LEVEL_REMOTE = 18,
    REPLICA_MSG_LEVEL_TOO_HIGH = 19, /* highest level */
    REPLICA_MSG_LEVEL_NO_ATTRS = 20, /* VOB feature level */
    REPLICA_MSG_LEVEL_VOB_MASTER = 21,
    REPLICA_MSG_LEVEL_RAISED_FROM = 22, /* old, new */
    REPLICA_MSG_LEVEL_RAISED_TO = 23,   /* new */
    REPLICA_MSG_CANT_ACK = 24,          /* replica name */
    REPLICA_MSG_DBID = 25,              /* dbid */
    REPLICA_MSG_LEVEL_ATTYPE_COMMENT = 26,
    REPLICA_MSG_OWN_CONNECTIVITY = 27,
    REPLICA_MSG_CHEPOCH = 28,
    REPLICA_MSG_REPLAY_FROM_DELETED = 29, /* replica name */
    REPLICA_MSG_STILL_MASTERS_REPLAY = 30, /* replica name */
    REPLICA_MSG_NOT_REPLICATED = 31,
    REPLICA_MSG_IMPORT_FROM_DELETED = 32, /* replica name */
    REPLICA_MSG_LEVEL_RAISED_REMOTELY = 33, /* old, new */
    REPLICA_MSG_LEVEL_SCHEMA = 34,          /* level, schema version */
    REPLICA_MSG_RESTORE_HINT = 35
};
#define REPLICA_MSG_COUNT 36

#ifdef __cplusplus
extern "C" {
#endif

/* The replica's identity record (its server host's identity string) and preserve mode
 * (1 identities and permissions, 2 none, 3 permissions only). With area 1 the record is the
 * database's, released with replica_free_info; with another area its string lies there. */
tbs_status_t replica_get_info(vob_vob_h_t vobh, tbs_dbid_t replica, stg_area_t area, vob_replica_info_t *info,
                              int *preserve_mode);
/* Releases a record replica_get_info made with area 1 and clears it. 0. */
tbs_status_t replica_free_info(vob_vob_h_t vobh, vob_replica_info_t *info);
/* *connected 1 unless the replica is marked disconnected (flag 0x1000). */
tbs_status_t replica_is_connected(vob_vob_h_t vobh, tbs_dbid_t replica, int *connected);
/* *awaiting 1 when the replica is being restored and awaits its recovery (flag 0x800). */
tbs_status_t replica_is_awaiting_recovery(vob_vob_h_t vobh, tbs_dbid_t replica, int *awaiting);
/* *deleted 1 when the replica has been deleted (flag 0x400). */
tbs_status_t replica_is_deleted(vob_vob_h_t vobh, tbs_dbid_t replica, int *deleted);
/* *in_progress 1 while the replica's deletion is in progress (flag 0x200). */
tbs_status_t replica_delete_is_inprogress(vob_vob_h_t vobh, tbs_dbid_t replica, int *in_progress);
/* *allowed 1 when every replica other than the local one and ignored (may be 0) has been
 * deleted, or there is none; 0 at the first one still alive. */
tbs_status_t replica_disable_is_allowed(vob_vob_h_t vobh, tbs_dbid_t ignored, int *allowed);

/* The export row sent to the replica by the export at export_time (seconds), as the database
 * hands it over (null and 0 when empty); released with replica_free_export_row. */
tbs_status_t replica_get_export_row(vob_vob_h_t vobh, tbs_dbid_t replica, int64_t export_time,
                                    vob_epoch_row_entry_t **entries, int *count);
/* Releases an export row; the replica is not used. 0. */
tbs_status_t replica_free_export_row(vob_vob_h_t vobh, tbs_dbid_t replica, vob_epoch_row_entry_t *entries, int count);
/* The replica's next batch of at most max export times into times, with the batch cursor of
 * vobstorlib/ob_cursor.h: start with a null *cursor; a null cursor after a call ends the
 * iteration. */
tbs_status_t replica_next_export_times(vob_vob_h_t vobh, tbs_dbid_t replica, ob_cursor_t **cursor, int max,
                                       int64_t *times, int *count);
/* The feature level recorded for the replica; -1 (and 0) when none is recorded. */
tbs_status_t replica_get_feature_level(vob_vob_h_t vobh, tbs_dbid_t replica, int *feature_level);
/* Fills only the outputs still 0: the local replica, the branch's master replica and, with
 * want_latest, the branch's latest version; filled outputs are not read again. */
tbs_status_t replica_get_rep_and_latest_ver_info(vob_vob_h_t vobh, int want_latest, tbs_dbid_t branch,
                                                 tbs_dbid_t *local, tbs_dbid_t *master, tbs_dbid_t *latest);

/* The replica's epoch row, in the database's order, made in area: for the local replica
 * followed by its own entry {local replica, newest id of the local log}. *entries is null
 * when the row is empty. In a read transaction level; a failed read is reported and
 * returned. */
tbs_status_t replica_get_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica, stg_area_t area,
                                   vob_epoch_row_entry_t **entries, int *count);
/* Frees a row read into the heap (area 1); the handle, replica and count are not used. 0. */
tbs_status_t replica_free_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica, vob_epoch_row_entry_t *entries, int count);
const imsg_msg_table_t *_replica_vob_msg_table_adr(void);

/* One entry of a wide epoch row: the epoch-row entry with the operation time (seconds) of
 * the log entry its id names, 0 when the id is 0 or the local log no longer holds it. */
typedef struct vob_wide_epoch_row_entry {
    int64_t op_time;
    vob_oplog_id_t oplog_id;
    tbs_dbid_t replica;
} vob_wide_epoch_row_entry_t;

/* The replica's epoch row (replica_get_epoch_row: for the local replica ending with its own
 * entry) as a wide row, one entry per row entry in the same order, made in area (*entries
 * null when the row is empty). 1062 when memory runs out; failures of the row read and of
 * the log reads are returned (an entry no longer in the log is not one). */
tbs_status_t replica_get_wide_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica, stg_area_t area,
                                        vob_wide_epoch_row_entry_t **entries, int *count);
/* Frees a wide row made in the heap (area 1); the handle, replica and count are not used. 0. */
tbs_status_t replica_free_wide_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica, vob_wide_epoch_row_entry_t *entries,
                                         int count);

/* Epoch rows. A row belongs to a replica and holds, per column replica, the last id of that
 * replica's log it holds. */
/* The entry of row's epoch row for column: for the local replica's own column the local
 * log's current id; for another replica's own column the local row's entry for it. 1002
 * when the row has no such entry. */
tbs_status_t replica_get_epoch_row_entry(vob_vob_h_t vobh, tbs_dbid_t row, tbs_dbid_t column,
                                         vob_epoch_row_entry_t *entry);
/* Sets one entry of row's epoch row, in a write transaction level. The caller must be
 * privileged (1051 after a message). Unless allow_removed, a deleted row replica is refused
 * as replica_ensure_not_removed says. An entry for row's own column: for the local replica
 * (only while it awaits recovery, else message 35 and 1001) the local log's current id is
 * reset to the entry's id; for another replica the entry is stored in its row and in the
 * local replica's row. */
tbs_status_t replica_set_epoch_row_entry(vob_vob_h_t vobh, tbs_dbid_t row, const vob_epoch_row_entry_t *entry,
                                         int allow_removed);
/* 0 unless the replica has been deleted (flag 0x400): then, outside replay, message 5 and
 * 1001; during replay a warning and 0 while the VOB allows import from deleted replicas
 * (flag 0x1000000 of the VOB object), else message 32 and 1001. No transaction of its own. */
tbs_status_t replica_ensure_not_removed(vob_vob_h_t vobh, tbs_dbid_t replica);

/* The writes below run in a write transaction level. All but the two event writes need a
 * privileged caller (1051 after a message), and all but replica_delete_export_row refuse a
 * deleted replica as replica_ensure_not_removed says. None of them is logged. */
/* Stores the entry in row's epoch row as given, nothing mirrored. The local replica's own
 * column: internal error, 1001. */
tbs_status_t replica_restore_epoch_row_entry(vob_vob_h_t vobh, tbs_dbid_t row, const vob_epoch_row_entry_t *entry);
/* Restores each entry in order and records a "chepoch" event on the replica whose comment
 * holds the old and the new row; a failure leaves the row as it was. */
tbs_status_t replica_set_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica, int count,
                                   const vob_epoch_row_entry_t *entries, const vob_event_info_t *event);
/* Stores the export row of the replica and export time (seconds). */
tbs_status_t replica_set_export_row(vob_vob_h_t vobh, tbs_dbid_t replica, int64_t export_time, int count,
                                    const vob_epoch_row_entry_t *entries);
/* Removes the export row of the replica and export time; a deleted replica is not refused. */
tbs_status_t replica_delete_export_row(vob_vob_h_t vobh, tbs_dbid_t replica, int64_t export_time);
/* Records an "exportsync" event on the replica, the local replica as its further object. No
 * privilege needed. */
tbs_status_t replica_exportsync(vob_vob_h_t vobh, tbs_dbid_t replica, const vob_event_info_t *event);
/* Records an "importsync" event on the local replica naming the replica (0: "<name
 * unavailable>") as its further object. No privilege needed. */
tbs_status_t replica_importsync(vob_vob_h_t vobh, tbs_dbid_t replica, const vob_event_info_t *event);

/* --- Creation, redefinition, feature level, connectivity and the import switch. Each runs
 * in a write transaction level nested in the caller's; a failure aborts the whole
 * transaction and leaves nothing of the call. The loggable ones take a received entry
 * (replay: every other argument null or 0 but the handle and the out slot) or null. --- */

/* Creates a replica object (meta type 24) named name of the replica type rptype (meta type
 * 18) with the identity record info (required; stored with incarnation 0) and, when
 * preserve_mode is 1 to 3, that preserve mode (0: none). Outside replay the object gets a
 * fresh oid, the local replica as master (none while the VOB has no local replica) and the
 * caller's user and group; unless first_replica it is entered into every epoch row
 * (replica_add_to_epoch_table) and its feature level raised to the VOB's. A replicated VOB
 * logs code 1, 77, 140 or 169 by feature level (0, 1, 2-3, 4 up). Replaying, the oid, name,
 * type, identity, mode and epochs come from the entry (epochs of replicas unknown here are
 * dropped), the master is the origin replica, owner and group are the entry's only while the
 * local replica preserves identities (else the VOB owner's), and a name in use here is
 * replaced by a generated one (announced as a warning). Statuses: 0; 1072 for missing
 * arguments or a replayed record without an identity; 1043 after message 81 of "vob" for a
 * layout above the VOB's level; 1027, 1028 and 1001 of replay admission; the refusals of the
 * access, name and privilege checks. *replica is the new dbid on success, 0 otherwise. */
tbs_status_t replica_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t rptype, const vob_replica_info_t *info,
                            int preserve_mode, int first_replica, const vob_event_info_t *event,
                            const struct vob_oplog_entry *entry, tbs_dbid_t *replica);
/* Enters new_replica into the epoch rows: its row gets the count entries (none given: the
 * local replica's row) and {new_replica, 0}; every replica of those entries that is not
 * deleted gets {new_replica, 0}; with entries given, each column of the local row missing
 * from them gets {new_replica, 0} in its row (deleted or not) and {column, 0} in the new row.
 * Needs a privileged caller (1051). */
tbs_status_t replica_add_to_epoch_table(vob_vob_h_t vobh, tbs_dbid_t new_replica, int count,
                                        const vob_epoch_row_entry_t *entries);
/* Creates a new VOB's first replica: "original", of the predefined replica type (well-known
 * 20), identity {the VOB's server host, 0}, preserve mode 1, registered as the local replica
 * (well-known 21) under oid. No epoch row, no feature level, no log entry. */
tbs_status_t replica_define_default(vob_vob_h_t vobh, const tbs_oid_t *oid, const vob_event_info_t *event);
/* Sets the replica's preserve-mode flags: 0x100 for mode 1, 0x10000 for mode 3, neither for
 * mode 2; the handle's preserve-mode cache is flushed. Mode 3 below VOB feature level 4:
 * message 81 of "vob", 1043; another mode: 1001. */
tbs_status_t replica_preserve_mode_set_flags(int preserve_mode, vob_vob_h_t vobh, tbs_dbid_t replica);

/* Changes the replica's identity record (info, or null for none) and preserve mode (0:
 * unchanged), with a modify event ("chreplica"); check_access runs the modify check, log
 * logs codes 3, 78, 138 or 168 by feature level on a replicated VOB. Nothing to change:
 * 1001. A deleted replica: as replica_ensure_not_removed. On a VOB that is not replicated
 * (outside replay) "This VOB is not replicated" is warned, the incarnation stored as 0, and a
 * mode applied only when it is 1 and the replica's feature level above 7. Below feature
 * level 1 a changed incarnation is refused (message 81, 1043). */
tbs_status_t replica_redefine(vob_vob_h_t vobh, tbs_dbid_t replica, const vob_replica_info_t *info,
                              int preserve_mode, const vob_event_info_t *event, const struct vob_oplog_entry *entry,
                              int log, int check_access);
/* replica_redefine of the local replica with no identity record, the mode, log 1 and no
 * access check. */
tbs_status_t replica_import_set_preserve(vob_vob_h_t vobh, int preserve_mode, const vob_event_info_t *event);

/* Raises the replica's (0: the local replica's) feature level to level (0x7fffffff: 9).
 * Outside replay the level must be above the current one (message 17), a remote replica needs
 * remote set (message 18), and the level may not pass what the schema and the server allow
 * (messages 34 and 19); each 1001. The level is kept as a "FeatureLevel" attribute when the
 * server says so, else in the database (which needs VOB feature level 2: message 20, 1001).
 * From VOB feature level 2 an event records it (with event) and a replicated VOB logs code
 * 132. */
tbs_status_t replica_raise_feature_level(vob_vob_h_t vobh, tbs_dbid_t replica, int level, int remote,
                                         const vob_event_info_t *event, const struct vob_oplog_entry *entry);
/* The attribute way, inside the caller's transaction: the "FeatureLevel" attribute type made
 * when missing (the VOB object must be mastered here: message 21, 1001) and registered as
 * well-known 70, then the attribute applied to the replica with level as its value. Below
 * VOB feature level 2 each step is logged as its own entry. */
tbs_status_t replica_raise_feature_level_attrs(vob_vob_h_t vobh, tbs_dbid_t replica, int level);
/* Marks a sibling replica connected or disconnected (flag 0x1000), with a modify event
 * ("chreplica"); not logged. A deleted replica: message 5; the local one: message 27; each
 * 1001. */
tbs_status_t replica_set_connected(vob_vob_h_t vobh, tbs_dbid_t replica, int connected,
                                   const vob_event_info_t *event);
/* Sets (flag non-zero) or clears the import switch of the VOB object (flag 0x1000000), which
 * lets replay apply operations of deleted replicas, and records a modify event on it; not
 * logged. The caller must be privileged (1051 after the message); another object than the
 * VOB object is an internal error and 1001. */
tbs_status_t replica_set_import_switch(vob_vob_h_t vobh, tbs_dbid_t object, int flag);

/* --- Recovery after a restore. Each runs in a write transaction level nested in the
 * caller's (the report in a read level); replayed ones take the received entry and the handle
 * only. --- */

/* Sets (flag non-zero) or clears the replica's awaiting-recovery flag (0x800): on the local
 * replica "being restored", on a sibling, at a restored replica, "its acknowledgement still
 * awaited". Clearing it on the local replica also deletes the local replica's pending restore
 * request. Privileged caller (1051); a deleted replica as replica_ensure_not_removed. Not
 * logged. */
tbs_status_t replica_waiting_for_recovery(vob_vob_h_t vobh, tbs_dbid_t replica, int flag);
/* Publishes the local replica's restore request: its real epoch row (count entries) as the
 * pending request (code 56, id 0xFFFFFFFF, time now, replacing an older one), the replica's
 * incarnation set to the request time, a "chepoch" event with message 12. Another replica
 * than the local one: message 13, 1001; a deleted one: message 5, 1001. Replaying a sibling's
 * request (code 56): a duplicate (incarnation equal) or stale (incarnation later) request
 * changes nothing; else the replica's row here becomes the published row (0 in every other
 * column), its incarnation the request's time, the request is kept as its pending request
 * and logged unchanged, and acknowledged (code 57) unless the local replica is itself being
 * restored, in which case message 24 and the local epoch row are printed instead. A request
 * for a replica deleted here is dropped. Privileged caller (1051). */
tbs_status_t replica_set_recovery_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica, int count,
                                            const vob_epoch_row_entry_t *entries, const vob_event_info_t *event,
                                            const struct vob_oplog_entry *entry);
/* Acknowledges the replica's restore request of request_time (seconds): code 57 on a
 * replicated VOB. Replaying an acknowledgement of the local replica's request: when the
 * pending request has that time, the acknowledging replica's 0x800 is cleared. No event.
 * Privileged caller (1051). */
tbs_status_t replica_ack_recovery_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica, int64_t request_time,
                                            const struct vob_oplog_entry *entry);
/* Records the start or (finished) the end of the replica's restore, a "restorereplica" event
 * with message 10 or 11; the end is logged (code 79, the replica's incarnation) from VOB
 * feature level 1 on a replicated VOB. Replaying code 79 (feature level 1, else message 81 and
 * 1043): the fulfilled pending request of the replica is deleted and an older incarnation
 * moved up to the recovery time. Outside replay the caller must be privileged (1051). */
tbs_status_t replica_mark_recovery(vob_vob_h_t vobh, tbs_dbid_t replica, int finished, const vob_event_info_t *event,
                                   const struct vob_oplog_entry *entry);
/* Prints why the local replica, being restored, cannot acknowledge the replica's request
 * (warning message 24 with its name, then the local epoch row). Outside a transaction only
 * (else an internal error, 1001). */
tbs_status_t replica_report_cant_ack(tbs_dbid_t replica, vob_vob_h_t vobh);

/* --- Deletion and the end of replication. --- */

/* 0 when the replica may be removed: not removed already, removal permitted
 * (acc_check_rmreplica), not the local replica (message 16, 1001) and, with check_objects,
 * mastering no object of the checked meta types (message 6, 1001; replaying, warning 30 and
 * 0). In a read transaction level. */
tbs_status_t replica_ok_to_delete(vob_vob_h_t vobh, tbs_dbid_t replica, int check_objects);
/* The order of the newest entry of the local log; 1002 when the log is empty. */
tbs_status_t replica_get_latest_oplog_order(vob_oplog_order_t *order, vob_vob_h_t vobh);
/* Removes the replica: a "rmreplica" event on the VOB object, flag 0x400 set, the object
 * renamed "<name>.deleted" (a name that would pass 255 characters: 1084) or, with purge and
 * nothing of the replica's left in the local log, deleted; logged with code 2 or (from
 * feature level 1) 73 when log is set on a replicated VOB. Removing the last sibling ends
 * replication in the same transaction (replica_terminate_replication). Replaying codes 2 and
 * 73 (73 from feature level 1: message 81, 1043), the mastership check warns only. */
tbs_status_t replica_delete(vob_vob_h_t vobh, tbs_dbid_t replica, const vob_event_info_t *event,
                            const struct vob_oplog_entry *entry, int log, int purge);
/* Ends replication: every log entry deleted, the log id reset to 0, every replica object but
 * the local one deleted (each must be flagged deleted already: else an internal error, 1001)
 * and the VOB's replicated flag cleared. */
tbs_status_t replica_terminate_replication(vob_vob_h_t vobh, const vob_event_info_t *event);
/* Marks the replica for deletion (flag 0x200) with a modify event (message 15). Privileged
 * caller (1051); the replica must be mastered here or by itself (message 4, 1001). Not
 * logged. */
tbs_status_t replica_mark_for_delete(vob_vob_h_t vobh, tbs_dbid_t replica);

/* --- Replica types (meta type 18): an info record of a gateway replica and a filter. --- */

/* The "vob/rptype" catalog (7 texts). */
enum {
    RPTYPE_MSG_PREDEFINED = 0,
    RPTYPE_MSG_DESTROYED = 1, /* type name */
    RPTYPE_MSG_CHANGED = 2,
    RPTYPE_MSG_HAS_REPLICAS = 3, /* type name */
    RPTYPE_MSG_HAS_SUBTYPES = 4, /* type name */
    RPTYPE_MSG_REPLICATED = 5,
    RPTYPE_MSG_NEED_RMALL = 6
};
#define RPTYPE_MSG_COUNT 7
const imsg_msg_table_t *_rptype_vob_msg_table_adr(void);

/* The type's info record. With area 1 the record is the database's, released with
 * rptype_free_info; with another area its filter lies there (a filter of no entries stays as
 * received). */
tbs_status_t rptype_get_info(vob_vob_h_t vobh, tbs_dbid_t rptype, stg_area_t area, vob_rptype_info_t *info);
/* Releases a record rptype_get_info made with area 1 and clears it. */
tbs_status_t rptype_free_info(vob_vob_h_t vobh, vob_rptype_info_t *info);

/* The writes below run in one write transaction level each (rptype_delete with remove_all:
 * two, the replicas removed in between) and take a received entry (replay: the other
 * arguments are read from it) or null. Replayed codes: 25, 63 (feature level 1, "v3
 * mkrptype") and 146 (level 2, "v4 mkrptype") creation, 28 redefinition, 26 deletion, 27 the
 * removal of all replicas of a type; a layout above the VOB's level gives message 81 of "vob"
 * and 1043. */
/* Creates a replica type named name under supertype (0: none, which supertype_required
 * refuses as an internal error, 1001) with the info record; owner and group the caller's.
 * Create and redefine need the VOB owner or a privileged user (1051). *rptype is the new dbid
 * on success, 0 otherwise. */
tbs_status_t rptype_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t supertype, int supertype_required,
                           const vob_rptype_info_t *info, const vob_event_info_t *event,
                           const struct vob_oplog_entry *entry, tbs_dbid_t *rptype);
/* Replaces the type's info record, with a modify event ("Changed definition of type."). */
tbs_status_t rptype_redefine(vob_vob_h_t vobh, tbs_dbid_t rptype, const vob_rptype_info_t *info,
                             const vob_event_info_t *event, const struct vob_oplog_entry *entry);
/* Deletes the type, first (remove_all) removing its replicas. A replicated VOB refuses (text
 * 5, 1001, when replaying too); replicas or subtypes left: text 3 or 4, 1001. */
tbs_status_t rptype_delete(vob_vob_h_t vobh, tbs_dbid_t rptype, int remove_all, const vob_event_info_t *event,
                           const struct vob_oplog_entry *entry);
/* Removes every replica of the type (replica_delete, logged when log_each), then logs code 27
 * when log_this on a replicated VOB. */
tbs_status_t rptype_delete_replicas(vob_vob_h_t vobh, tbs_dbid_t rptype, const vob_event_info_t *event,
                                    const struct vob_oplog_entry *entry, int log_each, int log_this);
/* Creates a new VOB's predefined replica type "unfiltered" (no supertype, no gateway, no
 * filter) and registers it as well-known object 20. */
tbs_status_t rptype_define_default(vob_vob_h_t vobh, const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
