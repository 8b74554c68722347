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
 * Across VOBs: the home end's access check runs first; then the far VOB's half-link (its
 * end's checks, the process layer's protection, arrow, side effects, event and entry) is
 * removed in a write of its own there and committed, then the home VOB's part. A hyperlink
 * whose object or one of whose ends cannot be reached is refused ("Can't delete hyperlink
 * because one of its objects is not available.", 1001) unless named by handle or the far VOB
 * holds no arrow of it. By a handle whose hyperlink object cannot be reached, and on replay
 * of a half-link whose object lies elsewhere, only the half-link here goes. this_vob_only
 * writes the given VOB alone.
 * The side effects of the predefined types are undone on the ends: Integrate and Foundation
 * (23, 32) leave the to-end's timeline, GlobalDefinition (24) clears the from-end's local-copy
 * flag 0x8000, Change (25) counts the change of a process VOB's activity or leaves a project
 * VOB's change set (nothing in an ordinary VOB), the guards (26, 27) pass the unguard check
 * and clear 0x2000 with the last guard, the dependencies (28-31) clear the activity's flag
 * with the last one. Removing a GlobalDefinition hyperlink whose VOBs are client and
 * administrative VOB warns, with eclipse_warning, that the global definition shows again; an
 * AdminVOB hyperlink to a project VOB prints, unless internal, the command that makes it
 * again. */
tbs_status_t hlink_delete(vob_vob_h_t vobh, tbs_dbid_t hlink, tbs_dbid_t handle, int no_mastership,
                          int eclipse_warning, int internal, int this_vob_only, const vob_event_info_t *event,
                          const struct vob_oplog_entry *entry, int log);

/* The count of the object's hyperlinks of the predefined type of well-known index in
 * direction (1: the object is their from-end, 0: their to-end). */
tbs_status_t hlink_count_wk_hlinks(int index, int direction, int *count, vob_vob_h_t vobh, tbs_dbid_t object);
/* The guards of the object: hyperlinks of indices 26 and 27 that end at it. */
tbs_status_t hlink_count_guards(vob_vob_h_t vobh, tbs_dbid_t object, int *count);
/* The dependency hyperlinks (indices 28 to 31) at the object, both directions. */
tbs_status_t hlink_count_dependencies(vob_vob_h_t vobh, tbs_dbid_t object, int *count);
/* Re-points the arrow behind handle: oid replaces its from-object (replace_from non-zero) or
 * its to-object. The arrow is made again (a new dbid), in a write transaction level of its
 * own, without event or log entry. A null handle, arrow or oid is an internal error (1072). */
tbs_status_t hlink_hlinkh_update_oid(vob_vob_h_t vobh, tbs_dbid_t handle, int replace_from, const tbs_oid_t *oid);

/* Creates a hyperlink of home_type from first to second (to_first: from second to first). Its
 * object, texts ("HlinkFromText"/"HlinkToText" string attributes, quoted) and home arrow lie
 * in vobh, the VOB of first; a second in other_vobh (another VOB: cross-VOB) gets its half-link
 * there with other_type, unless unidirectional; other_vobh and second both null: no second
 * end. Each end gets the "mkhlink" event (the "Attached hyperlink" comment unless no_comment)
 * and the side effects of its type's well-known index; a replicated VOB with log set and ends
 * of logged kinds logs the "mkhlink" entry of its feature level's layout (the other VOB's
 * with unidirectional false and nobody identities). The checks run first and write nothing:
 * the ends (hlink_check_obj), two replicas of one VOB (1001), type_acquire for another type
 * than AdminVOB (1001), and the rules of the predefined types (warn_only: a warning where the
 * rule allows it; internal: the process layer's protection passes). A cross-VOB creation
 * commits the home VOB's part before it writes the other VOB.
 * With entry, the received "mkhlink" entry is replayed in vobh: the parts whose VOB is vobh
 * are made (no rules, always logged); *hlink stays 0 when the hyperlink object lies
 * elsewhere; an activity to-end here then gets act_ready_wait_trans.
 * The new hyperlink into *hlink (0 on failure). */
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

/* What a batch of use-baseline hyperlinks reads once, on its first call. */
typedef struct hlink_usebl_batch {
    tbs_oid_t home_type_oid;
    int index;
    vob_mtype_t first_mtype;
    tbs_oid_t first_oid;
    tbs_oid_t vob_oid;
} hlink_usebl_batch_t;
/* hlink_create_loggable for one hyperlink of a use-baseline batch: the first object and the
 * home type are checked and read on the first call (first_of_batch) into *batch and taken
 * from it afterwards; both types count as UseBaseline (67); of the rules only the null-end and
 * unidirectional ones apply; no side effects. entry must be null (1072). */
tbs_status_t hlink_create_loggable_usebl(vob_vob_h_t vobh, tbs_dbid_t first, tbs_dbid_t home_type,
                                         const char *first_text, vob_vob_h_t other_vobh, tbs_dbid_t second,
                                         tbs_dbid_t other_type, const char *second_text, int to_first,
                                         int unidirectional, int type_acquire, int no_comment, int warn_only,
                                         int internal, const vob_event_info_t *event,
                                         const struct vob_oplog_entry *entry, int log, tbs_dbid_t *hlink,
                                         int first_of_batch, hlink_usebl_batch_t *batch);
/* count use-baseline hyperlinks from from (a stream) to each of tos (baselines) in order; a
 * count of 0 or less does nothing. The first failure stops the batch (the hyperlinks already
 * made stay): "Unable to use baseline ..." naming that target and the stream, 1001. */
tbs_status_t hlink_create_usebls(vob_vob_h_t vobh, tbs_dbid_t from, tbs_dbid_t home_type, const char *from_text,
                                 vob_vob_h_t *other_vobhs, const tbs_dbid_t *tos, int count,
                                 const tbs_dbid_t *other_types, const char *to_text, int to_first, int unidirectional,
                                 int type_acquire, int no_comment, int warn_only, int internal,
                                 const vob_event_info_t *event, const struct vob_oplog_entry *entry,
                                 tbs_dbid_t *hlinks);

/* A hyperlink of the predefined hyperlink type of well-known index (its type in each VOB) from
 * from in vobh to to in other_vobh, bidirectional, without texts, made as an internal write
 * (hlink_create). A null handle or object, a null out word or an index whose well-known
 * object is no hyperlink type is an internal error and 1072. When both handles hold an open
 * transaction (one handle that holds one, too) the call is an internal error and 1001; when one
 * of them does, that transaction is committed first and started again at its levels after the
 * creation. The new hyperlink into *hlink, 0 on failure. */
tbs_status_t hlink_create_wk(vob_vob_h_t vobh, tbs_dbid_t from, vob_vob_h_t other_vobh, tbs_dbid_t to, int index,
                             const vob_event_info_t *event, tbs_dbid_t *hlink);

/* The end check of a creation: object of a kind that may carry a hyperlink (else internal
 * error, 1001), below feature level 1 only elements, versions, symbolic links and branches
 * and no predefined type of index 22 or more ("v3 hyperlink create", 1043), the mkhlink right
 * (acc_check_modify_hlink with remote_owner) unless it is the to-end of a cross-VOB
 * unidirectional hyperlink, which must not be a checked-out version (1001). Its meta type and
 * oid into *mtype and *oid; *index: the well-known index of type (0 for none), looked up
 * unless non-zero on entry. */
tbs_status_t hlink_check_obj(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t type, int is_from, int cross_vob,
                             int unidirectional, int internal, int *remote_owner, vob_mtype_t *mtype, tbs_oid_t *oid,
                             int *index);
/* The time of the first event of the VOB object of vobh (its creation); free_event 1 releases
 * the event read. */
tbs_status_t hlink_get_vob_create_time(struct timeval *when, vob_vob_h_t vobh, int free_event);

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
