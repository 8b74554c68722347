/* The VOB library's public calls on events.
 *
 * vob_event_delete, vob_events_delete, vob_event_change_comment and vob_event_get_info trace
 * "<name> called" at level 3 under "vob" and run the inner call of vobstorlib/event.h or
 * vobstorlib/event_w.h inside a cleanup frame, then check the VOB's session: a transaction
 * left open outside a user transaction is aborted and the call returns 1001. The other calls
 * only trace their name and forward to the inner call of the same name without "vob_". */
#ifndef VOBSTORLIB_VOB_EVENT_H
#define VOBSTORLIB_VOB_EVENT_H

#include "vobstorlib/event.h"
#include "vobstorlib/event_w.h"

#ifdef __cplusplus
extern "C" {
#endif

tbs_status_t vob_event_delete(vob_vob_h_t vobh, tbs_dbid_t event);
tbs_status_t vob_events_delete(vob_vob_h_t vobh, int count, const tbs_dbid_t *events);
/* event_change_comment under a trigger session (operation chevent on the event's object)
 * whose triggers see the event with comment in place of its old one: a veto's status ends
 * the call before any change; the post-operation triggers run after a change. */
tbs_status_t vob_event_change_comment(vob_vob_h_t vobh, tbs_dbid_t event, const char *comment,
                                      const char *view_tag, int mode);
tbs_status_t vob_event_get_info(vob_vob_h_t vobh, tbs_dbid_t event, stg_area_t area, vob_event_info_t *info);

tbs_status_t vob_event_get_idstr(vob_vob_h_t vobh, tbs_dbid_t event, size_t size, char *buffer);
tbs_status_t vob_event_info_get_curr(vob_vob_h_t vobh, stg_area_t area, vob_event_info_t *info);
/* unused is not read. */
tbs_status_t vob_event_info_set_default(const char *login_name, const char *group_name, const char *full_name,
                                        const char *host_name, struct timeval time, const void *unused);
tbs_status_t vob_event_info_clear_default(void);
tbs_status_t vob_event_info_get_def_or_curr(vob_vob_h_t vobh, stg_area_t area, vob_event_info_t *info);
tbs_status_t vob_event_info_free(vob_vob_h_t vobh, vob_event_info_t *info);

/* vob_event_get_obj and vob_event_info_get_default are the library's own: not exported. */

#ifdef __cplusplus
}
#endif

#endif
