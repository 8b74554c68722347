/* Writes on events themselves: deleting events and changing an event's comment.
 *
 * Each runs in a write transaction level of its own, nested in any transaction the caller
 * holds; a failure aborts the whole transaction open on the handle, the caller's levels
 * included, and is returned. */
#ifndef VOBSTORLIB_EVENT_W_H
#define VOBSTORLIB_EVENT_W_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map.h"

struct vob_oplog_entry;

#ifdef __cplusplus
extern "C" {
#endif

/* Deletes one event. A creation, checkout or import event (kinds 1, 3, 9) is an internal
 * error and 1001: the history an object needs is never deleted this way. A null handle or
 * event: 1072. */
tbs_status_t event_delete(vob_vob_h_t vobh, tbs_dbid_t event);
/* Deletes the count events listed, in one database call (none for count 0). A negative count
 * or a null list with a positive count: 1072. */
tbs_status_t events_delete(vob_vob_h_t vobh, int count, const tbs_dbid_t *events);
/* Changes the comment of event by mode (EVENT_COMMENT_*, as event_combine_comments joins):
 * APPEND and INSERT with an empty or null comment change nothing and answer 0. The change
 * must pass acc_check_chevent; REPLACE on a version's event is refused when
 * ver_check_modmaster reports the version blocked ("vob/event" message 1, 1001). A comment
 * change of a creation or checkout event is logged (code 80) on a replicated VOB.
 * entry: a received entry of code 80 to replay (the event found again as the last of the
 * body's kind on the body's object, one missing: 1028; the comment replaced by the body's);
 * else null, and then event must be given and mode valid, else an internal error and 1001. */
tbs_status_t event_change_comment(vob_vob_h_t vobh, tbs_dbid_t event, const char *comment, int mode,
                                  const struct vob_oplog_entry *entry);

#ifdef __cplusplus
}
#endif

#endif
