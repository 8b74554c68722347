/* A socket address slot of up to 28 bytes (IPv4 or IPv6). */
#ifndef KSSVCLIB_KS_SOCKADDR_H
#define KSSVCLIB_KS_SOCKADDR_H

#include <netinet/in.h>
#include <sys/socket.h>

typedef union ks_sockaddr_storage {
    struct sockaddr sa;
    struct sockaddr_in in;
    struct sockaddr_in6 in6;
} ks_sockaddr_storage_t;

#ifdef __cplusplus
extern "C" {
#endif
/* Copies one address slot. */
void sysutl_copy_sockaddr(ks_sockaddr_storage_t *to, const ks_sockaddr_storage_t *from);
/* Port of the address in host order, 0 for an unknown family. */
int ks_sockaddr_port(const ks_sockaddr_storage_t *addr);
#ifdef __cplusplus
}
#endif

#endif
