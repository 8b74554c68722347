// The field encoders the view-server records are made of. Texts, pathnames and arrays decode
// into caller memory when their pointer is preset with a non-zero room (bytes for texts,
// elements for arrays): what does not fit fails to decode and nothing is written past the
// room; the free direction then leaves that memory alone. With a zero room the decoder
// allocates (stg_malloc for arrays) and the free direction releases.
#ifndef VIEWCLILIB_VIEW_XDR_H
#define VIEWCLILIB_VIEW_XDR_H

#include <cstddef>

#include "kssvclib/ks_xdr.h"

namespace viewx {

template <class F>
xdrproc_t proc(F *routine) {
    return reinterpret_cast<xdrproc_t>(routine);
}

// An XDR string of at most max bytes.
bool_t text(XDR *x, char **text, u_int size, u_int max);
// A canonical pathname (at most 1024 bytes).
bool_t pathname(XDR *x, char **pname, u_int size);
// A text held in a field of size bytes of the record (terminating zero included).
bool_t chars(XDR *x, char *field, std::size_t size);

// Presence word, then the record, allocated zero-filled when decoded.
bool_t optional_raw(XDR *x, char **record, u_int size, xdrproc_t routine);
template <class T>
bool_t optional(XDR *x, T **record, xdrproc_t routine) {
    return optional_raw(x, reinterpret_cast<char **>(record), sizeof(T), routine);
}

// Count, then the elements; cap bounds an allocated array.
bool_t array_raw(XDR *x, char **array, u_int *count, u_int room, u_int cap, u_int size, xdrproc_t routine);
template <class T>
bool_t array(XDR *x, T **array, u_int *count, u_int room, u_int cap, xdrproc_t routine) {
    return array_raw(x, reinterpret_cast<char **>(array), count, room, cap, sizeof(T), routine);
}

// An array whose count is a field of the record, shared by the arrays that name it; the
// array still carries the count on the wire. sets: this array brings the count when decoded
// (the first of its arrays, the count not travelling alone); otherwise the count it carries
// must equal the field.
bool_t counted_raw(XDR *x, char **array, u_int *count, bool sets, u_int room, u_int cap, u_int size,
                   xdrproc_t routine);
template <class T>
bool_t counted(XDR *x, T **array, u_int *count, bool sets, u_int room, u_int cap, xdrproc_t routine) {
    return counted_raw(x, reinterpret_cast<char **>(array), count, sets, room, cap, sizeof(T), routine);
}

// count elements without a count on the wire.
bool_t vector_raw(XDR *x, char **array, u_int count, u_int room, u_int cap, u_int size, xdrproc_t routine);
template <class T>
bool_t vector(XDR *x, T **array, u_int count, u_int room, u_int cap, xdrproc_t routine) {
    return vector_raw(x, reinterpret_cast<char **>(array), count, room, cap, sizeof(T), routine);
}

}  // namespace viewx

#endif
