// Modes of a handle, the VOB's type and owner, privileges and ACL recovery, the replicated
// flag, the VOB-server handle and the ACL enforcement level.
#include <cstdlib>
#include <cstring>

#include <strings.h>

#include "../db_failure.h"
#include "dbwirelib/dbrpc.h"
#include "dbwirelib/db_procs.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/pfm.h"
#include "kssvclib/stg.h"
#include "map_internal.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/vobsvr.h"

using map_internal::Inhibit;
using map_internal::now_seconds;

namespace {

enum {
    MSG_NOT_PRIVILEGED = 33,
    MSG_NOT_LOCAL = 89,
    MSG_NO_RPC_CREDS = 90
};

// Seconds for which map_get_acl_recovery_mode reuses its last reading of the environment before
// reading it again.
constexpr int64_t kAclCheckSeconds = 60;
// Age in seconds of the transaction information after which map_is_replicated marks it stale while
// a database session is open.
constexpr int64_t kStaleSeconds = 300;
// Idle seconds after which map_get_vobsvrh_proto sends a contact call on the cached server handle
// before handing it out again.
constexpr int64_t kContactSeconds = 120;
constexpr vob_object_flags_t kLineCountFlag = 0x1000u;

// One flag for the whole process, not per handle: set by map_set_server and cleared only by
// clear_server_for_tests.
int server_process = 0;

// Prints the called-routine trace line only when imsg_should_trace allows level 3 for MAP_TAG, so
// untraced calls cost one check.
void trace_called(const char *routine) {
    if (imsg_should_trace(MAP_TAG, 3)) {
        imsg_print_shared(IMSG_TRACE, MAP_TAG, _vob_vob_msg_table_adr(), VOB_MSG_CALLED, routine);
    }
}

// Reports a failed call by name with the text of its status; callers still return the status
// themselves.
void print_call_failed(const char *call, tbs_status_t status) {
    imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, call, imsg_strerror(status));
}

// Whether the caller is privileged for the VOB: privileged credentials or the owner among
// them. 0 with *privileged, or a failure status.
tbs_status_t caller_privileged(vob_vob_h_t vobh, int *privileged) {
    *privileged = 0;
    // owner ends up pointing into the handle's cached owner_sids, so it is borrowed and never
    // freed here.
    const credutl_sid_credentials_t *owner = nullptr;
    if (const tbs_status_t status = map_get_vob_owner(vobh, &owner); status != TBS_ST_OK) {
        return status;
    }
    credutl_whole_credentials_t caller{};
    // Any failure to get the caller's credentials becomes TBS_ST_FAILED with *privileged left 0;
    // the library's own status is not passed on.
    if (credutl_get_complete_whole_credentials(&caller) != TBS_ST_OK) {
        return TBS_ST_FAILED;
    }
    *privileged = credutl_is_privileged(&caller) || credutl_has_user(&caller, &owner->user) ? 1 : 0;
    // Credentials are freed only on the path where they were obtained.
    credutl_free_whole_credentials(&caller);
    return TBS_ST_OK;
}

// kLocalOrRemoteAllowed accepts a remote VOB only when ob_remote_privileged_allowed says so,
// kLocalOnly needs a local VOB, and kAnywhere skips the locality test.
enum Locality { kLocalOrRemoteAllowed = 0, kLocalOnly = 1, kAnywhere = 2 };

// Shared body of the three map_is_privileged variants: privilege is checked before locality, and
// both failures return TBS_ST_NOT_PRIVILEGED but with different messages, shown or not according
// to quiet.
tbs_status_t privileged_test(vob_vob_h_t vobh, int quiet, Locality locality) {
    MAP_CHECK_VOBH(vobh);
    int privileged = 0;
    if (const tbs_status_t status = caller_privileged(vobh, &privileged); status != TBS_ST_OK) {
        return status;
    }
    if (!privileged) {
        map_error(quiet, MSG_NOT_PRIVILEGED);
        return TBS_ST_NOT_PRIVILEGED;
    }
    if (locality == kAnywhere) {
        return TBS_ST_OK;
    }
    if (locality == kLocalOrRemoteAllowed && ob_remote_privileged_allowed(vobh)) {
        return TBS_ST_OK;
    }
    // Reached for kLocalOnly, and for kLocalOrRemoteAllowed when remote privilege is not allowed
    // for this VOB.
    if (map_is_local_vob(vobh)) {
        return TBS_ST_OK;
    }
    map_error(quiet, MSG_NOT_LOCAL);
    return TBS_ST_NOT_PRIVILEGED;
}

// Refreshes the flags of the VOB object when no session holds them.
tbs_status_t refresh_vob_flags(vob_vob_h_t vobh) {
    // With a database session open the cached flags are used as they are; otherwise
    // refresh_trans_info rereads them so the flag getters see current values.
    return vobh->db_session != nullptr ? TBS_ST_OK : map_internal::refresh_trans_info(vobh);
}

// Clearing the pointer after freeing makes the next map_get_vobsvrh_proto open a fresh handle
// instead of reusing a freed one.
void forget_vobsvr(vob_vob_h_t vobh) {
    vobsvr_free_handle(vobh->vobsvr);
    vobh->vobsvr = nullptr;
}

}  // namespace

extern "C" tbs_status_t map_set_server(void) {
    server_process = 1;
    return TBS_ST_OK;
}

extern "C" int map_is_server(void) { return server_process; }

namespace map_internal {
void clear_server_for_tests() { server_process = 0; }
}  // namespace map_internal

// An invalid handle reads as 0; unlike map_is_replaying and map_is_repairing, the stored value is
// returned as is, not forced to 0 or 1.
extern "C" int map_is_making_vob(vob_vob_h_t vobh) {
    return map_check_vobh(vobh, MAP_SOURCE, __LINE__) ? vobh->making_vob : 0;
}

extern "C" int map_is_replaying(vob_vob_h_t vobh) {
    return map_check_vobh(vobh, MAP_SOURCE, __LINE__) && vobh->replaying ? 1 : 0;
}

extern "C" int map_is_repairing(vob_vob_h_t vobh) {
    return map_check_vobh(vobh, MAP_SOURCE, __LINE__) && vobh->repairing ? 1 : 0;
}

// The exporter is the replay originator; *oid is written before the test, so a null originator
// leaves the null oid in *oid and reports an internal error.
extern "C" tbs_status_t map_get_exporter_oid(vob_vob_h_t vobh, tbs_oid_t *oid) {
    MAP_CHECK_VOBH(vobh);
    *oid = vobh->replay_originator;
    if (tbs_oid_eq(oid, &TBS_OID_NULL)) {
        return vob_read::internal_error(map_internal::kModule, __LINE__);
    }
    return TBS_ST_OK;
}

// The flag is stored unchanged, and map_is_fix_cntr_ign_locks returns it unchanged.
extern "C" tbs_status_t map_set_fix_cntr_ign_locks(vob_vob_h_t vobh, int flag) {
    MAP_CHECK_VOBH(vobh);
    vobh->fixing_counters_ignores_locks = flag;
    return TBS_ST_OK;
}

extern "C" int map_is_fix_cntr_ign_locks(vob_vob_h_t vobh) {
    return map_check_vobh(vobh, MAP_SOURCE, __LINE__) ? vobh->fixing_counters_ignores_locks : 0;
}

extern "C" int map_is_pc_line_count(vob_vob_h_t vobh) {
    // An invalid handle and a failed flag refresh both read as 0, so callers cannot tell them from
    // a VOB without the flag.
    if (!map_check_vobh(vobh, MAP_SOURCE, __LINE__) || refresh_vob_flags(vobh) != TBS_ST_OK) {
        return 0;
    }
    return vobh->pc_line_count ? 1 : 0;
}

extern "C" tbs_status_t map_set_vob_type(vob_vob_h_t vobh, int type) {
    MAP_CHECK_VOBH(vobh);
    // A type outside MAP_VOB_ORDINARY to MAP_VOB_PROJECT is ignored but still returns TBS_ST_OK;
    // map_get_vob_type decodes the same two flags back.
    if (type >= MAP_VOB_ORDINARY && type <= MAP_VOB_PROJECT) {
        vobh->process_vob = type != MAP_VOB_ORDINARY;
        vobh->project_vob = type == MAP_VOB_PROJECT;
    }
    return TBS_ST_OK;
}

// *type gets its default before the handle check so it holds a defined value on every failure.
extern "C" tbs_status_t map_get_vob_type(vob_vob_h_t vobh, int *type) {
    *type = MAP_VOB_ORDINARY;
    MAP_CHECK_VOBH(vobh);
    if (const tbs_status_t status = refresh_vob_flags(vobh); status != TBS_ST_OK) {
        return status;
    }
    *type = !vobh->process_vob ? MAP_VOB_ORDINARY : vobh->project_vob ? MAP_VOB_PROJECT : MAP_VOB_PROCESS;
    return TBS_ST_OK;
}

// Process and project VOBs both count; on failure *flag is 0 and the failing status is returned.
extern "C" tbs_status_t map_is_pvob(vob_vob_h_t vobh, int *flag) {
    int type = MAP_VOB_ORDINARY;
    const tbs_status_t status = map_get_vob_type(vobh, &type);
    *flag = status == TBS_ST_OK && type != MAP_VOB_ORDINARY ? 1 : 0;
    return status;
}

extern "C" tbs_status_t map_get_curr_domain_dbid(vob_vob_h_t vobh, const char *name, tbs_dbid_t *dbid) {
    MAP_CHECK_VOBH(vobh);
    // A cached dbid is returned only when it is nonzero and the name matches exactly
    // (case-sensitive); a null name on either side gives TBS_ST_NOT_FOUND.
    if (vobh->current_domain != 0 && name != nullptr && vobh->current_domain_name != nullptr &&
        std::strcmp(name, vobh->current_domain_name) == 0) {
        *dbid = vobh->current_domain;
        return TBS_ST_OK;
    }
    return TBS_ST_NOT_FOUND;
}

extern "C" tbs_status_t map_set_curr_domain_dbid(vob_vob_h_t vobh, const char *name, const tbs_dbid_t *dbid) {
    MAP_CHECK_VOBH(vobh);
    // The name is copied before anything changes, so an allocation failure leaves the old cache
    // intact; a null name stores null, which map_get_curr_domain_dbid never matches.
    char *copy = name != nullptr ? stg_strdup(name) : nullptr;
    if (name != nullptr && copy == nullptr) {
        return TBS_ST_NO_MEMORY;
    }
    Inhibit inhibit;
    stg_free(vobh->current_domain_name);
    vobh->current_domain_name = copy;
    vobh->current_domain = *dbid;
    return TBS_ST_OK;
}

extern "C" int map_is_local_vob(vob_vob_h_t vobh) {
    if (!map_check_vobh(vobh, MAP_SOURCE, __LINE__)) {
        return 0;
    }
    // The answer is remembered in the handle after the first successful determination and returned
    // from then on without asking for the host again.
    if (vobh->local_vob_known) {
        return vobh->local_vob;
    }
    const char *host = nullptr;
    const char *global = nullptr;
    // Only the host is used; a failed lookup or an empty host returns 0 without caching, so a
    // later call tries again.
    if (map_get_fsname(vobh, &host, &global) != TBS_ST_OK || host == nullptr || *host == '\0') {
        return 0;  // unknown host: not local, and nothing is remembered
    }
    const int local = fileutl_is_localhost(host) ? 1 : 0;
    Inhibit inhibit;
    vobh->local_vob = local;
    vobh->local_vob_known = 1;
    return local;
}

extern "C" tbs_status_t map_new_open_cursor(vob_vob_h_t vobh) {
    MAP_CHECK_VOBH(vobh);
    ++vobh->open_cursors;
    return TBS_ST_OK;
}

extern "C" void map_removed_open_cursor(vob_vob_h_t vobh) {
    // The count never drops below zero, so an extra removal is ignored.
    if (map_check_vobh(vobh, MAP_SOURCE, __LINE__) && vobh->open_cursors > 0) {
        --vobh->open_cursors;
    }
}

extern "C" tbs_status_t map_reset_acl_recovery_mode_check_time(vob_vob_h_t vobh) {
    trace_called("map_reset_acl_recovery_mode_check_time");
    MAP_CHECK_VOBH(vobh);
    Inhibit inhibit;
    // Zero makes the next map_get_acl_recovery_mode reread the environment at once, since any
    // current time exceeds 0 plus kAclCheckSeconds.
    vobh->acl_recovery.check_time = 0;
    return TBS_ST_OK;
}

// HVANE_ACL_RECOVERY_MODE is compared ignoring case: QUIET turns the mode on and quiet, TRUE turns
// it on but not quiet, and any other or missing value turns it off unless acls_off is set.
extern "C" int map_get_acl_recovery_mode(vob_vob_h_t vobh) {
    trace_called("map_get_acl_recovery_mode");
    if (!map_check_vobh(vobh, MAP_SOURCE, __LINE__)) {
        return 0;
    }
    Inhibit inhibit;
    auto &mode = vobh->acl_recovery;
    const int64_t now = now_seconds();
    // Example: with a reading at 1000, calls at 1050 and 1060 reuse it and a call at 1061 reads
    // the environment again.
    if (now > mode.check_time + kAclCheckSeconds) {
        const char *value = std::getenv("HVANE_ACL_RECOVERY_MODE");
        const bool quiet = value != nullptr && *value != '\0' && strcasecmp(value, "QUIET") == 0;
        const bool on = quiet || (value != nullptr && strcasecmp(value, "TRUE") == 0);
        mode.on = on || mode.acls_off ? 1 : 0;
        mode.quiet = quiet ? 1 : 0;
        mode.check_time = now;
    }
    // acls_off forces the mode on even between readings, so map_acls_off takes effect on the next
    // call.
    if (mode.acls_off) {
        mode.on = 1;
    }
    return mode.on;
}

extern "C" int map_is_quiet_acl_recovery(vob_vob_h_t vobh) {
    trace_called("map_is_quiet_acl_recovery");
    // Uses only the cached flags and never reads the environment, so it reflects the last
    // map_get_acl_recovery_mode call.
    return map_check_vobh(vobh, MAP_SOURCE, __LINE__) && vobh->acl_recovery.on && vobh->acl_recovery.quiet ? 1 : 0;
}

extern "C" void map_acls_off(vob_vob_h_t vobh) {
    trace_called("map_acls_off");
    if (map_check_vobh(vobh, MAP_SOURCE, __LINE__)) {
        Inhibit inhibit;
        vobh->acl_recovery.acls_off = 1;
    }
}

extern "C" void map_acls_on(vob_vob_h_t vobh) {
    trace_called("map_acls_on");
    if (map_check_vobh(vobh, MAP_SOURCE, __LINE__)) {
        Inhibit inhibit;
        // Clearing acls_off does not turn the mode off: mode.on stays as it is until the next
        // environment reading recomputes it.
        vobh->acl_recovery.acls_off = 0;
    }
}

extern "C" tbs_status_t map_get_vob_owner(vob_vob_h_t vobh, const credutl_sid_credentials_t **owner) {
    trace_called("map_get_vob_owner");
    *owner = nullptr;
    MAP_CHECK_VOBH(vobh);
    // The NOBODY user SID marks the owner cache as empty, so the owner is fetched from the VOB
    // server once and then served from the handle.
    if (credutl_sid_eq(&vobh->owner_sids.user, &CREDUTL_SID_NOBODY)) {
        vobsvr_handle_t *server = nullptr;
        if (const tbs_status_t status = map_get_vobsvrh(vobh, &server); status != TBS_ST_OK) {
            return status;
        }
        credutl_sid_credentials_t fetched{};
        if (const tbs_status_t status = vobsvr_get_vob_owner(server, &fetched); status != TBS_ST_OK) {
            print_call_failed("vobsvr_get_vob_owner", status);
            return status;
        }
        Inhibit inhibit;
        // The cache is written only after a successful fetch, so a failed fetch is retried on the
        // next call.
        vobh->owner_sids = fetched;
    }
    *owner = &vobh->owner_sids;
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_get_vob_owner_compat(vob_vob_h_t vobh, const credutl_credentials_t **owner) {
    *owner = nullptr;
    MAP_CHECK_VOBH(vobh);
    // A uid of -1 marks the compatibility ids as not yet converted; they are derived from the SID
    // owner and then cached in the handle.
    if (vobh->owner_ids.uid == -1) {
        const credutl_sid_credentials_t *sids = nullptr;
        if (const tbs_status_t status = map_get_vob_owner(vobh, &sids); status != TBS_ST_OK) {
            return status;
        }
        credutl_credentials_t ids{};
        if (const tbs_status_t status = credutl_sid_credentials_to_credentials(sids, &ids); status != TBS_ST_OK) {
            return status;
        }
        vobh->owner_ids = ids;
    }
    *owner = &vobh->owner_ids;
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_is_privileged(vob_vob_h_t vobh, int quiet) {
    return privileged_test(vobh, quiet, kLocalOrRemoteAllowed);
}

extern "C" tbs_status_t map_is_privileged_and_local(vob_vob_h_t vobh, int quiet) {
    return privileged_test(vobh, quiet, kLocalOnly);
}

extern "C" tbs_status_t map_is_privileged_anywhere(vob_vob_h_t vobh, int quiet) {
    return privileged_test(vobh, quiet, kAnywhere);
}

extern "C" int map_is_privileged_local_in_recovery(vob_vob_h_t vobh) {
    if (!map_check_vobh(vobh, MAP_SOURCE, __LINE__)) {
        return 0;
    }
    int level = 0;
    // Any failure or a feature level below 8 gives 0; map_get_acl_recovery_mode may reread the
    // environment here.
    if (map_get_feature_level(vobh, &level) != TBS_ST_OK || !map_get_acl_recovery_mode(vobh) || level < 8) {
        return 0;
    }
    int privileged = 0;
    if (caller_privileged(vobh, &privileged) != TBS_ST_OK) {
        return 0;
    }
    return privileged && map_is_local_vob(vobh) ? 1 : 0;
}

// Works without an open VOB: it opens a temporary server handle from host, global storage and
// replica uuid, and frees it on every path after it was obtained.
extern "C" tbs_status_t map_is_privileged_closed(const char *host, const char *global_stg,
                                                 const tbs_uuid_t *replica_uuid, int *flag) {
    *flag = 0;
    vobsvr_handle_t *server = nullptr;
    if (const tbs_status_t status = vobsvr_get_handle(host, global_stg, replica_uuid, 0, &server);
        status != TBS_ST_OK) {
        return status;
    }
    credutl_sid_credentials_t owner{};
    tbs_status_t status = vobsvr_get_vob_owner(server, &owner);
    if (status != TBS_ST_OK) {
        print_call_failed("vobsvr_get_vob_owner", status);
        vobsvr_free_handle(server);
        // A failed owner fetch is reported but returns TBS_ST_OK with *flag 0, so the caller sees
        // not privileged rather than an error.
        return TBS_ST_OK;
    }
    credutl_whole_credentials_t caller{};
    if (credutl_get_complete_whole_credentials(&caller) != TBS_ST_OK) {
        status = TBS_ST_FAILED;
    } else {
        *flag = credutl_is_privileged(&caller) || credutl_has_user(&caller, &owner.user) ? 1 : 0;
        credutl_free_whole_credentials(&caller);
    }
    vobsvr_free_handle(server);
    return status;
}

extern "C" int map_has_priv_creds_on_server(vob_vob_h_t vobh) {
    // Only privileged credentials count here; the VOB owner is not considered, unlike
    // caller_privileged.
    if (!map_check_vobh(vobh, MAP_SOURCE, __LINE__) || !credutl_is_privileged(nullptr)) {
        return 0;
    }
    return ob_remote_privileged_allowed(vobh) || map_is_local_vob(vobh) ? 1 : 0;
}

extern "C" tbs_status_t map_get_rpc_server_db_creds(vob_vob_h_t vobh, void **creds) {
    MAP_CHECK_VOBH(vobh);
    *creds = vobh->rpc_server_db_creds;
    if (*creds == nullptr) {
        MAP_INT_ERROR(MSG_NO_RPC_CREDS);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_is_replicated(vob_vob_h_t vobh, int *flag) {
    *flag = 0;
    MAP_CHECK_VOBH(vobh);
    // With a session open the flag is not reread; once the information is older than kStaleSeconds
    // it is marked stale, e.g. information from 1000 is marked at 1301.
    if (vobh->db_session != nullptr) {
        if (now_seconds() > vobh->trans_info_time + kStaleSeconds) {
            vobh->trans_info_stale = 1;
        }
    } else if (const tbs_status_t status = map_internal::refresh_trans_info(vobh); status != TBS_ST_OK) {
        return status;
    }
    *flag = vobh->replicated;
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_is_replicated_ext(vob_vob_h_t vobh, int *flag) {
    *flag = 0;
    MAP_CHECK_VOBH(vobh);
    // Marking the information stale first makes refresh_trans_info reread it even while a session
    // is open.
    vobh->trans_info_stale = 1;
    if (const tbs_status_t status = map_internal::refresh_trans_info(vobh); status != TBS_ST_OK) {
        return status;
    }
    *flag = vobh->replicated;
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_get_vobsvrh_proto(vob_vob_h_t vobh, int transport, int lock, vobsvr_handle_t **handle) {
    *handle = nullptr;
    // Locking is only allowed over TCP; this is checked before the handle check, so a bad request
    // fails even on an invalid handle.
    if (lock && transport != MAP_VOBSVR_TCP) {
        return vob_read::invalid_arg(map_internal::kModule, "map_get_vobsvrh_proto", __LINE__, TBS_ST_FAILED);
    }
    MAP_CHECK_VOBH(vobh);
    if (lock) {
        pfm_inhibit();
    }
    // The guard calls pfm_enable on every return once pfm_inhibit was called, including the error
    // returns below.
    struct Enable {
        bool on;
        ~Enable() {
            if (on) pfm_enable();
        }
    } enable{lock != 0};

    if (vobh->vobsvr != nullptr) {
        // A handle in error, or of another protocol when one was asked for, is dropped;
        // MAP_VOBSVR_ANY accepts any protocol.
        if (vobsvr_geterror(vobh->vobsvr) != TBS_ST_OK ||
            (transport != MAP_VOBSVR_ANY && vobsvr_get_protocol(vobh->vobsvr) != transport)) {
            forget_vobsvr(vobh);
        } else if (now_seconds() >= vobh->vobsvr_last_use + kContactSeconds) {
            if (vobsvr_contact_call(vobh->vobsvr) != TBS_ST_OK) {
                forget_vobsvr(vobh);
            } else {
                vobh->vobsvr_last_use = now_seconds();
            }
        }
        // A handle that cannot be locked is dropped, so a locked handle is opened in its place
        // below.
        if (vobh->vobsvr != nullptr && lock && vobsvr_lock_server(vobh->vobsvr) != TBS_ST_OK) {
            forget_vobsvr(vobh);
        }
    }
    if (vobh->vobsvr == nullptr) {
        const char *host = nullptr;
        const char *global = nullptr;
        if (const tbs_status_t status = map_get_fsname(vobh, &host, &global); status != TBS_ST_OK) {
            return status;
        }
        vobsvr_handle_t *fresh = nullptr;
        // A locked request opens a locked handle; otherwise the plain open is told whether TCP was
        // asked for.
        const tbs_status_t status =
            lock ? vobsvr_get_handle_locked(host, global, &vobh->replica_oid, &fresh)
                 : vobsvr_get_handle(host, global, &vobh->replica_oid, transport == MAP_VOBSVR_TCP, &fresh);
        if (status != TBS_ST_OK) {
            return status;
        }
        vobh->vobsvr = fresh;
        vobh->vobsvr_last_use = now_seconds();
    }
    *handle = vobh->vobsvr;
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_get_vobsvrh(vob_vob_h_t vobh, vobsvr_handle_t **handle) {
    return map_get_vobsvrh_proto(vobh, MAP_VOBSVR_ANY, 0, handle);
}

extern "C" tbs_status_t map_get_acl_enforcement(vob_vob_h_t vobh, int *level) {
    trace_called("map_get_acl_enforcement");
    *level = 0;
    MAP_CHECK_VOBH(vobh);
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) {
        return status;
    }
    // Below feature level 8 the level stays 0 and the call succeeds without touching the database.
    if (feature_level < 8) {
        return TBS_ST_OK;
    }
    // A nonzero cached value is reused; zero means not yet read, so the database is read again on
    // each such call.
    if (vobh->acl_enforcement != 0) {
        *level = vobh->acl_enforcement;
        return TBS_ST_OK;
    }
    db_db_h_t token = nullptr;
    if (const tbs_status_t status = map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token);
        status != TBS_ST_OK) {
        return status;
    }
    vob_acl_enforced_t enforced{};
    if (const db_status_t db_status = db_vob_get_acl_enforcement(token, &enforced); db_status != DB_OK) {
        // vob_db_failure receives the token and returns the status for the failed read.
        return vob_db_failure(vobh, &token, db_status, MAP_TAG, MAP_SOURCE, __LINE__);
    }
    // Values above 3 are rejected: the transaction is aborted and TBS_ST_FAILED returned without
    // caching.
    const int value = enforced <= 3 ? static_cast<int>(enforced) : -1;
    if (value < 0) {
        map_db_abort_trans(vobh, &token);
        return TBS_ST_FAILED;
    }
    {
        Inhibit inhibit;
        vobh->acl_enforcement = value;
        map_internal::note_save(vobh, map_internal::SAVE_ACL_ENFORCEMENT);
    }
    *level = value;
    // *level is already set when the transaction ends, so it holds the value even if ending the
    // transaction fails.
    return map_db_end_trans(vobh, &token);
}
