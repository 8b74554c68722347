// Identity mapping at the edge of the wire: the exported calls that map credentials, ACLs,
// file status and principals to the server host's form before they run their procedure,
// and the mapping of identities in replies back to the local form.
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

constexpr const char *kTraceTag = "dbrpc";

// The server host of the handle's connection; null when there is none (the procedure's
// wrapper then reports the missing client and sends nothing, so nothing is mapped).
const char *host_of(db_db_h_t dbh) {
    return dbh != nullptr && dbh->connection != nullptr ? dbh->connection->server : nullptr;
}

db_status_t local_failure(tbs_status_t status) {
    imsg_print(IMSG_ERROR, _dbrpc_db_server_msg_table_adr(), DBRPC_MSG_MAP_LOCAL, tbs_strerror(status));
    return DB_ERROR;
}

void remote_failure(tbs_status_t status) {
    imsg_print(IMSG_ERROR, _dbrpc_db_server_msg_table_adr(), DBRPC_MSG_MAP_REMOTE, tbs_strerror(status));
}

// Credential mappings: each runs call with the caller's credentials in the server's form
// (null stays null) and returns its status, or the mapping's failure with nothing sent.
struct SidMapping {
    using Credentials = credutl_sid_credentials_t;

    template <class Call>
    db_status_t operator()(db_db_h_t dbh, const Credentials *caller, Call call) const {
        const char *host = host_of(dbh);
        if (caller == nullptr || host == nullptr) {
            return call(caller);
        }
        Credentials remote{};
        const tbs_status_t status = credmap_local_to_remote_sid(caller, host, &remote);
        if (status != TBS_ST_OK) {
            return local_failure(status);
        }
        return call(&remote);
    }
};

// The mapped copy is released after the call; 12 with nothing sent (and no message) when
// the host takes no whole credentials.
struct WholeMapping {
    using Credentials = credutl_whole_credentials_t;

    template <class Call>
    db_status_t operator()(db_db_h_t dbh, const Credentials *caller, Call call) const {
        const char *host = host_of(dbh);
        if (caller == nullptr || host == nullptr) {
            return call(caller);
        }
        Credentials remote{};
        const tbs_status_t status = credmap_local_to_remote_whole(caller, host, &remote);
        if (status != TBS_ST_OK) {
            credutl_free_whole_credentials(&remote);
            return status == TBS_ST_VERSION_MISMATCH ? DB_INCOMPATIBLE : local_failure(status);
        }
        const db_status_t result = call(&remote);
        credutl_free_whole_credentials(&remote);
        return result;
    }
};

// Runs call with a copy of fstat (null stays null) in the server's form.
template <class Call>
db_status_t with_remote_fstat(db_db_h_t dbh, const tbs_fstat_db_t *fstat, Call call) {
    const char *host = host_of(dbh);
    if (fstat == nullptr || host == nullptr) {
        return call(fstat);
    }
    tbs_fstat_db_t remote = *fstat;
    const tbs_status_t status = credmap_fstat_db_local_to_remote(host, &remote);
    if (status != TBS_ST_OK) {
        return local_failure(status);
    }
    return call(&remote);
}

// Maps the caller's credentials, then the principal in the call's own copy; the call runs
// only when both map.
template <class Mapping, class Call>
db_status_t with_remote_principal(db_db_h_t dbh, tbs_sid_acl_id_t principal,
                                  const typename Mapping::Credentials *caller, Call call) {
    return Mapping{}(dbh, caller, [&](const typename Mapping::Credentials *remote_caller) {
        const char *host = host_of(dbh);
        if (host != nullptr) {
            const tbs_status_t status = credmap_sid_acl_id_local_to_remote(host, &principal);
            if (status != TBS_ST_OK) {
                return local_failure(status);
            }
        }
        return call(principal, remote_caller);
    });
}

// Runs call with a copy of the question whose credentials, when it holds any, are mapped.
template <class Mapping, class Query, class Call>
db_status_t with_remote_query(db_db_h_t dbh, const Query *question, Call call) {
    if (question == nullptr) {
        return call(question);
    }
    return Mapping{}(dbh, question->caller, [&](const typename Mapping::Credentials *remote_caller) {
        Query copy = *question;
        copy.caller = const_cast<typename Mapping::Credentials *>(remote_caller);
        return call(&copy);
    });
}

// ---- replies ----

template <u_int N>
const char *reply_host(void *args) {
    return host_of(static_cast<typename db_procedure<N>::over *>(args)->dbh);
}

template <u_int N>
typename db_procedure<N>::back &reply_of(void *result) {
    return *static_cast<typename db_procedure<N>::back *>(result);
}

// Replaces every entry's ACL by its local form. A status of 1033 (entries that name no
// local identity were left out) is taken as success. On failure nothing is replaced.
bool acls_to_local(const char *host, db_policy_info_t *acls) {
    if (host == nullptr || acls == nullptr || acls->entries == nullptr) {
        return true;
    }
    std::vector<tbs_sid_acl_h_t> mapped(acls->count, nullptr);
    for (u_int i = 0; i < acls->count; ++i) {
        const tbs_status_t status =
            credmap_sid_acl_remote_to_local(host, CREDMAP_MODE_DROP_UNMAPPABLE, acls->entries[i].acl, &mapped[i]);
        if (status != TBS_ST_OK && status != TBS_ST_SERVER_BUSY) {
            for (tbs_sid_acl_h_t acl : mapped) {
                tbs_sid_acl_free(acl);
            }
            remote_failure(status);
            return false;
        }
    }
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

bool map_results_to_local(u_int procedure, void *args, void *result) {
    switch (procedure) {
    case 362:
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

extern "C" {

db_status_t db_vob_set_vob_owner(db_db_h_t dbh, const credutl_sid_credentials_t *owner) {
    return SidMapping{}(dbh, owner, [&](const credutl_sid_credentials_t *remote) {
        return db_vob_set_vob_owner_remote(dbh, remote);
    });
}

db_status_t db_policy_set_info(db_db_h_t dbh, ks_uint32_t policy, const db_policy_info_t *acls, tbs_boolean_t *fits,
                               db_dbid_t *rolemap) {
    const char *host = host_of(dbh);
    if (acls == nullptr || host == nullptr) {
        return db_policy_set_info_remote(dbh, policy, acls, fits, rolemap);
    }
    if (acls->count > 0 && acls->entries == nullptr) {
        return local_failure(TBS_ST_INVALID_ARG);
    }
    std::unique_ptr<db_policy_acl_t[]> entries(new (std::nothrow) db_policy_acl_t[acls->count]());
    if (entries == nullptr && acls->count > 0) {
        return DB_ERROR;
    }
    db_status_t status = DB_OK;
    for (u_int i = 0; i < acls->count; ++i) {
        entries[i].mtype = acls->entries[i].mtype;
        const tbs_status_t mapped = credmap_sid_acl_local_to_remote(host, acls->entries[i].acl, &entries[i].acl);
        if (mapped != TBS_ST_OK) {
            status = local_failure(mapped);
            break;
        }
    }
    if (status == DB_OK) {
        const db_policy_info_t remote{entries.get(), acls->count};
        status = db_policy_set_info_remote(dbh, policy, &remote, fits, rolemap);
    }
    for (u_int i = 0; i < acls->count; ++i) {
        tbs_sid_acl_free(entries[i].acl);
    }
    return status;
}

db_status_t db_rolemap_set_info(db_db_h_t dbh, ks_uint32_t rolemap, const db_rolemap_info_t *info,
                                tbs_boolean_t *fits) {
    const char *host = host_of(dbh);
    if (info == nullptr || host == nullptr) {
        return db_rolemap_set_info_remote(dbh, rolemap, info, fits);
    }
    db_rolemap_info_t remote{info->policy, nullptr};
    const tbs_status_t mapped = credmap_rolemap_local_to_remote(host, info->acl, &remote.acl);
    const db_status_t status =
        mapped == TBS_ST_OK ? db_rolemap_set_info_remote(dbh, rolemap, &remote, fits) : local_failure(mapped);
    tbs_rolemap_acl_free(remote.acl);
    return status;
}

db_status_t db_obj_check_permission(db_db_h_t dbh, ks_uint32_t object, vob_op_t op,
                                    const credutl_sid_credentials_t *caller, tbs_acl_permission_set_t permissions,
                                    tbs_boolean_t *granted) {
    return SidMapping{}(dbh, caller, [&](const credutl_sid_credentials_t *remote) {
        return db_obj_check_permission_remote(dbh, object, op, remote, permissions, granted);
    });
}

db_status_t db_obj_check_permission_whole(db_db_h_t dbh, ks_uint32_t object, vob_op_t op,
                                          const credutl_whole_credentials_t *caller,
                                          tbs_acl_permission_set_t permissions, tbs_boolean_t *granted) {
    return WholeMapping{}(dbh, caller, [&](const credutl_whole_credentials_t *remote) {
        return db_obj_check_permission_whole_remote(dbh, object, op, remote, permissions, granted);
    });
}

db_status_t db_obj_get_permission(db_db_h_t dbh, ks_uint32_t object, const credutl_sid_credentials_t *caller,
                                  tbs_acl_permission_set_t *permissions) {
    return SidMapping{}(dbh, caller, [&](const credutl_sid_credentials_t *remote) {
        return db_obj_get_permission_remote(dbh, object, remote, permissions);
    });
}

db_status_t db_obj_get_permission_whole(db_db_h_t dbh, ks_uint32_t object, const credutl_whole_credentials_t *caller,
                                        tbs_acl_permission_set_t *permissions) {
    return WholeMapping{}(dbh, caller, [&](const credutl_whole_credentials_t *remote) {
        return db_obj_get_permission_whole_remote(dbh, object, remote, permissions);
    });
}

db_status_t db_obj_create_with_security(db_db_h_t dbh, const tbs_oid_t *oid, vob_mtype_t mtype, const char *name,
                                        db_dbid_t first_object, db_dbid_t second_object, const tbs_fstat_db_t *fstat,
                                        db_dbid_t rolemap, db_dbid_t *object) {
    return with_remote_fstat(dbh, fstat, [&](const tbs_fstat_db_t *remote) {
        return db_obj_create_remote_with_security(dbh, oid, mtype, name, first_object, second_object, remote, rolemap,
                                                  object);
    });
}

db_status_t db_next_objs_visible(db_db_h_t dbh, vob_mtype_t mtype, db_rcursor_h_t *cursor, int most_wanted,
                                 const credutl_sid_credentials_t *caller, tbs_acl_permission_set_t permissions,
                                 db_dbid_t *objects, int *object_count) {
    return SidMapping{}(dbh, caller, [&](const credutl_sid_credentials_t *remote) {
        return db_next_objs_visible_remote(dbh, mtype, cursor, most_wanted, remote, permissions, objects,
                                           object_count);
    });
}

db_status_t db_next_objs_visible_whole(db_db_h_t dbh, vob_mtype_t mtype, db_rcursor_h_t *cursor, int most_wanted,
                                       const credutl_whole_credentials_t *caller,
                                       tbs_acl_permission_set_t permissions, db_dbid_t *objects, int *object_count) {
    return WholeMapping{}(dbh, caller, [&](const credutl_whole_credentials_t *remote) {
        return db_next_objs_visible_whole_remote(dbh, mtype, cursor, most_wanted, remote, permissions, objects,
                                                 object_count);
    });
}

db_status_t db_effective_acl_get_info(db_db_h_t dbh, ks_uint32_t object, db_rcursor_h_t *cursor,
                                      db_policy_info_t *acls, int most_wanted, const db_eacl_query_t *question) {
    return with_remote_query<SidMapping>(dbh, question, [&](const db_eacl_query_t *remote) {
        return db_effective_acl_get_info_remote(dbh, object, cursor, acls, most_wanted, remote);
    });
}

db_status_t db_effective_acl_get_info_whole(db_db_h_t dbh, ks_uint32_t object, db_rcursor_h_t *cursor,
                                            db_policy_info_t *acls, int most_wanted,
                                            const db_eacl_query_whole_t *question) {
    return with_remote_query<WholeMapping>(dbh, question, [&](const db_eacl_query_whole_t *remote) {
        return db_effective_acl_get_info_whole_remote(dbh, object, cursor, acls, most_wanted, remote);
    });
}

db_status_t db_security_principal_get_policies(db_db_h_t dbh, tbs_sid_acl_id_t principal,
                                               const credutl_sid_credentials_t *caller,
                                               tbs_acl_permission_set_t permissions, tbs_boolean_t check,
                                               db_dbid_t **policies, int *count) {
    return with_remote_principal<SidMapping>(
        dbh, principal, caller, [&](tbs_sid_acl_id_t remote, const credutl_sid_credentials_t *remote_caller) {
            return db_security_principal_get_policies_remote(dbh, remote, remote_caller, permissions, check, policies,
                                                             count);
        });
}

db_status_t db_security_principal_get_policies_whole(db_db_h_t dbh, tbs_sid_acl_id_t principal,
                                                     const credutl_whole_credentials_t *caller,
                                                     tbs_acl_permission_set_t permissions, tbs_boolean_t check,
                                                     db_dbid_t **policies, int *count) {
    return with_remote_principal<WholeMapping>(
        dbh, principal, caller, [&](tbs_sid_acl_id_t remote, const credutl_whole_credentials_t *remote_caller) {
            return db_security_principal_get_policies_whole_remote(dbh, remote, remote_caller, permissions, check,
                                                                   policies, count);
        });
}

db_status_t db_security_principal_get_rolemaps(db_db_h_t dbh, tbs_sid_acl_id_t principal,
                                               const credutl_sid_credentials_t *caller,
                                               tbs_acl_permission_set_t permissions, tbs_boolean_t check,
                                               db_dbid_t **rolemaps, int *count) {
    return with_remote_principal<SidMapping>(
        dbh, principal, caller, [&](tbs_sid_acl_id_t remote, const credutl_sid_credentials_t *remote_caller) {
            return db_security_principal_get_rolemaps_remote(dbh, remote, remote_caller, permissions, check, rolemaps,
                                                             count);
        });
}

db_status_t db_security_principal_get_rolemaps_whole(db_db_h_t dbh, tbs_sid_acl_id_t principal,
                                                     const credutl_whole_credentials_t *caller,
                                                     tbs_acl_permission_set_t permissions, tbs_boolean_t check,
                                                     db_dbid_t **rolemaps, int *count) {
    return with_remote_principal<WholeMapping>(
        dbh, principal, caller, [&](tbs_sid_acl_id_t remote, const credutl_whole_credentials_t *remote_caller) {
            return db_security_principal_get_rolemaps_whole_remote(dbh, remote, remote_caller, permissions, check,
                                                                   rolemaps, count);
        });
}

// ---- objects, file status and events ----

db_status_t db_obj_create(db_db_h_t dbh, const tbs_oid_t *oid, vob_mtype_t mtype, const char *name, db_dbid_t type,
                          db_dbid_t second, const tbs_fstat_db_t *fstat, db_dbid_t *object) {
    return with_remote_fstat(dbh, fstat, [&](const tbs_fstat_db_t *remote) {
        return db_obj_create_remote(dbh, oid, mtype, name, type, second, remote, object);
    });
}

db_status_t db_obj_set_fstat_db(db_db_h_t dbh, ks_uint32_t object, const tbs_fstat_db_t *fstat) {
    if (fstat == nullptr) {
        return local_failure(TBS_ST_INVALID_ARG);
    }
    return with_remote_fstat(dbh, fstat, [&](const tbs_fstat_db_t *remote) {
        return db_obj_set_fstat_remote(dbh, object, remote);
    });
}

db_status_t db_obj_resolve_name_cred(db_db_h_t dbh, vob_mtype_t mtype, const char *name,
                                     const credutl_sid_credentials_t *caller, tbs_acl_permission_set_t permissions,
                                     db_dbid_t *object) {
    return SidMapping{}(dbh, caller, [&](const credutl_sid_credentials_t *remote) {
        return db_obj_resolve_name_cred_remote(dbh, mtype, name, remote, permissions, object);
    });
}

db_status_t db_obj_resolve_name_whole_cred(db_db_h_t dbh, vob_mtype_t mtype, const char *name,
                                           const credutl_whole_credentials_t *caller,
                                           tbs_acl_permission_set_t permissions, db_dbid_t *object) {
    return WholeMapping{}(dbh, caller, [&](const credutl_whole_credentials_t *remote) {
        return db_obj_resolve_name_whole_cred_remote(dbh, mtype, name, remote, permissions, object);
    });
}

db_status_t db_obj_get_name_cred(db_db_h_t dbh, ks_uint32_t object, ks_uint32_t element, long buffer_size,
                                 const credutl_sid_credentials_t *caller, tbs_acl_permission_set_t permissions,
                                 char *name) {
    return SidMapping{}(dbh, caller, [&](const credutl_sid_credentials_t *remote) {
        return db_obj_get_name_cred_remote(dbh, object, element, buffer_size, remote, permissions, name);
    });
}

db_status_t db_obj_get_name_whole_cred(db_db_h_t dbh, ks_uint32_t object, ks_uint32_t element, long buffer_size,
                                       const credutl_whole_credentials_t *caller,
                                       tbs_acl_permission_set_t permissions, char *name) {
    return WholeMapping{}(dbh, caller, [&](const credutl_whole_credentials_t *remote) {
        return db_obj_get_name_whole_cred_remote(dbh, object, element, buffer_size, remote, permissions, name);
    });
}

db_status_t db_obj_get_name_cred_quick(db_db_h_t dbh, ks_uint32_t object, ks_uint32_t element, long buffer_size,
                                       const credutl_sid_credentials_t *caller, tbs_acl_permission_set_t permissions,
                                       char *name) {
    return SidMapping{}(dbh, caller, [&](const credutl_sid_credentials_t *remote) {
        return db_obj_get_name_cred_quick_remote(dbh, object, element, buffer_size, remote, permissions, name);
    });
}

db_status_t db_obj_get_name_whole_cred_quick(db_db_h_t dbh, ks_uint32_t object, ks_uint32_t element,
                                             long buffer_size, const credutl_whole_credentials_t *caller,
                                             tbs_acl_permission_set_t permissions, char *name) {
    return WholeMapping{}(dbh, caller, [&](const credutl_whole_credentials_t *remote) {
        return db_obj_get_name_whole_cred_quick_remote(dbh, object, element, buffer_size, remote, permissions, name);
    });
}

db_status_t db_obj_get_fstat_db_cred(db_db_h_t dbh, ks_uint32_t object, ks_uint32_t element,
                                     const credutl_sid_credentials_t *caller, tbs_acl_permission_set_t permissions,
                                     tbs_fstat_db_t *fstat) {
    return SidMapping{}(dbh, caller, [&](const credutl_sid_credentials_t *remote) {
        return db_obj_get_fstat_db_cred_remote(dbh, object, element, remote, permissions, fstat);
    });
}

db_status_t db_obj_get_fstat_db_whole_cred(db_db_h_t dbh, ks_uint32_t object, ks_uint32_t element,
                                           const credutl_whole_credentials_t *caller,
                                           tbs_acl_permission_set_t permissions, tbs_fstat_db_t *fstat) {
    return WholeMapping{}(dbh, caller, [&](const credutl_whole_credentials_t *remote) {
        return db_obj_get_fstat_db_whole_cred_remote(dbh, object, element, remote, permissions, fstat);
    });
}

db_status_t db_next_lh_events_visible(db_db_h_t dbh, db_rcursor_h_t *cursor, int most_wanted,
                                      const credutl_sid_credentials_t *caller,
                                      tbs_acl_permission_set_t first_permissions,
                                      tbs_acl_permission_set_t second_permissions, vob_event_long_info_t *events,
                                      int *event_count) {
    return SidMapping{}(dbh, caller, [&](const credutl_sid_credentials_t *remote) {
        return db_next_lh_events_visible_remote(dbh, cursor, most_wanted, remote, first_permissions,
                                                second_permissions, events, event_count);
    });
}

}  // extern "C"
