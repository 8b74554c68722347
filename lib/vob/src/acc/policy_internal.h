// What the policy and role-map modules share: the readability test of their records, the
// failure of a record read, and the VOB-ACL warnings at identity-preserving replicas.
#ifndef VOBSTORLIB_POLICY_INTERNAL_H
#define VOBSTORLIB_POLICY_INTERNAL_H

#include "../read_frame.h"
#include "tbssvclib/tbs_acl.h"
#include "vobstorlib/map.h"

namespace acc_policy {

// 1063 without a message when the caller may not read the object; a failed test is returned.
tbs_status_t require_readable(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype);
// A failed read of one record: "vob" text 113 for an object the database lacks, then the
// failure of the level.
tbs_status_t fail_record_read(vob_read::Level &level, db_status_t db_status, int line);
// *preserved true when the local replica preserves identities and permissions (mode 1).
tbs_status_t identities_preserved(vob_vob_h_t vobh, bool *preserved);
// The role-map warnings naming "Owner-User" and then "Owner-Group" when acl holds them.
void warn_owner_entries(tbs_sid_acl_h_t acl);

}  // namespace acc_policy

#endif
