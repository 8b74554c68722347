// Credential-checked cached reads: permission sets and stored file status. The caches
// behind them answer only their owner, the identity that first read through them after
// creation or a flush; other identities always ask the server and leave the cache alone.
#include "dbwirelib/db_acl_procs.h"
#include "dbwirelib/db_directory_procs.h"
#include "kssvclib/credutl.h"
#include "map_internal.h"
#include "map_read.h"
#include "vobstorlib/acc.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"

using map_read::missing_argument;
using map_read::ReadLevel;
using map_read::trace_called;

namespace {

// The caller's whole credentials for the length of one read.
class Caller {
public:
    Caller() = default;
    Caller(const Caller &) = delete;
    Caller &operator=(const Caller &) = delete;
    ~Caller() { credutl_free_whole_credentials(&credentials_); }
    bool get() { return credutl_get_complete_whole_credentials(&credentials_) == TBS_ST_OK; }
    const credutl_whole_credentials_t *operator&() const { return &credentials_; }
    const credutl_whole_credentials_t &value() const { return credentials_; }

private:
    credutl_whole_credentials_t credentials_{};
};

enum class Claim { kFresh, kOwner, kOther };

// The owner rule: an unclaimed cache (owner nobody) is claimed by the caller.
Claim claim(credutl_whole_credentials_t &owner, const credutl_whole_credentials_t &caller) {
    map_internal::Inhibit inhibit;
    if (credutl_sid_eq(&owner.user, &CREDUTL_SID_NOBODY) && credutl_sid_eq(&owner.group, &CREDUTL_SID_NOBODY)) {
        if (credutl_copy_whole_credentials(&caller, &owner) != TBS_ST_OK) {
            owner.user = CREDUTL_SID_NOBODY;
            owner.group = CREDUTL_SID_NOBODY;
            return Claim::kOther;
        }
        return Claim::kFresh;
    }
    return credutl_compare_whole_credentials(&owner, &caller) == 0 ? Claim::kOwner : Claim::kOther;
}

// Runs the whole-credentials form while the handle's server takes it (12 turns the flag off
// for good), else the SID form.
template <class Whole, class Sid>
db_status_t with_credentials(vob_vob_h_t vobh, const credutl_whole_credentials_t &caller, Whole whole, Sid sid) {
    if (vobh->whole_creds_supported) {
        const db_status_t db_status = whole(&caller);
        if (db_status != DB_INCOMPATIBLE) {
            return db_status;
        }
        vobh->whole_creds_supported = 0;
    }
    credutl_sid_credentials_t flat{};
    if (credutl_whole_credentials_to_sid(&caller, 1, &flat) != TBS_ST_OK) {
        return DB_ERROR;
    }
    return sid(&flat);
}

// Whether the caller's credentials go with a read of an object of the meta type, and the
// element to send along for a version.
tbs_status_t credential_decision(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t mtype, bool *send,
                                 tbs_dbid_t *element) {
    *send = false;
    *element = 0;
    if (map_is_privileged_local_in_recovery(vobh) || map_is_replaying(vobh) || map_is_server()) {
        return TBS_ST_OK;
    }
    int enforced = 0;
    if (const tbs_status_t status = acc_check_acls_enforced(vobh, static_cast<int>(mtype), &enforced);
        status != TBS_ST_OK) {
        return status;
    }
    *send = enforced != 0;
    if (*send && (mtype == 3 || mtype == 6 || mtype == 8)) {
        return map_ver_get_elem(vobh, dbid, element);
    }
    return TBS_ST_OK;
}

tbs_status_t get_fstat(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_fstat_db_t *fstat, bool check, const char *routine) {
    trace_called(routine);
    MAP_CHECK_VOBH(vobh);
    if (dbid == 0 || fstat == nullptr) {
        return missing_argument(routine, __LINE__);
    }
    Caller caller;
    Claim owner = Claim::kOther;
    if (check) {
        if (!caller.get()) {
            return TBS_ST_FAILED;
        }
        owner = claim(vobh->fstat_owner, caller.value());
    }
    if ((!check || owner != Claim::kOther) &&
        map_internal::hash_cache_lookup(vobh, vobh->fstat_cache, dbid, fstat, sizeof *fstat)) {
        return TBS_ST_OK;
    }
    ReadLevel level(vobh, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
        return status;
    }
    vob_mtype_t mtype = 0;
    bool send = false;
    tbs_dbid_t element = 0;
    if (check) {
        tbs_status_t status = map_obj_get_mtype(vobh, dbid, &mtype);
        if (status == TBS_ST_OK) {
            status = credential_decision(vobh, dbid, mtype, &send, &element);
        }
        if (status != TBS_ST_OK) {
            level.abort();
            return status;
        }
    }
    tbs_fstat_db_t answer{};
    db_status_t db_status = DB_OK;
    if (send) {
        db_status = with_credentials(
            vobh, caller.value(),
            [&](const credutl_whole_credentials_t *whole) {
                return db_obj_get_fstat_db_whole_cred(level.dbh(), dbid, element, whole, MAP_PERM_FSTAT, &answer);
            },
            [&](const credutl_sid_credentials_t *flat) {
                return db_obj_get_fstat_db_cred(level.dbh(), dbid, element, flat, MAP_PERM_FSTAT, &answer);
            });
    } else {
        db_status = db_obj_get_fstat_db(level.dbh(), dbid, &answer);
    }
    if (db_status == DB_NOT_FOUND || (send && db_status == DB_NO_PERMISSION)) {
        level.abort();
        return TBS_ST_NOT_FOUND;
    }
    if (db_status != DB_OK) {
        return level.fail(db_status, __LINE__);
    }
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) {
        return status;
    }
    *fstat = answer;
    if (check && owner != Claim::kOther) {
        map_fstat_cache_save(vobh, dbid, &answer);
    }
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t map_obj_get_permission(vob_vob_h_t vobh, tbs_dbid_t dbid,
                                              tbs_acl_permission_set_t *permissions) {
    constexpr const char *routine = "map_obj_get_permission";
    trace_called(routine);
    MAP_CHECK_VOBH(vobh);
    if (dbid == 0 || permissions == nullptr) {
        return missing_argument(routine, __LINE__);
    }
    *permissions = 0;
    Caller caller;
    if (!caller.get()) {
        return TBS_ST_FAILED;
    }
    const Claim owner = claim(vobh->objperm_cache.owner, caller.value());
    if (owner == Claim::kOwner &&
        map_internal::hash_cache_lookup(vobh, vobh->objperm_cache.cache, dbid, permissions, sizeof *permissions)) {
        return TBS_ST_OK;
    }
    ReadLevel level(vobh, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
        return status;
    }
    tbs_acl_permission_set_t answer = 0;
    const db_status_t db_status = with_credentials(
        vobh, caller.value(),
        [&](const credutl_whole_credentials_t *whole) {
            return db_obj_get_permission_whole(level.dbh(), dbid, whole, &answer);
        },
        [&](const credutl_sid_credentials_t *flat) { return db_obj_get_permission(level.dbh(), dbid, flat, &answer); });
    if (db_status != DB_OK) {
        MAP_INT_ERROR(MAP_MSG_PERMISSION_FETCH, static_cast<int>(dbid));
        return level.fail(db_status, __LINE__);
    }
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) {
        return status;
    }
    *permissions = answer;
    if (owner != Claim::kOther) {
        map_objperm_cache_save(vobh, dbid, answer);
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_obj_get_fstat_db(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_fstat_db_t *fstat) {
    return get_fstat(vobh, dbid, fstat, true, "map_obj_get_fstat_db");
}

extern "C" tbs_status_t map_obj_get_fstat_db_no_perm(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_fstat_db_t *fstat) {
    return get_fstat(vobh, dbid, fstat, false, "map_obj_get_fstat_db_no_perm");
}
