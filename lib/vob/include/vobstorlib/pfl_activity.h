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

/* --- Writes. The logged ones (create, update, delete, the change-set entry) run in one write
 * transaction nested in the caller's, need feature level 7 ("vob" text 81 and 1043 below it)
 * and append their log entry on a replicated VOB; entry is a received entry to replay, else
 * null. Every failure aborts the write's transaction, so nothing of it survives. --- */

/* The whole record (procedure 376); no log entry. */
tbs_status_t pfl_activity_set_info(vob_vob_h_t vobh, tbs_dbid_t activity, const vob_pfl_activity_info_t *info);
/* The whole change set of count entries (procedure 380); no log entry. */
tbs_status_t pfl_activity_set_changeset(vob_vob_h_t vobh, tbs_dbid_t activity, const vob_timeline_t *entries,
                                        u_int count);
/* A new activity of the "activity" type (well-known 34) in the state "Ready" (47) with
 * mod_count 0, into *activity (0 on failure). A null or empty name is generated from the
 * type's naming template and made unique with a numeric suffix; a given one is checked.
 * headline and stream may be null and 0. Log entry 186. */
tbs_status_t pfl_activity_create(vob_vob_h_t vobh, const char *name, const char *headline, tbs_dbid_t stream,
                                 const vob_event_info_t *event, const struct vob_oplog_entry *entry,
                                 tbs_dbid_t *activity);
/* The headline and the state that request asks for (a non-null headline, a non-zero state; the
 * other fields are ignored). Each real change records a "modify" event on the activity; when
 * nothing changes nothing is written and a live call logs nothing, while a replayed entry is
 * still appended. Log entry 188 with the request as given. */
tbs_status_t pfl_activity_update(vob_vob_h_t vobh, tbs_dbid_t activity, const vob_pfl_activity_info_t *request,
                                 const vob_event_info_t *event, const struct vob_oplog_entry *entry);
/* pfl_activity_update asking for the headline, or for the state, alone. */
tbs_status_t pfl_activity_set_headline(vob_vob_h_t vobh, tbs_dbid_t activity, const char *headline,
                                       const vob_event_info_t *event, const struct vob_oplog_entry *entry);
tbs_status_t pfl_activity_set_state(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t state,
                                    const vob_event_info_t *event, const struct vob_oplog_entry *entry);
/* Deletes the activity. A live call first checks the right to delete it and refuses an
 * activity that is a view's current one ("Activity \"%s\" is set in view \"%s\".", 1001); a
 * replayed one makes neither test. Log entry 187. */
tbs_status_t pfl_activity_delete(vob_vob_h_t vobh, tbs_dbid_t activity, const vob_event_info_t *event,
                                 const struct vob_oplog_entry *entry);
/* Raises the change-set modification count by one inside the caller's transaction and records
 * a "modify" event: live through procedure 437 with the comment "Change set modification count
 * set to %u.", with an entry by storing the read count + 1 (procedure 379). The new count into
 * *count (may be null). No log entry. */
tbs_status_t pfl_activity_bump_cset_modcnt(vob_vob_h_t vobh, tbs_dbid_t activity, const vob_event_info_t *event,
                                           const struct vob_oplog_entry *entry, int unused, uint32_t *count);
/* Adds an entry of kind for the change hyperlink whose handle in the activity's VOB is hlink,
 * of a version of the VOB ver_vobh in the component of the root directory element crde (a
 * dbid there, 0 for none). With checkout an addition is appended as pending and a removal
 * drops the hyperlink's pending entries; without it the entry is committed at position
 * mod_count, the hyperlink's pending entries dropped, the count raised and the line of the
 * VOB and component in ACT_VOB_MODCNT rewritten. A committed entry of the same kind as the
 * hyperlink's latest committed one is refused ("Version already added to / deleted from
 * change set of activity", 1001). Only in a project VOB (else "vob" text 89, 1001). Log entry
 * 196 (no event of its own); its replay repeats the count and the variable. */
tbs_status_t pfl_activity_cset_add_ent(vob_vob_h_t vobh, tbs_dbid_t activity, vob_cset_ent_kind_t kind,
                                       tbs_dbid_t hlink, vob_vob_h_t ver_vobh, tbs_dbid_t crde,
                                       tbs_boolean_t checkout, const vob_event_info_t *event,
                                       const struct vob_oplog_entry *entry);
/* The entries of a deleted change hyperlink: committed ones stay with dbid 0, pending ones go;
 * mod_count unchanged, no event, no log entry. Only in a project VOB (else text 89, 1001). */
tbs_status_t pfl_activity_cset_delete_ent(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t hlink);
/* The line of (root, vob) in ACT_VOB_MODCNT becomes "<root>;<vob>=<count>", standing last; a
 * value in the older form is rewritten in this one first. Stored with obj_set_process_var,
 * unlogged. */
tbs_status_t pfl_activity_set_vob_modcnt(const tbs_oid_t *root, const vob_event_info_t *event, vob_vob_h_t vobh,
                                         tbs_dbid_t activity, const tbs_oid_t *vob, uint32_t count);
/* The lines of ACT_VOB_MODCNT as three parallel growable arrays in area (grow_array.h): the
 * component roots (the VOB's root directory element for a line without one), the VOBs and the
 * counts, *count lines; null arrays and 0 without the variable. */
tbs_status_t pfl_activity_get_vob_modcnts(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area, tbs_oid_t **roots,
                                          tbs_oid_t **vobs, uint32_t **counts, int *count);

#ifdef __cplusplus
}
#endif

#endif
