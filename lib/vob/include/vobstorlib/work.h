/* Work items of the legacy process model: a user works on an activity in a view. The reads,
 * the logged writes that create and delete work records, and set-work across the process VOBs
 * of a view. */
#ifndef VOBSTORLIB_WORK_H
#define VOBSTORLIB_WORK_H

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

struct vob_oplog_entry;

/* Indexes of the "vob/work" catalog. */
enum {
    WORK_MSG_DUPLICATE = 0,
    WORK_MSG_CHECKOUTS_UNKNOWN = 1,
    WORK_MSG_HAS_CHECKOUTS = 2, /* activity selector */
    WORK_MSG_SET_IN_VIEW = 3,   /* user name, host, host path */
    WORK_MSG_SET_IN_UUID = 4,   /* user name, view uuid */
    WORK_MSG_UNSET_IN_VIEW = 5, /* user name, host, host path */
    WORK_MSG_NOT_AVAILABLE = 6,
    WORK_MSG_CONCURRENT = 7
};
#define WORK_MSG_COUNT 8

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/work" catalog (library "vob_lib", facility 70, 8 texts). */
const imsg_msg_table_t *_work_vob_msg_table_adr(void);

/* Batch iterator (ob_cursor_t protocol, ob_next_work) over the work items of user in the
 * view: a null user (0) or null view uuid means any. */
tbs_status_t work_next_view_items(vob_vob_h_t vobh, tbs_dbid_t user, const tbs_uuid_t *view_uuid,
                                  ob_cursor_t **cursor, int max, vob_work_item_t *items, int *count);
/* *has 1 when a work record of the VOB names the view, else 0 (also for a view the VOB does
 * not know). */
tbs_status_t work_view_has_work(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid, int *has);
tbs_status_t vob_work_view_has_work(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid, int *has);

/* Whether user may set work on the activity: assigned to it, and the activity and all its
 * ancestors in states of the active kind. 0, or 1001 with a "vob/act" message. */
tbs_status_t act_validate_setwork(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t user);

/* Logged writes (replayed from entry when given: the handle and the entry only). */
/* Sets the user's work on the activities in the view: each activity must pass
 * act_validate_setwork, the user must have no work item in the view yet (text 7, 1001) and no
 * record may exist for an activity (text 0, 1001); the view entity is created or found, and
 * each activity gets a record, a history event (68) and its Setwork flag. Entry 68. */
tbs_status_t work_set_user(vob_vob_h_t vobh, tbs_dbid_t user, const char *host, const char *host_path,
                           const tbs_uuid_t *view_uuid, int count, const tbs_dbid_t *activities,
                           const vob_event_info_t *event, const struct vob_oplog_entry *entry);
/* Deletes the user's records of the activities in the view (a view the VOB does not know:
 * nothing), a history event (78) per activity and batch, the Setwork flag cleared with the
 * last record. Entry 121, also when nothing was deleted. */
tbs_status_t work_unset_user(vob_vob_h_t vobh, tbs_dbid_t user, const tbs_uuid_t *view_uuid, int count,
                             const tbs_dbid_t *activities, const vob_event_info_t *event,
                             const struct vob_oplog_entry *entry);
/* Deletes the work records of a removed view entity, one entry 121 (no event) each. With
 * check_mastership a record whose activity another replica than local masters is kept and
 * sets *kept. Not replayable itself. */
tbs_status_t work_rm_view(vob_vob_h_t vobh, tbs_dbid_t view, int check_mastership, tbs_dbid_t local,
                          const tbs_uuid_t *view_uuid, int *kept);
/* The writes inside a process-engine session per activity (set: kind 8; unset: kind 26,
 * warning first about checkouts in the activities' change sets); view_tag names the view to
 * the engine. vob_work_set_user is reached only through set-work. */
tbs_status_t vob_work_set_user(vob_vob_h_t vobh, tbs_dbid_t user, const char *host, const char *host_path,
                               const tbs_uuid_t *view_uuid, int count, const tbs_dbid_t *activities,
                               const char *view_tag, const vob_event_info_t *event);
tbs_status_t vob_work_unset_user(vob_vob_h_t vobh, tbs_dbid_t user, const tbs_uuid_t *view_uuid, int count,
                                 const tbs_dbid_t *activities, const char *view_tag, const vob_event_info_t *event);
/* Set-work in the view of view_uuid: count pairs (vobhs[i], items[i]) give the new work, one
 * user per VOB; the view's own process VOBs join with user_name resolved there (empty: the
 * calling user). Inside one set-work step of the view server (ended on every path), the
 * users' items that no new item keeps are unset in every VOB, then the new ones set. Not
 * atomic across VOBs: a failure leaves earlier VOBs changed and is returned. The first
 * argument is not read. */
tbs_status_t vob_utl_set_work(void *unused, const char *user_name, const tbs_uuid_t *view_uuid, int count,
                              const vob_vob_h_t *vobhs, const vob_work_item_t *items, const char *view_tag,
                              const vob_event_info_t *event);
/* Clears the activity's Setwork flag when no work record names it (unlogged inner write). */
tbs_status_t work_cond_clr_has_setwork(vob_vob_h_t vobh, tbs_dbid_t activity);

#ifdef __cplusplus
}
#endif

#endif
