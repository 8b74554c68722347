/* A loopback address that nothing listens on: a port bound and released at once. */
#ifndef HVTEST_DEAD_ADDRESS_H
#define HVTEST_DEAD_ADDRESS_H

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kssvclib/ks_sockaddr.h"

namespace hvtest {

inline ks_sockaddr_storage_t dead_address() {
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    ks_sockaddr_storage_t address{};
    address.in.sin_family = AF_INET;
    address.in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address.in;
    EXPECT_EQ(bind(sock, &address.sa, length), 0);
    EXPECT_EQ(getsockname(sock, &address.sa, &length), 0);
    close(sock);
    return address;
}

}  // namespace hvtest

#endif
