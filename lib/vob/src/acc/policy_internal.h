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
// *vob_object the VOB object (well-known object 1) when the local replica preserves
// identities and permissions, else 0: the VOB-ACL warnings concern only such replicas.
tbs_status_t preserved_vob_object(vob_vob_h_t vobh, tbs_dbid_t *vob_object);
// The start of a VOB-ACL warning about new_info: the call traced, new_info checked (1072), the
// read level started and the VOB object found as preserved_vob_object finds it. A failure
// has ended the level.
template <class Info>
tbs_status_t start_vob_acl_warning(vob_read::Level &level, vob_vob_h_t vobh, const vob_read::Module &module,
                                   const char *routine, const Info *new_info, tbs_dbid_t *vob_object) {
    vob_read::trace_called(module, routine);
    if (const tbs_status_t status = vob_read::check_outputs(module, routine, __LINE__, new_info);
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = preserved_vob_object(vobh, vob_object); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    return TBS_ST_OK;
}
// The role-map warnings naming "Owner-User" and then "Owner-Group" when acl holds them.
void warn_owner_entries(tbs_sid_acl_h_t acl);

// Frees the non-null ACLs of the first count entries (at most max) and clears them; the
// status of the last free.
template <class Entry, class Count>
tbs_status_t free_acls(Entry *entries, Count count, Count max) {
    tbs_status_t status = TBS_ST_OK;
    for (Count i = 0; i < count && i < max; ++i) {
        if (entries[i].acl != nullptr) {
            status = tbs_sid_acl_free(entries[i].acl);
            entries[i].acl = nullptr;
        }
    }
    return status;
}

}  // namespace acc_policy

#endif
