// Sockets of the file-server client: connects from explicit local ports, accepts, listeners,
// buffer sizes, and the connect and accept step machines for non-blocking sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

#include "fsrvclilib/hvfs.h"
#include "hvfs_internal.h"
#include "kssvclib/imsg.h"
#include "kssvclib/pfm.h"
#include "kssvclib/stg.h"
#include "tbssvclib/tbs_msg.h"
#include "xdrlib/locd.h"

namespace {

using namespace hvfs_internal;

// Smallest socket buffer size that set_bufsize leaves in place. Every connect and listen socket is
// raised to at least this.
constexpr int kBufferMin = 32768;
// Explicit local ports span 49152 to 65535 inclusive, which is 16384 ports.
constexpr int kFirstPort = 49152;
constexpr int kLastPort = 65535;
// With the first try, bind_next_port makes up to 16385 binds, enough to go once round the range if
// no other caller draws ports meanwhile.
constexpr int kBindRetries = 16384;
// Extra passes hvfs_sockutl_connect makes, each with a fresh socket and port, when connect reports
// the address in use or unavailable.
constexpr int kInUseRetries = 4096;

std::mutex port_mutex;
// Shared by all callers under port_mutex; the first draw replaces the 0.
int port_counter = 0; /* 0: not drawn yet */

// Returns the sockaddr size for the family, or 0 for null or any other family;
// hvfs_sockutl_connect turns 0 into EINVAL.
socklen_t address_length(const ks_sockaddr_storage_t *address) {
    if (address == nullptr) return 0;
    if (address->sa.sa_family == AF_INET) return sizeof(struct sockaddr_in);
    if (address->sa.sa_family == AF_INET6) return sizeof(struct sockaddr_in6);
    return 0;
}

// Prints the catalog text at index, with the errno text as its %s.
void error_message(int index, int error) {
    imsg_print(IMSG_ERROR, _hvfs_hvfs_msg_table_adr(), index, imsg_strerror(error));
}

void warning_message(int index, int error) {
    imsg_print(IMSG_WARNING, _hvfs_hvfs_msg_table_adr(), index, imsg_strerror(error));
}

/* The local address of sock as text. */
const char *local_text(int sock, char (&buffer)[64]) {
    // If getsockname fails, "?" is written so the trace line still formats.
    ks_sockaddr_storage_t local{};
    socklen_t length = sizeof local;
    if (getsockname(sock, &local.sa, &length) != 0) {
        std::snprintf(buffer, sizeof buffer, "?");
        return buffer;
    }
    return address_text(&local, buffer);
}

/* Binds sock to the any-address of family at the next counter port; ports in use (and, with
 * pass_access_errors, ports refused for access too) are passed over up to 16384 times. 0, or
 * the error after its message. */
int bind_next_port(int sock, int family, bool pass_access_errors) {
    // The family is set once; address and port are rewritten on each try. The length follows the
    // family, so anything other than AF_INET is bound as IPv6.
    ks_sockaddr_storage_t local{};
    local.sa.sa_family = static_cast<sa_family_t>(family);
    const socklen_t length = family == AF_INET ? sizeof(struct sockaddr_in) : sizeof(struct sockaddr_in6);
    for (int tries = 0;; ++tries) {
        const unsigned short port = next_local_port();
        if (family == AF_INET) {
            local.in.sin_addr.s_addr = htonl(INADDR_ANY);
            local.in.sin_port = htons(port);
        } else {
            local.in6.sin6_addr = in6addr_any;
            local.in6.sin6_port = htons(port);
        }
        if (bind(sock, &local.sa, length) == 0) return 0;
        const int error = errno;
        // Only EADDRINUSE, and EACCES when the caller allows it, move on to the next port; any
        // other error ends the loop at once.
        const bool passable = error == EADDRINUSE || (pass_access_errors && error == EACCES);
        if (!passable || tries >= kBindRetries) {
            error_message(MSG_CANT_BIND, error);
            return error;
        }
    }
}

/* Keep-alive on; a failure is printed and ends the socket. 0 or the error. */
int keep_alive(int sock) {
    // On failure the socket is hard-closed and closed here, so callers must return without closing
    // it again.
    const int on = 1;
    if (setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
        const int error = errno;
        error_message(MSG_CANT_KEEPALIVE, error);
        hvfs_sockutl_hard_close(sock, 0);
        hvfs_sockutl_close(sock);
        return error;
    }
    return 0;
}

// A TCP_NODELAY failure only warns; the connection stays usable.
void no_delay(int sock) {
    const int on = 1;
    if (setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
        warning_message(MSG_CANT_NODELAY, errno);
    }
}

/* A new TCP socket of family; -1 with *error after its message. */
int new_socket(int family, int *error) {
    // SOCK_CLOEXEC keeps the descriptor out of programs started by exec.
    const int sock = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        *error = errno;
        error_message(MSG_CANT_CREATE_SOCKET, *error);
    }
    return sock;
}

/* An address a connect can go to: IPv4 or IPv6, a specified address, a port. */
bool connectable(const ks_sockaddr_storage_t *address) {
    // Rejects the any-address, port 0 and every family other than IPv4 and IPv6.
    if (address == nullptr) return false;
    if (address->sa.sa_family == AF_INET) {
        return address->in.sin_addr.s_addr != htonl(INADDR_ANY) && address->in.sin_port != 0;
    }
    if (address->sa.sa_family == AF_INET6) {
        return !IN6_IS_ADDR_UNSPECIFIED(&address->in6.sin6_addr) && address->in6.sin6_port != 0;
    }
    return false;
}

/* The IPv4 padding of an accepted peer cleared. */
void clear_padding(ks_sockaddr_storage_t *peer) {
    if (peer->sa.sa_family == AF_INET) std::memset(peer->in.sin_zero, 0, sizeof peer->in.sin_zero);
}

}  // namespace

namespace hvfs_internal {

// Formats local wall-clock time as HH:MM:SS into the caller's buffer, so each trace argument needs
// its own buffer.
const char *time_text(char (&buffer)[32]) {
    const std::time_t now = std::time(nullptr);
    struct tm parts {};
    localtime_r(&now, &parts);
    std::strftime(buffer, sizeof buffer, "%H:%M:%S", &parts);
    return buffer;
}

const char *address_text(const void *address, char (&buffer)[64]) {
    const auto *slot = static_cast<const ks_sockaddr_storage_t *>(address);
    char host[INET6_ADDRSTRLEN] = "?";
    if (slot->sa.sa_family == AF_INET) {
        inet_ntop(AF_INET, &slot->in.sin_addr, host, sizeof host);
    } else if (slot->sa.sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &slot->in6.sin6_addr, host, sizeof host);
    }
    std::snprintf(buffer, sizeof buffer, "%s:%d", host, ks_sockaddr_port(slot));
    return buffer;
}

// The first draw starts at 49152 plus the low 14 bits of the steady-clock milliseconds, so 20000
// ms gives 49152 + 3616 = 52768. Later draws step by one and wrap from 65535 to 49152.
unsigned short next_local_port() {
    std::lock_guard lock(port_mutex);
    if (port_counter == 0) {
        const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
        port_counter = kFirstPort + static_cast<int>(ticks & 0x3FFF);
    } else if (++port_counter > kLastPort) {
        port_counter = kFirstPort;
    }
    return static_cast<unsigned short>(port_counter);
}

// Stores one below port, so the next draw's increment returns port. A port of 49152 or lower
// stores 65535, which wraps to 49152. Any nonzero value also skips the clock draw.
void set_next_local_port_for_tests(unsigned short port) {
    std::lock_guard lock(port_mutex);
    port_counter = port > kFirstPort ? port - 1 : kLastPort;
}

}  // namespace hvfs_internal

// Blocking connect. It returns the connected socket, or -1 with *error set; an unusable address
// gives EINVAL without a message.
extern "C" int hvfs_sockutl_connect(const ks_sockaddr_storage_t *address, int *error) {
    const socklen_t length = address_length(address);
    if (length == 0) {
        *error = EINVAL;
        return -1;
    }
    // Each pass uses a new socket, because a socket whose connect failed is closed rather than
    // reused.
    for (int in_use = 0;; ++in_use) {
        const int sock = new_socket(address->sa.sa_family, error);
        if (sock < 0) return -1;
        // Access errors are passed over here, so a port refused with EACCES just moves on.
        if ((*error = bind_next_port(sock, address->sa.sa_family, true)) != 0) {
            hvfs_sockutl_close(sock);
            return -1;
        }
        // Buffers are raised while the socket is still unconnected.
        hvfs_sockutl_set_bufsize(sock, SO_SNDBUF, kBufferMin);
        hvfs_sockutl_set_bufsize(sock, SO_RCVBUF, kBufferMin);
        int result = 0;
        pfm::barrier_rethrow(
            [&] {
                // connect is repeated while a signal interrupts it.
                do {
                    errno = 0;
                    result = connect(sock, &address->sa, length) == 0 ? 0 : errno;
                } while (result == EINTR);
            },
            [&](tbs_status_t) {
                hvfs_sockutl_hard_close(sock, 0);
                hvfs_sockutl_close(sock);
            });
        char local[64];
        char server[64];
        char now[32];
        // Keep-alive is required and nodelay is optional. A keep-alive failure has already closed
        // the socket.
        if (result == 0) {
            HVFS_SOCK_TRACE(4, "Connected %s -> %s at %s\n", local_text(sock, local), address_text(address, server),
                            time_text(now));
            if ((*error = keep_alive(sock)) != 0) return -1;
            no_delay(sock);
            return sock;
        }
        // Address in use or unavailable closes this socket and tries the next port. After 4096
        // such retries, the next one is reported like any other error.
        if ((result == EADDRINUSE || result == EADDRNOTAVAIL) && in_use < kInUseRetries) {
            HVFS_SOCK_TRACE(5, "Address in use %s -> %s at %s\n", local_text(sock, local),
                            address_text(address, server), time_text(now));
            hvfs_sockutl_close(sock);
            continue;
        }
        *error = result;
        error_message(MSG_CANT_CONNECT, result);
        hvfs_sockutl_close(sock);
        return -1;
    }
}

extern "C" int hvfs_sockutl_accept(int listening, ks_sockaddr_storage_t *peer, int *error) {
    // Zeroed first so bytes accept does not fill are defined.
    std::memset(peer, 0, sizeof *peer);
    int sock = -1;
    pfm::barrier_rethrow(
        [&] {
            do {
                socklen_t length = sizeof *peer;
                sock = accept4(listening, &peer->sa, &length, SOCK_CLOEXEC);
            } while (sock < 0 && errno == EINTR);
        },
        [&](tbs_status_t) {
            if (sock >= 0) hvfs_sockutl_close(sock);
        });
    // *error is read from errno before printing the message can change it.
    if (sock < 0) {
        *error = errno;
        error_message(MSG_CANT_ACCEPT, *error);
        return -1;
    }
    clear_padding(peer);
    char from[64];
    char now[32];
    HVFS_SOCK_TRACE(4, "Accepted from %s at %s\n", address_text(peer, from), time_text(now));
    if ((*error = keep_alive(sock)) != 0) return -1;
    no_delay(sock);
    return sock;
}

// Sockets come from locd_alloc_sockets. On success the caller owns the array, freed with stg_free,
// and every socket in it.
extern "C" tbs_status_t hvfs_sockutl_listen(int **sockets, int *count, int *error) {
    *sockets = nullptr;
    *count = 0;
    int *made = nullptr;
    int made_count = 0;
    if (locd_alloc_sockets(1, 0, 0, &made, &made_count) != TBS_ST_OK) {
        *error = errno != 0 ? errno : EINVAL;
        return TBS_ST_FAILED;
    }
    for (int i = 0; i < made_count; ++i) {
        hvfs_sockutl_set_bufsize(made[i], SO_SNDBUF, kBufferMin);
        hvfs_sockutl_set_bufsize(made[i], SO_RCVBUF, kBufferMin);
        // The backlog is the largest int; the kernel lowers it to its own limit.
        if (listen(made[i], 2147483647) != 0) {
            *error = errno;
            error_message(MSG_CANT_LISTEN, *error);
            locd_print_socket_info(made[i]);
            // One failing socket closes all of them, including those already listening, and frees
            // the array; the outputs stay null and 0.
            for (int j = 0; j < made_count; ++j) hvfs_sockutl_close(made[j]);
            stg_free(made);
            return TBS_ST_FAILED;
        }
        ks_sockaddr_storage_t local{};
        socklen_t length = sizeof local;
        char text[64] = "?";
        if (getsockname(made[i], &local.sa, &length) == 0) address_text(&local, text);
        HVFS_SOCK_TRACE(4, "Listening on %s\n", text);
    }
    *sockets = made;
    *count = made_count;
    return TBS_ST_OK;
}

// Only ever raises the size. Nothing changes when the current size is at least both wanted and
// 32768; otherwise the target is the larger of the two. With current 16384 and wanted 8192 the
// target is 32768. Failures only warn.
extern "C" void hvfs_sockutl_set_bufsize(int sock, int option, int wanted) {
    int size = 0;
    socklen_t length = sizeof size;
    if (getsockopt(sock, SOL_SOCKET, option, &size, &length) != 0) {
        warning_message(MSG_CANT_GET_BUFSIZE, errno);
        return;
    }
    if (size >= wanted && size >= kBufferMin) return;
    const int target = wanted >= kBufferMin ? wanted : kBufferMin;
    if (setsockopt(sock, SOL_SOCKET, option, &target, sizeof target) != 0) {
        warning_message(MSG_CANT_SET_BUFSIZE, errno);
        return;
    }
    char now[32];
    HVFS_SOCK_TRACE(4, "Adjusted %s size %d -> %d at %s\n", option == SO_RCVBUF ? "RCVBUF" : "SNDBUF", size, target,
                    time_text(now));
}

extern "C" int hvfs_sockutl_set_nonblocking(int sock) {
    // ORs O_NONBLOCK into the existing flags so the other status flags are kept.
    const int flags = fcntl(sock, F_GETFL);
    if (flags < 0 || fcntl(sock, F_SETFL, flags | O_NONBLOCK) != 0) {
        const int error = errno;
        error_message(MSG_CANT_NONBLOCK, error);
        return error;
    }
    return 0;
}

extern "C" void hvfs_sockutl_close(int sock) {
    if (close(sock) != 0) error_message(MSG_CANT_CLOSE, errno);
}

// Only turns SO_LINGER on with the given timeout and does not close the socket. With 0, a later
// close resets the connection instead of shutting it down normally. A failure is reported only
// when the timeout is 0.
extern "C" void hvfs_sockutl_hard_close(int sock, int linger_seconds) {
    const struct linger setting {1, linger_seconds};
    if (setsockopt(sock, SOL_SOCKET, SO_LINGER, &setting, sizeof setting) != 0 && linger_seconds == 0) {
        warning_message(MSG_CANT_HARD_CLOSE, errno);
    }
}

/* ---- connect and accept step machines ---- */

struct hvfs_sockutl_connect {
    // One of HVFS_SOCKUTL_CONN_START, PENDING, DONE or FAILED.
    int state;
    // A copy, so the caller's address need not outlive allocate.
    ks_sockaddr_storage_t address;
    // Stays -1 until the first step creates the socket, and is -1 again after a failure.
    int socket;
};

// The listening socket is the caller's. socket and peer describe the accepted connection once the
// state is DONE.
struct hvfs_sockutl_accept {
    int state;
    int listening;
    int socket;
    ks_sockaddr_storage_t peer;
};

// Checks before allocating, so a bad address gives TBS_ST_INVALID_ARG with *state null and nothing
// to free.
extern "C" tbs_status_t hvfs_sockutl_connect_allocate(const ks_sockaddr_storage_t *address,
                                                      hvfs_sockutl_connect_t **state) {
    if (state == nullptr) return TBS_ST_INVALID_ARG;
    *state = nullptr;
    if (!connectable(address)) return TBS_ST_INVALID_ARG;
    auto *made = new (std::nothrow) hvfs_sockutl_connect_t{HVFS_SOCKUTL_CONN_START, {}, -1};
    if (made == nullptr) return TBS_ST_NO_MEMORY;
    sysutl_copy_sockaddr(&made->address, address);
    *state = made;
    return TBS_ST_OK;
}

// One step; call again while *event is PENDING. In DONE every call returns the same socket. In
// FAILED a call returns TBS_ST_FAILED with *event FAILED.
extern "C" tbs_status_t hvfs_sockutl_connect_nonblock(hvfs_sockutl_connect_t *state, int *event, int *sock) {
    *event = HVFS_SOCKUTL_CONN_FAILED;
    *sock = -1;
    if (state == nullptr || !connectable(&state->address)) return TBS_ST_INVALID_ARG;
    // Every failure leaves the machine FAILED with no socket and turns errno into a tbs status.
    const auto fail = [&](int error) {
        state->state = HVFS_SOCKUTL_CONN_FAILED;
        state->socket = -1;
        *event = state->state;
        return tbs_errno2status(error);
    };
    if (state->state == HVFS_SOCKUTL_CONN_START) {
        int error = 0;
        const int made = new_socket(state->address.sa.sa_family, &error);
        if (made < 0) return fail(error);
        // Unlike the blocking connect, a port refused with EACCES ends the step.
        if ((error = bind_next_port(made, state->address.sa.sa_family, false)) != 0 ||
            (error = hvfs_sockutl_set_nonblocking(made)) != 0) {
            hvfs_sockutl_close(made);
            return fail(error);
        }
        hvfs_sockutl_set_bufsize(made, SO_SNDBUF, kBufferMin);
        hvfs_sockutl_set_bufsize(made, SO_RCVBUF, kBufferMin);
        state->socket = made;
    }
    if (state->state == HVFS_SOCKUTL_CONN_START || state->state == HVFS_SOCKUTL_CONN_PENDING) {
        int error = 0;
        {
            pfm::Inhibited inhibited;
            // connect is called again on each PENDING step to learn how the attempt ended.
            error = connect(state->socket, &state->address.sa, address_length(&state->address)) == 0 ? 0 : errno;
        }
        // A connect that completed between steps is reported as EISCONN, which counts as success.
        if (error == EISCONN) {
            HVFS_SOCK_TRACE(4, "Already connected\n");
            error = 0;
        }
        if (error == 0) {
            char local[64];
            char server[64];
            char now[32];
            HVFS_SOCK_TRACE(4, "Connected %s -> %s at %s\n", local_text(state->socket, local),
                            address_text(&state->address, server), time_text(now));
            if ((error = keep_alive(state->socket)) != 0) return fail(error);
            no_delay(state->socket);
            state->state = HVFS_SOCKUTL_CONN_DONE;
        } else if ((error == EINPROGRESS && state->state == HVFS_SOCKUTL_CONN_START) || error == EALREADY) {
            HVFS_SOCK_TRACE(4, "%s\n", imsg_strerror(error));
            state->state = HVFS_SOCKUTL_CONN_PENDING;
        } else {
            error_message(MSG_CANT_CONNECT, error);
            hvfs_sockutl_hard_close(state->socket, 0);
            hvfs_sockutl_close(state->socket);
            return fail(error);
        }
    } else if (state->state != HVFS_SOCKUTL_CONN_DONE) {
        return TBS_ST_FAILED;
    }
    // Each path that reaches here kept the socket made in START, so -1 here breaks the machine's
    // own invariant.
    if (state->socket < 0) pfm_assert_fail("s != HVFS_SOCKUTL_INVALID_SOCKET", "lib/hvfs/client/hvfs_sockutl", __LINE__);
    *event = state->state;
    *sock = state->socket;
    return TBS_ST_OK;
}

// Deletes only the state; a socket handed out through *sock stays open and belongs to the caller.
extern "C" tbs_status_t hvfs_sockutl_connect_free(hvfs_sockutl_connect_t *state) {
    delete state;
    return TBS_ST_OK;
}

extern "C" tbs_status_t hvfs_sockutl_accept_allocate(int listening, hvfs_sockutl_accept_t **state) {
    if (state == nullptr) return TBS_ST_INVALID_ARG;
    *state = new (std::nothrow) hvfs_sockutl_accept_t{HVFS_SOCKUTL_CONN_START, listening, -1, {}};
    return *state != nullptr ? TBS_ST_OK : TBS_ST_NO_MEMORY;
}

// Same step contract as the connect machine. The first step also makes the listening socket
// non-blocking, and it stays that way for the caller.
extern "C" tbs_status_t hvfs_sockutl_accept_nonblock(hvfs_sockutl_accept_t *state, int *event, int *sock) {
    *event = HVFS_SOCKUTL_CONN_FAILED;
    *sock = -1;
    if (state == nullptr || state->listening < 0) return TBS_ST_INVALID_ARG;
    // Unlike the connect machine, this leaves *event at its FAILED preset rather than setting it.
    const auto fail = [&](int error) {
        state->state = HVFS_SOCKUTL_CONN_FAILED;
        state->socket = -1;
        return tbs_errno2status(error);
    };
    if (state->state == HVFS_SOCKUTL_CONN_START) {
        if (const int error = hvfs_sockutl_set_nonblocking(state->listening); error != 0) return fail(error);
    }
    if (state->state == HVFS_SOCKUTL_CONN_START || state->state == HVFS_SOCKUTL_CONN_PENDING) {
        std::memset(&state->peer, 0, sizeof state->peer);
        int accepted = -1;
        int error = 0;
        {
            pfm::Inhibited inhibited;
            socklen_t length = sizeof state->peer;
            accepted = accept4(state->listening, &state->peer.sa, &length, SOCK_CLOEXEC);
            error = accepted < 0 ? errno : 0;
        }
        if (accepted < 0) {
            // No connection waiting, or a signal interrupted the wait; the step reports PENDING
            // with success.
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
                state->state = HVFS_SOCKUTL_CONN_PENDING;
                *event = state->state;
                return TBS_ST_OK;
            }
            error_message(MSG_CANT_ACCEPT, error);
            return fail(error);
        }
        clear_padding(&state->peer);
        char from[64];
        char now[32];
        HVFS_SOCK_TRACE(4, "Accepted from %s at %s\n", address_text(&state->peer, from), time_text(now));
        // The accepted socket is made non-blocking too; if that fails it is hard-closed and closed
        // here.
        if ((error = hvfs_sockutl_set_nonblocking(accepted)) != 0) {
            hvfs_sockutl_hard_close(accepted, 0);
            hvfs_sockutl_close(accepted);
            return fail(error);
        }
        // keep_alive closes the socket itself when it fails.
        if ((error = keep_alive(accepted)) != 0) return fail(error);
        no_delay(accepted);
        state->socket = accepted;
        state->state = HVFS_SOCKUTL_CONN_DONE;
    } else if (state->state != HVFS_SOCKUTL_CONN_DONE) {
        return TBS_ST_FAILED;
    }
    *event = state->state;
    *sock = state->socket;
    return TBS_ST_OK;
}

extern "C" const ks_sockaddr_storage_t *hvfs_sockutl_accept_peer(const hvfs_sockutl_accept_t *state) {
    // The peer is available only in DONE; before that, or for a null state, the result is nullptr.
    return state != nullptr && state->state == HVFS_SOCKUTL_CONN_DONE ? &state->peer : nullptr;
}

extern "C" tbs_status_t hvfs_sockutl_accept_free(hvfs_sockutl_accept_t *state) {
    // Deletes only the state; neither the listening socket nor the accepted one is closed.
    delete state;
    return TBS_ST_OK;
}
