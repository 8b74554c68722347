// The credential-mapping operations, over the host rules of credmap_rules.cpp.

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "credmap_rules.h"
#include "credmaplib/credmap.h"
#include "kssvclib/imsg.h"

using credmap::Direction;
using credmap::HostRules;

namespace {

// Runs an operation unless a test hook fails it; an exhausted heap becomes 1062.
template <class Body>
tbs_status_t run(const char *operation, const char *host, Body body) {
    // A null host is rejected before the hook lookup and the rules read, because both of them take
    // the host.
    if (host == nullptr) return TBS_ST_INVALID_ARG;
    // The try covers the hook lookup, the rules read and the body. An allocation failure in any of
    // them, such as growing a group vector, therefore comes back as a status instead of
    // propagating out of the extern "C" entry points.
    try {
        // The hook is checked before the rules file is read, so an injected status returns without
        // running the body. Outputs that the caller cleared before calling run stay cleared.
        const tbs_status_t injected = credmap::injected_failure(operation, host);
        if (injected != TBS_ST_OK) return injected;
        // rules_for reads the file again on every call, so each operation sees the rules as they
        // are at that moment.
        return body(credmap::rules_for(host));
    } catch (const std::bad_alloc &) {
        return TBS_ST_NO_MEMORY;
    }
}

// Maps user, primary group and groups. With check every identity must map; without it an
// unmappable user or primary group becomes "nobody" and an unmappable group is left out.
tbs_status_t map_identities(const HostRules &rules, Direction direction, bool check, const credutl_sid_t &user,
                            const credutl_sid_t &group, const credutl_sid_t *groups, uint32_t group_count,
                            credutl_sid_t *user_out, credutl_sid_t *group_out, std::vector<credutl_sid_t> *groups_out) {
    // The user and the primary group are both looked up before either is checked. Nothing is
    // written to the outputs until every lookup has passed.
    const auto mapped_user = credmap::map_sid(rules, user, direction);
    const auto mapped_group = credmap::map_sid(rules, group, direction);
    // With check, the function returns here or in the loop before *user_out and *group_out are
    // written, so the caller's record stays as it was. groups_out may hold a partial list, which
    // callers discard along with the status.
    if (check && (!mapped_user || !mapped_group)) return TBS_ST_NOT_FOUND;
    // Groups keep their input order. Without check, an unmapped group is skipped and the output
    // shrinks. Example with the test rules for build: {S-1-22-2-20, S-1-5-32-545} yields one
    // entry. The nobody fallbacks below are reached only without check or when both SIDs mapped.
    for (uint32_t i = 0; i < group_count; ++i) {
        const auto mapped = credmap::map_sid(rules, groups[i], direction);
        if (mapped) {
            groups_out->push_back(*mapped);
        } else if (check) {
            return TBS_ST_NOT_FOUND;
        }
    }
    *user_out = mapped_user.value_or(CREDUTL_SID_NOBODY);
    *group_out = mapped_group.value_or(CREDUTL_SID_NOBODY_GROUP);
    return TBS_ST_OK;
}

// Maps fixed-size SID credentials into a zeroed local record and assigns *out only after success.
// As a result, in and out may be the same record, and a failed call leaves *out unchanged.
tbs_status_t map_sid_credentials(const char *operation, const credutl_sid_credentials_t *in, const char *host,
                                 credutl_sid_credentials_t *out, Direction direction, bool check) {
    // A group_count above CREDUTL_MAX_SID_GROUPS is refused because groups is a fixed array of
    // that size. The mapped list is never longer than the input, so the later copy fits.
    if (in == nullptr || out == nullptr || in->group_count > CREDUTL_MAX_SID_GROUPS) return TBS_ST_INVALID_ARG;
    return run(operation, host, [&](const HostRules &rules) -> tbs_status_t {
        credutl_sid_credentials_t mapped{};
        std::vector<credutl_sid_t> groups;
        const tbs_status_t status = map_identities(rules, direction, check, in->user, in->group, in->groups,
                                                   in->group_count, &mapped.user, &mapped.group, &groups);
        if (status != TBS_ST_OK) return status;
        // The count comes from the mapped list, not the input, so skipped groups shrink it. Slots
        // past it stay zero from the value-initialised record.
        mapped.group_count = static_cast<uint32_t>(groups.size());
        std::copy(groups.begin(), groups.end(), mapped.groups);
        *out = mapped;
        return TBS_ST_OK;
    });
}

// The tbs_acl_sid_map_proc_t context of the ACL mappings.
struct AclMapContext {
    // Points at the rules owned by the run lambda, and is valid only during the tbs_*_map_ids call
    // that receives this context.
    const HostRules *rules;
    Direction direction;
};

// Callback for the ACL and rolemap mappers. It maps only the entry's SID in the context's
// direction, whatever the kind, and reports an unmappable SID as TBS_ST_NOT_FOUND.
tbs_status_t map_acl_sid(void *context, const tbs_sid_acl_id_t *id, credutl_sid_t *out) {
    const auto &map = *static_cast<const AclMapContext *>(context);
    const auto mapped = credmap::map_sid(*map.rules, id->sid, map.direction);
    if (!mapped) return TBS_ST_NOT_FOUND;
    *out = *mapped;
    return TBS_ST_OK;
}

// Remote-to-local ACL results: with mode 2 leaving entries out is reported as 1033.
tbs_status_t dropped_status(tbs_status_t status, uint32_t dropped) {
    // Only a success with dropped entries is rewritten; any error passes through. Example: OK with
    // dropped 1 gives TBS_ST_SERVER_BUSY, OK with dropped 0 stays OK, and NOT_FOUND stays
    // NOT_FOUND.
    return status == TBS_ST_OK && dropped > 0 ? TBS_ST_SERVER_BUSY : status;
}

// Owner and group must both map. They are written only after both lookups succeed, so a failure
// leaves the record untouched. Other fields, such as mode, are never changed.
tbs_status_t map_fstat(const char *operation, const char *host, tbs_fstat_db_t *status, Direction direction) {
    if (status == nullptr) return TBS_ST_INVALID_ARG;
    return run(operation, host, [&](const HostRules &rules) -> tbs_status_t {
        const auto owner = credmap::map_sid(rules, status->owner, direction);
        const auto group = credmap::map_sid(rules, status->group, direction);
        if (!owner || !group) return TBS_ST_NOT_FOUND;
        status->owner = *owner;
        status->group = *group;
        return TBS_ST_OK;
    });
}

// uid of "S-1-22-1-<uid>", or false for any other SID.
bool posix_uid(const credutl_sid_t &sid, uid_t *uid) {
    char text[CREDUTL_SID_STR_SIZE];
    if (credutl_sid_to_str(&sid, text, sizeof text) != TBS_ST_OK) return false;
    unsigned long value = 0;
    char rest = 0;
    // A count of exactly 1 means the digits ended the string, since trailing text fills rest and
    // makes the count 2. Example: "S-1-22-1-1000" gives 1 and uid 1000, "S-1-22-1-1000x" gives 2,
    // and the group SID "S-1-22-2-0" gives 0. Only the first counts as a uid.
    if (std::sscanf(text, "S-1-22-1-%lu%c", &value, &rest) != 1) return false;
    *uid = static_cast<uid_t>(value);
    // The round trip rejects values that do not fit uid_t. Where unsigned long is 64 bits and
    // uid_t 32, 4294967296 truncates to 0, which no longer equals the parsed value.
    return static_cast<unsigned long>(*uid) == value;
}

}  // namespace

extern "C" tbs_status_t credmap_local_to_remote_sid(const credutl_sid_credentials_t *local, const char *host,
                                                    credutl_sid_credentials_t *out) {
    // The operation string is the key credmap_test_fail uses to target this call, so it must stay
    // equal to the name the tests pass.
    return map_sid_credentials("credmap_local_to_remote_sid", local, host, out, Direction::to_remote, false);
}

extern "C" tbs_status_t credmap_local_to_remote_with_check(const credutl_sid_credentials_t *local, const char *host,
                                                           credutl_sid_credentials_t *out) {
    // Strict form: any unmappable user, primary group or group fails with TBS_ST_NOT_FOUND and
    // leaves *out unchanged, instead of falling back to nobody.
    return map_sid_credentials("credmap_local_to_remote_with_check", local, host, out, Direction::to_remote, true);
}

extern "C" tbs_status_t credmap_remote_to_local_sid(const credutl_sid_credentials_t *remote, const char *host,
                                                    credutl_sid_credentials_t *out) {
    // Same unchecked fallback as the local-to-remote call, with rules read from the remote prefix
    // to the local prefix.
    return map_sid_credentials("credmap_remote_to_local_sid", remote, host, out, Direction::to_local, false);
}

extern "C" tbs_status_t credmap_local_to_remote_whole(const credutl_whole_credentials_t *local, const char *host,
                                                      credutl_whole_credentials_t *out) {
    // out may not alias local, because out is zeroed before local is read. A null groups pointer
    // is accepted only with a zero count.
    if (local == nullptr || out == nullptr || out == local || (local->group_count > 0 && local->groups == nullptr)) {
        return TBS_ST_INVALID_ARG;
    }
    // Cleared before run, so every failure, including an injected status or a refused host, leaves
    // out with a null groups pointer and a zero count.
    std::memset(out, 0, sizeof *out);
    return run("credmap_local_to_remote_whole", host, [&](const HostRules &rules) -> tbs_status_t {
        // Checked after the injected-failure hook and before any mapping, so an injected status
        // for this operation takes precedence over the refusal.
        if (credmap::whole_credentials_refused(host)) return TBS_ST_VERSION_MISMATCH;
        credutl_whole_credentials_t mapped{};
        std::vector<credutl_sid_t> groups;
        // Always unchecked: an unmapped user or primary group becomes nobody, and unmapped groups
        // are left out.
        const tbs_status_t status = map_identities(rules, Direction::to_remote, false, local->user, local->group,
                                                   local->groups, local->group_count, &mapped.user, &mapped.group,
                                                   &groups);
        if (status != TBS_ST_OK) return status;
        mapped.group_count = static_cast<uint32_t>(groups.size());
        // mapped.groups points into the lambda's vector, which is destroyed when the lambda
        // returns. out is therefore filled by credutl_copy_whole_credentials while the vector is
        // still alive; the tests release out with credutl_free_whole_credentials.
        mapped.groups = groups.data();
        return credutl_copy_whole_credentials(&mapped, out);
    });
}

extern "C" tbs_status_t credmap_local_sid_to_remote_posix(const credutl_sid_t *sid, const char *host, uid_t *uid,
                                                          gid_t *gid, gid_t *groups, uint32_t *group_count) {
    // *group_count is both the capacity of groups on entry and the number written on success. It,
    // *uid and *gid are written only on success.
    if (sid == nullptr || uid == nullptr || gid == nullptr || group_count == nullptr ||
        (*group_count > 0 && groups == nullptr)) {
        return TBS_ST_INVALID_ARG;
    }
    // Capacity is capped at CREDUTL_MAX_SID_GROUPS. A caller offering 4 slots gets at most 4
    // groups; one offering more than the cap gets at most the cap.
    const uint32_t room = std::min<uint32_t>(*group_count, CREDUTL_MAX_SID_GROUPS);
    return run("credmap_local_sid_to_remote_posix", host, [&](const HostRules &rules) -> tbs_status_t {
        const auto mapped = credmap::map_sid(rules, *sid, Direction::to_remote);
        uid_t user_id = 0;
        // Only a mapped SID of the form S-1-22-1-<uid> goes on. A group SID, a SID from another
        // authority, or any SID on a host listed without rules ends here with TBS_ST_NOT_FOUND.
        if (!mapped || !posix_uid(*mapped, &user_id)) return TBS_ST_NOT_FOUND;

        struct passwd entry {};
        struct passwd *found = nullptr;
        std::vector<char> buffer(4096);
        int error = 0;
        // The mapped uid is looked up in this machine's user database. On ERANGE the buffer
        // doubles from 4096 bytes up to 1 MiB, trying nine sizes (4096, 8192, up to 1048576). An
        // ERANGE at 1 MiB leaves error set and the call fails.
        while ((error = getpwuid_r(user_id, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
               buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
        }
        // error 0 with found null means there is no entry for that uid, which is reported like an
        // unmappable SID.
        if (error != 0 || found == nullptr) return TBS_ST_NOT_FOUND;

        std::vector<gid_t> all(64);
        int count = static_cast<int>(all.size());
        // getgrouplist returns -1 when the array is too small and sets count to the size it needs.
        // The array then grows to that size or to double its size, whichever is larger, while it
        // is below 65536 entries. Example: 64 slots and 100 groups grow to 128.
        while (getgrouplist(entry.pw_name, entry.pw_gid, all.data(), &count) < 0 && all.size() < 65536) {
            all.resize(std::max<size_t>(static_cast<size_t>(count), all.size() * 2));
            count = static_cast<int>(all.size());
        }
        uint32_t kept = 0;
        // The primary gid is skipped because it is returned separately in *gid. Copying stops once
        // room slots are filled, and further groups are dropped without an error. Example: room 2,
        // list {0, 4, 7, 9} with primary 0 keeps 4 and 7.
        for (int i = 0; i < count && kept < room; ++i) {
            if (all[static_cast<size_t>(i)] != entry.pw_gid) groups[kept++] = all[static_cast<size_t>(i)];
        }
        *uid = user_id;
        *gid = entry.pw_gid;
        *group_count = kept;
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t credmap_fstat_db_local_to_remote(const char *host, tbs_fstat_db_t *status) {
    // Both file-status entry points share map_fstat; only the direction and the hook key differ.
    return map_fstat("credmap_fstat_db_local_to_remote", host, status, Direction::to_remote);
}

extern "C" tbs_status_t credmap_fstat_db_remote_to_local(const char *host, tbs_fstat_db_t *status) {
    return map_fstat("credmap_fstat_db_remote_to_local", host, status, Direction::to_local);
}

extern "C" tbs_status_t credmap_sid_acl_local_to_remote(const char *host, tbs_sid_acl_h_t acl, tbs_sid_acl_h_t *out) {
    if (out == nullptr) return TBS_ST_INVALID_ARG;
    *out = nullptr;
    // *out is nulled before run, so any failure, injected or from mapping, leaves the caller with
    // a null handle. With drop 0 and no dropped counter, the tests expect one unmappable entry to
    // fail the whole copy with TBS_ST_NOT_FOUND.
    return run("credmap_sid_acl_local_to_remote", host, [&](const HostRules &rules) -> tbs_status_t {
        AclMapContext context{&rules, Direction::to_remote};
        return tbs_sid_acl_map_ids(acl, map_acl_sid, &context, 0, out, nullptr);
    });
}

extern "C" tbs_status_t credmap_sid_acl_remote_to_local(const char *host, int mode, tbs_sid_acl_h_t acl,
                                                        tbs_sid_acl_h_t *out) {
    if (out == nullptr) return TBS_ST_INVALID_ARG;
    *out = nullptr;
    return run("credmap_sid_acl_remote_to_local", host, [&](const HostRules &rules) -> tbs_status_t {
        AclMapContext context{&rules, Direction::to_local};
        uint32_t dropped = 0;
        // Only CREDMAP_MODE_DROP_UNMAPPABLE turns dropping on; any other mode value is passed as
        // 0.
        const int drop = mode == CREDMAP_MODE_DROP_UNMAPPABLE;
        const tbs_status_t status = tbs_sid_acl_map_ids(acl, map_acl_sid, &context, drop, out, &dropped);
        // A successful copy that left entries out is reported through dropped_status, so the
        // caller can tell a partial list from a full one.
        return dropped_status(status, dropped);
    });
}

extern "C" tbs_status_t credmap_sid_acl_id_local_to_remote(const char *host, tbs_sid_acl_id_t *id) {
    if (id == nullptr) return TBS_ST_INVALID_ARG;
    return run("credmap_sid_acl_id_local_to_remote", host, [&](const HostRules &rules) -> tbs_status_t {
        // Kinds other than user and group are left as they are and count as success. For those two
        // kinds, the SID is replaced in place only when it maps.
        if (id->kind != TBS_SID_ACL_KIND_USER && id->kind != TBS_SID_ACL_KIND_GROUP) return TBS_ST_OK;
        const auto mapped = credmap::map_sid(rules, id->sid, Direction::to_remote);
        if (!mapped) return TBS_ST_NOT_FOUND;
        id->sid = *mapped;
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t credmap_rolemap_local_to_remote(const char *host, tbs_rolemap_acl_h_t acl,
                                                        tbs_rolemap_acl_h_t *out) {
    if (out == nullptr) return TBS_ST_INVALID_ARG;
    *out = nullptr;
    // The rolemap pair uses the same callback, context and drop handling as the SID-ACL pair, only
    // through the rolemap mapper.
    return run("credmap_rolemap_local_to_remote", host, [&](const HostRules &rules) -> tbs_status_t {
        AclMapContext context{&rules, Direction::to_remote};
        return tbs_rolemap_acl_map_ids(acl, map_acl_sid, &context, 0, out, nullptr);
    });
}

extern "C" tbs_status_t credmap_rolemap_remote_to_local(const char *host, int mode, tbs_rolemap_acl_h_t acl,
                                                        tbs_rolemap_acl_h_t *out) {
    if (out == nullptr) return TBS_ST_INVALID_ARG;
    *out = nullptr;
    return run("credmap_rolemap_remote_to_local", host, [&](const HostRules &rules) -> tbs_status_t {
        AclMapContext context{&rules, Direction::to_local};
        uint32_t dropped = 0;
        const int drop = mode == CREDMAP_MODE_DROP_UNMAPPABLE;
        const tbs_status_t status = tbs_rolemap_acl_map_ids(acl, map_acl_sid, &context, drop, out, &dropped);
        return dropped_status(status, dropped);
    });
}

extern "C" void credmaplib_print_verid(void) {
    // Prints the library name left-aligned in a 33-character field, then the version and the build
    // date from __DATE__.
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "%-*s %s (%s)\n", 33, "credmaplib", CREDMAPLIB_VERSION, __DATE__);
}
