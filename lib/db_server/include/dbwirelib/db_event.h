/* Release calls of the event records that the single-event reads hand over. */
#ifndef DBWIRELIB_DB_EVENT_H
#define DBWIRELIB_DB_EVENT_H

#include "dbwirelib/db_types.h"
#include "tbssvclib/vob_records.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Free the strings of a record that db_event_get_info / db_event_legacy_get_info copied to
 * the caller, not the record; dbh is not used, info may be null. Return 0. */
db_status_t db_event_free(db_db_h_t dbh, vob_event_info_t *info);
db_status_t db_event_legacy_free(db_db_h_t dbh, vob_event_legacy_info_t *info);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
