/* Writes about a VOB as a whole: its well-known objects. */
#ifndef VOBSTORLIB_OB_W_H
#define VOBSTORLIB_OB_W_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

struct vob_oplog_entry;

#ifdef __cplusplus
extern "C" {
#endif

/* Records dbid as the VOB's well-known object index (0..86, else an internal error and
 * 1001; a null dbid 1072), in a write transaction level nested in the caller's: the previous
 * holder loses the predefined flag (0x1), the new one gets it, and the handle's well-known
 * cache is flushed. With log on a replicated VOB the change is logged (133). entry is a
 * received log entry to replay (index and object from its body, the entry appended), else
 * null. */
tbs_status_t ob_set_wk_obj(vob_vob_h_t vobh, int index, tbs_dbid_t dbid, int log,
                           const struct vob_oplog_entry *entry);

/* Sets (flag non-zero) or clears the VOB's replicated flag (0x40 of the VOB object), in a
 * write transaction level; the handle reads the flag anew at its next transaction. */
tbs_status_t ob_set_replication(vob_vob_h_t vobh, int flag);

#ifdef __cplusplus
}
#endif

#endif
