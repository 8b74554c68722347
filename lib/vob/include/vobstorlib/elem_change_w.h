/* Element changes that move or rebuild an element's data without creating versions: another
 * storage pool, or the data of another element's versions. Container files are made before
 * the database transaction, switched to in it, and old ones removed after the commit; a
 * failure removes the new ones again. Each must be called with no transaction open on the
 * handle. */
#ifndef VOBSTORLIB_ELEM_CHANGE_W_H
#define VOBSTORLIB_ELEM_CHANGE_W_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

struct vob_oplog_entry;

#ifdef __cplusplus
extern "C" {
#endif

/* Gives the element (file or directory) new_pool in the place of its pool of that pool's
 * kind. For the source pool of a file element every container is first copied into the new
 * pool (through the VOB's file server when its data goes that way), which move_allowed must
 * permit. Records a chpool event on the element (event null: the default event info) and no
 * log entry. Refusals print their message and answer 1001 (a derived pool for a file
 * element, the same pool, a move not allowed, an element changed meanwhile); the access
 * check's status; a failed copy its status after its message, with nothing changed and no
 * new container left. A failure to remove an old container after the commit is returned with
 * the change made. */
tbs_status_t elem_change_pool(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t new_pool, int move_allowed,
                              const vob_event_info_t *event);

/* Gives the element new_type. rebuild_allowed must be non-zero when the type manager
 * changes; entry is a received "chtype_elem" entry (element and new_type 0) when replaying,
 * which allows the rebuild itself and, for the type the element has already, records only
 * the event and appends the entry. In a VOB that counts lines in PC style the versions' line
 * counts are recomputed from their cleartexts (line feeds + 1) when the element becomes a
 * text element and cleared when it stops being one. Records a chtype event (event null: the
 * default event info) and, on a replicated VOB, appends a "chtype_elem" entry. Refusals
 * print their message and answer 1001 (the same type, an element kind the type is not for,
 * a manager change not allowed, versions of 2 GB or more the new manager cannot hold);
 * binary_delta_file below feature level 1 answers 1043; the access check's status; replay
 * refusals 1027, 1028, 1001. */
tbs_status_t elem_change_type(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t new_type, int rebuild_allowed,
                              const vob_event_info_t *event, const struct vob_oplog_entry *entry);
/* Gives the versions of target_element the data of the versions of source_element (in the
 * same VOB or another) that have the same object identifiers: each container of the source
 * is copied into the target's source pool and the target's versions switched to the copies;
 * the target's old containers are removed after the commit. Only a privileged user of the
 * target VOB may (map_is_privileged's refusal is returned before any file work); the change
 * records an event (operation 71) on the target element and no log entry. A target version
 * missing for a source one, or a failed copy, changes nothing and leaves no new container. */
tbs_status_t elem_change_ver_data(vob_vob_h_t source_vobh, tbs_dbid_t source_element, vob_vob_h_t target_vobh,
                                  tbs_dbid_t target_element);

#ifdef __cplusplus
}
#endif

#endif
