// Sockets of the file-server client.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "fsrvclilib/hvfs.h"
#include "hvfs_internal.h"
#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_msg.h"

namespace {

using namespace hvfs_internal;

constexpr int kBufferMin = 32768;

void raise_buffer(int sock, int option) {
    int size = 0;
    socklen_t length = sizeof size;
    if (getsockopt(sock, SOL_SOCKET, option, &size, &length) == 0 && size < kBufferMin) {
        size = kBufferMin;
        (void)setsockopt(sock, SOL_SOCKET, option, &size, sizeof size);
    }
}

}  // namespace

extern "C" int hvfs_sockutl_connect(const ks_sockaddr_storage_t *address, int *error) {
    const int family = address != nullptr ? address->sa.sa_family : AF_UNSPEC;
    const socklen_t length = family == AF_INET    ? sizeof(struct sockaddr_in)
                             : family == AF_INET6 ? sizeof(struct sockaddr_in6)
                                                  : 0;
    if (length == 0) {
        *error = EINVAL;
        return -1;
    }
    const int sock = socket(address->sa.sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        *error = errno;
        imsg_print(IMSG_ERROR, _hvfs_hvfs_msg_table_adr(), MSG_CANT_CREATE_SOCKET,
                   imsg_strerror(*error));
        return -1;
    }
    raise_buffer(sock, SO_SNDBUF);
    raise_buffer(sock, SO_RCVBUF);
    int result;
    do {
        errno = 0;
        result = connect(sock, &address->sa, length);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        *error = errno;
        imsg_print(IMSG_ERROR, _hvfs_hvfs_msg_table_adr(), MSG_CANT_CONNECT, imsg_strerror(*error));
        close(sock);
        return -1;
    }
    const int on = 1;
    if (setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
        *error = errno;
        imsg_print(IMSG_ERROR, _hvfs_hvfs_msg_table_adr(), MSG_CANT_KEEPALIVE, imsg_strerror(*error));
        close(sock);
        return -1;
    }
    if (setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
        imsg_print(IMSG_WARNING, _hvfs_hvfs_msg_table_adr(), MSG_CANT_NODELAY, imsg_strerror(errno));
    }
    *error = 0;
    return sock;
}

namespace {

constexpr const char *kSockTag = "hvfs/sockutl";
constexpr unsigned char kMarker[4] = {'H', 'V', 'F', 'S'};
constexpr std::size_t kMarkerSize = sizeof kMarker;
constexpr std::size_t kAckSize = 80;
constexpr std::size_t kBlockSize = 32768;
constexpr int kProtocolError = EINVAL;

void sock_trace(int level, const char *format, const char *argument) {
    if (imsg_should_trace(kSockTag, level)) {
        imsg_print_shared(IMSG_TRACE, kSockTag, nullptr, IMSG_LITERAL, format, argument);
    }
}

void error_message(int index, int error) {
    imsg_print(IMSG_ERROR, _hvfs_hvfs_msg_table_adr(), index, imsg_strerror(error));
}

/* Linger 0: the close that follows resets the connection. */
void abortive_close(int sock) {
    const struct linger off {1, 0};
    if (setsockopt(sock, SOL_SOCKET, SO_LINGER, &off, sizeof off) != 0) {
        imsg_print(IMSG_WARNING, _hvfs_hvfs_msg_table_adr(), MSG_CANT_HARD_CLOSE, imsg_strerror(errno));
    }
}

/* send of all bytes, retried after signals; the bytes sent, or -1 with errno. */
ssize_t send_all(int sock, const unsigned char *bytes, std::size_t count) {
    std::size_t sent = 0;
    while (sent < count) {
        const ssize_t done = send(sock, bytes + sent, count - sent, MSG_NOSIGNAL);
        if (done < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        sent += static_cast<std::size_t>(done);
    }
    return static_cast<ssize_t>(sent);
}

/* recv of up to count bytes until count arrived or the stream ended, retried after signals;
 * the bytes received, or -1 with errno. */
ssize_t recv_full(int sock, unsigned char *bytes, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t done = recv(sock, bytes + got, count - got, 0);
        if (done < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (done == 0) break;
        got += static_cast<std::size_t>(done);
    }
    return static_cast<ssize_t>(got);
}

std::uint32_t word_at(const unsigned char *bytes) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return ntohl(word);
}

/* The acknowledgement of size bytes. */
void fill_ack(ks_uint64_t size, unsigned char *ack) {
    std::memset(ack, 0, kAckSize);
    const std::uint32_t low = htonl(static_cast<std::uint32_t>(size));
    const std::uint32_t high = htonl(static_cast<std::uint32_t>(size >> 32));
    std::memcpy(ack, &low, 4);
    std::memcpy(ack + 4, &high, 4);
    std::memcpy(ack + 8, kMarker, kMarkerSize);
}

/* Closes the descriptor when open. */
struct LocalFile {
    int fd = -1;
    ~LocalFile() { close_now(); }
    void close_now() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

/* A failure of the stream: the abortive close unless the peer reset the connection. */
int fail(int sock, int error) {
    if (error != ECONNRESET) abortive_close(sock);
    return error;
}

/* A failed socket call (errno): its catalog message, then as fail. */
int socket_failure(int sock, int message) {
    const int error = errno;
    error_message(message, error);
    return fail(sock, error);
}

/* A failed call on the local file (errno): its tbs message with the path, then as fail. */
int file_failure(int sock, int message, const char *local_pname) {
    const int error = errno;
    imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), message, local_pname, imsg_strerror(error));
    return fail(sock, error);
}

}  // namespace

extern "C" int hvfs_sockutl_sendfile(int sock, const char *local_pname, int half_close, int wait_handshake,
                                     ks_uint64_t *count) {
    *count = 0;
    LocalFile file;
    file.fd = ::open(local_pname, O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) {
        return file_failure(sock, TBS_MSG_CANT_OPEN, local_pname);
    }
    sock_trace(5, "hvfs_sockutl_sendfile() at %s\n", local_pname);
    if (wait_handshake) {
        unsigned char marker[kMarkerSize];
        const ssize_t got = recv_full(sock, marker, sizeof marker);
        if (got < 0) {
            return socket_failure(sock, MSG_CANT_RECEIVE);
        }
        if (static_cast<std::size_t>(got) < sizeof marker || std::memcmp(marker, kMarker, sizeof marker) != 0) {
            if (static_cast<std::size_t>(got) < sizeof marker) {
                sock_trace(2, "Unexpected EOF while waiting for SYNC at %s\n", local_pname);
            }
            imsg_print(IMSG_ERROR, _hvfs_hvfs_msg_table_adr(), MSG_BAD_MARKER);
            return fail(sock, kProtocolError);
        }
    }
    std::vector<unsigned char> buffer(kBlockSize);
    std::memcpy(buffer.data(), kMarker, kMarkerSize);
    std::size_t offset = kMarkerSize; /* the marker leaves with the first block */
    for (;;) {
        ssize_t got;
        do {
            got = ::read(file.fd, buffer.data() + offset, buffer.size() - offset);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            return file_failure(sock, TBS_MSG_CANT_READ, local_pname);
        }
        const std::size_t length = offset + static_cast<std::size_t>(got);
        if (length == 0) break;
        if (send_all(sock, buffer.data(), length) < 0) {
            return socket_failure(sock, MSG_CANT_SEND);
        }
        *count += static_cast<ks_uint64_t>(got);
        offset = 0;
        if (got == 0) break;
    }
    file.close_now();
    if (half_close && shutdown(sock, SHUT_WR) != 0) {
        return socket_failure(sock, MSG_CANT_SHUTDOWN_SEND);
    }
    unsigned char ack[kAckSize];
    const ssize_t got = recv_full(sock, ack, sizeof ack);
    if (got < 0) {
        return socket_failure(sock, MSG_CANT_RECEIVE);
    }
    if (half_close && shutdown(sock, SHUT_RD) != 0) {
        return socket_failure(sock, MSG_CANT_SHUTDOWN_RECEIVE);
    }
    if (static_cast<std::size_t>(got) < sizeof ack) {
        imsg_print(IMSG_ERROR, _hvfs_hvfs_msg_table_adr(), MSG_NO_ACK);
        return kProtocolError;
    }
    struct stat sent {};
    if (::stat(local_pname, &sent) != 0) {
        return file_failure(sock, TBS_MSG_CANT_ACCESS, local_pname);
    }
    const ks_uint64_t acked = static_cast<ks_uint64_t>(word_at(ack + 4)) << 32 | word_at(ack);
    if (acked != static_cast<ks_uint64_t>(sent.st_size)) {
        imsg_print(IMSG_ERROR, _hvfs_hvfs_msg_table_adr(), MSG_UNEXPECTED_ACK, static_cast<unsigned>(acked),
                   static_cast<unsigned>(sent.st_size));
        return kProtocolError;
    }
    sock_trace(4, "***  Received ACK at %s\n", local_pname);
    return 0;
}

extern "C" int hvfs_sockutl_recvfile(int sock, const char *local_pname, int until_end, ks_uint64_t expected,
                                     int send_handshake, ks_uint64_t *count) {
    *count = 0;
    LocalFile file;
    file.fd = ::open(local_pname, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0777);
    if (file.fd < 0) {
        return file_failure(sock, TBS_MSG_CANT_OPEN, local_pname);
    }
    sock_trace(5, "hvfs_sockutl_recvfile() at %s\n", local_pname);
    if (send_handshake && send_all(sock, kMarker, kMarkerSize) < 0) {
        return socket_failure(sock, MSG_CANT_SEND);
    }
    unsigned char marker[kMarkerSize];
    const ssize_t marker_got = recv_full(sock, marker, sizeof marker);
    if (marker_got < 0) {
        return socket_failure(sock, MSG_CANT_RECEIVE);
    }
    if (static_cast<std::size_t>(marker_got) < sizeof marker) return fail(sock, kProtocolError);
    if (std::memcmp(marker, kMarker, sizeof marker) != 0) {
        imsg_print(IMSG_ERROR, _hvfs_hvfs_msg_table_adr(), MSG_NO_MARKER);
        return fail(sock, kProtocolError);
    }
    std::vector<unsigned char> buffer(kBlockSize);
    ks_uint64_t left = expected;
    while (until_end || left > 0) {
        std::size_t wanted = buffer.size();
        if (!until_end && left < wanted) wanted = static_cast<std::size_t>(left);
        ssize_t got;
        do {
            got = recv(sock, buffer.data(), wanted, 0);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            return socket_failure(sock, MSG_CANT_RECEIVE);
        }
        if (got == 0) {
            if (until_end) break;
            imsg_print(IMSG_ERROR, _hvfs_hvfs_msg_table_adr(), MSG_UNEXPECTED_SIZE,
                       static_cast<unsigned long long>(*count), local_pname,
                       static_cast<unsigned long long>(*count + left));
            return fail(sock, kProtocolError);
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t done = ::write(file.fd, buffer.data() + written, static_cast<std::size_t>(got - written));
            if (done < 0) {
                if (errno == EINTR) continue;
                return file_failure(sock, TBS_MSG_CANT_WRITE, local_pname);
            }
            written += done;
        }
        *count += static_cast<ks_uint64_t>(got);
        if (!until_end) left -= static_cast<ks_uint64_t>(got);
    }
    file.close_now();
    struct stat written {};
    if (::stat(local_pname, &written) != 0) {
        return file_failure(sock, TBS_MSG_CANT_ACCESS, local_pname);
    }
    unsigned char ack[kAckSize];
    fill_ack(static_cast<ks_uint64_t>(written.st_size), ack);
    if (send_all(sock, ack, sizeof ack) < 0) {
        return socket_failure(sock, MSG_CANT_SEND);
    }
    if (until_end && shutdown(sock, SHUT_WR) != 0) {
        return socket_failure(sock, MSG_CANT_SHUTDOWN_SEND);
    }
    const struct linger brief {1, 1};
    (void)setsockopt(sock, SOL_SOCKET, SO_LINGER, &brief, sizeof brief);
    sock_trace(4, "***  Sent ACK at %s\n", local_pname);
    return 0;
}
