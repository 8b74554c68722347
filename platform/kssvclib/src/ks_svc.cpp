/*
 * Runs a TCP RPC server: ks_svc_tcp_create binds a non-blocking listening socket, ks_svc_register
 * adds program and version dispatchers, and ks_svc_start launches an accept thread that gives each
 * accepted descriptor its own pthread. Each connection thread reads record-marked requests, checks
 * the RPC version and the credentials, finds the dispatcher under the server mutex and calls it.
 * The dispatcher decodes its arguments with ks_svc_getargs and answers at most once through
 * ks_svc_sendreply, a ks_svcerr_ call or ks_svc_drop. Datagram requests received on a caller's
 * socket go through the same serve_record path by way of ks_svc_serve_datagram and are answered
 * with one datagram. An ended connection sets finished and writes to a wake pipe so the accept
 * thread joins it; ks_svc_destroy stops the accept thread, shuts down, joins and closes every
 * connection, then frees the server.
 */
#include <rpc/rpc.h>

#include <pthread.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "clock_internal.h"
#include "kssvclib/clock.h"
#include "kssvclib/ks_home.h"
#include "kssvclib/ks_svc.h"

// One per connection, owned by the server's list and shared with its thread; ks_svc_serve_datagram
// also builds one on the stack for a single UDP request.
struct ks_svc_xprt {
    ks_svc_server *server = nullptr;
    int fd = -1;
    // Numbered from server->last_number, starting at 1; it stays 0 for a datagram transport.
    unsigned long number = 0;
    ks_sockaddr_storage_t peer{};
    // A plain thread: it may have to start when no descriptor is left, where the checks of
    // a sanitizer build cannot inspect a std::thread's state.
    pthread_t thread{};
    // True only while thread still has to be joined; join_and_close clears it.
    bool thread_started = false;
    // Set last by the connection thread, after the close hook has run. The accept thread reaps
    // only finished entries, and live_connections does not count them.
    std::atomic<bool> finished{false};
    long long last_activity = 0;  // microseconds on the process clock

    // The request being dispatched.
    std::vector<char> record;
    // Points at the decoder on serve_record's stack and is set only while the dispatcher runs;
    // args_position is where the arguments start, just past the call header.
    XDR *args = nullptr;
    u_int args_position = 0;
    uint32_t xid = 0;
    // answered: a reply has been encoded for this request; dropped: nothing more goes out. Either
    // one makes answer refuse, and both are reset for each call.
    bool answered = false;
    bool dropped = false;
    bool datagram = false; /* a UDP request: fd is the transport's socket, peer its sender */
};

namespace {

// One registered program and version; context is handed back to dispatch in each request.
struct Program {
    u_int program;
    u_int version;
    ks_svc_dispatch_t dispatch;
    void *context;
};

// Result encoder for replies that carry no body.
bool_t encode_nothing(XDR *, void *) { return TRUE; }

// The high bit of a record marker flags the last fragment; the low 31 bits hold that fragment's
// length.
constexpr uint32_t last_fragment_bit = 0x80000000u;
// The most the record buffer grows per read, so a marker that claims a long fragment costs memory
// only as its bytes actually arrive.
constexpr size_t read_chunk = 64 * 1024;

// How often a timed wait re-reads a fake clock, which moves only when a test advances it.
constexpr long long fake_clock_slice_micros = 10000;
constexpr long long micros_per_second = 1000000;
// Back-off after a failed accept: doubled on each failure in a row, up to the most.
constexpr long long first_backoff_micros = 20000;
constexpr long long most_backoff_micros = 500000;

// poll until an event or the deadline (microseconds on the process clock; negative: none).
// >0 ready, 0 deadline reached, <0 failure.
int poll_until(struct pollfd *fds, nfds_t count, long long deadline) {
    // Retries after EINTR and recomputes the time left on every pass.
    for (;;) {
        int timeout_ms = -1;
        if (deadline >= 0) {
            const long long now = ks_clock_now_micros();
            if (now >= deadline) {
                return 0;
            }
            long long wait = deadline - now;
            // With a fake clock each wait is cut to 10 ms, so a test's advance of the clock is
            // seen within one slice rather than after the whole real-time wait.
            if (ks_clock_is_fake() != 0) {
                wait = std::min(wait, fake_clock_slice_micros);
            }
            // Rounded up to whole milliseconds so poll does not wake just short of the deadline
            // and spin; e.g. 1500 µs left waits 2 ms. Capped at INT_MAX for poll's int argument.
            timeout_ms = static_cast<int>(std::min<long long>((wait + 999) / 1000, INT_MAX));
        }
        // A poll that times out with no event loops back, so the deadline is always judged on the
        // process clock rather than poll's own timer.
        const int ready = poll(fds, count, timeout_ms);
        if (ready > 0 || (ready < 0 && errno != EINTR)) {
            return ready;
        }
    }
}

// Reads count bytes; false at end of stream, on a read error, or when the connection has been
// idle past the server's idle time-out.
bool read_full(ks_svc_xprt *xprt, char *bytes, size_t count);

// MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE. A short send goes
// on from where it stopped, and a send of zero bytes counts as failure.
bool write_full(int fd, const char *bytes, size_t count) {
    while (count > 0) {
        const ssize_t sent = send(fd, bytes, count, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes += sent;
        count -= static_cast<size_t>(sent);
    }
    return true;
}

// Reads one record-marked request into record; false at end of stream, on a read error or when
// the record would pass KS_SVC_MAX_RECORD.
bool read_record(ks_svc_xprt *xprt, std::vector<char> &record) {
    // Fragments are appended until one carries the last-fragment bit.
    record.clear();
    for (;;) {
        uint32_t marker = 0;
        if (!read_full(xprt, reinterpret_cast<char *>(&marker), sizeof marker)) {
            return false;
        }
        marker = ntohl(marker);
        const size_t length = marker & ~last_fragment_bit;
        // Subtracting from the limit keeps the check from overflowing; since record starts empty
        // and each fragment passes this test, record.size() never exceeds KS_SVC_MAX_RECORD.
        if (length > KS_SVC_MAX_RECORD - record.size()) {
            return false;
        }
        size_t remaining = length;
        while (remaining > 0) {
            const size_t chunk = std::min(remaining, read_chunk);
            const size_t at = record.size();
            record.resize(at + chunk);
            if (!read_full(xprt, record.data() + at, chunk)) {
                return false;
            }
            remaining -= chunk;
        }
        if ((marker & last_fragment_bit) != 0) {
            return true;
        }
    }
}

// A UDP reply goes back to the request's sender as one datagram, without record marker.
bool send_datagram(const ks_svc_xprt *xprt, const char *bytes, size_t length) {
    // The peer's family picks the address length sendto needs; any family other than IPv6 is sent
    // as IPv4.
    const socklen_t address_length =
        xprt->peer.sa.sa_family == AF_INET6 ? sizeof(struct sockaddr_in6) : sizeof(struct sockaddr_in);
    // A datagram sent short counts as a failure.
    return sendto(xprt->fd, bytes, length, 0, &xprt->peer.sa, address_length) == static_cast<ssize_t>(length);
}

// Encodes the reply into one record and sends it; false when it does not encode or send.
bool send_reply(ks_svc_xprt *xprt, struct rpc_msg &reply, bool *sent) {
    *sent = false;
    reply.rm_xid = xprt->xid;
    reply.rm_direction = REPLY;
    XDR out;
    xdrstg_create(&out, 1024);
    // A placeholder marker word goes first so the real marker can be written over it once the
    // reply's length is known.
    uint32_t marker = 0;
    bool encoded = xdr_u_int32_t(&out, &marker) && xdr_replymsg(&out, &reply);
    u_int length = 0;
    if (encoded) {
        (void)xdrstg_bytes(&out, &length);
        // length includes the 4-byte marker; the body must stay below 2^31 bytes to fit the
        // marker's length bits.
        encoded = length - sizeof marker < last_fragment_bit;
    }
    if (encoded) {
        // E.g. a 28-byte body gives length 32 and marker 0x8000001C.
        marker = last_fragment_bit | (length - static_cast<u_int>(sizeof marker));
        encoded = XDR_SETPOS(&out, 0) && xdr_u_int32_t(&out, &marker);
    }
    // A datagram reply skips the marker word, since UDP carries one message without record
    // marking.
    if (encoded) {
        const char *bytes = xdrstg_bytes(&out, &length);
        *sent = xprt->datagram ? send_datagram(xprt, bytes + sizeof marker, length - sizeof marker)
                               : write_full(xprt->fd, bytes, length);
    }
    xdrstg_destroy(&out);
    // Returns whether the reply encoded; whether it went out is reported through sent.
    return encoded;
}

// Sends at most one reply per request: a second answer, or one after a drop, returns false. A
// reply that encodes but fails to send marks the transport dropped, which closes a TCP connection
// once dispatch returns. An encode failure leaves answered false, so the dispatcher can still
// answer another way.
bool answer(ks_svc_xprt *xprt, struct rpc_msg &reply) {
    if (xprt->answered || xprt->dropped) {
        return false;
    }
    // The idle time runs from the answer on, however long the dispatch took.
    xprt->last_activity = ks_clock_now_micros();
    bool sent = false;
    if (!send_reply(xprt, reply, &sent)) {
        return false;
    }
    xprt->answered = true;
    if (!sent) {
        xprt->dropped = true;
    }
    return sent;
}

// An accepted reply with a null verifier and an empty body; ks_svc_sendreply swaps in its own
// result encoder.
struct rpc_msg accepted(enum accept_stat status) {
    struct rpc_msg reply {};
    reply.rm_reply.rp_stat = MSG_ACCEPTED;
    reply.acpted_rply.ar_verf = _null_auth;
    reply.acpted_rply.ar_stat = status;
    reply.acpted_rply.ar_results.where = nullptr;
    reply.acpted_rply.ar_results.proc = reinterpret_cast<xdrproc_t>(encode_nothing);
    return reply;
}

// A denied reply of type AUTH_ERROR that carries the reason.
struct rpc_msg denied_auth(enum auth_stat why) {
    struct rpc_msg reply {};
    reply.rm_reply.rp_stat = MSG_DENIED;
    reply.rjcted_rply.rj_stat = AUTH_ERROR;
    reply.rjcted_rply.rj_why = why;
    return reply;
}

// AUTH_OK for the flavors we take: none, and system credentials that parse.
enum auth_stat check_credentials(const struct opaque_auth &cred) {
    switch (cred.oa_flavor) {
    case AUTH_NONE:
        return AUTH_OK;
    // The credential body was copied into cred_area by xdr_callmsg. Parsing it again checks that
    // it is a well-formed system credential, and the parsed strings and groups are freed at once
    // because nothing keeps them.
    case AUTH_SYS: {
        XDR xdrs;
        xdrmem_create(&xdrs, cred.oa_base, cred.oa_length, XDR_DECODE);
        struct authunix_parms parms {};
        const bool parsed = xdr_authunix_parms(&xdrs, &parms);
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_authunix_parms), &parms);
        return parsed ? AUTH_OK : AUTH_BADCRED;
    }
    default:
        // Every other flavor is rejected.
        return AUTH_REJECTEDCRED;
    }
}

}  // namespace

// Shared by the accept thread, every connection thread and API callers. The mutex guards programs,
// connections and last_number; the counters and settings are atomics that are read without it.
struct ks_svc_server {
    int listen_fd = -1;
    // Written to by ks_svc_destroy and by every connection that ends, so that the accept
    // thread stops or reaps at once.
    int wake_read = -1;
    int wake_write = -1;
    // The address read back after bind, so it holds the real port when 0 was asked for.
    ks_sockaddr_storage_t address{};
    std::mutex mutex;
    std::vector<Program> programs;
    std::list<std::unique_ptr<ks_svc_xprt>> connections;
    std::thread accept_thread;
    bool started = false;
    std::atomic<bool> stopping{false};
    std::atomic<unsigned long> accepted{0};
    std::atomic<unsigned long> refused{0};
    std::atomic<unsigned long> accept_failures{0};
    std::atomic<unsigned long> idle_closed{0};
    // Written only under mutex, in take_connection.
    unsigned long last_number = 0;
    std::atomic<int> max_connections{KS_SVC_DEFAULT_MAX_CONNECTIONS};
    // 0 means no idle limit.
    std::atomic<long long> idle_timeout_micros{0};
    // Changeable only before ks_svc_start, so connection threads read it without the mutex.
    ks_svc_close_hook_t close_hook = nullptr;
    void *close_context = nullptr;

    // Closes only the server's own descriptors, including when ks_svc_tcp_create fails part way;
    // connection descriptors are closed by join_and_close.
    ~ks_svc_server() {
        for (int fd : {listen_fd, wake_read, wake_write}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
};

namespace {

bool read_full(ks_svc_xprt *xprt, char *bytes, size_t count) {
    while (count > 0) {
        // Read again on every pass, so a new idle time also applies to a read that is already
        // waiting.
        const long long idle_timeout = xprt->server->idle_timeout_micros.load();
        if (idle_timeout > 0) {
            struct pollfd readable = {xprt->fd, POLLIN, 0};
            // The deadline counts from the last byte read or answer sent, not from the start of
            // this read; e.g. with a 30 s limit and last activity at t, a silent peer is dropped
            // at t + 30 s.
            const int ready = poll_until(&readable, 1, xprt->last_activity + idle_timeout);
            if (ready == 0) {
                xprt->server->idle_closed.fetch_add(1);
                return false;
            }
            if (ready < 0) {
                return false;
            }
        }
        // 0 from recv is end of stream and ends the read like an error does.
        const ssize_t got = recv(xprt->fd, bytes, count, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        xprt->last_activity = ks_clock_now_micros();
        bytes += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

// Serves one request; false when the connection is to be closed.
bool serve_record(ks_svc_xprt *xprt) {
    ks_svc_server *server = xprt->server;
    XDR xdrs;
    xdrmem_create(&xdrs, xprt->record.data(), static_cast<u_int>(xprt->record.size()), XDR_DECODE);

    // The first three words decide between a call we can parse and a version we refuse.
    uint32_t xid = 0;
    int32_t direction = 0;
    uint32_t rpc_version = 0;
    if (!xdr_u_int32_t(&xdrs, &xid) || !xdr_int32_t(&xdrs, &direction) || !xdr_u_int32_t(&xdrs, &rpc_version)) {
        return false;
    }
    // A message that is not a call, such as a stray reply, is ignored and the connection stays
    // open.
    if (direction != CALL) {
        return true;
    }
    xprt->xid = xid;
    xprt->answered = false;
    xprt->dropped = false;
    if (rpc_version != RPC_MSG_VERSION) {
        struct rpc_msg reply {};
        reply.rm_reply.rp_stat = MSG_DENIED;
        reply.rjcted_rply.rj_stat = RPC_MISMATCH;
        // The mismatch reply names RPC_MSG_VERSION as both the lowest and the highest version
        // served.
        reply.rjcted_rply.rj_vers.low = RPC_MSG_VERSION;
        reply.rjcted_rply.rj_vers.high = RPC_MSG_VERSION;
        return answer(xprt, reply);
    }

    struct rpc_msg call {};
    // The credential and verifier bodies are decoded into these stack buffers, each bounded by
    // MAX_AUTH_BYTES, so the call needs nothing freed.
    char cred_area[MAX_AUTH_BYTES];
    char verf_area[MAX_AUTH_BYTES];
    call.rm_call.cb_cred.oa_base = cred_area;
    call.rm_call.cb_verf.oa_base = verf_area;
    // Rewinds to parse the whole call header, including the three words already read.
    if (!XDR_SETPOS(&xdrs, 0) || !xdr_callmsg(&xdrs, &call)) {
        return false;
    }
    if (const enum auth_stat why = check_credentials(call.rm_call.cb_cred); why != AUTH_OK) {
        struct rpc_msg reply = denied_auth(why);
        return answer(xprt, reply);
    }

    const u_int program = call.rm_call.cb_prog;
    const u_int version = call.rm_call.cb_vers;
    bool program_known = false;
    Program found{};
    // One pass finds the exact version and also gathers the lowest and highest registered versions
    // for PROG_MISMATCH; e.g. with versions 1 and 3 registered, a call for 2 gets a mismatch
    // naming 1 to 3.
    u_int low = UINT32_MAX;
    u_int high = 0;
    {
        // The entry is copied out so the dispatcher runs without the lock, and a registration made
        // meanwhile cannot move it.
        std::lock_guard<std::mutex> lock(server->mutex);
        for (const Program &entry : server->programs) {
            if (entry.program != program) {
                continue;
            }
            program_known = true;
            low = std::min(low, entry.version);
            high = std::max(high, entry.version);
            if (entry.version == version) {
                found = entry;
            }
        }
    }
    if (!program_known) {
        struct rpc_msg reply = accepted(PROG_UNAVAIL);
        return answer(xprt, reply);
    }
    // dispatch is null only when no entry matched the version, because ks_svc_register refuses a
    // null dispatcher.
    if (found.dispatch == nullptr) {
        struct rpc_msg reply = accepted(PROG_MISMATCH);
        reply.acpted_rply.ar_vers.low = low;
        reply.acpted_rply.ar_vers.high = high;
        return answer(xprt, reply);
    }

    // ks_svc_getargs decodes from this position when the dispatcher asks; args is cleared
    // afterwards because xdrs lives in this stack frame.
    xprt->args = &xdrs;
    xprt->args_position = XDR_GETPOS(&xdrs);
    ks_svc_req_t request{program, version, call.rm_call.cb_proc, xprt, found.context};
    found.dispatch(&request, xprt);
    xprt->args = nullptr;
    // A dispatcher that returns without answering, or whose reply was dropped or failed to send,
    // ends the connection.
    return xprt->answered && !xprt->dropped;
}

// The pipe is non-blocking, so a write to a full pipe fails with EAGAIN and is given up; only
// EINTR retries.
void wake_accept_thread(ks_svc_server *server) {
    const char wake = 1;
    // A full pipe already holds a wake-up.
    while (write(server->wake_write, &wake, 1) < 0 && errno == EINTR) {
    }
}

// Runs on the connection's own thread until end of stream, an idle time-out, a bad record, a
// request that ends the connection, or a server stop, which is checked only between records.
void serve_connection(ks_svc_xprt *xprt) {
    ks_svc_server *server = xprt->server;
    while (!server->stopping.load() && read_record(xprt, xprt->record)) {
        if (!serve_record(xprt)) {
            break;
        }
    }
    // The descriptor stays open until the thread is joined, so that no one shuts down a
    // number the system has handed out again.
    shutdown(xprt->fd, SHUT_RDWR);
    // Frees the record's memory now instead of when the entry is reaped.
    xprt->record = std::vector<char>();
    // The hook runs before finished is set, so it has returned before the accept thread can join
    // and free this transport.
    if (server->close_hook != nullptr) {
        server->close_hook(xprt->number, server->close_context);
    }
    xprt->finished.store(true);
    wake_accept_thread(server);
}

void *connection_thread(void *xprt) {
    serve_connection(static_cast<ks_svc_xprt *>(xprt));
    return nullptr;
}

// Joins before closing, so the connection thread never uses a closed descriptor or one the system
// has handed out again.
void join_and_close(ks_svc_xprt &xprt) {
    if (xprt.thread_started) {
        pthread_join(xprt.thread, nullptr);
        xprt.thread_started = false;
    }
    if (xprt.fd >= 0) {
        close(xprt.fd);
        xprt.fd = -1;
    }
}

// Joins the threads of connections that have ended. Caller holds the server's mutex.
void reap_finished(ks_svc_server *server) {
    for (auto it = server->connections.begin(); it != server->connections.end();) {
        if ((*it)->finished.load()) {
            join_and_close(**it);
            it = server->connections.erase(it);
        } else {
            ++it;
        }
    }
}

// Entries that have finished but are not yet reaped are not counted.
unsigned long live_connections(const ks_svc_server *server) {
    unsigned long live = 0;
    for (const auto &xprt : server->connections) {
        live += xprt->finished.load() ? 0 : 1;
    }
    return live;
}

// Reads until the non-blocking pipe is empty, so several wake-ups lead to one reaping pass.
void drain_wake_pipe(int fd) {
    char bytes[64];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
}

// Serves or refuses an accepted descriptor.
void take_connection(ks_svc_server *server, int fd, const ks_sockaddr_storage_t &peer) {
    std::lock_guard<std::mutex> lock(server->mutex);
    reap_finished(server);
    const int most = server->max_connections.load();
    if (live_connections(server) >= static_cast<unsigned long>(most)) {
        server->refused.fetch_add(1);
        close(fd);
        return;
    }
    auto xprt = std::make_unique<ks_svc_xprt>();
    xprt->server = server;
    xprt->fd = fd;
    xprt->number = ++server->last_number;
    xprt->peer = peer;
    xprt->last_activity = ks_clock_now_micros();
    // The thread gets the raw pointer; the entry joins the list under the same lock, so a reap
    // cannot run before it is listed. If the thread fails to start, the connection is refused and
    // the transport freed here.
    if (pthread_create(&xprt->thread, nullptr, connection_thread, xprt.get()) != 0) {
        server->refused.fetch_add(1);
        close(fd);
        return;
    }
    xprt->thread_started = true;
    server->accepted.fetch_add(1);
    server->connections.push_back(std::move(xprt));
}

// Accepts until stopped. A failed accept (out of descriptors, most often) reaps what has
// ended and waits, on the process clock, before the next try; each failure in a row doubles
// the wait. A connection that ends cuts the wait short.
void accept_loop(ks_svc_server *server) {
    // backoff is the current wait after failures in a row; retry_at is when to try accept again,
    // or -1 when not backing off.
    long long backoff = 0;
    long long retry_at = -1;
    while (!server->stopping.load()) {
        struct pollfd fds[2] = {{server->wake_read, POLLIN, 0}, {server->listen_fd, POLLIN, 0}};
        const bool backing_off = retry_at >= 0;
        // While backing off only the wake pipe is polled, so pending connections do not end the
        // wait; a wake-up cancels the back-off, and the next pass polls both again.
        const int ready = poll_until(fds, backing_off ? 1 : 2, retry_at);
        if (ready < 0) {
            // A failing poll ends the accept thread.
            return;
        }
        if (ready > 0 && fds[0].revents != 0) {
            drain_wake_pipe(server->wake_read);
            if (server->stopping.load()) {
                return;
            }
            std::lock_guard<std::mutex> lock(server->mutex);
            reap_finished(server);
            retry_at = -1;
            continue;
        }
        // After a back-off deadline accept is tried even without POLLIN, since the listening
        // socket was not polled.
        if (!backing_off && (fds[1].revents & POLLIN) == 0) {
            continue;
        }
        retry_at = -1;
        ks_sockaddr_storage_t peer{};
        socklen_t peer_length = sizeof peer;
        const int fd = accept4(server->listen_fd, &peer.sa, &peer_length, SOCK_CLOEXEC);
        if (fd < 0) {
            // Transient results retry at once with no back-off: an interrupted call, no connection
            // pending on the non-blocking socket, or one aborted before it was accepted.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) {
                continue;
            }
            // Failures in a row wait 20, 40, 80, 160 and 320 ms, then 500 ms each; a successful
            // accept resets the wait.
            backoff = backoff == 0 ? first_backoff_micros : std::min(backoff * 2, most_backoff_micros);
            retry_at = ks_clock_now_micros() + backoff;
            // Counted once the time of the next try is fixed.
            server->accept_failures.fetch_add(1);
            {
                std::lock_guard<std::mutex> lock(server->mutex);
                reap_finished(server);
            }
            continue;
        }
        backoff = 0;
        take_connection(server, fd, peer);
    }
}

// A whole number of config/host, or fallback when absent or not a number.
long long host_setting(const char *key, long long fallback) {
    char text[32];
    if (ks_home_config_value("config/host", key, text, sizeof text) != 0) {
        return fallback;
    }
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' ? value : fallback;
}

bool parse_listen_address(const char *host, int port, ks_sockaddr_storage_t *out) {
    if (port < 0 || port > 65535) {
        return false;
    }
    // An empty or null host means the IPv4 loopback address.
    const char *name = host != nullptr && *host != '\0' ? host : "127.0.0.1";
    struct addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    struct addrinfo *found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    bool ok = false;
    for (const struct addrinfo *entry = found; entry != nullptr; entry = entry->ai_next) {
        // The first IPv4 or IPv6 result that fits the slot is used, with its port replaced by the
        // one asked for.
        if ((entry->ai_family == AF_INET || entry->ai_family == AF_INET6) && entry->ai_addrlen <= sizeof *out) {
            std::memset(out, 0, sizeof *out);
            std::memcpy(out, entry->ai_addr, entry->ai_addrlen);
            if (entry->ai_family == AF_INET) {
                out->in.sin_port = htons(static_cast<uint16_t>(port));
            } else {
                out->in6.sin6_port = htons(static_cast<uint16_t>(port));
            }
            ok = true;
            break;
        }
    }
    freeaddrinfo(found);
    return ok;
}

}  // namespace

extern "C" {

// Every failure returns null; the server's destructor closes whatever descriptors were opened by
// then.
ks_svc_server_t *ks_svc_tcp_create(const char *host, int port) {
    ks_sockaddr_storage_t address{};
    if (!parse_listen_address(host, port, &address)) {
        return nullptr;
    }
    auto server = std::make_unique<ks_svc_server>();
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        return nullptr;
    }
    server->wake_read = wake[0];
    server->wake_write = wake[1];
    // A missing or zero setting leaves the defaults, KS_SVC_DEFAULT_MAX_CONNECTIONS and no idle
    // limit; negative values are clamped to 0 and so do the same.
    ks_svc_set_max_connections(server.get(), static_cast<int>(std::clamp<long long>(
                                                  host_setting("svc_max_connections", 0), 0, INT_MAX)));
    ks_svc_set_idle_timeout(server.get(), static_cast<long>(std::clamp<long long>(
                                              host_setting("svc_idle_timeout", 0), 0, LONG_MAX)));
    // Non-blocking, so that a retry after a back-off never waits in accept.
    server->listen_fd = socket(address.sa.sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (server->listen_fd < 0) {
        return nullptr;
    }
    const int on = 1;
    (void)setsockopt(server->listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The address length follows the family parse_listen_address produced.
    const socklen_t length =
        address.sa.sa_family == AF_INET ? sizeof(struct sockaddr_in) : sizeof(struct sockaddr_in6);
    if (bind(server->listen_fd, &address.sa, length) != 0 || listen(server->listen_fd, SOMAXCONN) != 0) {
        return nullptr;
    }
    socklen_t bound_length = sizeof server->address;
    // Reads back the bound address, so that when port 0 was asked for it holds the port the system
    // chose.
    if (getsockname(server->listen_fd, &server->address.sa, &bound_length) != 0) {
        return nullptr;
    }
    return server.release();
}

int ks_svc_port(const ks_svc_server_t *server) { return server != nullptr ? ks_sockaddr_port(&server->address) : 0; }

void ks_svc_address(const ks_svc_server_t *server, ks_sockaddr_storage_t *out) {
    if (server != nullptr && out != nullptr) {
        sysutl_copy_sockaddr(out, &server->address);
    }
}

// A second registration of the same program and version is refused with 0. Registering after start
// is allowed, since lookups take the same mutex.
int ks_svc_register(ks_svc_server_t *server, u_int program, u_int version, ks_svc_dispatch_t dispatch,
                    void *context) {
    if (server == nullptr || dispatch == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(server->mutex);
    for (const Program &entry : server->programs) {
        if (entry.program == program && entry.version == version) {
            return 0;
        }
    }
    server->programs.push_back(Program{program, version, dispatch, context});
    return 1;
}

// Starting twice returns 1 without a second thread; a thread that cannot be created returns 0 and
// leaves the server unstarted.
int ks_svc_start(ks_svc_server_t *server) {
    if (server == nullptr) {
        return 0;
    }
    if (server->started) {
        return 1;
    }
    try {
        server->accept_thread = std::thread(accept_loop, server);
    } catch (const std::system_error &) {
        return 0;
    }
    server->started = true;
    return 1;
}

void ks_svc_destroy(ks_svc_server_t *server) {
    if (server == nullptr) {
        return;
    }
    // stopping is set before the wake-up so the accept thread sees it on waking; connection
    // threads check it only between records.
    server->stopping.store(true);
    wake_accept_thread(server);
    if (server->accept_thread.joinable()) {
        server->accept_thread.join();
    }
    // The accept thread is gone, so the list no longer grows.
    std::list<std::unique_ptr<ks_svc_xprt>> connections;
    {
        std::lock_guard<std::mutex> lock(server->mutex);
        connections.swap(server->connections);
    }
    for (auto &xprt : connections) {
        // Every connection is shut down before any is joined, so all their blocked reads wake
        // together and no join waits on another connection's read.
        shutdown(xprt->fd, SHUT_RDWR);
    }
    for (auto &xprt : connections) {
        join_and_close(*xprt);
    }
    // Deleting the server closes the listening socket and both ends of the wake pipe.
    delete server;
}

unsigned long ks_svc_accept_count(const ks_svc_server_t *server) {
    return server != nullptr ? server->accepted.load() : 0;
}

// Zero or negative gives KS_SVC_DEFAULT_MAX_CONNECTIONS; the limit applies from the next accepted
// connection.
void ks_svc_set_max_connections(ks_svc_server_t *server, int max_connections) {
    if (server != nullptr) {
        server->max_connections.store(max_connections > 0 ? max_connections : KS_SVC_DEFAULT_MAX_CONNECTIONS);
    }
}

void ks_svc_set_idle_timeout(ks_svc_server_t *server, long seconds) {
    if (server != nullptr) {
        // Zero, negative, or a count whose microseconds would overflow long long disables the
        // limit; e.g. 30 becomes 30000000.
        const long long micros = seconds > 0 && seconds < LLONG_MAX / micros_per_second ? seconds * micros_per_second : 0;
        server->idle_timeout_micros.store(micros);
    }
}

void ks_svc_get_stats(ks_svc_server_t *server, ks_svc_stats_t *out) {
    if (out == nullptr) {
        return;
    }
    *out = ks_svc_stats_t{};
    if (server == nullptr) {
        return;
    }
    // Each counter is read on its own, so the figures are not a single snapshot.
    out->accepted = server->accepted.load();
    out->refused = server->refused.load();
    out->accept_failures = server->accept_failures.load();
    out->idle_closed = server->idle_closed.load();
    std::lock_guard<std::mutex> lock(server->mutex);
    // live is the size of the list, which still holds ended connections until they are reaped.
    out->live = server->connections.size();
}

// Ignored once the server has started, so running threads never see the hook change.
void ks_svc_on_close(ks_svc_server_t *server, ks_svc_close_hook_t hook, void *context) {
    if (server != nullptr && !server->started) {
        server->close_hook = hook;
        server->close_context = context;
    }
}

unsigned long ks_svc_connection(const ks_svc_xprt_t *xprt) { return xprt != nullptr ? xprt->number : 0; }

// A datagram transport gives -1, since its socket belongs to the caller.
int ks_svc_socket(const ks_svc_xprt_t *xprt) { return xprt != nullptr && !xprt->datagram ? xprt->fd : -1; }

// Works only while the dispatcher runs; it rewinds to the start of the arguments each time, so
// they can be decoded more than once.
bool_t ks_svc_getargs(ks_svc_xprt_t *xprt, xdrproc_t in_proc, void *in) {
    if (xprt == nullptr || xprt->args == nullptr || in_proc == nullptr) {
        return FALSE;
    }
    if (!XDR_SETPOS(xprt->args, xprt->args_position)) {
        return FALSE;
    }
    return (*in_proc)(xprt->args, in);
}

// Frees what in_proc allocated while decoding; the transport is not used.
bool_t ks_svc_freeargs(ks_svc_xprt_t *, xdrproc_t in_proc, void *in) {
    if (in_proc == nullptr) {
        return FALSE;
    }
    xdr_free(in_proc, in);
    return TRUE;
}

// With a null out_proc the success reply carries no body.
bool_t ks_svc_sendreply(ks_svc_xprt_t *xprt, xdrproc_t out_proc, void *out) {
    if (xprt == nullptr) {
        return FALSE;
    }
    struct rpc_msg reply = accepted(SUCCESS);
    if (out_proc != nullptr) {
        reply.acpted_rply.ar_results.where = static_cast<caddr_t>(out);
        reply.acpted_rply.ar_results.proc = out_proc;
    }
    return answer(xprt, reply);
}

// This and the two error replies below do nothing once the request has been answered or dropped.
void ks_svcerr_noproc(ks_svc_xprt_t *xprt) {
    if (xprt != nullptr) {
        struct rpc_msg reply = accepted(PROC_UNAVAIL);
        (void)answer(xprt, reply);
    }
}

void ks_svcerr_decode(ks_svc_xprt_t *xprt) {
    if (xprt != nullptr) {
        struct rpc_msg reply = accepted(GARBAGE_ARGS);
        (void)answer(xprt, reply);
    }
}

void ks_svcerr_systemerr(ks_svc_xprt_t *xprt) {
    if (xprt != nullptr) {
        struct rpc_msg reply = accepted(SYSTEM_ERR);
        (void)answer(xprt, reply);
    }
}

// Marks the request so no reply goes out. On TCP the socket is also shut down, so the connection
// ends after dispatch while its descriptor stays open until joined; a datagram transport only
// loses this reply.
void ks_svc_drop(ks_svc_xprt_t *xprt) {
    if (xprt == nullptr || xprt->dropped) {
        return;
    }
    xprt->dropped = true;
    if (!xprt->datagram) {
        shutdown(xprt->fd, SHUT_RDWR);
    }
}

void ks_svc_peer(const ks_svc_xprt_t *xprt, ks_sockaddr_storage_t *out) {
    if (xprt != nullptr && out != nullptr) {
        sysutl_copy_sockaddr(out, &xprt->peer);
    }
}

}  // extern "C"

int ks_svc_xprt_is_open(ks_svc_server_t *server, const ks_svc_xprt_t *xprt) {
    if (server == nullptr || xprt == nullptr) {
        return 0;
    }
    // The search holds the mutex, so the entry cannot be reaped and its descriptor closed during
    // the peek.
    std::lock_guard<std::mutex> lock(server->mutex);
    for (const auto &connection : server->connections) {
        if (connection.get() != xprt) {
            continue;
        }
        if (connection->datagram || connection->finished.load()) {
            return 0;
        }
        // A peer that has closed shows end-of-file before its thread notices.
        char byte = 0;
        const ssize_t got = recv(connection->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        // Open when data is waiting or the peek would block; closed on end of file or any other
        // error.
        return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ? 0 : 1;
    }
    return 0;
}

// peer must not be null. The transport lives on this stack for one request; the caller's socket is
// not closed, and serve_record's result is ignored since there is no connection to end.
void ks_svc_serve_datagram(ks_svc_server_t *server, int fd, const ks_sockaddr_storage_t *peer, const char *bytes,
                           size_t length) {
    ks_svc_xprt xprt;
    xprt.server = server;
    xprt.fd = fd;
    xprt.peer = *peer;
    xprt.datagram = true;
    xprt.record.assign(bytes, bytes + length);
    (void)serve_record(&xprt);
}
