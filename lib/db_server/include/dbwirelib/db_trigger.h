/* Release calls of the trigger-type and lock procedures. Each frees what the record that a
 * call copied to the caller points to (its strings and arrays), not the record itself; the
 * database handle is not used and a null record is left alone. All return 0. */
#ifndef DBWIRELIB_DB_TRIGGER_H
#define DBWIRELIB_DB_TRIGGER_H

#include "dbwirelib/db_trigger_procs.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* A record of db_trtype_get_info. */
db_status_t db_trtype_free_info(db_db_h_t dbh, vob_trtype_info_t *info);
/* A record of db_trtype_legacy_get_info. */
db_status_t db_trtype_legacy_free_info(db_db_h_t dbh, vob_trtype_legacy_info_t *info);
/* A record of db_obj_get_lock_info. */
db_status_t db_free_lock_info(db_db_h_t dbh, vob_lock_info_t *info);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
