/* Release calls of the process-layer procedures. Each takes the database handle the values
 * came from (the list releases free through its client; the record releases do not use it)
 * and what a call handed over; null pointers are skipped. All return 0. Project, folder and
 * timeline records hold no strings and need no release. */
#ifndef DBWIRELIB_DB_PFL_H
#define DBWIRELIB_DB_PFL_H

#include "dbwirelib/db_pfl_procs.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* The strings of a record copied by db_pfl_activity_get_info, db_pfl_baseline_get_info or
 * db_pfl_stream_get_info (not the record). */
db_status_t db_pfl_activity_free_info(db_db_h_t dbh, vob_pfl_activity_info_t *info);
db_status_t db_pfl_baseline_free_info(db_db_h_t dbh, vob_pfl_baseline_info_t *info);
db_status_t db_pfl_stream_free_info(db_db_h_t dbh, vob_pfl_stream_info_t *info);

/* The lists handed over by db_pfl_activity_get_changeset, db_pfl_baseline_get_changeset,
 * db_pfl_component_get_baseline and db_pfl_timeline_get_baseline: the count and the array. */
db_status_t db_pfl_activity_free_changeset(db_db_h_t dbh, u_int entry_count, vob_timeline_t *entries);
db_status_t db_pfl_baseline_free_changeset(db_db_h_t dbh, u_int entry_count, vob_checkpoint_cset_list_t *entries);
db_status_t db_pfl_component_free_baseline(db_db_h_t dbh, u_int entry_count, vob_baseline_t *entries);
db_status_t db_pfl_timeline_free_baseline(db_db_h_t dbh, u_int entry_count, vob_timeline_t *entries);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
