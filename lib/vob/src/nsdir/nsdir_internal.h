// What the directory writes share.
#ifndef VOBSTORLIB_NSDIR_INTERNAL_H
#define VOBSTORLIB_NSDIR_INTERNAL_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

namespace nsdir_internal {

// Appends comment (empty: nothing is done) to the comment of the checkout event of the
// checked-out dir_version, in a write level of its own. A checked-out version without a
// checkout event is an internal error (1001).
tbs_status_t append_ckout_comment(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *comment);

// After a committed move of a name from source to target: event's comment goes on the
// checkout events of target and of another checked-out source, in transactions of their own.
// A failure only warns (the move stands), unless a transaction of the caller was open: then
// it was aborted with the move, and the failure is returned.
tbs_status_t append_move_comments(vob_vob_h_t vobh, tbs_dbid_t source, tbs_dbid_t target,
                                  const vob_event_info_t *event);

}  // namespace nsdir_internal

#endif
