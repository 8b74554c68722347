/* Release calls of the replica, epoch-row, export-row and operation-log procedures. Each
 * takes the database handle the results came from and returns 0. */
#ifndef DBWIRELIB_DB_REPLICA_H
#define DBWIRELIB_DB_REPLICA_H

#include "dbwirelib/db_replica_procs.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Free what a record copied out by db_rptype_get_info / db_replica_get_info points to; the
 * record itself stays the caller's. A null record does nothing. */
db_status_t db_rptype_free_info(db_db_h_t dbh, vob_rptype_info_t *info);
db_status_t db_replica_free_info(db_db_h_t dbh, vob_replica_info_t *info);

/* Free the array (and its count) that db_replica_get_epoch_row / db_replica_get_exprt_row
 * handed over. */
db_status_t db_replica_free_epoch_row(db_db_h_t dbh, vob_epoch_row_entry_t *entries, int entry_count);
db_status_t db_replica_free_export_row(db_db_h_t dbh, vob_epoch_row_entry_t *entries, int entry_count);

/* Frees the events and body of each of the count entries that db_oplog_next_entries copied
 * into the caller's array; the array stays the caller's. A count of 0 or below frees nothing. */
db_status_t db_oplog_free_entries(db_db_h_t dbh, db_oplog_entry_t *entries, int count);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
