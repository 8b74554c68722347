// Client authenticators, the UDP client name of the VOB-server client, and the client's socket.
#include <rpc/rpc.h>

#include <unistd.h>

#include <vector>

#include "kssvclib/ks_rpc.h"

extern "C" CLIENT *ks_clntudp_create(const ks_sockaddr_storage_t *addr, u_int program, u_int version) {
    return sysutl_clntudp_create(addr, program, version);
}

extern "C" AUTH *ks_authunix_create(uid_t uid, gid_t gid, int group_count, const gid_t *groups) {
    char machine[256] = "localhost";
    // The host name goes into the credential. If gethostname fails the name is left empty, and the
    // last byte is forced to NUL because a truncated name may come back unterminated.
    if (gethostname(machine, sizeof machine - 1) != 0) {
        machine[0] = '\0';
    }
    machine[sizeof machine - 1] = '\0';
    // A negative count, or a positive count with no array, gives no authenticator.
    if (group_count < 0 || (group_count > 0 && groups == nullptr)) {
        return nullptr;
    }
    // With a count of zero the copy is empty and a null group array is passed on.
    std::vector<gid_t> list(groups, groups + group_count);
    return authunix_create(machine, uid, gid, group_count, list.empty() ? nullptr : list.data());
}

extern "C" void ks_auth_destroy(AUTH *auth) {
    if (auth != nullptr) {
        auth_destroy(auth);
    }
}

// Takes ownership of auth. With no client it is destroyed; otherwise it replaces and destroys the
// client's current authenticator, and a null auth installs one from authnone_create instead.
extern "C" void ks_clnt_set_auth(CLIENT *client, AUTH *auth) {
    if (client == nullptr) {
        ks_auth_destroy(auth);
        return;
    }
    if (client->cl_auth != nullptr) {
        auth_destroy(client->cl_auth);
    }
    client->cl_auth = auth != nullptr ? auth : authnone_create();
}

extern "C" int ks_clnt_socket(CLIENT *client) {
    int fd = -1;
    // Gives -1 for a null client or when CLGET_FD is refused.
    if (client == nullptr || !clnt_control(client, CLGET_FD, reinterpret_cast<char *>(&fd))) {
        return -1;
    }
    return fd;
}
