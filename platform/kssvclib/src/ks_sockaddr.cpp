/*
 * Copies address slots whole and reads their port in host order, giving 0 for a null slot or for a
 * family other than IPv4 and IPv6.
 */
#include "kssvclib/ks_sockaddr.h"

#include <arpa/inet.h>

#include <cstring>

extern "C" {

void sysutl_copy_sockaddr(ks_sockaddr_storage_t *to, const ks_sockaddr_storage_t *from) {
    // Copying a slot onto itself, or to or from null, does nothing.
    if (to == nullptr || from == nullptr || to == from) {
        return;
    }
    std::memcpy(to, from, sizeof *to);
}

int ks_sockaddr_port(const ks_sockaddr_storage_t *addr) {
    if (addr == nullptr) {
        return 0;
    }
    switch (addr->sa.sa_family) {
    case AF_INET:
        return ntohs(addr->in.sin_port);
    case AF_INET6:
        return ntohs(addr->in6.sin6_port);
    default:
        return 0;
    }
}

}  // extern "C"
