/* Moving or renaming an element as a user sees it in a view. */
#ifndef VOBSTORLIB_VOB_UTL_MOVE_H
#define VOBSTORLIB_VOB_UTL_MOVE_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Moves object from source_name in the checked-out directory version source_dir to
 * dest_name in dest_dir, with the move's triggers, recording event (null: the default event
 * info). source_pname and dest_pname are the object's full pathnames before and after, as the
 * user sees them in a view: they name the views whose caches are invalidated, and a
 * view-private file of an element checked out in the same dynamic view is renamed along. Runs
 * in the call barrier.
 *
 * Refused before anything changes with 1001: a transaction open on the handle; the two sides
 * in different views when either is a snapshot view (message 650); a move the snapshot view's
 * load rules do not allow; a directory element moved below itself (message 144). A trigger's
 * veto or a failed VOB change returns its status. Once the name has moved, the view-side steps
 * only warn (137: checkouts in other views; 652: the snapshot view not updated), and the
 * status is that of the VOB change. */
tbs_status_t vob_utl_move(vob_vob_h_t vobh, tbs_dbid_t source_dir, const char *source_name, tbs_dbid_t dest_dir,
                          const char *dest_name, tbs_dbid_t object, const char *source_pname, const char *dest_pname,
                          const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
