/* Release call of the pool record that db_pool_get_info hands over. */
#ifndef DBWIRELIB_DB_ADMIN_H
#define DBWIRELIB_DB_ADMIN_H

#include "dbwirelib/db_types.h"
#include "tbssvclib/vob_records.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Frees the string of the record, not the record; dbh is not used, info may be null.
 * Returns 0. */
db_status_t db_pool_free_info(db_db_h_t dbh, vob_pool_info_t *info);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
