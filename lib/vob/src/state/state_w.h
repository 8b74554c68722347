// State writes that other writes of the process layer make inside their own transaction.
#ifndef VOBSTORLIB_SRC_ACT_STATE_W_H
#define VOBSTORLIB_SRC_ACT_STATE_W_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

namespace state_w {

// Removes state without an entry of its own, nested in the caller's write transaction: its
// history event on the VOB object (event, no comment of its own), then the object. For the
// states of a replayed state-type removal, whose one entry stands for them.
tbs_status_t remove_unlogged(vob_vob_h_t vobh, tbs_dbid_t state, const vob_event_info_t *event);

}  // namespace state_w

#endif
