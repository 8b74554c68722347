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

/* The "vob/replica" catalog (36 texts). */
enum {
    REPLICA_MSG_EXPORTSYNC = 2,  /* replica name */
    REPLICA_MSG_IMPORTSYNC = 3,  /* replica name */
    REPLICA_MSG_DELETED = 5,
    REPLICA_MSG_OLD_ROW = 8,
    REPLICA_MSG_NEW_ROW = 9,
    REPLICA_MSG_CHEPOCH = 28,
    REPLICA_MSG_REPLAY_FROM_DELETED = 29, /* replica name */
    REPLICA_MSG_IMPORT_FROM_DELETED = 32, /* replica name */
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

#ifdef __cplusplus
}
#endif

#endif
