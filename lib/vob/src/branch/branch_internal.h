// What the branch write modules share: their trace tag and the texts that name a branch and
// the view holding it in a refusal.
#ifndef VOBSTORLIB_SRC_BRANCH_BRANCH_INTERNAL_H
#define VOBSTORLIB_SRC_BRANCH_BRANCH_INTERNAL_H

#include <string>

#include "../read_frame.h"
#include "tbs_ids.h"

namespace branch_internal {

inline constexpr vob_read::Module kModule{"vob/branch", "lib/vob/branch_w"};

// The branch's path name for a message, "?" when it cannot be formed.
std::string pname_or_unknown(vob_vob_h_t vobh, tbs_dbid_t branch);
// The tag of the view with uuid, or the text of the uuid when no tag is found.
std::string view_name(const tbs_uuid_t &uuid);
// Message 13, 14 or 15 of "vob/branch" as an error: the branch (its path name) held by the
// checkout of the view with view_uuid, at host:path.
void print_held(int message, const std::string &pname, const tbs_uuid_t &view_uuid, const char *host,
                const char *path);

// A received entry names a version that has no checkout here: remembered as the missing
// object, 1028.
tbs_status_t missing_checkout();

}  // namespace branch_internal

#endif
