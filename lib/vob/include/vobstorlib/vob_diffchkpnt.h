/* Differences between two positions of the process history: for every activity whose work is
 * seen from either position, the highest change-set modification count seen from each, and
 * the activities whose counts differ. A position is an isolated activity (from feature level 7
 * a timeline object, a stream's or a component's) now or at one of its checkpoints (from 7
 * baselines); work flows in through the Foundation and Integrate hyperlinks on timelines.
 * These calls have no call barrier of their own: they read through public calls that have.
 * HELVANE_DCP_TURBO and HELVANE_DCP_TURBO_NEW choose the walk (vob_diffchkpnt_diff). */
#ifndef VOBSTORLIB_VOB_DIFFCHKPNT_H
#define VOBSTORLIB_VOB_DIFFCHKPNT_H

#include <stdint.h>

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

/* Points of a position besides a checkpoint's (or baseline's) dbid. */
#define VOB_DIFFCHKPNT_NOW ((int64_t)-1)      /* counts from the activity's modification list */
#define VOB_DIFFCHKPNT_NOW_LIST ((int64_t)-2) /* counts from the caller's list */

/* Kinds of a difference. */
enum {
    VOB_DIFFCHKPNT_SIDE1_ONLY = 1,
    VOB_DIFFCHKPNT_SIDE2_ONLY = 2,
    VOB_DIFFCHKPNT_SIDE1_HIGHER = 3,
    VOB_DIFFCHKPNT_SIDE2_HIGHER = 4
};

/* Indexes of the "vob/diffchkpnt" catalog. */
enum {
    DIFFCHKPNT_MSG_CANNOT_CHASE = 0, /* selector of the activity */
    DIFFCHKPNT_MSG_INCOMPLETE = 1,
    DIFFCHKPNT_MSG_NOT_ISOLATED = 2 /* selector of the activity */
};
#define DIFFCHKPNT_MSG_COUNT 3

typedef struct vob_diffchkpnt vob_diffchkpnt_t;

/* One side of a difference: the activity (or timeline object; 0: the side contributes
 * nothing) in vobh at point (VOB_DIFFCHKPNT_NOW, VOB_DIFFCHKPNT_NOW_LIST or a checkpoint's
 * dbid); the caller's list of list_count {activity, count} pairs of list_vobh (the counts of
 * the points other than VOB_DIFFCHKPNT_NOW); limit: at the "now" points the number of leading
 * timeline entries whose arcs are followed, negative for all. */

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/diffchkpnt" catalog (library "vob_lib", 3 texts). */
const imsg_msg_table_t *_vob_diffchkpnt_vob_msg_table_adr(void);

/* Computes the difference of the two positions into *diff (released with
 * vob_diffchkpnt_termdiff); no_chase: no arc is followed. Below feature level 7 a starting
 * activity at a "now" point must be isolated ("vob/diffchkpnt" text 2, 1001). A checkpoint
 * missing from its activity's timeline ends the walk with 1002. On any failure *diff is null. */
tbs_status_t vob_diffchkpnt_diff(vob_vob_h_t vobh1, tbs_dbid_t activity1, int64_t point1, vob_vob_h_t list_vobh1,
                                 const vob_checkpoint_cset_list_t *list1, u_int list_count1, int limit1,
                                 vob_vob_h_t vobh2, tbs_dbid_t activity2, int64_t point2, vob_vob_h_t list_vobh2,
                                 const vob_checkpoint_cset_list_t *list2, u_int list_count2, int limit2,
                                 int no_chase, vob_diffchkpnt_t **diff);
/* The next difference of the record's scan: the activity, its kind and both counts (-1 where
 * the side has none). zero_absent: a count of 0 counts as none; forward_only: kinds 2 and 4
 * are skipped. 1002 when no difference is left. */
tbs_status_t vob_diffchkpnt_next_diff(vob_diffchkpnt_t *diff, int zero_absent, int forward_only, vob_vob_h_t *vobh,
                                      tbs_dbid_t *activity, int *kind, int64_t *count1, int64_t *count2);
/* The furthest timeline positions the walk reached in the activity from each side (-1 none;
 * the timeline's length: the starting point "now"). */
void vob_diffchkpnt_timeline_indices(vob_diffchkpnt_t *diff, vob_vob_h_t vobh, tbs_dbid_t activity, int *pos1,
                                     int *pos2);
/* 1 when an arc could not be followed and the difference may be incomplete. */
void vob_diffchkpnt_is_incomplete(const vob_diffchkpnt_t *diff, int *incomplete);
/* Releases *diff and clears the pointer; a null address or pointer does nothing. */
void vob_diffchkpnt_termdiff(vob_diffchkpnt_t **diff);

#ifdef __cplusplus
}
#endif

#endif
