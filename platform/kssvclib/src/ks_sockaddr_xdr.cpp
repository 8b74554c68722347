// The one wire form of an address slot (see ks_sockaddr.h).
#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "kssvclib/ks_sockaddr.h"

namespace {

// Family numbers on the wire.
constexpr u_int kWireNone = 0;
// These family numbers are fixed here and mapped explicitly, so the wire form does not depend on
// the local AF_ constants.
constexpr u_int kWireInet = 2;
constexpr u_int kWireInet6 = 23;
// Holds an IPv6 address; an IPv4 address fills the first 4 bytes and leaves the other 12 zero.
constexpr u_int kAddressBytes = 16;

// Every slot is coded as the same four fields whatever its family, so the wire form has a fixed
// size: 4 + 4 + 16 + 4 = 28 bytes.
struct WireAddress {
    u_int family = kWireNone;
    u_int port = 0;
    unsigned char address[kAddressBytes] = {};
    u_int scope = 0;
};

// The same routine encodes or decodes, as xdrs says, and stops at the first field that fails.
bool_t code_wire(XDR *xdrs, WireAddress *wire) {
    return xdr_u_int(xdrs, &wire->family) && xdr_u_int(xdrs, &wire->port) &&
           xdr_opaque(xdrs, reinterpret_cast<char *>(wire->address), kAddressBytes) && xdr_u_int(xdrs, &wire->scope);
}

bool to_wire(const ks_sockaddr_storage_t &addr, WireAddress &wire) {
    switch (addr.sa.sa_family) {
    // An unset slot goes out as the WireAddress defaults, all zero.
    case AF_UNSPEC:
        return true;
    case AF_INET:
        wire.family = kWireInet;
        wire.port = ntohs(addr.in.sin_port);
        std::memcpy(wire.address, &addr.in.sin_addr, sizeof addr.in.sin_addr);
        return true;
    case AF_INET6:
        wire.family = kWireInet6;
        wire.port = ntohs(addr.in6.sin6_port);
        std::memcpy(wire.address, &addr.in6.sin6_addr, sizeof addr.in6.sin6_addr);
        wire.scope = addr.in6.sin6_scope_id;
        return true;
    // Any other family cannot be encoded, and the encode fails.
    default:
        return false;
    }
}

bool all_zero(const unsigned char *bytes, u_int count) {
    return std::all_of(bytes, bytes + count, [](unsigned char byte) { return byte == 0; });
}

bool from_wire(const WireAddress &wire, ks_sockaddr_storage_t &addr) {
    // A port over 16 bits is refused before addr is touched; any later refusal leaves addr zeroed.
    if (wire.port > 65535) return false;
    addr = {};
    switch (wire.family) {
    case kWireNone:
        // A none slot is accepted only when every other field is zero, so it has exactly one
        // encoding.
        return wire.port == 0 && wire.scope == 0 && all_zero(wire.address, kAddressBytes);
    case kWireInet:
        // IPv4 must have a zero scope and zero bytes past the first 4.
        if (wire.scope != 0 || !all_zero(wire.address + 4, kAddressBytes - 4)) return false;
        addr.in.sin_family = AF_INET;
        addr.in.sin_port = htons(static_cast<uint16_t>(wire.port));
        std::memcpy(&addr.in.sin_addr, wire.address, sizeof addr.in.sin_addr);
        return true;
    case kWireInet6:
        addr.in6.sin6_family = AF_INET6;
        addr.in6.sin6_port = htons(static_cast<uint16_t>(wire.port));
        std::memcpy(&addr.in6.sin6_addr, wire.address, sizeof addr.in6.sin6_addr);
        addr.in6.sin6_scope_id = wire.scope;
        return true;
    default:
        return false;
    }
}

}  // namespace

extern "C" bool_t xdr_ks_sockaddr_storage_t(XDR *xdrs, ks_sockaddr_storage_t *addr) {
    // A null slot fails in every direction.
    if (addr == nullptr) return 0;
    WireAddress wire;
    switch (ks_xdr_getop(xdrs)) {
    case KS_XDR_ENCODE:
        return to_wire(*addr, wire) && code_wire(xdrs, &wire);
    case KS_XDR_DECODE:
        return code_wire(xdrs, &wire) && from_wire(wire, *addr);
    // Any other operation succeeds without touching the stream, since the slot holds no pointers.
    default:
        return 1;
    }
}
