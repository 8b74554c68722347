// Authenticators for calls to a server host: the mapped identity of the caller, or nobody.
#include "credmaplib/credmap_auth.h"

#include <cstdio>
#include <vector>

#include "credmaplib/credmap.h"
#include "kssvclib/sysutl.h"

namespace {

// Fixed ids of the nobody authenticator, used without consulting any mapping.
constexpr uid_t kNobodyUid = 65534;
constexpr gid_t kNobodyGid = 65534;

// The POSIX id of "S-1-22-<kind>-<id>" (kind 1 users, 2 groups); false for any other SID.
bool posix_id(const credutl_sid_t &sid, int kind, unsigned *id) {
    char text[CREDUTL_SID_STR_SIZE];
    if (credutl_sid_to_str(&sid, text, sizeof text) != TBS_ST_OK) {
        return false;
    }
    int found_kind = 0;
    unsigned long value = 0;
    char rest = 0;
    // The count must be exactly 2, so trailing text after the id rejects the SID. The kind must
    // match and the id must fit 32 bits. Example: "S-1-22-2-50" with kind 2 gives 50; with kind 1
    // it gives false.
    if (std::sscanf(text, "S-1-22-%d-%lu%c", &found_kind, &value, &rest) != 2 || found_kind != kind ||
        value > 0xFFFFFFFFul) {
        return false;
    }
    *id = static_cast<unsigned>(value);
    return true;
}

/* An AUTH_SYS authenticator of credentials already in the host's form. */
AUTH *make_auth(const credutl_sid_credentials_t &remote) {
    unsigned uid = 0;
    unsigned gid = 0;
    // The user must be a kind-1 SID and the primary group a kind-2 SID, or no authenticator is
    // made. Groups in any other form are skipped instead.
    if (!posix_id(remote.user, 1, &uid) || !posix_id(remote.group, 2, &gid)) {
        return nullptr;
    }
    std::vector<gid_t> groups;
    for (uint32_t i = 0; i < remote.group_count && i < CREDUTL_MAX_SID_GROUPS; ++i) {
        unsigned group = 0;
        if (posix_id(remote.groups[i], 2, &group)) {
            groups.push_back(group);
        }
    }
    return ks_authunix_create(uid, gid, static_cast<int>(groups.size()), groups.data());
}

}  // namespace

extern "C" AUTH *credmap_auth_create(const char *host, const credutl_sid_credentials_t *local) {
    credutl_sid_credentials_t remote{};
    // Uses the checked mapping, so any unmappable identity yields null rather than a nobody
    // fallback.
    if (local == nullptr || credmap_local_to_remote_with_check(local, host, &remote) != TBS_ST_OK) {
        return nullptr;
    }
    return make_auth(remote);
}

extern "C" AUTH *credmap_auth_create_default(const char *host) {
    credutl_sid_credentials_t local{};
    credutl_sid_credentials_t remote{};
    // Uses the unchecked mapping of the process's own credentials, so an unmappable user or group
    // falls back to the nobody SIDs instead of failing here.
    if (credutl_get_sid_credentials(&local) != TBS_ST_OK ||
        credmap_local_to_remote_sid(&local, host, &remote) != TBS_ST_OK) {
        return nullptr;
    }
    return make_auth(remote);
}

extern "C" AUTH *credmap_authunix_create_nobody(void) {
    return ks_authunix_create(kNobodyUid, kNobodyGid, 0, nullptr);
}
