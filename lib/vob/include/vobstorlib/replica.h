/* Replicas: what the other modules read of a replica object. */
#ifndef VOBSTORLIB_REPLICA_H
#define VOBSTORLIB_REPLICA_H

#include "kssvclib/stg.h"
#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

/* The "vob/replica" catalog (36 texts). */
enum {
    REPLICA_MSG_DELETED = 5,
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

/* The replica's epoch row, in the database's order, made in area: for the local replica
 * followed by its own entry {local replica, newest id of the local log}. *entries is null
 * when the row is empty. In a read transaction level; a failed read is reported and
 * returned. */
tbs_status_t replica_get_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica, stg_area_t area,
                                   vob_epoch_row_entry_t **entries, int *count);
/* Frees a row read into the heap (area 1); the handle, replica and count are not used. 0. */
tbs_status_t replica_free_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica, vob_epoch_row_entry_t *entries, int count);
const imsg_msg_table_t *_replica_vob_msg_table_adr(void);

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

#ifdef __cplusplus
}
#endif

#endif
