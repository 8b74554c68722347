// Protection of containers: the protection an object gives the containers of its data, and
// the pending lists that give one protection to many containers in one VOB-server request.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kssvclib/fileutl.h"

#include "kssvclib/pfm.h"
#include "pool_internal.h"
#include "tbssvclib/tbs_acl.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/acc.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/policy.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/rolemap.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/vobsvr.h"

namespace {

using pool_mod::kAclsEnforced;
using pool_mod::kFeatureLevelAcls;
using pool_mod::kPool;
using pool_mod::OwnedAcl;

// The object type whose ACL and default rights are given to containers.
constexpr vob_mtype_t kFileElem = VOB_MTYPE_FILE_ELEM;
// A pending list is flushed when it reaches this many containers.
constexpr u_int kListMax = VOBSVR_PROTECT_LIST_MAX;
constexpr const char *kProblemLog = "err_elem_oid_log";
// Cap on the characters pool_container_oid_text takes after the dash.
constexpr std::size_t kOidTextMax = 32;

// What a container of an object's data takes: the object's owner and group, its mode (before
// it is made read-only) and, where the VOB enforces ACLs, an ACL.
struct Protection {
    // Owner and group, copied from the object's stored file status.
    credutl_sid_credentials_t identity{};
    // The object's mode as stored; the write bits are removed only when a request is sent.
    tbs_fmode_t mode = 0;
    // True only at feature level kFeatureLevelAcls or above with enforcement at least
    // kAclsEnforced. While false, acl stays empty and a null ACL record is sent.
    bool acl_enforced = false;
    int feature_level = 0;
    OwnedAcl acl;
};

// The role map that governs the object's element; 0 with *has_element false for an object
// that has no element (no ACL then).
tbs_status_t element_rolemap(vob_vob_h_t vobh, tbs_dbid_t object, bool *has_element, tbs_dbid_t *rolemap) {
    *has_element = false;
    // Versions and branches are mapped to their element and a file element is its own element. Any
    // other type returns early with *has_element false and *rolemap not written, so callers must
    // preset it.
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    tbs_dbid_t element = object;
    tbs_status_t status = TBS_ST_OK;
    if (mtype == VOB_MTYPE_VERSION) {
        status = ver_get_elem(vobh, object, &element);
    } else if (mtype == VOB_MTYPE_BRANCH) {
        status = branch_get_elem(vobh, object, &element);
    } else if (mtype != kFileElem) {
        return TBS_ST_OK;
    }
    if (status != TBS_ST_OK) return status;
    *has_element = true;
    return obj_get_rolemap(vobh, element, 1, 1, 1, rolemap);
}

// The file-element ACL of the role map's effective ACLs (a copy; an empty ACL when there is
// none) and the element permission set.
tbs_status_t file_element_acl(vob_vob_h_t vobh, tbs_dbid_t rolemap, OwnedAcl *out) {
    rolemap_effective_acl_info_t info{};
    tbs_oid_t policy_oid{};
    // The ACL info is freed on every path, on failure here and after the copy below.
    tbs_status_t status =
        rolemap_get_effective_acl_info(vobh, rolemap, nullptr, &kFileElem, 0, 1, &info, nullptr, &policy_oid);
    if (status != TBS_ST_OK) {
        rolemap_effective_acl_free_info(&info);
        return status;
    }
    // The effective ACLs as the policy templates they were made from.
    policy_info_t templates{};
    // The count is capped at ROLEMAP_EFFECTIVE_ACL_MAX so that a larger count cannot index past
    // info.pairs or templates.entries.
    for (int i = 0; i < std::min(info.count, ROLEMAP_EFFECTIVE_ACL_MAX); ++i) {
        templates.entries[templates.count++] = policy_info_entry_t{static_cast<vob_mtype_t>(info.pairs[i].mtype),
                                                                   info.pairs[i].acl};
    }
    // Cleared first, so a failure never leaves part of an earlier ACL in *out.
    out->reset();
    out->record.kind = kFileElem;
    const policy_info_entry_t *entry = nullptr;
    status = utl_get_obj_acl_from_policy_info(kFileElem, &templates, &entry);
    // The template entries point at ACLs owned by info, so the copy has to be made before
    // rolemap_effective_acl_free_info runs. A missing file-element entry, or one with no ACL, gets
    // a freshly created ACL instead.
    if (status == TBS_ST_OK && entry->acl != nullptr) {
        status = tbs_sid_acl_copy(entry->acl, &out->record.acl);
    } else if (status == TBS_ST_OK || status == TBS_ST_NOT_FOUND) {
        status = tbs_sid_acl_create(&out->record.acl);
    }
    if (status == TBS_ST_OK) status = policy_get_mtype_default_flags(kFileElem, &out->record.rights);
    rolemap_effective_acl_free_info(&info);
    // On any failure *out is reset, so the caller holds either a complete ACL record or none.
    if (status != TBS_ST_OK) out->reset();
    return status;
}

// The protection of object's containers; given is the caller's ACL, or null to compute it.
tbs_status_t object_protection(vob_vob_h_t vobh, tbs_dbid_t object, const vob_eacl_obj_mappable_t *given,
                                const char *pathname, Protection *out) {
    // Read without a permission check.
    tbs_fstat_db_t fstat{};
    if (const tbs_status_t status = map_obj_get_fstat_db_no_perm(vobh, object, &fstat); status != TBS_ST_OK) {
        return status;
    }
    out->identity.user = fstat.owner;
    out->identity.group = fstat.group;
    out->mode = fstat.mode;
    if (const tbs_status_t status = map_get_feature_level(vobh, &out->feature_level); status != TBS_ST_OK) {
        return status;
    }
    // Below the ACL feature level acl_enforced stays false and no ACL is fetched.
    if (out->feature_level < kFeatureLevelAcls) return TBS_ST_OK;
    int enforcement = 0;
    if (const tbs_status_t status = map_get_acl_enforcement(vobh, &enforcement); status != TBS_ST_OK) return status;
    out->acl_enforced = enforcement >= kAclsEnforced;
    if (!out->acl_enforced) return TBS_ST_OK;
    // A caller-supplied ACL is copied; otherwise it is computed from the object's element.
    const tbs_status_t status =
        given != nullptr ? out->acl.copy_of(*given) : pool_mod::pool_eacl_from_obj(vobh, nullptr, object, 0, &out->acl);
    // Only a failure to compute the ACL is reported: a message, and the oid text taken from the
    // container pathname in the problem log. A failing copy of a given ACL just returns its
    // status.
    if (status != TBS_ST_OK && given == nullptr) {
        imsg_print(IMSG_ERROR, _pool_vob_msg_table_adr(), POOL_MSG_NO_EFFECTIVE_ACL, pathname, tbs_strerror(status));
        const std::string oid_text = pool_mod::pool_container_oid_text(pathname);
        if (!oid_text.empty()) pool_mod::pool_log_problem_element(oid_text.c_str());
    }
    return status;
}

// Compares owner and group only.
bool same_identity(const credutl_sid_credentials_t &a, const credutl_sid_credentials_t &b) {
    return credutl_sid_eq(&a.user, &b.user) && credutl_sid_eq(&a.group, &b.group);
}

}  // namespace

// A pending batch of containers for one VOB handle that all take one protection. pools[i] and
// pathnames[i] describe the same container.
struct pool_prot_array {
    vob_vob_h_t vobh = nullptr;
    Protection protection;
    std::vector<tbs_dbid_t> pools;
    std::vector<std::string> pathnames;  // relative to their pools
};

namespace {

void trace_restart(const char *what, std::size_t index) {
    // Printed only at trace level 3 or above.
    if (imsg_should_trace(kPool.tag, 3)) {
        imsg_print_shared(IMSG_TRACE, kPool.tag, nullptr, IMSG_LITERAL, "restarting after %s at index %d\n", what,
                          static_cast<int>(index));
    }
}

// A container the server could not protect: the message, the element in the problem log.
void report_unprotected(const Protection &protection, const char *server_path, const std::string &pathname,
                        tbs_status_t status) {
    // The message names the ACL failure when ACLs are enforced and the chmod failure otherwise. In
    // both cases the element is logged when its oid text can be found.
    if (protection.acl_enforced) {
        imsg_print(IMSG_ERROR, _pool_vob_msg_table_adr(), POOL_MSG_CANT_PROTECT, server_path, tbs_strerror(status));
    } else {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_CHMOD, server_path, tbs_strerror(status));
    }
    const std::string oid_text = pool_mod::pool_container_oid_text(pathname.c_str());
    if (!oid_text.empty()) pool_mod::pool_log_problem_element(oid_text.c_str());
}

// The server pathnames of the containers (each relative to its pool), with the right to
// change each run of one pool's data asked once, in one read transaction.
tbs_status_t server_pathnames(vob_vob_h_t vobh, const char *routine, const std::vector<tbs_dbid_t> &pools,
                              const std::vector<std::string> &pathnames, std::vector<std::string> *out) {
    // All lookups run in one read level, so any failure rolls the whole level back with
    // level.fail.
    vob_read::Level level(vobh, kPool, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    out->assign(pathnames.size(), std::string());
    for (std::size_t i = 0; i < pathnames.size(); ++i) {
        // The modify right is checked only when the pool differs from the entry before it. Pools
        // {4, 4, 7, 4} are therefore checked three times, once for each run.
        if (i == 0 || pools[i] != pools[i - 1]) {
            if (const tbs_status_t status = acc_check_modpool_data(vobh, pools[i]); status != TBS_ST_OK) {
                return level.fail(status, __LINE__);
            }
        }
        char buffer[POOL_PNAME_SIZE];
        if (const tbs_status_t status =
                pool_mod::pool_server_pname(vobh, pools[i], pathnames[i].c_str(), sizeof buffer, buffer);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        (*out)[i] = buffer;
    }
    return level.end();
}

// The VOB server handle an array goes through; switched once to TCP at most.
struct ServerRoute {
    // Starts as whatever handle map_get_vobsvrh gives.
    vob_vob_h_t vobh = nullptr;
    vobsvr_handle_t *server = nullptr;
    bool switched = false;

    bool on_udp() const { return vobsvr_get_protocol(server) == VOBSVR_PROTOCOL_UDP; }
    tbs_status_t to_tcp() {
        // Set before the call, so even a failed switch is never tried again.
        switched = true;
        return map_get_vobsvrh_proto(vobh, MAP_VOBSVR_TCP, 0, &server);
    }
};

// Protects the containers one by one in order, stopping at the first failure: its index in
// *index (count when all succeed). An ACL too long for a datagram sends the container once
// more over TCP; a failure of that switch sets *switch_failed and ends the whole array.
tbs_status_t pool_protect_container_list(ServerRoute *route, const char *const *paths, u_int count,
                                         const Protection &protection, u_int mode,
                                         const vob_eacl_obj_mappable_t &acl, int *index, bool *switch_failed) {
    *switch_failed = false;
    *index = 0;
    // *index moves only on success, so after a switch the same container is sent again.
    while (static_cast<u_int>(*index) < count) {
        const tbs_status_t status =
            vobsvr_protect_container(route->server, paths[*index], &protection.identity, mode, &acl);
        // Retried over TCP at most once per route, and only when ACLs are enforced and the route
        // is still UDP. Other statuses end the loop at this index.
        if (status == TBS_ST_1113 && protection.acl_enforced && !route->switched && route->on_udp()) {
            if (const tbs_status_t switched = route->to_tcp(); switched != TBS_ST_OK) {
                *switch_failed = true;
                return switched;
            }
            continue;
        }
        if (status != TBS_ST_OK) return status;
        ++*index;
    }
    return TBS_ST_OK;
}

// Gives every container (pathnames relative to their pools) the protection: in list
// requests from feature level 8 (over TCP), one by one before or when the server lacks them.
// A failing container is reported and the rest go on; the first failure's status, 1001 when
// failures differ. While a replication log is replayed a container that cannot take its ACL
// is left readable by the VOB owner only.
tbs_status_t pool_fix_container_protection_array(vob_vob_h_t vobh, const Protection &protection,
                                                 const std::vector<tbs_dbid_t> &pools,
                                                 const std::vector<std::string> &pathnames) {
    constexpr const char *routine = "pool_fix_container_protection_array";
    // Must be called outside a transaction; server_pathnames opens its own read level.
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kPool, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    // An empty list is rejected as an invalid argument.
    if (pathnames.empty()) return vob_read::invalid_arg(kPool, routine, __LINE__);
    std::vector<std::string> server_paths;
    if (const tbs_status_t status = server_pathnames(vobh, routine, pools, pathnames, &server_paths);
        status != TBS_ST_OK) {
        return status;
    }
    std::vector<const char *> paths;
    // The pointers stay valid because server_paths is not changed after this point.
    for (const std::string &path : server_paths) paths.push_back(path.c_str());
    // All write bits are cleared and owner read is set: 0664 becomes 0444, and 0600 becomes 0400.
    const u_int mode = (protection.mode & ~0222u) | 0400u;
    const vob_eacl_obj_mappable_t acl =
        protection.acl_enforced ? protection.acl.record : vob_eacl_obj_mappable_t_NULL;
    ServerRoute route{vobh};
    if (const tbs_status_t status = map_get_vobsvrh(vobh, &route.server); status != TBS_ST_OK) return status;
    // List requests are used only for more than one container at the ACL feature level, and go
    // over TCP. A single container or an older VOB goes one by one over the default route.
    bool list_mode = paths.size() > 1 && protection.feature_level >= kFeatureLevelAcls;
    if (list_mode && route.on_udp()) {
        if (const tbs_status_t status = route.to_tcp(); status != TBS_ST_OK) return status;
    }
    tbs_status_t kept = TBS_ST_OK;
    std::size_t start = 0;
    while (start < paths.size()) {
        const auto remaining = static_cast<u_int>(paths.size() - start);
        int index = 0;
        tbs_status_t status = TBS_ST_OK;
        if (list_mode) {
            status = vobsvr_protect_container_list(route.server, remaining, paths.data() + start,
                                                   &protection.identity, mode, &acl, &index);
            // A server without list requests drops to one-by-one mode and retries from the same
            // start.
            if (status == TBS_ST_VERSION_MISMATCH) {
                list_mode = false;
                continue;
            }
        } else {
            bool switch_failed = false;
            status = pool_protect_container_list(&route, paths.data() + start, remaining, protection, mode, acl,
                                                 &index, &switch_failed);
            // A failed TCP switch abandons the rest of the array at once, and no failure is
            // reported for the remaining containers.
            if (switch_failed) {
                map_vobsvr_free_handle(vobh);
                return status;
            }
        }
        if (status == TBS_ST_OK) break;
        // The server's index is clamped into the remaining range. With start 0, remaining 5 and
        // index 2 the failed container is 2 and the next start is 3; index 7 would clamp to 4.
        const std::size_t failed = start + std::min<std::size_t>(std::max(index, 0), remaining - 1);
        start = failed + 1;
        // While a log is replayed, a container refused with status 1112 or 1113 under enforced
        // ACLs is retried as 0400 with a null ACL. If that works, only a warning is given and no
        // failure is kept.
        if ((status == TBS_ST_1112 || status == TBS_ST_1113) && protection.acl_enforced && map_is_replaying(vobh) &&
            vobsvr_protect_container(route.server, paths[failed], &protection.identity, 0400,
                                     &vob_eacl_obj_mappable_t_NULL) == TBS_ST_OK) {
            imsg_print(IMSG_WARNING, _pool_vob_msg_table_adr(), POOL_MSG_REPLAY_NO_ACL, paths[failed]);
            trace_restart("too long error", failed + 1);
            continue;
        }
        report_unprotected(protection, paths[failed], pathnames[failed], status);
        trace_restart("error", failed + 1);
        vob_read::keep_failure(status, &kept);
    }
    // The handle is freed only when this call switched to TCP.
    if (route.switched) map_vobsvr_free_handle(vobh);
    return kept;
}

// Takes ownership of the list; it is freed on return whatever the result. A null list is no work
// and returns TBS_ST_OK.
tbs_status_t pool_fix_container_protection_execute_int(std::unique_ptr<pool_prot_array> list) {
    if (list == nullptr) return TBS_ST_OK;
    const Protection &protection = list->protection;
    if (imsg_should_trace(kPool.tag, 3)) {
        imsg_print_shared(IMSG_TRACE, kPool.tag, nullptr, IMSG_LITERAL,
                          "protecting array of %d containers: mode %o acls %d flevel %d\n",
                          static_cast<int>(list->pathnames.size()), static_cast<unsigned>(protection.mode),
                          protection.acl_enforced ? 1 : 0, protection.feature_level);
    }
    // Each container is traced only at level 5 or above.
    if (imsg_should_trace(kPool.tag, 5)) {
        for (std::size_t i = 0; i < list->pathnames.size(); ++i) {
            imsg_print_shared(IMSG_TRACE, kPool.tag, nullptr, IMSG_LITERAL, "pool %d pname %s\n",
                              static_cast<int>(list->pools[i]), list->pathnames[i].c_str());
        }
    }
    return pool_fix_container_protection_array(list->vobh, protection, list->pools, list->pathnames);
}

// Takes the pending list off the caller's pointer, interrupts held off meanwhile.
std::unique_ptr<pool_prot_array> detach(pool_prot_array_t **pending) {
    // *pending is cleared in the same inhibited span as the ownership move, so an interrupt never
    // sees a pointer to a list being released.
    pfm::Inhibited inhibited;
    std::unique_ptr<pool_prot_array> list(*pending);
    *pending = nullptr;
    return list;
}

// Containers may join a pending list only when the VOB handle, mode, enforcement, feature level,
// owner and group, ACL kind and rights all agree, together with the tbs_sid_acl_cmp_acl test on
// the two ACLs.
bool same_protection(const pool_prot_array &list, vob_vob_h_t vobh, const Protection &protection) {
    const Protection &held = list.protection;
    return list.vobh == vobh && held.mode == protection.mode && held.acl_enforced == protection.acl_enforced &&
           held.feature_level == protection.feature_level && same_identity(held.identity, protection.identity) &&
           held.acl.record.kind == protection.acl.record.kind && held.acl.record.rights == protection.acl.record.rights &&
           tbs_sid_acl_cmp_acl(held.acl.record.acl, protection.acl.record.acl) != 0;
}

}  // namespace

// Adds one container to *pending. A pending list with a different protection is first detached and
// applied. A list reaching kListMax containers is applied at once. The status returned comes from
// the last flush, so the container itself is always queued.
extern "C" tbs_status_t pool_fix_container_protection_defer(vob_vob_h_t vobh, tbs_dbid_t pool, tbs_dbid_t object,
                                                            const vob_eacl_obj_mappable_t *acl, const char *pathname,
                                                            pool_prot_array_t **pending) {
    if (pending == nullptr || pathname == nullptr) return vob_read::invalid_arg(kPool, __func__, __LINE__);
    Protection protection;
    if (const tbs_status_t status = object_protection(vobh, object, acl, pathname, &protection); status != TBS_ST_OK) {
        return status;
    }
    tbs_status_t status = TBS_ST_OK;
    std::unique_ptr<pool_prot_array> other;
    {
        pfm::Inhibited inhibited;
        // Detached under inhibition but applied outside it, since applying sends server requests.
        if (*pending != nullptr && !same_protection(**pending, vobh, protection)) other = detach(pending);
    }
    if (other != nullptr) status = pool_fix_container_protection_execute_int(std::move(other));
    std::unique_ptr<pool_prot_array> fresh;
    if (*pending == nullptr) {
        // Built outside the inhibited span and installed inside it. The ACL is moved with take, so
        // protection.acl is not used for the ACL afterwards.
        fresh = std::make_unique<pool_prot_array>();
        fresh->vobh = vobh;
        fresh->protection.identity = protection.identity;
        fresh->protection.mode = protection.mode;
        fresh->protection.acl_enforced = protection.acl_enforced;
        fresh->protection.feature_level = protection.feature_level;
        fresh->protection.acl.take(protection.acl);
    }
    if (imsg_should_trace(kPool.tag, 4)) {
        imsg_print_shared(IMSG_TRACE, kPool.tag, nullptr, IMSG_LITERAL,
                          "deferring container: mode %o acls %d flevel %d elem %d pool %d path %s\n",
                          static_cast<unsigned>(protection.mode), protection.acl_enforced ? 1 : 0,
                          protection.feature_level, static_cast<int>(object), static_cast<int>(pool), pathname);
    }
    std::unique_ptr<pool_prot_array> full;
    {
        pfm::Inhibited inhibited;
        if (fresh != nullptr) *pending = fresh.release();
        (*pending)->pools.push_back(pool);
        (*pending)->pathnames.emplace_back(pathname);
        // The container that fills the list is sent in the same flush.
        if ((*pending)->pathnames.size() >= kListMax) full = detach(pending);
    }
    if (full != nullptr) status = pool_fix_container_protection_execute_int(std::move(full));
    return status;
}

extern "C" tbs_status_t pool_fix_container_protection(vob_vob_h_t vobh, tbs_dbid_t pool, tbs_dbid_t object,
                                                      const vob_eacl_obj_mappable_t *acl, const char *pathname) {
    if (pathname == nullptr) return vob_read::invalid_arg(kPool, __func__, __LINE__);
    Protection protection;
    if (const tbs_status_t status = object_protection(vobh, object, acl, pathname, &protection); status != TBS_ST_OK) {
        return status;
    }
    // The same path as a deferred list of one container, applied at once.
    return pool_fix_container_protection_array(vobh, protection, {pool}, {pathname});
}

extern "C" tbs_status_t pool_check_container_protections(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname,
                                                         tbs_dbid_t object, u_int *state, char **report) {
    constexpr const char *routine = "pool_check_container_protections";
    if (pathname == nullptr || state == nullptr || report == nullptr) {
        return vob_read::invalid_arg(kPool, routine, __LINE__);
    }
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kPool, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    Protection protection;
    if (const tbs_status_t status = object_protection(vobh, object, nullptr, pathname, &protection);
        status != TBS_ST_OK) {
        return status;
    }
    char server_path[POOL_PNAME_SIZE];
    if (const tbs_status_t status =
            pool_mod::pool_server_pname(vobh, pool, pathname, sizeof server_path, server_path);
        status != TBS_ST_OK) {
        return status;
    }
    // Write bits are cleared and owner read is set: 0664 & 07155 is 0044, and with 0400 it is
    // 0444. The set-id and sticky bits are kept.
    const u_int mode = (protection.mode & 07155u) | 0400u;
    vobsvr_handle_t *server = nullptr;
    // Under enforced ACLs the TCP handle is requested; otherwise the default handle is used.
    if (const tbs_status_t status = protection.acl_enforced
                                        ? map_get_vobsvrh_proto(vobh, MAP_VOBSVR_TCP, 0, &server)
                                        : map_get_vobsvrh(vobh, &server);
        status != TBS_ST_OK) {
        return status;
    }
    // The expected owner, group, mode and ACL are sent; the server fills *state and *report.
    const tbs_status_t status = vobsvr_check_container_protections(server, server_path, &protection.identity, mode,
                                                                   &protection.acl.record, state, report);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED,
                   "vobsvr_check_container_protections", tbs_strerror(status));
    }
    return status;
}

extern "C" tbs_status_t pool_fix_container_protection_execute(pool_prot_array_t **pending) {
    // A null pointer means nothing is pending and nothing is sent.
    if (pending == nullptr) return TBS_ST_OK;
    // *pending is nulled before the requests, so the caller never keeps a pointer to the freed
    // list.
    return pool_fix_container_protection_execute_int(detach(pending));
}

extern "C" void pool_fix_container_protection_abort(pool_prot_array_t **pending) {
    // The returned list is destroyed at once, without any request to the server.
    if (pending != nullptr) detach(pending);  // freed unapplied
}

namespace pool_mod {

// Finds the file-element ACL of an object. It uses the given role map, or else the object's
// element: from dbid, or from oid when dbid is 0. An object with no element ends with an empty
// *acl and TBS_ST_OK.
tbs_status_t pool_eacl_from_obj(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t dbid, tbs_dbid_t rolemap,
                                OwnedAcl *acl) {
    constexpr const char *routine = "pool_eacl_from_obj";
    // Reset first, so every early return leaves an empty ACL.
    acl->reset();
    vob_read::Level level(vobh, kPool, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    if (rolemap == 0) {
        tbs_dbid_t object = dbid;
        if (object == 0) {
            if (oid == nullptr) return level.fail(vob_read::invalid_arg(kPool, routine, __LINE__), __LINE__);
            if (const tbs_status_t status = map_obj_oid_to_dbid(vobh, oid, &object); status != TBS_ST_OK) {
                return level.fail(status, __LINE__);
            }
        }
        bool has_element = false;
        if (const tbs_status_t status = element_rolemap(vobh, object, &has_element, &rolemap); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        if (!has_element) return level.end();
    }
    if (const tbs_status_t status = file_element_acl(vobh, rolemap, acl); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // The ACL is discarded when the read level fails to end, even though it was built.
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) {
        acl->reset();
        return status;
    }
    return TBS_ST_OK;
}

// The text after the first '-' anywhere in the pathname, at most 32 characters. "m-0123" gives
// "0123"; no dash or a null pathname gives an empty string, which callers treat as no oid.
std::string pool_container_oid_text(const char *pathname) {
    const char *dash = pathname != nullptr ? std::strchr(pathname, '-') : nullptr;
    if (dash == nullptr) return "";
    return std::string(dash + 1, strnlen(dash + 1, kOidTextMax));
}

namespace {

// Cleared before the first unlink, so a failed first open does not start the log anew a second
// time.
bool problem_log_fresh = true;  // the first write of the process starts the log anew

// Opens this user's problem-element log for appending without following a link; the first
// open of the process removes what an earlier process left and makes the file exclusively.
int open_problem_log(const std::string &path) {
    constexpr int kAppend = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC;
    if (problem_log_fresh) {
        problem_log_fresh = false;
        // A missing old log is not an error; any other unlink failure gives up without opening.
        if (unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
        // O_EXCL fails if another file was put at the path after the unlink, so only a newly
        // created file is written.
        return open(path.c_str(), kAppend | O_CREAT | O_EXCL, 0600);
    }
    int fd = open(path.c_str(), kAppend);
    // A log removed since the first open is created exclusively again.
    if (fd < 0 && errno == ENOENT) fd = open(path.c_str(), kAppend | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return -1;
    struct stat status {};
    // An existing file is used only when it is a regular file owned by this effective user;
    // otherwise EPERM is set for the warning.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

}  // namespace

// Appends one "Problematic element oid: <text>" line. Each failure only prints a warning; nothing
// is returned to the caller.
void pool_log_problem_element(const char *oid_text) {
    char tmpdir[POOL_PNAME_SIZE];
    if (const tbs_status_t status = fileutl_get_tmpdir(tmpdir, sizeof tmpdir); status != TBS_ST_OK) {
        imsg_print(IMSG_WARNING, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, "fileutl_get_tmpdir",
                   tbs_strerror(status));
        return;
    }
    // One log per user: a shared name would let another account redirect the appends.
    const std::string path = std::string(tmpdir) + "/" + kProblemLog + "." + std::to_string(geteuid());
    const int fd = open_problem_log(path);
    if (fd < 0) {
        imsg_print(IMSG_WARNING, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_OPEN, path.c_str(), imsg_strerror(errno));
        return;
    }
    const std::string line = std::string("Problematic element oid: ") + oid_text + "\n";
    // The line is appended with one write, and a short write is only warned about.
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        imsg_print(IMSG_WARNING, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_WRITE, path.c_str(), imsg_strerror(errno));
    }
    close(fd);
}

}  // namespace pool_mod
