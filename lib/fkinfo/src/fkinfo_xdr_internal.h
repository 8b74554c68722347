// Building blocks shared by the record encoders of the library.
#ifndef FKINFO_SRC_FKINFO_XDR_INTERNAL_H
#define FKINFO_SRC_FKINFO_XDR_INTERNAL_H

#include <cstddef>

#include "fkinfo/fkinfo_types.h"
#include "kssvclib/ks_xdr.h"
#include "rpcrtlib/xdr_ez.h"

namespace fkinfo {

inline bool is_encode(XDR *xdrs) { return ks_xdr_getop(xdrs) == KS_XDR_ENCODE; }
inline bool is_decode(XDR *xdrs) { return ks_xdr_getop(xdrs) == KS_XDR_DECODE; }
inline bool is_free(XDR *xdrs) { return ks_xdr_getop(xdrs) == KS_XDR_FREE; }

// A name (string<256>) or host name (string<64>) kept in the record's own buffer of size bytes;
// a text that does not leave room for the terminator is refused both ways.
bool_t fixed_name(XDR *xdrs, char *buffer, std::size_t size);
bool_t fixed_hostname(XDR *xdrs, char *buffer, std::size_t size);
// An xdr_ez_string8 of at most size - 1 bytes kept in the record's own buffer.
bool_t fixed_ez_string(XDR *xdrs, char *buffer, std::size_t size);

// An array whose element count the record holds in a field encoded earlier. On the wire a
// u_int count and the elements (xdr_ez_parray); the count must not pass FKINFO_COUNT_MAX and
// must equal the field. A negative int field fails.
bool_t counted_array(XDR *xdrs, char **array, u_int count, u_int size, xdrproc_t routine);
bool_t counted_array(XDR *xdrs, char **array, int count, u_int size, xdrproc_t routine);

template <typename T, typename Count>
bool_t counted_array(XDR *xdrs, T **array, Count count, xdrproc_t routine) {
    return counted_array(xdrs, reinterpret_cast<char **>(array), count, static_cast<u_int>(sizeof(T)), routine);
}

// The runtime calls element routines with the stream and the element only; these adapters
// give the library's three-argument encoders the area 0.
template <typename T, bool_t (*Encode)(XDR *, T *, int)>
bool_t with_area0(XDR *xdrs, T *element) {
    return Encode(xdrs, element, 0);
}

template <typename T, bool_t (*Encode)(XDR *, T *, int)>
xdrproc_t element_routine() {
    return reinterpret_cast<xdrproc_t>(&with_area0<T, Encode>);
}

template <typename T>
xdrproc_t routine(bool_t (*encode)(XDR *, T *)) {
    return reinterpret_cast<xdrproc_t>(encode);
}

}  // namespace fkinfo

#endif
