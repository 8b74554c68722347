/* The VOB library's public calls on trigger types.
 *
 * Each call but vob_trtype_free_info traces "<name> called" at level 3 under "vob" and runs
 * its inner operation (vobstorlib/trtype.h) inside a cleanup frame, then checks the VOB's
 * session: a transaction left open outside a user transaction is aborted and the call
 * returns 1001. A failure raised inside aborts the open transaction and is raised on to the
 * caller's frame. */
#ifndef VOBSTORLIB_VOB_TRTYPE_H
#define VOBSTORLIB_VOB_TRTYPE_H

#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* trtype_get_info. */
tbs_status_t vob_trtype_get_info(vob_vob_h_t vobh, tbs_dbid_t trtype, stg_area_t area, vob_trtype_info_t *info);
/* trtype_free_info, traced only. */
tbs_status_t vob_trtype_free_info(vob_trtype_info_t *info);
/* trtype_next_objs. */
tbs_status_t vob_trtype_next_objs(vob_vob_h_t vobh, tbs_dbid_t trtype, int list, ob_cursor_t **cursor, int max,
                                  tbs_dbid_t *objects, int *count);

/* The writes run in a trigger session of the type operation: its pre-operation triggers
 * run first, and a veto ends the call with 1001 before anything is written. After a
 * successful write the caches of the view of view_tag (null: the current view) are
 * refreshed and the post-operation triggers run; their failures are theirs to report. */

/* Makes the trigger type name (trtype_create; session of "mktype"); its dbid into *trtype. */
tbs_status_t vob_trtype_create(vob_vob_h_t vobh, const char *name, const vob_trtype_info_t *info,
                               const char *view_tag, const vob_event_info_t *event, tbs_dbid_t *trtype);
/* Replaces the trigger type's record (trtype_redefine; session of "modtype"). */
tbs_status_t vob_trtype_redefine(vob_vob_h_t vobh, tbs_dbid_t trtype, const vob_trtype_info_t *info,
                                 const char *view_tag, const vob_event_info_t *event);
/* Deletes the trigger type (trtype_delete; session of "rmtype", removal handed to it: a set
 * removal asks for a privileged caller and runs the pre-operation triggers without a veto).
 * Every view's caches are refreshed afterwards. trigger_request is not read: the session is
 * always set up, since its pre-operation triggers are the VOB's veto policy. */
tbs_status_t vob_trtype_delete(vob_vob_h_t vobh, tbs_dbid_t trtype, int rmall, int removal, const char *view_tag,
                               const void *trigger_request, const vob_event_info_t *event);
/* Deletes every trigger type of the VOB (for a replica made by import), with its hyperlinks
 * and attachments, without trigger sessions. A trigger type named in another's restrictions
 * waits for a later pass; after 100 passes that still leave some, "vob/trtype" text 6 is
 * printed and the call returns 1001 (those trigger types stay). Any other failure ends the
 * call with its status. */
tbs_status_t vob_trtype_delete_all_trtypes_for_mkrep_imp(vob_vob_h_t vobh, const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
