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
 * Every list call refuses a VOB that is not a project VOB with the "vob" catalog's message 89
 * naming the operation, and 1001. In a process VOB (type 1) the Change hyperlinks alone are the
 * change set and each change raises the count. A null handle, object or required output is an
 * internal error and 1072.
 *
 * ACT_VOB_MODCNT, a process variable of the activity, remembers the count reached by the last
 * change in each VOB and component (vobstorlib's act/act_vob_modcnt.h gives its lines). */
#ifndef VOBSTORLIB_ACT_CSET_H
#define VOBSTORLIB_ACT_CSET_H

#include <stdint.h>

#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

struct vob_oplog_entry;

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

/* The change-set modification list: the pair {activity, count} of the activity, then one of each
 * child activity, as a growable array (kssvclib/grow_array.h) in area; with area 1 released with
 * act_free_cset_mod_list. The children are read in batches of 150, the read transaction being
 * ended and started again between batches once its quantum is spent. On failure the array is
 * released and *count is 0. */
tbs_status_t act_get_cset_mod_list(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area,
                                   vob_checkpoint_cset_list_t **list, u_int *count);
/* The lines of ACT_VOB_MODCNT as three parallel growable arrays in area (root oids, VOB oids,
 * counts), *count lines; null arrays and 0 without the variable. A form-1 line, or a null
 * root, takes the root directory element of its VOB. An identifier that does not parse is an
 * internal error and 1001. */
tbs_status_t act_get_vob_modcnts(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area, tbs_oid_t **roots,
                                 tbs_oid_t **vobs, uint32_t **counts, int *count);

/* Adds an entry of kind for the change hyperlink (its handle in the activity's VOB) of a version
 * of ver_vobh in the component of crde (a dbid there, 0 for none) (logged write, 164 from
 * feature level 3, else 130). With checkout set an addition is appended after the committed
 * entries and a removal drops the pending entries of the hyperlink; with it clear the entry
 * is committed at the count, the pending ones of the hyperlink are dropped, the count raised
 * and ACT_VOB_MODCNT given the new count for the version's VOB and component. A committed
 * latest entry of the hyperlink of the same kind is refused ("vob/act" message 83 or 84, 1001),
 * so is an isolated activity (77, 1001). With ver_vobh another VOB, a transaction open on vobh
 * is committed and started again at its levels while the version's identifiers are read. */
tbs_status_t act_cset_add_ent(vob_vob_h_t vobh, tbs_dbid_t activity, vob_cset_ent_kind_t kind, tbs_dbid_t hlink,
                              vob_vob_h_t ver_vobh, tbs_dbid_t crde, tbs_boolean_t checkout,
                              const vob_event_info_t *event, const struct vob_oplog_entry *entry);
/* The entries of a deleted change hyperlink (its handle): committed ones stay as placeholders
 * of dbid 0, pending ones go; the count does not move (unlogged). An isolated activity: "vob/act"
 * message 77, 1001. */
tbs_status_t act_cset_delete_ent(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t hlink);
/* Raises the activity's change-set modification count by one, or sets it to the received
 * entry's, with a history event; logged (129) on a replicated VOB only with log set. The new
 * count into *count when given. Any VOB type. */
tbs_status_t act_bump_cset_modcnt(vob_vob_h_t vobh, tbs_dbid_t activity, const vob_event_info_t *event,
                                  const struct vob_oplog_entry *entry, int log, uint32_t *count);
/* Gives ACT_VOB_MODCNT the line of the VOB and component root with count, last (form 1 below
 * feature level 3, older lines rewritten in form 2 from it), through the local form of the
 * process-variable write, inside the caller's transaction. */
tbs_status_t act_set_vob_modcnt(const tbs_oid_t *root, const vob_event_info_t *event, vob_vob_h_t vobh,
                                tbs_dbid_t activity, const tbs_oid_t *vob, uint32_t count);
/* Removes the line of the VOB and component root from ACT_VOB_MODCNT through the logged form
 * of the process-variable write; without such a line nothing is written (0). */
tbs_status_t act_drop_vob_modcnt(vob_vob_h_t vobh, tbs_dbid_t activity, const tbs_oid_t *vob, const tbs_oid_t *root,
                                 const vob_event_info_t *event);

/* Public calls: each traces its name under "vob" and runs inside the library's call barrier. */

/* The inner operations above. */
tbs_status_t vob_act_get_cset_list(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area, vob_timeline_t **entries,
                                   u_int *count);
tbs_status_t vob_act_free_cset_list(vob_vob_h_t vobh, vob_timeline_t *entries, u_int count);
tbs_status_t vob_act_get_cset_mod_list(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area,
                                       vob_checkpoint_cset_list_t **list, u_int *count);
tbs_status_t vob_act_get_vob_modcnts(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area, tbs_oid_t **roots,
                                     tbs_oid_t **vobs, uint32_t **counts, int *count);
tbs_status_t vob_act_drop_vob_modcnt(vob_vob_h_t vobh, tbs_dbid_t activity, const tbs_oid_t *vob,
                                     const tbs_oid_t *root, const vob_event_info_t *event);

/* *has 1 when the list holds pending entries. */
tbs_status_t vob_act_cset_has_cos(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_boolean_t *has);
/* *has 1 when the committed entries leave some version added. */
tbs_status_t vob_act_cset_has_cis(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_boolean_t *has);
/* *empty 1 when neither holds; no barrier of its own (the two calls above have theirs). */
tbs_status_t vob_act_cset_is_empty(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_boolean_t *empty);
/* Adds the version to the change set: its Change hyperlink from the activity is found or made
 * (committed on its own) and, in a project VOB, an entry added (act_cset_add_ent) for the
 * version's component root (none: "vob" message 103, 1001). unused is not read. Any failure
 * prints "vob/act" message 78 after its cause's and returns its status. */
tbs_status_t vob_act_cset_add_ver(vob_vob_h_t act_vobh, tbs_dbid_t activity, vob_vob_h_t ver_vobh, tbs_dbid_t version,
                                  tbs_boolean_t checkout, const char *unused, const vob_event_info_t *event);
/* Removes the version from the change set: in a process VOB its Change hyperlink is deleted
 * (vob_hlink_delete_pfl with text); in a project VOB a removal entry is added (no component
 * root: "vob" message 105, 1001) and, with checkout, the hyperlink deleted. No hyperlink: 1002.
 * Another VOB type: "vob" message 80, 1001. Any failure prints "vob/act" message 79. */
tbs_status_t vob_act_cset_rm_ver(vob_vob_h_t act_vobh, tbs_dbid_t activity, vob_vob_h_t ver_vobh, tbs_dbid_t version,
                                 tbs_boolean_t checkout, const char *text, const vob_event_info_t *event);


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
