/* Change-set activities (meta type 38): the info record, the change set and the reads of
 * both, and the "vob/activity" catalog.
 *
 * A change set is an array of vob_timeline_t entries: time holds the sign-extended 32-bit
 * hash of the component root directory's oid, kind a vob_cset_ent_kind_t, dbid the change
 * hyperlink the entry is about (0 once it was deleted). With the record's mod_count m and n
 * entries, entries 0 to m-1 are committed and entries m to n-1 are the pending entries of
 * versions now checked out in the activity.
 *
 * Every read returns 1072 (an internal error) when an argument it needs is null. Records and
 * arrays read with area 1 are the database layer's and are released with the matching free
 * call; with another area they are copies in that area. */
#ifndef VOBSTORLIB_PFL_ACTIVITY_H
#define VOBSTORLIB_PFL_ACTIVITY_H

#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

/* Kinds of change-set entries. */
enum { VOB_CSET_ENT_ADD_VER_ARROW = 1, VOB_CSET_ENT_REMOVE_VER_ARROW = 2 };

/* Indexes of the "vob/activity" catalog (facility 75). */
enum {
    PFL_ACTIVITY_MSG_NO_PARENT_STREAM = 0,
    PFL_ACTIVITY_MSG_DESTROYED = 1,          /* activity */
    PFL_ACTIVITY_MSG_NOT_AVAILABLE = 2,
    PFL_ACTIVITY_MSG_MOVED = 3,              /* activity, old parent, new parent */
    PFL_ACTIVITY_MSG_CANT_ADD_VER = 4,
    PFL_ACTIVITY_MSG_NEEDS_ISOLATED = 5,
    PFL_ACTIVITY_MSG_DUP_HLINK = 6,
    PFL_ACTIVITY_MSG_ONE_FOUNDATION = 7,
    PFL_ACTIVITY_MSG_NOT_IN_CSET = 8,        /* activity dbid, object dbid */
    PFL_ACTIVITY_MSG_VER_UNAVAILABLE = 9,    /* activity */
    PFL_ACTIVITY_MSG_VER_ALREADY_ADDED = 10, /* activity */
    PFL_ACTIVITY_MSG_VER_ALREADY_DELETED = 11, /* activity */
    PFL_ACTIVITY_MSG_MOD_COUNT_SET = 12,     /* count */
    PFL_ACTIVITY_MSG_CANT_REMOVE_VER = 13,
    PFL_ACTIVITY_MSG_CANT_SET_FOR_STREAM = 14, /* activity */
    PFL_ACTIVITY_MSG_UPDATED = 15,           /* field, value */
    PFL_ACTIVITY_MSG_SET_IN_VIEW = 16,       /* activity, view */
    PFL_ACTIVITY_MSG_STATE_CHANGED = 17,     /* old state, new state */
    PFL_ACTIVITY_MSG_COUNT = 18
};

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/activity" catalog. */
const imsg_msg_table_t *_pfl_activity_vob_msg_table_adr(void);

/* The activity's record into *info. With a null info the record is only read (the activity
 * can be read) and nothing is left to release. An info without an area is 1072. */
tbs_status_t pfl_activity_get_info(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area,
                                   vob_pfl_activity_info_t *info);
/* Releases a record read with area 1. */
tbs_status_t pfl_activity_free_info(vob_vob_h_t vobh, vob_pfl_activity_info_t *info);
/* The stream the activity belongs to; 0 when none was given at creation. */
tbs_status_t pfl_activity_get_parent(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t *stream);
/* The change-set modification count (the number of committed entries). */
tbs_status_t pfl_activity_get_mod_count(vob_vob_h_t vobh, tbs_dbid_t activity, uint32_t *count);
/* The headline copied into area (area 1: the heap); null when the activity has none. */
tbs_status_t pfl_activity_get_headline(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area, char **headline);
/* The change set: *count entries at *entries (null when there are none). A copy into an
 * area that cannot hold it is 1062. On failure *count is 0. */
tbs_status_t pfl_activity_get_changeset(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area,
                                        vob_timeline_t **entries, u_int *count);
/* Releases an array read with area 1; a null array is 0 at once, whatever the handle. */
tbs_status_t pfl_activity_free_changeset(vob_vob_h_t vobh, vob_timeline_t *entries, u_int count);
/* Whether the activity has a change set, as the database answers it. */
tbs_status_t pfl_activity_has_changeset(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_boolean_t *has);
/* Whether the change set holds pending (checked-out) entries: mod_count below the number of
 * entries. */
tbs_status_t pfl_activity_cset_has_cos(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_boolean_t *has);
/* The view whose current activity this is; 0 (and status 0) when there is none. */
tbs_status_t pfl_activity_get_view(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t *view);
/* The next batch (at most max) of all change-set activities of the VOB, under the cursor
 * protocol of vobstorlib/ob_cursor.h. When the set of activities changed since the cursor
 * was opened, the "vob" catalog's missing-data error is printed and 1002 returned with the
 * cursor kept (the caller closes it and may start again). */
tbs_status_t pfl_activity_next_activities_all(vob_vob_h_t vobh, ob_cursor_t **cursor, int max, tbs_dbid_t *activities,
                                              int *count);

#ifdef __cplusplus
}
#endif

#endif
