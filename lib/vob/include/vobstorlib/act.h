/* Activities of the process model: the info record and the role test of a user. */
#ifndef VOBSTORLIB_ACT_H
#define VOBSTORLIB_ACT_H

#include <stdint.h>

#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

/* Fetch bits of the activity record's fields used here. */
enum { ACT_FETCH_ROLE = 0x4u, ACT_FETCH_USERS = 0x8u, ACT_FETCH_PARENT = 0x40000u };

#ifdef __cplusplus
extern "C" {
#endif

/* The activity's record with the fields of fetch into *info (may be null), its last
 * modification time and change-set count into the pointers given. With area 1 the record is
 * the database layer's (release with act_free_info); with another area its strings and user
 * array are copied into the area. A record without an area is an internal error and 1072. */
tbs_status_t act_get_info(vob_vob_h_t vobh, tbs_dbid_t activity, uint32_t fetch, stg_area_t area,
                          vob_activity_info_t *info, int64_t *stamp, u_int *cset_count);
/* Releases a record read with area 1. */
tbs_status_t act_free_info(vob_vob_h_t vobh, vob_activity_info_t *info);
/* The parent activity; 0 for a root. */
tbs_status_t act_get_parent(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t *parent);
/* The users that role stands for on the activity, as the database resolves them (area 1:
 * release with act_free_role_map_users). */
tbs_status_t act_get_role_map_users(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t role, stg_area_t area,
                                    tbs_dbid_t **users, int *count);
tbs_status_t act_free_role_map_users(vob_vob_h_t vobh, tbs_dbid_t *users, int count);
/* *has 1 when user holds role on the activity: an ordinary role needs a role map on the
 * activity or an ancestor and the user among its users (a predefined user always holds a
 * mapped role); "AnyRole" is held by everyone, "NoRole" by "NoUser" alone, "AssigneesRole"
 * by no one. Unless quiet a missing map or user is reported; that is not a failure (0). */
tbs_status_t act_user_has_role(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t user, tbs_dbid_t role, int quiet,
                               int *has);

#ifdef __cplusplus
}
#endif

#endif
