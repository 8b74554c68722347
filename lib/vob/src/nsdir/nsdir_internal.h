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

}  // namespace nsdir_internal

#endif
