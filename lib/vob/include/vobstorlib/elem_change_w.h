/* Element changes that move or rebuild an element's data without creating versions: another
 * storage pool. Container files are made before the database transaction, switched to in it,
 * and old ones removed after the commit; a failure removes the new ones again. Each must be
 * called with no transaction open on the handle. */
#ifndef VOBSTORLIB_ELEM_CHANGE_W_H
#define VOBSTORLIB_ELEM_CHANGE_W_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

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

#ifdef __cplusplus
}
#endif

#endif
