/* Replicas: what the other modules read of a replica object. */
#ifndef VOBSTORLIB_REPLICA_H
#define VOBSTORLIB_REPLICA_H

#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* *awaiting 1 when the replica is being restored and awaits its recovery (flag 0x800). */
tbs_status_t replica_is_awaiting_recovery(vob_vob_h_t vobh, tbs_dbid_t replica, int *awaiting);

/* The replica's epoch row, in the database's order, made in area: for the local replica
 * followed by its own entry {local replica, newest id of the local log}. *entries is null
 * when the row is empty. In a read transaction level; a failed read is reported and
 * returned. */
tbs_status_t replica_get_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica, stg_area_t area,
                                   vob_epoch_row_entry_t **entries, int *count);
/* Frees a row read into the heap (area 1); the handle, replica and count are not used. 0. */
tbs_status_t replica_free_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica, vob_epoch_row_entry_t *entries, int count);

#ifdef __cplusplus
}
#endif

#endif
