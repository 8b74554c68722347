// Sockets of the file-server client.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "fsrvclilib/hvfs.h"
#include "hvfs_internal.h"
#include "kssvclib/imsg.h"

namespace {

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
        imsg_print(IMSG_ERROR, _hvfs_hvfs_msg_table_adr(), hvfs_internal::MSG_CANT_CREATE_SOCKET,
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
        imsg_print(IMSG_ERROR, _hvfs_hvfs_msg_table_adr(), hvfs_internal::MSG_CANT_CONNECT, imsg_strerror(*error));
        close(sock);
        return -1;
    }
    const int on = 1;
    if (setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
        *error = errno;
        imsg_print(IMSG_ERROR, _hvfs_hvfs_msg_table_adr(), hvfs_internal::MSG_CANT_KEEPALIVE, imsg_strerror(*error));
        close(sock);
        return -1;
    }
    if (setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
        imsg_print(IMSG_WARNING, _hvfs_hvfs_msg_table_adr(), hvfs_internal::MSG_CANT_NODELAY, imsg_strerror(errno));
    }
    *error = 0;
    return sock;
}
