/* Timelines of isolated activities below feature level 7: the ordered vob_timeline_t entries of
 * the Foundation and Integrate hyperlinks (well-known types 32 and 23) that flowed into the
 * activity and of its checkpoints. The activity's Timeline flag (0x8) is set while it has
 * entries. Each entry's time is that of the event that made its object. */
#ifndef VOBSTORLIB_ACT_TIMELINE_H
#define VOBSTORLIB_ACT_TIMELINE_H

#include <stdint.h>

#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

/* vob_timeline_kind_t of an activity's timeline. */
enum { ACT_TIMELINE_FOUNDATION = 1, ACT_TIMELINE_INTEGRATION = 2, ACT_TIMELINE_CHECKPOINT = 3 };

#ifdef __cplusplus
extern "C" {
#endif

/* The activity's entries: with area 1 the database's copy (released with act_free_timeline),
 * with another area a copy in it. On failure *count is 0. */
tbs_status_t act_get_timeline(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area, vob_timeline_t **entries,
                              u_int *count);
/* Releases an area-1 array; a null array is 0 at once. */
tbs_status_t act_free_timeline(vob_vob_h_t vobh, vob_timeline_t *entries, u_int count);
/* Places object of kind (1 to 3, else 1072) on the timeline (unlogged; the caller's write logs):
 * at position (-1 or past the end: the end) with the entries at the move_count indices moves
 * moved right behind it. An index that is negative, not below the position or the number of
 * entries, or repeated, is refused (1072) in a live write; while the VOB replays, such an index
 * is left out. In a process VOB (type 1) a Foundation hyperlink goes first and only one is
 * allowed ("vob/act" message 30, 1001). An Integrate hyperlink or checkpoint already there:
 * message 31, 1001. A non-isolated activity: message 46, 1001. */
tbs_status_t act_timeline_add_obj(vob_vob_h_t vobh, tbs_dbid_t activity, vob_timeline_kind_t kind, tbs_dbid_t object,
                                  int position, int64_t time, int move_count, const int *moves);
/* Removes every entry of object (unlogged). None: message 89 (an internal error), 1001. */
tbs_status_t act_timeline_delete_obj(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t object);

/* Public calls: each traces its name under "vob" and runs inside the library's call barrier.
 * vob_act_timeline_add_obj adds to a timeline object of the process layer
 * (pfl_timeline_add_obj, activity naming the timeline) from feature level 7. */
tbs_status_t vob_act_get_timeline(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area, vob_timeline_t **entries,
                                  u_int *count);
tbs_status_t vob_act_timeline_add_obj(vob_vob_h_t vobh, tbs_dbid_t activity, vob_timeline_kind_t kind,
                                      tbs_dbid_t object, int position, int64_t time, int move_count,
                                      const int *moves);

#ifdef __cplusplus
}
#endif

#endif
