/* The view side of the process layer: the process VOBs a view server records for a view (its
 * set-work list) and the steps that change it, the stream and current activity of a view and
 * the attaching and detaching of its stream, a lock tried for everyone but the caller, and the
 * invalidation of a whole view's caches.
 *
 * From feature level 7 a view's stream and activity live on its view entity in a project VOB
 * (pfl_view.h). Messages are printed from the "vob/utl" catalog; no call opens a transaction
 * of its own unless it says so. The view calls reach the view client across the link cycle:
 * with the view client not loaded they answer 1003. */
#ifndef VOBSTORLIB_UTL_V_H
#define VOBSTORLIB_UTL_V_H

#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/map.h"

struct view_handle;

#ifdef __cplusplus
extern "C" {
#endif

/* The process VOBs of the view's set-work list, in its order, as VOB handles: *vobhs a new
 * array of *count handles that the caller releases with stg_free (null for an empty list).
 * An unreadable list: "Set activity operation failed in view. ..." naming the view server's
 * host, and the view call's status. A replica uuid no registration knows: "Unable to access
 * VOB, replica uuid ..." and that status. 1062 without memory. Outputs are cleared first and
 * stay clear on failure. */
tbs_status_t utl_get_pvobs_from_view(struct view_handle *view, int *count, vob_vob_h_t **vobhs);
/* Records the count VOBs in the view's set-work list; *cookie is for the matching
 * utl_setwork_cleanup_in_view. A VOB handle's failure is returned; the view server's is
 * printed as for utl_get_pvobs_from_view and returned. */
tbs_status_t utl_setwork_in_view(struct view_handle *view, int count, const vob_vob_h_t *vobhs, int *cookie);
/* Ends the set-work step of cookie; a failure is printed as above and returned. */
tbs_status_t utl_setwork_cleanup_in_view(struct view_handle *view, int cookie);

/* The stream of the view and the project VOB that holds it: the first VOB of the view's list
 * whose view entity has a stream (from feature level 7). None: *vobh null, *stream 0 and 0.
 * A VOB of level 7 without an entity for the view ends the search with 1002. Below level 7
 * the stream is the work item of the VOB's stream-view mapping user ("SVMap") for the view,
 * and the last VOB of the list with one wins (a VOB without the user or an item is passed
 * over; a user record that cannot be read: "Could not determine stream for view." and 1001).
 * area holds the scan's temporary arrays. */
tbs_status_t utl_view_get_stream(struct view_handle *view, stg_area_t area, vob_vob_h_t *vobh, tbs_dbid_t *stream);
/* The same for the view's current activity, through "EveryUser" below level 7. */
tbs_status_t utl_view_get_activity(struct view_handle *view, stg_area_t area, vob_vob_h_t *vobh,
                                   tbs_dbid_t *activity);
/* The work items of one view for one user per VOB (users[i] in vobhs[i]), over count VOBs:
 * two parallel growable arrays in area (kssvclib/grow_array.h), the VOB of each item and the
 * item. A batch that fails: "Could not determine work objects for user", both arrays released
 * and 1001. */
tbs_status_t utl_work_get_work_items(const tbs_uuid_t *view_uuid, int count, const vob_vob_h_t *vobhs,
                                     const tbs_dbid_t *users, stg_area_t area, int *out_count,
                                     vob_vob_h_t **out_vobhs, vob_work_item_t **out_items);
/* The calling user's work items in the view of view_tag (uuid view_uuid) across its process
 * VOBs: parallel arrays in area of the VOBs and the activities. */
tbs_status_t utl_get_my_work_objs(const char *view_tag, const tbs_uuid_t *view_uuid, stg_area_t area, int *count,
                                  vob_vob_h_t **vobhs, tbs_dbid_t **activities);
/* The stream-view mapping items of the view across its process VOBs (below level 7):
 * parallel arrays in area of the VOBs and the streams. */
tbs_status_t utl_get_sv_work_objs_from_view(struct view_handle *view, stg_area_t area, int *count,
                                            vob_vob_h_t **vobhs, tbs_dbid_t **streams);
tbs_status_t vob_utl_get_my_work_objs(const char *view_tag, const tbs_uuid_t *view_uuid, stg_area_t area,
                                      int *count, vob_vob_h_t **vobhs, tbs_dbid_t **activities);
tbs_status_t vob_utl_get_sv_work_objs_from_view(struct view_handle *view, stg_area_t area, int *count,
                                                vob_vob_h_t **vobhs, tbs_dbid_t **streams);

/* Attaches the stream of vobh to the view: the access check of setstream, the view entity
 * created or found, the VOB recorded in the view's set-work list, the stream set (a history
 * event on it). Once the set-work step has begun its cleanup is sent on every path, also when
 * a failure is raised; the first failure is returned. */
tbs_status_t utl_view_set_stream(struct view_handle *view, vob_vob_h_t vobh, tbs_dbid_t stream,
                                 const vob_event_info_t *event);
/* Detaches the view's stream in vobh (stream must be given, else an internal error and 1072,
 * as for a null vobh), under the same set-work step as utl_view_set_stream. A VOB without an
 * entity for the view changes nothing. */
tbs_status_t utl_view_unset_stream(struct view_handle *view, vob_vob_h_t vobh, tbs_dbid_t stream,
                                   const vob_event_info_t *event);
/* Removes the stream of a deleted view (its uuid and view entity) from vobh, without an
 * event or access check. With check_mastership the stream is kept (*kept 1, status 0) when a
 * work item of the view names an activity that another replica masters. Nulls are an internal
 * error and 1072. */
tbs_status_t utl_view_remove_stream(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid, tbs_dbid_t view,
                                    int check_mastership, int *kept);

/* Locks the object for everyone but the caller's login name unless it is locked already.
 * Newly locked: *locked 1 and obj_lock's status. Locked already: 0 with *locked 0 and, when
 * lock is given, the lock record (release it with ob_free_lock_info). No login name: message
 * and 1001, the object untouched. */
tbs_status_t utl_obj_try_lock(vob_vob_h_t vobh, tbs_dbid_t object, const char *comment, int *locked,
                              vob_lock_info_t *lock);
/* Unlocks the object with an event of the current user carrying comment. */
tbs_status_t utl_obj_unlock(vob_vob_h_t vobh, tbs_dbid_t object, const char *comment);

/* Invalidates every cached state of the view named view_tag (op is not read). A null or empty
 * tag does nothing (0). A failure is printed as a warning (tbs message 46 naming
 * "view_inval_view") and returned; a snapshot view that the caller has not updated
 * (snapshot_handled 0) adds the warning "Snapshot view was not updated. ...". */
tbs_status_t utl_inval_all(const char *view_tag, vob_op_t op, int snapshot_handled);

/* Public forms of the stream and activity calls of a view (no call barrier). */
tbs_status_t vob_utl_view_get_stream(struct view_handle *view, stg_area_t area, vob_vob_h_t *vobh,
                                     tbs_dbid_t *stream);
tbs_status_t vob_utl_view_set_stream(struct view_handle *view, vob_vob_h_t vobh, tbs_dbid_t stream,
                                     const vob_event_info_t *event);
tbs_status_t vob_utl_view_unset_stream(struct view_handle *view, vob_vob_h_t vobh, tbs_dbid_t stream,
                                       const vob_event_info_t *event);
tbs_status_t vob_utl_view_get_activity(struct view_handle *view, stg_area_t area, vob_vob_h_t *vobh,
                                       tbs_dbid_t *activity);

#ifdef __cplusplus
}
#endif

#endif
