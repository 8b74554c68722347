// The transfer driver: the steps of a sender or receiver between bounded waits for the
// socket, over an existing connection, a new one, or an accepted one.
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "fsrvclilib/hvfs.h"
#include "hvfs_internal.h"
#include "kssvclib/imsg.h"
#include "kssvclib/pfm.h"
#include "tbssvclib/tbs_msg.h"

namespace {

using namespace hvfs_internal;

// Default buffer for a transfer on a socket that the caller supplies (hvfs_xfer_file) when no
// positive size is given.
constexpr int kSharedBuffer = 1460;
// Default buffer for a connection of its own. It is also the threshold in transfer: only larger
// buffers raise the socket's send and receive buffer sizes.
constexpr int kConnectionBuffer = 32768;

// Milliseconds per time-out second. set_wait_unit_for_tests changes it, and it is atomic because
// transfer threads read it while it may be set.
std::atomic<int> wait_unit{1000};

/* A whole number of seconds as poll milliseconds (the low 32 bits of the time-out). */
int poll_timeout(std::int64_t seconds) {
    // The seconds are cut to their low 32 bits before scaling. With a unit of 20, 480 s gives 9600
    // ms. With a unit of 1000, 3,000,000 s gives 3e9 ms, which is clamped to 2147483647. A
    // time-out of 0 makes poll return at once.
    const long long ms = static_cast<long long>(static_cast<std::uint32_t>(seconds)) * wait_unit.load();
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

/* One wait on one socket for events. */
tbs_status_t wait_for(int sock, short events, std::int64_t timeout) {
    // revents starts at zero and is filled in by the poll inside hvfs_xfer_select_inhibited.
    struct pollfd wait {sock, events, 0};
    return hvfs_xfer_select_inhibited(&wait, 1, timeout);
}

/* Calls the callback once with the status and the count in halves. */
void report(hvfs_xfer_callback_t callback, void *user_data, tbs_status_t status, ks_uint64_t count) {
    if (callback != nullptr) {
        // The 64-bit count is passed as low and high 32-bit words. For example, 2^32 + 5 arrives
        // as low 5, high 1.
        callback(status, static_cast<u_int>(count), static_cast<u_int>(count >> 32), user_data);
    }
}

/* The common body: steps and waits until the transfer ends; closes the socket after a
 * failure. */
tbs_status_t transfer(int sock, const char *local_pname, bool sending, bool handshake, bool nonblocking,
                      const tbs_fstat_db_t *fstat, int buffer_size, std::int64_t timeout,
                      hvfs_xfer_callback_t callback, void *user_data) {
    // Invalid arguments return before any trace, buffer change or allocation. In that case the
    // socket is not closed and the callback is not called.
    if (sock < 0 || local_pname == nullptr || local_pname[0] == '\0' || fstat == nullptr) return TBS_ST_INVALID_ARG;
    const char *doing = sending ? "Sending" : "Receiving";
    HVFS_XFER_TRACE(4, "(hvfs_xfer_file_int) %s %s ...\n", doing, local_pname);
    // Only buffers above 32768 touch the socket options, so the default sizes never lower what the
    // socket already has.
    if (buffer_size > kConnectionBuffer) {
        /* Socket buffers below the transfer buffer would split every operation. */
        hvfs_sockutl_set_bufsize(sock, SO_SNDBUF, buffer_size);
        hvfs_sockutl_set_bufsize(sock, SO_RCVBUF, buffer_size);
    }
    hvfs_sockutl_xfer_t *xfer = nullptr;
    // A zero file type is passed as the flag that tells the step functions not to stop at
    // fstat->size bytes. The tests use it as the end-of-stream mode.
    tbs_status_t status = hvfs_sockutl_xfer_allocate(sock, local_pname, fstat->type == 0, nonblocking, handshake,
                                                     fstat->size, buffer_size, &xfer);
    ks_uint64_t count = 0;
    // Each step works until the socket would block, then reports in event what to wait for. The
    // loop ends on DONE, on any non-OK status from a step, or on a failed or timed-out wait.
    while (status == TBS_ST_OK) {
        // Preset to FAILED, so a step that leaves event untouched lands in the failure branch
        // below.
        int event = HVFS_XFER_FAILED;
        status = sending ? hvfs_sockutl_sendfile_nonblock(xfer, &event, &count)
                         : hvfs_sockutl_recvfile_nonblock(xfer, &event, &count);
        if (status != TBS_ST_OK) break;
        if (event == HVFS_XFER_DONE) {
            char now[32];
            HVFS_XFER_TRACE(4, "%s %llu bytes, all done at %s\n", sending ? "Sent" : "Received",
                            static_cast<unsigned long long>(count), time_text(now));
            break;
        }
        short events = 0;
        // During the handshake the receiver writes the marker and the sender waits to read it.
        // This is why the direction is reversed here compared with the data phase.
        if (event == HVFS_XFER_HANDSHAKE) {
            events = sending ? POLLIN : POLLOUT;
        } else if (event == HVFS_XFER_RECEIVING) {
            events = POLLIN;
        } else if (event == HVFS_XFER_SENDING) {
            events = POLLOUT;
        } else {
            status = TBS_ST_FAILED;
            break;
        }
        // Each wait has the full time-out. A stall between any two steps ends the loop with the
        // wait's status, for example COMM_FAILURE on a time-out.
        status = wait_for(sock, events, timeout);
    }
    (void)hvfs_sockutl_xfer_get_state(xfer, &count);
    // The count is read back before the object is freed, so the callback gets the bytes moved even
    // after a failure. In the stalled-peer test this is 10 of the 100 expected.
    hvfs_sockutl_xfer_free(xfer);
    // On success the socket stays open and belongs to the caller. Only a failure closes it here.
    if (status != TBS_ST_OK) hvfs_sockutl_close(sock);
    // Once the arguments pass validation, the callback runs exactly once per call, whatever the
    // outcome.
    report(callback, user_data, status, count);
    return status;
}

/* A transfer over a connection of its own (the connect and accept forms). */
struct OwnConnection {
    const char *local_pname;
    bool sending;
    const tbs_fstat_db_t *fstat;
    int buffer_size;
    // Seconds for each wait during the data phase, kept apart from the connect or accept time-out.
    std::int64_t transfer_timeout;
    hvfs_xfer_callback_t callback;
    void *user_data;

    /* The common body on the connected socket, which is closed at the end. */
    tbs_status_t run(int sock) const {
        // Own connections run nonblocking and without the handshake. A buffer size of 0 or less
        // becomes 32768.
        const tbs_status_t status = transfer(sock, local_pname, sending, false, true, fstat,
                                             buffer_size > 0 ? buffer_size : kConnectionBuffer, transfer_timeout,
                                             callback, user_data);
        if (status == TBS_ST_OK) hvfs_sockutl_close(sock); /* the body closed it after a failure */
        return status;
    }
    /* Ending before the transfer: the socket closed when there is one, the callback told. */
    tbs_status_t end_early(int sock, tbs_status_t status) const {
        // sock is -1 when the connect or accept step never produced a socket, so there is nothing
        // to close. The callback reports a count of 0.
        if (sock >= 0) hvfs_sockutl_close(sock);
        report(callback, user_data, status, 0);
        return status;
    }
};

/* The same host address (the port aside). */
bool same_host(const ks_sockaddr_storage_t &one, const ks_sockaddr_storage_t &other) {
    // Hosts of different families never match, and neither do families other than IPv4 and IPv6.
    if (one.sa.sa_family != other.sa.sa_family) return false;
    if (one.sa.sa_family == AF_INET) return one.in.sin_addr.s_addr == other.in.sin_addr.s_addr;
    if (one.sa.sa_family == AF_INET6) {
        return std::memcmp(&one.in6.sin6_addr, &other.in6.sin6_addr, sizeof one.in6.sin6_addr) == 0;
    }
    return false;
}

/* The pending error of a socket whose connect failed. */
int pending_error(int sock) {
    int error = 0;
    socklen_t length = sizeof error;
    // If getsockopt itself fails its errno is returned. A pending error of zero becomes
    // ECONNREFUSED, so the caller always gets a nonzero error to turn into a status.
    if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error != 0 ? error : ECONNREFUSED;
}

}  // namespace

namespace hvfs_internal {

// A value of zero or less restores the 1000 ms default.
void set_wait_unit_for_tests(int milliseconds) { wait_unit.store(milliseconds > 0 ? milliseconds : 1000); }
int wait_unit_ms() { return wait_unit.load(); }

}  // namespace hvfs_internal

extern "C" tbs_status_t hvfs_xfer_select_inhibited(struct pollfd *fds, unsigned count, std::int64_t timeout_seconds) {
    /* At least one inhibit level during the wait. The count is process-wide: levels above
     * the first may belong to other threads' sections and are not dropped here, so that
     * concurrent transfers (a server's connections) cannot unbalance it. */
    const bool own_level = pfm_inhibit_level() == 0;
    if (own_level) pfm_inhibit();
    // errno is cleared before the poll and copied right after it, so that pfm_enable and the
    // tracing cannot change the value that is mapped below.
    errno = 0;
    const int result = pfm_poll_inhibited(fds, count, poll_timeout(timeout_seconds));
    const int error = errno;
    if (own_level) pfm_enable();
    char now[32];
    // No ready descriptor means the time-out ran out. Callers see this as TBS_ST_COMM_FAILURE.
    if (result == 0) {
        HVFS_XFER_TRACE(5, "hvfs_xfer_select_inhibited() timed out at %s\n", time_text(now));
        return TBS_ST_COMM_FAILURE;
    }
    // Any ready descriptor counts as success, including one that only reports POLLERR or POLLHUP.
    // The connect path checks revents itself for that reason.
    if (result > 0) return TBS_ST_OK;
    if (error == EINTR) {
        HVFS_XFER_TRACE(4, "hvfs_xfer_select_inhibited() interrupted at %s\n", time_text(now));
        return tbs_errno2status(EINTR);
    }
    HVFS_XFER_TRACE(4, "hvfs_xfer_select_inhibited() %s at %s\n", imsg_strerror(error), time_text(now));
    return tbs_errno2status(error);
}

extern "C" tbs_status_t hvfs_xfer_file(int sock, const char *local_pname, int send, int handshake,
                                       const tbs_fstat_db_t *fstat, int buffer_size, std::int64_t timeout,
                                       hvfs_xfer_callback_t callback, void *user_data) {
    // A socket the caller supplies is used in blocking mode with the handshake as asked. A buffer
    // of 0 or less falls back to 1460.
    return transfer(sock, local_pname, send != 0, handshake != 0, false, fstat,
                    buffer_size > 0 ? buffer_size : kSharedBuffer, timeout, callback, user_data);
}

extern "C" tbs_status_t hvfs_xfer_file_connect(const ks_sockaddr_storage_t *address, const char *local_pname,
                                               int send, const tbs_fstat_db_t *fstat, int buffer_size,
                                               std::int64_t connect_timeout, std::int64_t transfer_timeout,
                                               hvfs_xfer_callback_t callback, void *user_data) {
    if (address == nullptr || local_pname == nullptr || local_pname[0] == '\0' || fstat == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    HVFS_XFER_TRACE(4, "(hvfs_xfer_file_connect) %s %s ...\n", send ? "Sending" : "Receiving", local_pname);
    // Both ends of this function, the transfer and the early end, report through the same callback
    // and user data held here.
    const OwnConnection own{local_pname, send != 0, fstat, buffer_size, transfer_timeout, callback, user_data};
    hvfs_sockutl_connect_t *state = nullptr;
    tbs_status_t status = hvfs_sockutl_connect_allocate(address, &state);
    int sock = -1;
    while (status == TBS_ST_OK) {
        int event = HVFS_SOCKUTL_CONN_FAILED;
        // The step creates the socket and sets sock, so a later failure can close it through
        // end_early.
        status = hvfs_sockutl_connect_nonblock(state, &event, &sock);
        if (status != TBS_ST_OK) break;
        if (event == HVFS_SOCKUTL_CONN_PENDING) {
            struct pollfd wait {sock, POLLOUT, 0};
            // Waits for the socket to become writable, which is how a pending connect finishes. A
            // time-out leaves the loop with COMM_FAILURE.
            if ((status = hvfs_xfer_select_inhibited(&wait, 1, connect_timeout)) != TBS_ST_OK) break;
            // A refused or failed connect shows up as error or hang-up events. Its pending error
            // becomes the status, for example ECONNREFUSED when nothing listens.
            if ((wait.revents & (POLLERR | POLLHUP)) != 0) {
                const int error = pending_error(sock);
                char now[32];
                HVFS_XFER_TRACE(1, "***  Connection failure: %s at %s\n", imsg_strerror(error), time_text(now));
                status = tbs_errno2status(error);
                break;
            }
            // Writable without error: the next step completes the connect.
            continue;
        }
        if (event == HVFS_SOCKUTL_CONN_DONE) {
            hvfs_sockutl_connect_free(state);
            return own.run(sock);
        }
        // Any event other than PENDING or DONE ends the loop with a failure status.
        status = event == HVFS_SOCKUTL_CONN_FAILED ? TBS_ST_FAILED : TBS_ST_INVALID_ARG;
    }
    hvfs_sockutl_connect_free(state);
    return own.end_early(sock, status);
}

extern "C" tbs_status_t hvfs_xfer_file_accept(int listening, const ks_sockaddr_storage_t *peer,
                                              const char *local_pname, int send, const tbs_fstat_db_t *fstat,
                                              int buffer_size, std::int64_t accept_timeout,
                                              std::int64_t transfer_timeout, hvfs_xfer_callback_t callback,
                                              void *user_data) {
    if (listening < 0 || peer == nullptr || local_pname == nullptr || local_pname[0] == '\0' || fstat == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    HVFS_XFER_TRACE(4, "(hvfs_xfer_file_accept) %s %s ...\n", send ? "Sending" : "Receiving", local_pname);
    const OwnConnection own{local_pname, send != 0, fstat, buffer_size, transfer_timeout, callback, user_data};
    hvfs_sockutl_accept_t *state = nullptr;
    tbs_status_t status = hvfs_sockutl_accept_allocate(listening, &state);
    int sock = -1;
    // Forces a wait on the listening socket before the first accept and again after each pending
    // result or refused peer. Each wait has the full accept time-out.
    bool waited = false;
    while (status == TBS_ST_OK) {
        if (!waited) {
            if ((status = wait_for(listening, POLLIN, accept_timeout)) != TBS_ST_OK) break;
            waited = true;
        }
        int event = HVFS_SOCKUTL_CONN_FAILED;
        status = hvfs_sockutl_accept_nonblock(state, &event, &sock);
        if (status != TBS_ST_OK) break;
        if (event == HVFS_SOCKUTL_CONN_PENDING) {
            waited = false;
            continue;
        }
        if (event == HVFS_SOCKUTL_CONN_DONE) {
            // Only host addresses are compared, so a peer that connects from any port of the
            // expected host is accepted.
            if (!same_host(*hvfs_sockutl_accept_peer(state), *peer)) {
                /* Not the server this transfer waits for: dropped, and the wait goes on. */
                char from[64];
                char now[32];
                HVFS_XFER_TRACE(1, "***  Refused connection from %s at %s\n",
                                address_text(hvfs_sockutl_accept_peer(state), from), time_text(now));
                hvfs_sockutl_hard_close(sock, 0);
                hvfs_sockutl_close(sock);
                sock = -1;
                // The accept state is freed and allocated again, so the next accept starts fresh
                // on the same listening socket.
                hvfs_sockutl_accept_free(state);
                state = nullptr;
                status = hvfs_sockutl_accept_allocate(listening, &state);
                waited = false;
                continue;
            }
            hvfs_sockutl_accept_free(state);
            return own.run(sock);
        }
        // Any event other than PENDING or DONE ends the loop with a failure status, and end_early
        // closes any accepted socket.
        status = event == HVFS_SOCKUTL_CONN_FAILED ? TBS_ST_FAILED : TBS_ST_INVALID_ARG;
    }
    hvfs_sockutl_accept_free(state);
    return own.end_early(sock, status);
}
