/* The views of a project VOB from feature level 7: the view entity (one per view uuid, with
 * the view server's host and the view storage's host path) and, hung on it, at most one stream
 * and at most one current change-set activity; their reads, the five logged writes that change
 * them, and the "vob/pfl_view" catalog.
 *
 * The writes follow the process layer's logged-write frame: the arguments after the handle,
 * then the event and the received entry (replay: the handle and the entry alone; the write's
 * arguments come from the entry's body). A VOB below feature level 7 refuses every write with
 * "Operation "%s" not valid while VOB feature level is less than %d.\n" and 1043; a null
 * required argument of the live form is an internal error and 1072. */
#ifndef VOBSTORLIB_PFL_VIEW_H
#define VOBSTORLIB_PFL_VIEW_H

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

/* Indexes of the "vob/pfl_view" catalog (facility 84). */
enum {
    PFL_VIEW_MSG_ACTIVITY_HAS_COS = 0,    /* activity selector */
    PFL_VIEW_MSG_ACTIVITY_SET = 1,        /* activity selector, view uuid */
    PFL_VIEW_MSG_ACTIVITY_REMOVED = 2,    /* activity selector, view uuid */
    PFL_VIEW_MSG_IN_VIEW = 3,             /* host, host path */
    PFL_VIEW_MSG_IN_VIEW_UUID = 4,        /* view uuid */
    PFL_VIEW_MSG_IN_VIEW_2 = 5,           /* host, host path */
    PFL_VIEW_MSG_ENTITY_CREATED_UUID = 6, /* view uuid */
    PFL_VIEW_MSG_ENTITY_CREATED = 7,      /* host, host path */
    PFL_VIEW_MSG_COUNT = 8
};

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/pfl_view" catalog. */
const imsg_msg_table_t *_pfl_view_vob_msg_table_adr(void);

/* The stream of the view entity view into *stream; 1002 when it has none. */
tbs_status_t pfl_view_get_stream(vob_vob_h_t vobh, tbs_dbid_t view, tbs_dbid_t *stream);
/* The current activity of the view of uuid into *activity, 0 when it has none. A uuid the VOB
 * has no entity for answers the database's not-found status. */
tbs_status_t pfl_view_get_activity(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid, tbs_dbid_t *activity);
/* The next batch (at most max) of the VOB's view-to-activity and view-to-stream associations,
 * each {view entity, associated object}, under the library's cursor rule (a null cursor
 * starts; the call after the last batch releases the cursor and answers 0 with none). A null
 * handle or cursor slot is 1072; *count is 0 on failure. */
tbs_status_t pfl_view_get_all_activity_assocs(vob_vob_h_t vobh, ob_cursor_t **cursor, int max,
                                              vob_pfl_view_assoc_t *assocs, int *count);
tbs_status_t pfl_view_get_all_stream_assocs(vob_vob_h_t vobh, ob_cursor_t **cursor, int max,
                                            vob_pfl_view_assoc_t *assocs, int *count);

/* Creates the view's entity, or finds the one it has (logged 193 either way, no event). view
 * and created (may be null) receive the entity and whether it is new. */
tbs_status_t pfl_view_create(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid, const char *host, const char *host_path,
                             const vob_event_info_t *event, const struct vob_oplog_entry *entry, tbs_dbid_t *view,
                             tbs_boolean_t *created);
/* Sets the stream of the view (view: the entity, or 0 to find it by uuid; host and host_path
 * only name the view in the stream's history event); logged 191. The live form makes no
 * access check of its own (its caller did); the replayed one does. */
tbs_status_t pfl_view_set_stream(vob_vob_h_t vobh, tbs_dbid_t view, tbs_dbid_t stream, const tbs_uuid_t *view_uuid,
                                 const char *host, const char *host_path, const vob_event_info_t *event,
                                 const struct vob_oplog_entry *entry);
/* Removes the stream of the view (check non-zero: with the access check); logged 192 without
 * an event. A view without a stream: 0, nothing written; a replayed entry is still recorded. */
tbs_status_t pfl_view_unset_stream(vob_vob_h_t vobh, tbs_dbid_t view, const tbs_uuid_t *view_uuid, const char *host,
                                   const char *host_path, const vob_event_info_t *event,
                                   const struct vob_oplog_entry *entry, int check);
/* Makes the change-set activity the view's current one: a current activity is unset first
 * (live: its own write, event and entry 190; replayed: inside this one, unlogged), the
 * activity's state becomes "Active" (pfl_activity_set_state), a history event on the
 * activity; logged 189. */
tbs_status_t pfl_view_set_activity(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid, tbs_dbid_t activity,
                                   const vob_event_info_t *event, const struct vob_oplog_entry *entry);
/* Removes the view's current activity (its state unchanged), warning when it holds
 * checkouts; a history event on it; logged 190. A view without one: 0, nothing written; a
 * replayed entry is still recorded. */
tbs_status_t pfl_view_unset_activity(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid, const vob_event_info_t *event,
                                     const struct vob_oplog_entry *entry);
/* In a read transaction of its own: when the activity holds checkouts, the warning "Activity
 * being unset "%s" has checkouts.\n" with its selector. Nulls are 1072; a failed test is
 * returned. */
tbs_status_t pfl_view_warn_if_activity_has_cos(tbs_dbid_t activity, vob_vob_h_t vobh);

#ifdef __cplusplus
}
#endif

#endif
