/*
 * Builds AUTH_SYS credentials carrying at most 16 groups, and replaces or releases a client's
 * authenticator, taking ownership of the one installed.
 */
#include <rpc/rpc.h>

#include <algorithm>
#include <vector>

#include "kssvclib/ks_auth.h"

namespace {
// The most groups an AUTH_SYS credential carries.
constexpr int kAuthSysGroups = 16;
}  // namespace

extern "C" {

AUTH *ks_authsys_create(const char *machine, uid_t uid, gid_t gid, int group_count, const gid_t *groups) {
    // A negative count becomes 0 and one above 16 becomes 16, so only the first 16 groups are
    // sent.
    const int count = groups == nullptr ? 0 : std::clamp(group_count, 0, kAuthSysGroups);
    std::vector<gid_t> kept(groups, groups + count);
    return authunix_create(const_cast<char *>(machine == nullptr ? "" : machine), static_cast<int>(uid),
                           static_cast<int>(gid), count, kept.empty() ? nullptr : kept.data());
}

void ks_clnt_set_auth(CLIENT *client, AUTH *auth) {
    if (client == nullptr) {
        return;
    }
    if (client->cl_auth != nullptr) {
        auth_destroy(client->cl_auth);
    }
    // A null auth installs the null authenticator.
    client->cl_auth = auth != nullptr ? auth : authnone_create();
}

void ks_auth_destroy(AUTH *auth) {
    if (auth != nullptr) {
        auth_destroy(auth);
    }
}

}  // extern "C"
