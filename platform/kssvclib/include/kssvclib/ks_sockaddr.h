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

/* Wire form of an address slot, 28 bytes: family (u_int: 0 none, 2 IPv4, 23 IPv6), port
 * (u_int, host order), address (opaque 16; an IPv4 address in the first 4 bytes, the rest
 * zero), scope (u_int: the IPv6 scope id, 0 otherwise). Encoding refuses another family;
 * decoding refuses another family, a port above 65535, and bytes or a scope that the family
 * leaves zero. The free operation has nothing to free. */
#include "kssvclib/ks_xdr.h"
#ifdef __cplusplus
extern "C" {
#endif
bool_t xdr_ks_sockaddr_storage_t(XDR *xdrs, ks_sockaddr_storage_t *addr);
#ifdef __cplusplus
}
#endif

#endif
