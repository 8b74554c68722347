// What the policy and role-map modules share: the readability test of their records, the
// failure of a record read, and the VOB-ACL warnings at identity-preserving replicas.
#ifndef VOBSTORLIB_POLICY_INTERNAL_H
#define VOBSTORLIB_POLICY_INTERNAL_H

#include <cstddef>

#include "../read_frame.h"
#include "../trig/type_triggers.h"
#include "kssvclib/credutl.h"
#include "tbssvclib/tbs_acl.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

struct trig_session;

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
// A copy of the role map's effective ACL of kind (null when it has none), read without the
// readability test; free with tbs_sid_acl_free.
tbs_status_t effective_acl_of(vob_vob_h_t vobh, tbs_dbid_t rolemap, vob_mtype_t kind, tbs_sid_acl_h_t *acl);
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

// The writes.

constexpr int kFeatureLevelPolicies = 8;
constexpr size_t kNameSize = 256;
constexpr int kWkDefaultPolicy = 80;
constexpr int kWkDefaultRolemap = 81;
constexpr const char *kUnknownRolemap = "<<unknown rolemap>>";

// The preserve mode of the local replica local (1 when the VOB has none, local 0).
tbs_status_t preserve_mode_of(vob_vob_h_t vobh, tbs_dbid_t local, int *mode);
// The same, the local replica read first.
tbs_status_t local_preserve_mode(vob_vob_h_t vobh, int *mode);

// Below feature level 8: "vob" text 81 with the word of operation op and 8, and 1043.
tbs_status_t require_policy_level(vob_vob_h_t vobh, vob_op_t op);
// Whether a result that does not fit is refused: not for a privileged caller on the VOB's
// host in ACL recovery mode, nor while the handle replays.
bool fit_enforced(vob_vob_h_t vobh);
// The object's name into name; fallback when it cannot be read. The status of the read.
tbs_status_t name_or(vob_vob_h_t vobh, tbs_dbid_t object, const char *fallback, char (&name)[kNameSize]);
// 1 when the VOB is replicated (0 also when that cannot be read).
bool replicated(vob_vob_h_t vobh);
// The caller's SID credentials, into *caller; with match, the caller must be that identity:
// else 1002 (a reset for someone else changes nothing). A failed fetch is reported.
tbs_status_t caller_for_reset(const credutl_sid_t *match, credutl_sid_credentials_t *caller);
// Whether a replayed create or redefine keeps the identities its entry carries: both the
// local replica and the entry preserve identities (mode 1), or the local replica awaits its
// recovery and the entry came from it.
tbs_status_t replay_keeps_identities(vob_vob_h_t vobh, tbs_dbid_t local, int local_mode, int recorded_mode,
                                     tbs_dbid_t origin, bool *keep);
// The owner and group of a new policy or role map: the VOB owner's, every other field 0.
tbs_status_t creation_fstat(vob_vob_h_t vobh, tbs_fstat_db_t *fstat);

// The caller's event record, or the default (or current) one when the caller gave none;
// optionally with another comment.
class Event {
public:
    Event(vob_vob_h_t vobh, const vob_event_info_t *given) : vobh_(vobh), given_(given) {}
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;
    ~Event();
    tbs_status_t get(const vob_event_info_t **event);
    // The event with comment instead of its own (comment must outlive the object).
    tbs_status_t get_with_comment(const char *comment, const vob_event_info_t **event);

private:
    vob_vob_h_t vobh_;
    const vob_event_info_t *given_;
    vob_event_info_t made_{};
    bool owned_ = false;
    vob_event_info_t copy_{};
};

// The trigger session of one public write of a policy or role map.
using TypeTriggers = trig_frame::TypeTriggers;

// At a replica that does not preserve identities, a privileged caller: *wanted true. A
// refused privilege is returned (1051).
tbs_status_t reset_wanted(vob_vob_h_t vobh, bool *wanted);
// Whether a change of a policy or role map asks for its mastership: at a replica that
// preserves identities.
tbs_status_t change_checks_master(vob_vob_h_t vobh, int *check_master);

}  // namespace acc_policy

#endif
