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
 * Present form: both ends in the hyperlink's own VOB. A hyperlink reaching another VOB, a
 * received entry (entry) and the side effects of predefined types are refused as internal
 * errors (1001); no operation-log entry is written yet (log, eclipse_warning and
 * this_vob_only are accepted for the callers' sake). */
tbs_status_t hlink_delete(vob_vob_h_t vobh, tbs_dbid_t hlink, tbs_dbid_t handle, int no_mastership,
                          int eclipse_warning, int internal, int this_vob_only, const vob_event_info_t *event,
                          const struct vob_oplog_entry *entry, int log);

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
