// UDP transport of the loopback RPC server: one thread receives datagrams and serves each
// as one request of the programs registered on the TCP server it belongs to.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "kssvclib/ks_svc.h"

// Owns the bound datagram socket and a wake pipe whose read end the receive thread polls next to
// it. The destructor closes only the descriptors that were opened, so a partly built instance can
// be deleted on any failure path.
struct ks_svc_udp {
    ks_svc_server_t *server = nullptr;
    int fd = -1;
    int wake_read = -1;
    int wake_write = -1;
    // The address the socket is actually bound to, read back with getsockname, so a requested port
    // of 0 shows the port the kernel chose.
    ks_sockaddr_storage_t address{};
    std::thread thread;
    std::atomic<bool> stopping{false};

    ~ks_svc_udp() {
        for (int descriptor : {fd, wake_read, wake_write}) {
            if (descriptor >= 0) {
                close(descriptor);
            }
        }
    }
};

namespace {

// The whole buffer is offered to each recvfrom call.
constexpr std::size_t kMaxDatagram = 65536;

// Parses host as a numeric IPv4 literal, then as IPv6, with no name lookup; a null host means
// 127.0.0.1. A port outside 0..65535 or text that parses as neither gives false. On success,
// length is set to the size of the matching sockaddr.
bool listen_address(const char *host, int port, ks_sockaddr_storage_t *out, socklen_t *length) {
    std::memset(out, 0, sizeof *out);
    if (port < 0 || port > 65535) {
        return false;
    }
    const char *text = host != nullptr ? host : "127.0.0.1";
    if (inet_pton(AF_INET, text, &out->in.sin_addr) == 1) {
        out->in.sin_family = AF_INET;
        out->in.sin_port = htons(static_cast<uint16_t>(port));
        *length = sizeof(struct sockaddr_in);
        return true;
    }
    if (inet_pton(AF_INET6, text, &out->in6.sin6_addr) == 1) {
        out->in6.sin6_family = AF_INET6;
        out->in6.sin6_port = htons(static_cast<uint16_t>(port));
        *length = sizeof(struct sockaddr_in6);
        return true;
    }
    return false;
}

// Blocks in poll with no timeout on the socket and the wake pipe. Any event on the pipe ends the
// thread, as does a poll error other than EINTR. Each datagram is served on this thread, so
// requests are handled one at a time.
void receive_loop(ks_svc_udp *udp) {
    std::vector<char> buffer(kMaxDatagram);
    while (!udp->stopping.load()) {
        struct pollfd fds[2] = {{udp->fd, POLLIN, 0}, {udp->wake_read, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        ks_sockaddr_storage_t peer{};
        socklen_t peer_length = sizeof peer;
        const ssize_t got = recvfrom(udp->fd, buffer.data(), buffer.size(), 0, &peer.sa, &peer_length);
        // Failed reads and empty datagrams are dropped without a reply.
        if (got <= 0) {
            continue;
        }
        ks_svc_serve_datagram(udp->server, udp->fd, &peer, buffer.data(), static_cast<size_t>(got));
    }
}

}  // namespace

// Binds the socket but starts no thread, so ks_svc_udp_start must follow. Returns null for a null
// server, a bad address or any failed system call.
extern "C" ks_svc_udp_t *ks_svc_udp_create(ks_svc_server_t *server, const char *host, int port) {
    ks_sockaddr_storage_t address{};
    socklen_t length = 0;
    if (server == nullptr || !listen_address(host, port, &address, &length)) {
        return nullptr;
    }
    auto *udp = new ks_svc_udp;
    udp->server = server;
    int wake[2] = {-1, -1};
    udp->fd = socket(address.sa.sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (udp->fd < 0 || bind(udp->fd, &address.sa, length) != 0 || pipe2(wake, O_CLOEXEC) != 0) {
        delete udp;
        return nullptr;
    }
    udp->wake_read = wake[0];
    udp->wake_write = wake[1];
    socklen_t bound_length = sizeof udp->address;
    if (getsockname(udp->fd, &udp->address.sa, &bound_length) != 0) {
        delete udp;
        return nullptr;
    }
    return udp;
}

extern "C" int ks_svc_udp_port(const ks_svc_udp_t *udp) { return udp != nullptr ? ks_sockaddr_port(&udp->address) : 0; }

extern "C" void ks_svc_udp_address(const ks_svc_udp_t *udp, ks_sockaddr_storage_t *out) {
    if (udp != nullptr && out != nullptr) {
        sysutl_copy_sockaddr(out, &udp->address);
    }
}

// Returns 1 when the thread runs, including when it was already started. Returns 0 for null or
// when the thread cannot be created.
extern "C" int ks_svc_udp_start(ks_svc_udp_t *udp) {
    if (udp == nullptr) {
        return 0;
    }
    if (udp->thread.joinable()) {
        return 1;
    }
    try {
        udp->thread = std::thread(receive_loop, udp);
    } catch (const std::system_error &) {
        return 0;
    }
    return 1;
}

extern "C" void ks_svc_udp_destroy(ks_svc_udp_t *udp) {
    if (udp == nullptr) {
        return;
    }
    // The flag is set first and then the byte is written. The loop rechecks the flag each turn,
    // and the byte makes poll return even when no datagram arrives. The descriptors close only
    // after the join, so the thread never polls a closed one.
    udp->stopping.store(true);
    const char wake = 1;
    while (write(udp->wake_write, &wake, 1) < 0 && errno == EINTR) {
    }
    if (udp->thread.joinable()) {
        udp->thread.join();
    }
    delete udp;
}
