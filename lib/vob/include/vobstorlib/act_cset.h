/* Change sets of activities (meta type 28) in project VOBs below feature level 7: the change-set
 * list and the public reads of what it holds.
 *
 * The list is an array of vob_timeline_t entries: time holds the sign-extended 32-bit hash of
 * the component root directory's oid (0 below feature level 3), kind a vob_cset_ent_kind_t
 * (vobstorlib/pfl_activity.h), dbid the handle in the activity's VOB of the change hyperlink
 * (well-known hyperlink type 25, from the activity to the version; 0 once it was deleted).
 * With the activity's change-set count m (act_get_info, ACT_FETCH_CSET_COUNT) and n entries,
 * entries 0 to m-1 are committed and entries m to n-1 are those of checked-out versions.
 *
 * Every call refuses a VOB that is not a project VOB with the "vob" catalog's message 89
 * naming the operation, and 1001. A null handle, object or required output is an internal
 * error and 1072. */
#ifndef VOBSTORLIB_ACT_CSET_H
#define VOBSTORLIB_ACT_CSET_H

#include <stdint.h>

#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The change-set list: *count entries at *entries (null when there are none). With area 1 the
 * database's copy, released with act_free_cset_list; with another area a copy in it (1062 when
 * it cannot hold it). On failure *count is 0. */
tbs_status_t act_get_cset_list(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area, vob_timeline_t **entries,
                               u_int *count);
/* Releases a list read with area 1; a null list is 0 at once. */
tbs_status_t act_free_cset_list(vob_vob_h_t vobh, vob_timeline_t *entries, u_int count);

/* Public calls: each traces its name under "vob" and runs inside the library's call barrier. */

/* The change hyperlinks added, and not removed again, between positions from and to of the
 * list, latest first, with the low 32 bits of each entry's hash: two arrays of to - from words
 * from area (null when the range is empty; 1062 when they cannot be had). A position whose
 * hyperlink was deleted sets *incomplete. to beyond the list, or an entry of another kind: an
 * internal error and 1001; from beyond to: 1072. On failure the arrays are null. */
tbs_status_t vob_act_cset_in_range(vob_vob_h_t vobh, tbs_dbid_t activity, u_int from, u_int to, stg_area_t area,
                                   tbs_dbid_t **hlinks, uint32_t **hashes, u_int *count, tbs_boolean_t *incomplete);
/* *in 1 when the latest entry of the change hyperlink from the activity to the version is an
 * addition; 0 when there is no such hyperlink. A hyperlink without any entry is an internal
 * error and 1001. */
tbs_status_t vob_act_ver_in_cset(vob_vob_h_t act_vobh, tbs_dbid_t activity, vob_vob_h_t ver_vobh,
                                 tbs_dbid_t version, tbs_boolean_t *in);
/* The versions of the change set (only those of checked-out versions with checkouts_only), as
 * the arguments of vob_utl_get_change_set (vobstorlib/vob_utl_client.h) give them: a view uuid
 * that is not null or nil keeps, with checkouts_only, the versions checked out in that view; a
 * version that cannot be reached is counted in *unavailable and, unless quiet, the "vob/act"
 * catalog's warning 82 with the activity's name is printed once. vobs and versions (both or
 * neither) receive heap growable arrays (kssvclib/grow_array.h). A listed version without a
 * checkout record is an internal error and 1001. */
tbs_status_t vob_act_cset_get_vers(vob_vob_h_t vobh, tbs_dbid_t activity, int checkouts_only,
                                   const tbs_uuid_t *view_uuid, int quiet, vob_vob_h_t **vobs, tbs_dbid_t **versions,
                                   int *count, int *unavailable);

#ifdef __cplusplus
}
#endif

#endif
