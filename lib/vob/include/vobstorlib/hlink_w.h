/* Hyperlink writes: deletion, and putting back a hyperlink that a failed operation had
 * removed. */
#ifndef VOBSTORLIB_HLINK_W_H
#define VOBSTORLIB_HLINK_W_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vob_types.h"
#include "vobstorlib/map.h"
#include "vobstorlib/oplog.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Deletes a hyperlink named by its dbid in vobh or by a handle (one of its arrows), exactly
 * one of them (else an internal error and 1072): its arrow, the "rmhlink" events on its ends
 * and the "destroy sub-object" event on the VOB object (when event is given), and the
 * hyperlink object. no_mastership and internal are handed to the access checks.
 * With log set, a replicated VOB logs the "rmhlink" entry (the hyperlink's oid, the event
 * on the VOB object). A received "rmhlink" entry is replayed (by entry alone: no mastership
 * test, internal): no arrow of the hyperlink here remembers the null identifier with last
 * byte 2 and answers 1028.
 * Deleting a Change hyperlink (well-known index 25) of a project VOB from feature level 7
 * drops the arrow from its activity's change set (pfl_activity_cset_delete_ent), live and on
 * replay; an activity in a VOB that is neither a process nor a project VOB is an internal
 * error (1001).
 * Present form: both ends in the hyperlink's own VOB. A hyperlink reaching another VOB and the
 * replay of a half-link whose hyperlink object lies elsewhere are refused as internal errors
 * (1001); the other predefined types' side effects and the legacy change sets are not kept
 * yet (eclipse_warning and this_vob_only are accepted for the callers' sake). */
tbs_status_t hlink_delete(vob_vob_h_t vobh, tbs_dbid_t hlink, tbs_dbid_t handle, int no_mastership,
                          int eclipse_warning, int internal, int this_vob_only, const vob_event_info_t *event,
                          const struct vob_oplog_entry *entry, int log);

/* Creates a hyperlink of home_type from first to second (to_first: from second to first) in
 * vobh (other_vobh and second both null: no second end), with the "mkhlink" events on its
 * ends (the "Attached hyperlink" comment unless no_comment) and, on a replicated VOB with log
 * set and ends of logged kinds, the "mkhlink" entry of the feature level's layout. The new
 * hyperlink into *hlink (0 on failure).
 * Present form: both ends in vobh, no texts, bidirectional, no type acquisition, a type whose
 * creation changes nothing on its ends or a Change hyperlink (whose activity must lie in a
 * process or project VOB), no received entry; anything else is refused as an internal error
 * (1001). A predefined type (well-known index non-zero) is checked before anything is
 * written: both ends present, once between the two objects, no cycle of its kind (except
 * Merge, RelocationVOB and IncrementalLbtype), and the process layer's types kept from direct
 * use (hlink_check_pfl_internal, strict; internal passes). A failed rule prints an error and
 * is 1001; with warn_only it prints a warning and the creation goes on. */
tbs_status_t hlink_create_loggable(vob_vob_h_t vobh, tbs_dbid_t first, tbs_dbid_t home_type, const char *first_text,
                                   vob_vob_h_t other_vobh, tbs_dbid_t second, tbs_dbid_t other_type,
                                   const char *second_text, int to_first, int unidirectional, int type_acquire,
                                   int no_comment, int warn_only, int internal, const vob_event_info_t *event,
                                   const struct vob_oplog_entry *entry, int log, tbs_dbid_t *hlink);
/* hlink_create_loggable with log set. */
tbs_status_t hlink_create(vob_vob_h_t vobh, tbs_dbid_t first, tbs_dbid_t home_type, const char *first_text,
                          vob_vob_h_t other_vobh, tbs_dbid_t second, tbs_dbid_t other_type, const char *second_text,
                          int to_first, int unidirectional, int type_acquire, int no_comment, int warn_only,
                          int internal, const vob_event_info_t *event, const struct vob_oplog_entry *entry,
                          tbs_dbid_t *hlink);

/* A hyperlink of the predefined hyperlink type of well-known index (its type in each VOB) from
 * from in vobh to to in other_vobh, bidirectional, without texts, made as an internal write
 * (hlink_create). A null handle or object, a null out word or an index whose well-known
 * object is no hyperlink type is an internal error and 1072. When both handles hold an open
 * transaction (one handle that holds one, too) the call is an internal error and 1001; when one
 * of them does, that transaction is committed first and started again at its levels after the
 * creation. The new hyperlink into *hlink, 0 on failure. A Change hyperlink (index 25) needs
 * its activity in a process or project VOB (else "Unknown VOB type", an internal error, 1001).
 * Present form: both ends in vobh (another VOB is refused by hlink_create). */
tbs_status_t hlink_create_wk(vob_vob_h_t vobh, tbs_dbid_t from, vob_vob_h_t other_vobh, tbs_dbid_t to, int index,
                             const vob_event_info_t *event, tbs_dbid_t *hlink);

/* Room of a hyperlink type's display name. */
#define HLINK_TYPE_DISPLAY_SIZE 1024
/* The selector of hyperlink type in vobh into buffer (HLINK_TYPE_DISPLAY_SIZE bytes), or
 * "<hlink type name not available>" when it cannot be read; returns buffer. */
char *hlink_type_display_name(tbs_dbid_t type, vob_vob_h_t vobh, char *buffer);
/* *circular 1 when from in from_vobh is reachable from to in to_vobh along hyperlinks of the
 * predefined type of well-known index (each VOB's own type of it), or when both are one
 * object. Each object is visited once, so cycles already in the data end the search. A far
 * end that cannot be reached prints why and is 1001. */
tbs_status_t hlink_check_circular(int index, vob_vob_h_t from_vobh, tbs_dbid_t from, vob_vob_h_t to_vobh,
                                  tbs_dbid_t to, int *circular);
/* Hyperlinks of the process layer's predefined types are kept from direct use: passes with
 * internal set or for another index; a caller privileged for vobh is warned and passes; one
 * who is not is refused (message, 1001) when strict is set or not privileged from any host
 * either, and otherwise warned. type names the hyperlink type in the messages. */
tbs_status_t hlink_check_pfl_internal(tbs_dbid_t type, vob_vob_h_t vobh, int index, int internal, int strict);

/* A hyperlink removed earlier, as hlink_remember reads it before the deletion: its
 * identifier, master replica, type, and both ends in its VOB (0: a missing end). */
typedef struct hlink_removed {
    tbs_oid_t oid;
    tbs_dbid_t master;
    tbs_dbid_t type;
    tbs_dbid_t from;
    tbs_dbid_t to;
} hlink_removed_t;

/* What hlink_restore needs to put back the hyperlink behind handle, whose ends both lie in
 * vobh. */
tbs_status_t hlink_remember(vob_vob_h_t vobh, tbs_dbid_t handle, hlink_removed_t *removed);
/* Puts a removed hyperlink back as it was (same identifier, master, type and ends) through
 * the database alone, in a write transaction level of its own: no access check, event or
 * log entry, as the deletion it undoes is being taken back. The new dbid into *hlink (may be
 * null). */
tbs_status_t hlink_restore(vob_vob_h_t vobh, const hlink_removed_t *removed, tbs_dbid_t *hlink);

#ifdef __cplusplus
}
#endif

#endif
