// Registration of a server by its socket vector, and listening sockets for a bulk stream.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "tbssvclib/tbs_msg.h"

#include "kssvclib/strutl.h"
#include "kssvclib/sysutl.h"
#include "xdrlib/locd.h"

// Copies the spec and the socket addresses into one entry, stamps it with this process's pid and
// hands it to locd_register_server. The caller's copy in registered is filled only when
// registration succeeds.
extern "C" tbs_status_t locd_register_server_sockvec(const locd_sockvec_t *sockvec, const locd_server_spec_t *spec,
                                                     const char *host, locd_server_entry_t *registered,
                                                     const tbs_uuid_t *uuid, const char *path) {
    // The vector must hold between 1 and LOCD_MAX_ADDRS addresses.
    if (sockvec == nullptr || spec == nullptr || sockvec->count == 0 || sockvec->count > LOCD_MAX_ADDRS) {
        return TBS_ST_INVALID_ARG;
    }
    // A null host falls back to this machine's name. If that is also unavailable, the call fails
    // as an invalid argument.
    if (host == nullptr) host = sysutl_myhostname();
    if (host == nullptr) return TBS_ST_INVALID_ARG;
    locd_server_entry_t entry{};
    // A nonzero result from strutl_cpy_buf means the text did not fit the entry's fixed buffer.
    // The path is optional and stays empty when null.
    if (strutl_cpy_buf(sizeof entry.host, entry.host, host) != 0 ||
        (path != nullptr && strutl_cpy_buf(sizeof entry.path, entry.path, path) != 0)) {
        return TBS_ST_INVALID_ARG;
    }
    entry.program = spec->program;
    entry.version = spec->version;
    entry.transport = spec->transport;
    // With no uuid given, entry.uuid keeps its zero-initialized value.
    if (uuid != nullptr) entry.uuid = *uuid;
    entry.addr_count = sockvec->count;
    for (u_int i = 0; i < sockvec->count; ++i) entry.addrs[i] = sockvec->addrs[i];
    entry.pid = static_cast<int>(getpid());
    const tbs_status_t status = locd_register_server(&entry);
    if (status == TBS_ST_OK && registered != nullptr) *registered = entry;
    return status;
}

// flags is ignored. Each of the count sockets is an IPv4 stream socket bound to the loopback
// address on the given port. On any failure, every socket made so far is closed, the vector is
// freed, and the saved errno is restored and mapped to a status.
extern "C" tbs_status_t locd_alloc_sockets(int count, int port, int flags, int **sockets, int *made) {
    (void)flags;
    if (sockets == nullptr || made == nullptr || count < 1 || port < 0 || port > 65535) return TBS_ST_INVALID_ARG;
    *sockets = nullptr;
    *made = 0;
    // On success the vector of count descriptors passes to the caller through *sockets.
    int *vector = static_cast<int *>(stg_malloc(sizeof(int) * static_cast<size_t>(count)));
    if (vector == nullptr) return TBS_ST_NO_MEMORY;
    for (int i = 0; i < count; ++i) {
        ks_sockaddr_storage_t local{};
        local.in.sin_family = AF_INET;
        local.in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        local.in.sin_port = htons(static_cast<uint16_t>(port));
        const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (sock < 0 || bind(sock, &local.sa, sizeof local.in) != 0) {
            // errno is captured before close, which may overwrite it, so that the caller sees the
            // error from socket or bind.
            const int error = errno;
            if (sock >= 0) close(sock);
            for (int j = 0; j < i; ++j) close(vector[j]);
            stg_free(vector);
            errno = error;
            return tbs_errno2status(error);
        }
        vector[i] = sock;
    }
    *sockets = vector;
    *made = count;
    return TBS_ST_OK;
}

// Prints the socket's local address as "address:port". The address stays "?" when getsockname
// fails or the family is neither IPv4 nor IPv6.
extern "C" void locd_print_socket_info(int sock) {
    ks_sockaddr_storage_t local{};
    socklen_t length = sizeof local;
    char host[INET6_ADDRSTRLEN] = "?";
    if (getsockname(sock, &local.sa, &length) == 0) {
        if (local.sa.sa_family == AF_INET) inet_ntop(AF_INET, &local.in.sin_addr, host, sizeof host);
        if (local.sa.sa_family == AF_INET6) inet_ntop(AF_INET6, &local.in6.sin6_addr, host, sizeof host);
    }
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "%s:%d\n", host, ks_sockaddr_port(&local));
}
