/*
 * Creates and drives ONC RPC clients over libtirpc. A client is built directly from a socket
 * address, found through an optional server resolver, or left to clnt_create's own name lookup.
 * Every creation path first makes the shared null authenticator once. Calls run with SIGPIPE
 * blocked, so a dropped connection becomes a failed status. The error helpers turn client and
 * creation errors into text and print it through imsg_print as an error.
 */
#include <rpc/rpc.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "kssvclib/imsg.h"
#include "kssvclib/ks_rpc.h"

namespace {

// libtirpc makes its shared null authenticator on first use without guarding the check, so two
// threads creating their first clients at once can each make one and lose the other. Every
// client is created after this has made it once, under the guard of a function-local static.
void make_shared_null_auth() {
    // The static's initialisation is guarded by the language, so authnone_create runs once, from
    // whichever thread comes first.
    [[maybe_unused]] static const AUTH *const shared = authnone_create();
}

// Atomic, so a resolver can be installed while other threads create clients.
std::atomic<ks_server_resolver_t> server_resolver{nullptr};

// Retransmission interval of the UDP clients.
constexpr struct timeval udp_retry_timeout = {3, 0};

// Fills the same creation-error record that ks_clnt_spcreateerror reads, with only the errno
// detail set.
void set_create_error(enum clnt_stat status, int error_number) {
    rpc_createerr.cf_stat = status;
    std::memset(&rpc_createerr.cf_error, 0, sizeof rpc_createerr.cf_error);
    rpc_createerr.cf_error.re_errno = error_number;
}

// Length of the address's family, 0 for an unknown family.
socklen_t address_length(const ks_sockaddr_storage_t *addr) {
    // Callers treat 0 as an unknown address and report RPC_UNKNOWNADDR.
    switch (addr->sa.sa_family) {
    case AF_INET:
        return sizeof(struct sockaddr_in);
    case AF_INET6:
        return sizeof(struct sockaddr_in6);
    default:
        return 0;
    }
}

// TCP client over *sock, or over a new socket connected to addr when *sock is negative (the
// client then owns it and *sock receives it).
CLIENT *make_tcp_client(const ks_sockaddr_storage_t *addr, u_int program, u_int version, int *sock,
                        u_int send_size, u_int recv_size) {
    if (addr == nullptr) {
        set_create_error(RPC_UNKNOWNADDR, 0);
        return nullptr;
    }
    const socklen_t length = address_length(addr);
    if (length == 0) {
        set_create_error(RPC_UNKNOWNADDR, 0);
        return nullptr;
    }
    int local_sock = -1;
    // With no sock argument a local slot stands in, so a socket made here is still handed over to
    // the client.
    int *sock_slot = sock != nullptr ? sock : &local_sock;
    int fd = *sock_slot;
    // Only a socket made here is closed on failure and given to the client to close; a socket
    // passed in stays the caller's.
    const bool made = fd < 0;
    if (made) {
        fd = socket(addr->sa.sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            set_create_error(RPC_SYSTEMERROR, errno);
            return nullptr;
        }
        if (connect(fd, &addr->sa, length) != 0) {
            // The errno is saved before close can change it.
            const int error_number = errno;
            close(fd);
            set_create_error(RPC_SYSTEMERROR, error_number);
            return nullptr;
        }
    }
    // clnt_vc_create only reads the address.
    struct netbuf server{length, length, const_cast<ks_sockaddr_storage_t *>(addr)};
    make_shared_null_auth();
    // Send and receive sizes of 0 let the library choose its own.
    CLIENT *client = clnt_vc_create(fd, &server, program, version, send_size, recv_size);
    if (client == nullptr) {
        if (made) {
            close(fd);
        }
        return nullptr;
    }
    if (made) {
        // From now on clnt_destroy closes the socket together with the client.
        clnt_control(client, CLSET_FD_CLOSE, nullptr);
        *sock_slot = fd;
    }
    return client;
}

CLIENT *make_udp_client(const ks_sockaddr_storage_t *addr, u_int program, u_int version) {
    if (addr == nullptr) {
        set_create_error(RPC_UNKNOWNADDR, 0);
        return nullptr;
    }
    const socklen_t length = address_length(addr);
    if (length == 0) {
        set_create_error(RPC_UNKNOWNADDR, 0);
        return nullptr;
    }
    // The datagram socket is left unconnected; the server address goes to the client instead.
    const int fd = socket(addr->sa.sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        set_create_error(RPC_SYSTEMERROR, errno);
        return nullptr;
    }
    struct netbuf server{length, length, const_cast<ks_sockaddr_storage_t *>(addr)};
    make_shared_null_auth();
    CLIENT *client = clnt_dg_create(fd, &server, program, version, 0, 0);
    if (client == nullptr) {
        close(fd);
        return nullptr;
    }
    // The client owns the socket, so destroying the client closes it.
    clnt_control(client, CLSET_FD_CLOSE, nullptr);
    struct timeval retry = udp_retry_timeout;
    // Lost requests are sent again every 3 seconds until the call's own timeout ends.
    clnt_control(client, CLSET_RETRY_TIMEOUT, reinterpret_cast<char *>(&retry));
    return client;
}

// The details libtirpc's error union holds for a status, as text after the status's own.
std::string error_details(const struct rpc_err &error) {
    std::string text;
    // Adds only what the status makes meaningful: the errno for transport and system failures, the
    // accepted version range for mismatches, and the authentication reason as a number.
    switch (error.re_status) {
    case RPC_CANTSEND:
    case RPC_CANTRECV:
    case RPC_SYSTEMERROR:
        if (error.re_errno != 0) {
            text += "; errno = ";
            text += std::strerror(error.re_errno);
        }
        break;
    case RPC_VERSMISMATCH:
    case RPC_PROGVERSMISMATCH:
        text += "; low version = " + std::to_string(error.re_vers.low) +
                ", high version = " + std::to_string(error.re_vers.high);
        break;
    case RPC_AUTHERROR:
        text += "; why = " + std::to_string(static_cast<int>(error.re_why));
        break;
    default:
        break;
    }
    return text;
}

// Example: prefix "mount" and text "RPC: Timed out" give "mount: RPC: Timed out"; a null or empty
// prefix leaves the text alone.
std::string with_prefix(const char *prefix, const char *text) {
    std::string result;
    if (prefix != nullptr && *prefix != '\0') {
        result = prefix;
        result += ": ";
    }
    result += text;
    return result;
}

}  // namespace

extern "C" {

void ks_set_server_resolver(ks_server_resolver_t resolver) { server_resolver.store(resolver); }

CLIENT *ks_clnt_create(const char *host, u_int program, u_int version, const char *transport) {
    if (host == nullptr || *host == '\0') {
        set_create_error(RPC_UNKNOWNHOST, 0);
        return nullptr;
    }
    // Only tcp and udp are accepted; anything else fails as RPC_UNKNOWNPROTO before any lookup.
    if (transport == nullptr || (std::strcmp(transport, "tcp") != 0 && std::strcmp(transport, "udp") != 0)) {
        set_create_error(RPC_UNKNOWNPROTO, 0);
        return nullptr;
    }
    const bool tcp = std::strcmp(transport, "tcp") == 0;
    if (ks_server_resolver_t resolver = server_resolver.load(); resolver != nullptr) {
        ks_sockaddr_storage_t addr{};
        // A resolver result of 0 means addr was filled. If the client then cannot be made, null is
        // returned without falling back to the name lookup below.
        if (resolver(host, program, version, tcp ? 1 : 0, &addr) == 0) {
            return tcp ? make_tcp_client(&addr, program, version, nullptr, 0, 0)
                       : make_udp_client(&addr, program, version);
        }
    }
    make_shared_null_auth();
    // Reached without a resolver, or when the resolver returns non-zero; clnt_create then resolves
    // the host itself.
    return clnt_create(host, program, version, transport);
}

CLIENT *sysutl_clnttcp_create_ext(const ks_sockaddr_storage_t *addr, u_int program, u_int version, int *sock,
                                  u_int send_size, u_int recv_size) {
    return make_tcp_client(addr, program, version, sock, send_size, recv_size);
}

// Passes no sock, so a new socket is always made and owned by the client.
CLIENT *sysutl_clnttcp_create(const ks_sockaddr_storage_t *addr, u_int program, u_int version) {
    return make_tcp_client(addr, program, version, nullptr, 0, 0);
}

CLIENT *sysutl_clntudp_create(const ks_sockaddr_storage_t *addr, u_int program, u_int version) {
    return make_udp_client(addr, program, version);
}

CLIENT *ks_clnttcp_create(const ks_sockaddr_storage_t *addr, u_int program, u_int version, int *sock,
                          u_int send_size, u_int recv_size) {
    return make_tcp_client(addr, program, version, sock, send_size, recv_size);
}

CLIENT *ks_clnttcp_create_sockaddr(const ks_sockaddr_storage_t *addr, u_int program, u_int version, int *sock,
                                   u_int send_size, u_int recv_size) {
    return make_tcp_client(addr, program, version, sock, send_size, recv_size);
}

int ks_clnt_call(CLIENT *client, u_int procedure, xdrproc_t in_proc, void *in, xdrproc_t out_proc, void *out,
                 struct timeval timeout) {
    if (client == nullptr) {
        // A null client gives a system error status without any call.
        return KS_RPC_SYSTEMERROR;
    }
    // A write to a connection the server has closed must fail the call, not kill the
    // process: SIGPIPE is blocked in this thread for the call and a pipe signal the call
    // raised is consumed before it is unblocked. Only a failed write raises one, so only a
    // failed call looks for it; one pending from before the call (possible only while it
    // was blocked already) is left pending.
    sigset_t pipe_set;
    sigset_t previous;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &previous);
    // When SIGPIPE was blocked already, it stays blocked afterwards and a signal already pending
    // is not consumed.
    const bool was_blocked = sigismember(&previous, SIGPIPE) == 1;
    bool was_pending = false;
    if (was_blocked) {
        sigset_t pending;
        sigpending(&pending);
        was_pending = sigismember(&pending, SIGPIPE) == 1;
    }
    const int status = static_cast<int>(clnt_call(client, procedure, in_proc, static_cast<caddr_t>(in), out_proc,
                                                  static_cast<caddr_t>(out), timeout));
    if (status != RPC_SUCCESS && !was_pending) {
        // sigtimedwait sets errno when nothing is pending, so the errno left by the failed call is
        // saved and put back.
        const int saved_errno = errno;
        const struct timespec no_wait = {0, 0};
        // A zero wait takes each pending SIGPIPE without sleeping, and the loop ends once none is
        // left.
        while (sigtimedwait(&pipe_set, nullptr, &no_wait) == SIGPIPE) {
        }
        errno = saved_errno;
    }
    // The previous mask is restored only when the block was added here.
    if (!was_blocked) pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return status;
}

bool_t ks_clnt_freeres(CLIENT *client, xdrproc_t out_proc, void *out) {
    if (client == nullptr) {
        return FALSE;
    }
    return clnt_freeres(client, out_proc, static_cast<caddr_t>(out));
}

bool_t ks_clnt_control(CLIENT *client, u_int code, void *info) {
    if (client == nullptr) {
        return FALSE;
    }
    return clnt_control(client, code, static_cast<char *>(info));
}

void ks_clnt_geterr(CLIENT *client, ks_rpc_err_t *err) {
    if (err == nullptr) {
        return;
    }
    // Defaults for a null client: a system error with no errno.
    err->status = KS_RPC_SYSTEMERROR;
    err->error_number = 0;
    if (client == nullptr) {
        return;
    }
    struct rpc_err error {};
    clnt_geterr(client, &error);
    err->status = static_cast<int>(error.re_status);
    // The union holds an errno only for these statuses.
    if (error.re_status == RPC_CANTSEND || error.re_status == RPC_CANTRECV || error.re_status == RPC_SYSTEMERROR) {
        err->error_number = error.re_errno;
    }
}

const char *ks_clnt_transport(CLIENT *client) {
    int fd = -1;
    // The transport is told from the socket's type. Null means no client or no readable socket.
    if (client == nullptr || !clnt_control(client, CLGET_FD, reinterpret_cast<char *>(&fd)) || fd < 0) {
        return nullptr;
    }
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) {
        return nullptr;
    }
    // Any socket that is not a datagram socket is reported as tcp.
    return type == SOCK_DGRAM ? "udp" : "tcp";
}

void ks_clnt_auth_destroy(CLIENT *client) {
    if (client == nullptr || client->cl_auth == nullptr) {
        return;
    }
    auth_destroy(client->cl_auth);
    // A later call must still find an authenticator; the null one is shared and never freed.
    client->cl_auth = authnone_create();
}

// For a client with CLSET_FD_CLOSE set, as with sockets made here, this also closes the socket.
void ks_clnt_destroy(CLIENT *client) {
    if (client != nullptr) {
        clnt_destroy(client);
    }
}

void ks_clnt_perror(CLIENT *client, const char *prefix) {
    std::string text;
    if (client == nullptr) {
        text = with_prefix(prefix, "RPC: no client");
    } else {
        struct rpc_err error {};
        clnt_geterr(client, &error);
        // The text is the status's own message plus what error_details adds, e.g. a system error
        // followed by "; errno = " and the errno text.
        text = with_prefix(prefix, clnt_sperrno(error.re_status)) + error_details(error);
    }
    // Printed as an error, so it carries the application prefix unless that is suppressed.
    imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "%s\n", text.c_str());
}

const char *ks_clnt_spcreateerror(const char *prefix) {
    // Per thread and reused, so the returned pointer holds until the next call on the same thread.
    thread_local std::string text;
    const auto &error = get_rpc_createerr();
    text = with_prefix(prefix, clnt_sperrno(error.cf_stat));
    switch (error.cf_stat) {
    case RPC_SYSTEMERROR:
        if (error.cf_error.re_errno != 0) {
            text += "; errno = ";
            text += std::strerror(error.cf_error.re_errno);
        }
        break;
    case RPC_RPCBFAILURE:
        // An rpcbind failure also names the status of the failed rpcbind call.
        text += " - ";
        text += clnt_sperrno(error.cf_error.re_status);
        break;
    default:
        break;
    }
    return text.c_str();
}

void ks_clnt_pcreateerror(const char *prefix) {
    imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "%s\n", ks_clnt_spcreateerror(prefix));
}

// Converts an integer status, such as the one ks_clnt_geterr stores, to libtirpc's text for it.
const char *ks_clnt_sperrno(int status) { return clnt_sperrno(static_cast<enum clnt_stat>(status)); }

}  // extern "C"
