// Identity mapping at the edge of the wire: credentials, ACLs, file status and principals in
// the server host's form for the generated calls that carry them, and the mapping of
// identities in replies back to the local form.
#include <memory>
#include <new>
#include <vector>

#include "credmaplib/credmap.h"
#include "db_credmap_internal.h"
#include "db_procs_internal.h"
#include "dbwirelib/db_credmap.h"
#include "dbwirelib/db_proc_table.h"
#include "dbwirelib/dbrpc.h"
#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_msg.h"

namespace {

// The trace tag that fstat_to_local checks with imsg_should_trace and passes to imsg_print_shared.
constexpr const char *kTraceTag = "dbrpc";

// The server host of the handle's connection; null when there is none (the procedure's
// wrapper then reports the missing client and sends nothing, so nothing is mapped).
const char *host_of(db_db_h_t dbh) {
    return dbh != nullptr && dbh->connection != nullptr ? dbh->connection->server : nullptr;
}

// Prints the message for a failed server-to-local mapping with the text of status. The reply
// mappers call it just before they return false.
void remote_failure(tbs_status_t status) {
    imsg_print(IMSG_ERROR, _dbrpc_db_server_msg_table_adr(), DBRPC_MSG_MAP_REMOTE, tbs_strerror(status));
}

// ---- replies ----

template <u_int N>
const char *reply_host(void *args) {
    // Casts the argument record to the generated argument type of procedure N to reach its handle.
    // map_results_to_local picks N per case, so the cast matches the record it was given.
    return host_of(static_cast<typename db_procedure<N>::over *>(args)->dbh);
}

template <u_int N>
typename db_procedure<N>::back &reply_of(void *result) {
    return *static_cast<typename db_procedure<N>::back *>(result);
}

// Replaces every entry's ACL by its local form. A status of 1033 (entries that name no
// local identity were left out) is taken as success. On failure nothing is replaced.
bool acls_to_local(const char *host, db_policy_info_t *acls) {
    // With no host or no entry array there is nothing to map, and the record counts as
    // successfully handled.
    if (host == nullptr || acls == nullptr || acls->entries == nullptr) {
        return true;
    }
    // Mapped ACLs are collected apart from the record, so a failure part way leaves every original
    // entry in place. Slots not yet reached stay null.
    std::vector<tbs_sid_acl_h_t> mapped(acls->count, nullptr);
    for (u_int i = 0; i < acls->count; ++i) {
        const tbs_status_t status =
            credmap_sid_acl_remote_to_local(host, CREDMAP_MODE_DROP_UNMAPPABLE, acls->entries[i].acl, &mapped[i]);
        if (status != TBS_ST_OK && status != TBS_ST_SERVER_BUSY) {
            // Releases every slot of mapped: the ACLs built so far and the null slots not reached.
            for (tbs_sid_acl_h_t acl : mapped) {
                tbs_sid_acl_free(acl);
            }
            remote_failure(status);
            return false;
        }
    }
    // Only after every entry has mapped are the originals freed and replaced, so the record never
    // mixes server and local forms.
    for (u_int i = 0; i < acls->count; ++i) {
        tbs_sid_acl_free(acls->entries[i].acl);
        acls->entries[i].acl = mapped[i];
    }
    return true;
}

bool rolemap_to_local(const char *host, db_rolemap_info_t *info) {
    if (host == nullptr || info == nullptr || info->acl == nullptr) {
        return true;
    }
    tbs_rolemap_acl_h_t mapped = nullptr;
    const tbs_status_t status = credmap_rolemap_remote_to_local(host, CREDMAP_MODE_DROP_UNMAPPABLE, info->acl, &mapped);
    if (status != TBS_ST_OK && status != TBS_ST_SERVER_BUSY) {
        // mapped is freed on failure too, so nothing the mapper left in it is kept.
        tbs_rolemap_acl_free(mapped);
        remote_failure(status);
        return false;
    }
    tbs_rolemap_acl_free(info->acl);
    info->acl = mapped;
    return true;
}

bool owner_to_local(const char *host, credutl_sid_credentials_t *owner) {
    if (host == nullptr || owner == nullptr) {
        return true;
    }
    // Unlike the ACL mappers, any status other than OK is a failure here. *owner is overwritten
    // only after a successful mapping.
    credutl_sid_credentials_t local{};
    const tbs_status_t status = credmap_remote_to_local_sid(owner, host, &local);
    if (status != TBS_ST_OK) {
        remote_failure(status);
        return false;
    }
    *owner = local;
    return true;
}

// Owner and group of a returned file status in local form. What cannot be mapped back is
// handed over as the nobody identity, traced, and the call keeps its status.
void fstat_to_local(const char *host, tbs_fstat_db_t *fstat) {
    // The whole-record mapper is tried first. Only when it fails are owner and group mapped
    // together in one call, and if that call fails, both become nobody.
    if (host == nullptr || fstat == nullptr || credmap_fstat_db_remote_to_local(host, fstat) == TBS_ST_OK) {
        return;
    }
    // Mapped one by one: an identity that does not map becomes nobody.
    credutl_sid_credentials_t remote{};
    remote.user = fstat->owner;
    remote.group = fstat->group;
    credutl_sid_credentials_t local{};
    if (credmap_remote_to_local_sid(&remote, host, &local) != TBS_ST_OK) {
        local.user = CREDUTL_SID_NOBODY;
        local.group = CREDUTL_SID_NOBODY_GROUP;
    }
    // The trace text is built from fstat's owner and group before the lines below overwrite them,
    // so it shows the server-side identities.
    if (imsg_should_trace(kTraceTag, 1)) {
        char owner[CREDUTL_SID_STR_SIZE] = "";
        char group[CREDUTL_SID_STR_SIZE] = "";
        credutl_sid_to_str(&fstat->owner, owner, sizeof owner);
        credutl_sid_to_str(&fstat->group, group, sizeof group);
        imsg_print_shared(IMSG_TRACE, kTraceTag, nullptr, IMSG_LITERAL,
                          "file status of host %s: owner %s or group %s has no local identity; nobody in its place\n",
                          host, owner, group);
    }
    fstat->owner = local.user;
    fstat->group = local.group;
}

}  // namespace

namespace dbx {

// Always returns DB_ERROR, so callers can return its result directly after the message is printed.
db_status_t local_failure(tbs_status_t status) {
    imsg_print(IMSG_ERROR, _dbrpc_db_server_msg_table_adr(), DBRPC_MSG_MAP_LOCAL, tbs_strerror(status));
    return DB_ERROR;
}

db_status_t Remote<credutl_sid_credentials_t>::map(db_db_h_t dbh, const credutl_sid_credentials_t *local) {
    // value_ first points at the caller's value, so get() passes it on unchanged when there is no
    // value, no host, or the mapping fails.
    value_ = local;
    const char *host = host_of(dbh);
    if (local == nullptr || host == nullptr) {
        return DB_OK;
    }
    const tbs_status_t status = credmap_local_to_remote_sid(local, host, &mapped_);
    if (status != TBS_ST_OK) {
        return local_failure(status);
    }
    // get() switches to the mapped copy only after a successful mapping.
    value_ = &mapped_;
    return DB_OK;
}

// Releases mapped_ whatever map did. Copying is deleted, so the same credentials are never freed
// twice.
Remote<credutl_whole_credentials_t>::~Remote() { credutl_free_whole_credentials(&mapped_); }

db_status_t Remote<credutl_whole_credentials_t>::map(db_db_h_t dbh, const credutl_whole_credentials_t *local) {
    value_ = local;
    const char *host = host_of(dbh);
    if (local == nullptr || host == nullptr) {
        return DB_OK;
    }
    const tbs_status_t status = credmap_local_to_remote_whole(local, host, &mapped_);
    if (status != TBS_ST_OK) {
        // A version mismatch becomes DB_INCOMPATIBLE with no message. Any other failure prints
        // message 23 and gives DB_ERROR.
        return status == TBS_ST_VERSION_MISMATCH ? DB_INCOMPATIBLE : local_failure(status);
    }
    value_ = &mapped_;
    return DB_OK;
}

db_status_t Remote<tbs_fstat_db_t>::map(db_db_h_t dbh, const tbs_fstat_db_t *local) {
    value_ = local;
    const char *host = host_of(dbh);
    if (local == nullptr || host == nullptr) {
        return DB_OK;
    }
    // The status is copied and mapped in the copy, leaving the caller's record untouched.
    mapped_ = *local;
    const tbs_status_t status = credmap_fstat_db_local_to_remote(host, &mapped_);
    if (status != TBS_ST_OK) {
        return local_failure(status);
    }
    value_ = &mapped_;
    return DB_OK;
}

db_status_t Remote<tbs_sid_acl_id_t>::map(db_db_h_t dbh, tbs_sid_acl_id_t local) {
    value_ = local;
    const char *host = host_of(dbh);
    // The principal is held by value and mapped in place in value_. Without a host it is passed on
    // as given.
    const tbs_status_t status = host != nullptr ? credmap_sid_acl_id_local_to_remote(host, &value_) : TBS_ST_OK;
    return status == TBS_ST_OK ? DB_OK : local_failure(status);
}

Remote<db_policy_info_t>::~Remote() {
    // entries_ is null when map never allocated. Otherwise count_ entries are visited, including
    // those map did not reach before a failure; new[]() left those value-initialised.
    for (u_int i = 0; entries_ != nullptr && i < count_; ++i) {
        tbs_sid_acl_free(entries_[i].acl);
    }
}

db_status_t Remote<db_policy_info_t>::map(db_db_h_t dbh, const db_policy_info_t *local) {
    value_ = local;
    const char *host = host_of(dbh);
    if (local == nullptr || host == nullptr) {
        return DB_OK;
    }
    // A record that announces entries but has no array is refused with DB_ERROR and message 23.
    if (local->count > 0 && local->entries == nullptr) {
        return local_failure(TBS_ST_INVALID_ARG);
    }
    entries_.reset(new (std::nothrow) db_policy_acl_t[local->count]());
    // A failed allocation gives DB_ERROR with no message. A null result for a count of 0 is
    // accepted.
    if (entries_ == nullptr && local->count > 0) {
        return DB_ERROR;
    }
    count_ = local->count;
    for (u_int i = 0; i < count_; ++i) {
        entries_[i].mtype = local->entries[i].mtype;
        const tbs_status_t mapped = credmap_sid_acl_local_to_remote(host, local->entries[i].acl, &entries_[i].acl);
        if (mapped != TBS_ST_OK) {
            return local_failure(mapped);
        }
    }
    // copy_ points at the owned entries with the mapped count, and get() now hands it out in place
    // of the caller's record.
    copy_ = db_policy_info_t{entries_.get(), count_};
    value_ = &copy_;
    return DB_OK;
}

Remote<db_rolemap_info_t>::~Remote() { tbs_rolemap_acl_free(copy_.acl); }

db_status_t Remote<db_rolemap_info_t>::map(db_db_h_t dbh, const db_rolemap_info_t *local) {
    value_ = local;
    const char *host = host_of(dbh);
    if (local == nullptr || host == nullptr) {
        return DB_OK;
    }
    copy_.policy = local->policy;
    // copy_.acl is released by the destructor whether or not this mapping succeeded.
    const tbs_status_t mapped = credmap_rolemap_local_to_remote(host, local->acl, &copy_.acl);
    if (mapped != TBS_ST_OK) {
        return local_failure(mapped);
    }
    value_ = &copy_;
    return DB_OK;
}

bool map_results_to_local(u_int procedure, void *args, void *result) {
    // Only the procedures listed here carry identities in their replies; every other procedure
    // needs no mapping and reports success.
    switch (procedure) {
    case 362:
        // ACL, role-map and owner failures return false. The file-status cases always return true,
        // because fstat_to_local falls back to nobody rather than failing.
        return rolemap_to_local(reply_host<362>(args), reply_of<362>(result).info);
    case 364:
        return acls_to_local(reply_host<364>(args), reply_of<364>(result).acls);
    case 366:
        return acls_to_local(reply_host<366>(args), reply_of<366>(result).acls);
    case 498:
        return acls_to_local(reply_host<498>(args), reply_of<498>(result).acls);
    case 415:
        return owner_to_local(reply_host<415>(args), reply_of<415>(result).owner);
    case 332:
        fstat_to_local(reply_host<332>(args), reply_of<332>(result).fstat);
        return true;
    case 480:
        fstat_to_local(reply_host<480>(args), reply_of<480>(result).fstat);
        return true;
    case 491:
        fstat_to_local(reply_host<491>(args), reply_of<491>(result).fstat);
        return true;
    case 335: {
        // Only the first record, and only when the call asked for it and succeeded.
        auto &reply = reply_of<335>(result);
        // flag is read from the argument record, so the status is mapped only when the caller
        // asked for it and the reply is DB_OK.
        if (static_cast<db_procedure<335>::over *>(args)->flag && reply.status == DB_OK) {
            fstat_to_local(reply_host<335>(args), reply.fstat);
        }
        return true;
    }
    default:
        return true;
    }
}

}  // namespace dbx

