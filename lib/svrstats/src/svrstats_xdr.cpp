// Encoders of the statistics protocol, made from its declaration (svrstats_proto.h).
#include <algorithm>
#include <climits>
#include <cstddef>

#include "kssvclib/stg.h"
#include "rpcrtlib/xdr_ez.h"
#include "srvstatslib/svrstats_proto.h"
#include "tbssvclib/tbs_xdr.h"

namespace {

bool_t code(XDR *xdrs, u_int *value) { return xdr_u_int(xdrs, value); }
bool_t code(XDR *xdrs, int *value) { return xdr_int(xdrs, value); }
bool_t code(XDR *xdrs, unsigned long *value) { return ks_xdr_u_long(xdrs, value); }
bool_t code(XDR *xdrs, double *value) { return xdr_double(xdrs, value); }
bool_t code(XDR *xdrs, tbs_uuid_t *value) { return xdr_tbs_uuid_t(xdrs, value); }
bool_t code(XDR *xdrs, ks_sockaddr_storage_t *value) { return xdr_ks_sockaddr_storage_t(xdrs, value); }
// Decodes a new string in pieces into a heap block that grows with what arrives, so that a
// reply announcing a long string and sending little costs about what it sent. xdr_free
// releases the block as it releases any decoded string.
bool_t decode_text(XDR *xdrs, char **text) {
    constexpr u_int kPiece = 4096;  // a multiple of 4: only the last piece is padded
    u_int length = 0;
    if (!xdr_u_int(xdrs, &length) || length > KS_XDR_UNBOUNDED_CAP) return 0;
    char *block = nullptr;
    size_t capacity = 0;
    u_int received = 0;
    do {
        const u_int piece = std::min(kPiece, length - received);
        if (size_t{received} + piece + 1 > capacity) {
            capacity = std::min(size_t{length} + 1, std::max(2 * capacity, size_t{kPiece} + 1));
            auto *larger = static_cast<char *>(stg_realloc(block, capacity));
            if (larger == nullptr) {
                stg_free(block);
                return 0;
            }
            block = larger;
        }
        if (piece > 0 && !xdr_opaque(xdrs, block + received, piece)) {
            stg_free(block);
            return 0;
        }
        received += piece;
    } while (received < length);
    block[length] = '\0';
    *text = block;
    return 1;
}

// A string with no bound on the wire, capped on decode; a null one does not encode.
bool_t code(XDR *xdrs, char **text) {
    if (ks_xdr_getop(xdrs) == KS_XDR_ENCODE && *text == nullptr) return 0;
    if (ks_xdr_getop(xdrs) == KS_XDR_DECODE && *text == nullptr) return decode_text(xdrs, text);
    return xdr_string(xdrs, text, KS_XDR_UNBOUNDED_CAP);
}
#define SVRSTATS_CODE_OVERLOAD(name) [[maybe_unused]] \
    bool_t code(XDR *xdrs, name *record) { return xdr_##name(xdrs, record); }
SVRSTATS_RECORDS(SVRSTATS_CODE_OVERLOAD)

template <class T>
bool_t code_vector(XDR *xdrs, T *elements, u_int count) {
    for (u_int i = 0; i < count; ++i) {
        if (!code(xdrs, &elements[i])) return 0;
    }
    return 1;
}

template <class T>
xdrproc_t element_routine() {
    return reinterpret_cast<xdrproc_t>(static_cast<bool_t (*)(XDR *, T *)>(&code));
}

// Status, then the array of elements; the array's only bound is the runtime's 16 MiB cap.
template <class T>
bool_t code_reply(XDR *xdrs, svrstats_reply_t *reply) {
    if (reply == nullptr) return 0;
    if (ks_xdr_getop(xdrs) == KS_XDR_ENCODE && reply->count != 0 && reply->elements == nullptr) return 0;
    char *elements = static_cast<char *>(reply->elements);
    const bool_t done = xdr_int(xdrs, &reply->status) &&
                        xdr_ez_parray(xdrs, &elements, &reply->count, UINT_MAX, sizeof(T), element_routine<T>(), 0);
    reply->elements = elements;
    return done;
}

}  // namespace

extern "C" {

#define SVRSTATS_CODE_ONE(type, field, elements) &&code(xdrs, &record->field)
#define SVRSTATS_CODE_VECTOR(type, field, elements) &&code_vector(xdrs, record->field, elements)
#define SVRSTATS_CODE_FIELD(form, type, field, elements) SVRSTATS_CODE_##form(type, field, elements)
#define SVRSTATS_ENCODER(name)                                                  \
    bool_t xdr_##name(XDR *xdrs, name *record) {                                \
        return record != nullptr SVRSTATS_FIELDS_##name(SVRSTATS_CODE_FIELD);   \
    }
SVRSTATS_RECORDS(SVRSTATS_ENCODER)

#define SVRSTATS_REPLY_ENCODER(number, name, type)                              \
    bool_t xdr_svrstats_##name##_reply(XDR *xdrs, svrstats_reply_t *reply) {    \
        return code_reply<type>(xdrs, reply);                                   \
    }
SVRSTATS_REPLY_PROCEDURES(SVRSTATS_REPLY_ENCODER)

}  // extern "C"
