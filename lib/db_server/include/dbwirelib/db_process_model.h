/* Release calls of what the activity, user, role-map and domain reads hand over. */
#ifndef DBWIRELIB_DB_PROCESS_MODEL_H
#define DBWIRELIB_DB_PROCESS_MODEL_H

#include "dbwirelib/db_types.h"
#include "tbssvclib/vob_records.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Free the strings and arrays of a record copied to the caller, not the record; dbh is not
 * used, info may be null. Return 0. */
db_status_t db_actype_free_info(db_db_h_t dbh, vob_actype_info_t *info);
db_status_t db_activity_free_info(db_db_h_t dbh, vob_activity_info_t *info);
db_status_t db_user_free_info(db_db_h_t dbh, vob_user_info_t *info);
db_status_t db_domain_free_info(db_db_h_t dbh, vob_domain_info_t *info);

/* Free an array handed over by the named read, given as the read delivered it (a count of 0
 * or below, or a null array, frees only what there is). Return 0. */
db_status_t db_activity_free_timeline(db_db_h_t dbh, u_int entry_count, vob_timeline_t *timeline); /* 298 */
db_status_t db_user_free_image(db_db_h_t dbh, tbs_byte_t *image, uint64_t image_length);            /* 294 */
db_status_t db_role_free_map(db_db_h_t dbh, db_dbid_t *users, int user_count);                      /* 266 */
db_status_t db_role_free_users(db_db_h_t dbh, db_dbid_t *users, int user_count);                    /* 283 */

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
