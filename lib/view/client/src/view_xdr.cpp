// Field encoders of the view-server records, and the records whose encoders follow rules of
// their own (viewclilib/view_wire.h) but for the streamed replies.
#include "view_xdr.h"

#include <algorithm>
#include <cstring>

#include "kssvclib/stg.h"
#include "rpcrtlib/xdr_ez.h"
#include "viewclilib/view_wire.h"

namespace viewx {
namespace {

// Direction tests; any other operation is treated as encoding by the routines below.
bool decoding(XDR *x) { return ks_xdr_getop(x) == KS_XDR_DECODE; }
bool freeing(XDR *x) { return ks_xdr_getop(x) == KS_XDR_FREE; }

// Decodes a text of at most limit bytes into buffer, which has room for limit + 1.
bool_t text_into(XDR *x, char *buffer, u_int limit) {
    u_int length = 0;
    // A length above limit fails before any byte is read, so buffer holds at most limit bytes plus
    // the zero at buffer[length]; e.g. limit 15 with a carried length of 16 fails.
    if (!xdr_u_int(x, &length) || length > limit) return 0;
    if (length > 0 && !xdr_opaque(x, buffer, length)) return 0;
    buffer[length] = '\0';
    return 1;
}

// The elements of an array: into caller memory (room) or allocated up to cap.
bool_t elements(XDR *x, char **array, u_int count, u_int room, u_int cap, u_int size, xdrproc_t routine) {
    if (decoding(x)) {
        // With a zero room the pointer is nulled first, so a decode that fails before allocating
        // leaves nothing for the free pass.
        if (room == 0) *array = nullptr;
        // What the library allocates stays under the runtime's cap of unbounded fields too.
        const u_int most = room != 0 ? room : std::min<u_int>(cap, KS_XDR_UNBOUNDED_CAP / size);
        if (count > most) return 0;
        if (count == 0) return 1;
        if (room == 0) {
            *array = static_cast<char *>(stg_malloc(static_cast<size_t>(count) * size));
            if (*array == nullptr) return 0;
        }
        // Elements start zero-filled, so their routines see null pointers and zero counts before
        // decoding into them.
        std::memset(*array, 0, static_cast<size_t>(count) * size);
        return xdr_ez_vector(x, *array, count, size, routine);
    }
    if (freeing(x)) {
        if (*array != nullptr) {
            // Caller memory holds at most its room, whatever count a failed decode left.
            xdr_ez_vector(x, *array, room != 0 ? std::min(count, room) : count, size, routine);
            if (room == 0) {
                stg_free(*array);
                *array = nullptr;
            }
        }
        return 1;
    }
    // Encoding: a non-zero count with no array fails instead of reading through null, and a zero
    // count sends no elements.
    if (count > 0 && *array == nullptr) return 0;
    return count == 0 || xdr_ez_vector(x, *array, count, size, routine);
}

}  // namespace

// Caller memory of size bytes takes at most size - 1 bytes and never more than max; e.g. size 32
// and max 64 give 31. Otherwise xdr_string allocates on decode, after the pointer is nulled, and
// releases on free.
bool_t text(XDR *x, char **value, u_int size, u_int max) {
    if (size != 0 && *value != nullptr) {
        if (decoding(x)) return text_into(x, *value, std::min(max, size - 1));
        if (freeing(x)) return 1;
    } else if (decoding(x)) {
        *value = nullptr;
    }
    return xdr_string(x, value, max);
}

bool_t pathname(XDR *x, char **pname, u_int size) {
    if (size != 0 && *pname != nullptr) {
        // Same as text, bounded by KS_CANON_PNAME_MAX instead of max.
        if (decoding(x)) return text_into(x, *pname, std::min<u_int>(KS_CANON_PNAME_MAX, size - 1));
        if (freeing(x)) return 1;
    } else if (decoding(x)) {
        *pname = nullptr;
    }
    return xdr_ks_canon_pname_p_t(x, pname);
}

bool_t chars(XDR *x, char *field, std::size_t size) {
    // The field is part of the record, so freeing has nothing to release.
    if (freeing(x)) return 1;
    const u_int limit = static_cast<u_int>(size - 1);
    if (decoding(x)) return text_into(x, field, limit);
    // Encoding sends the bytes up to the first zero within size; a field with no zero in its size
    // fails to encode.
    const void *end = std::memchr(field, '\0', size);
    if (end == nullptr) return 0;
    u_int length = static_cast<u_int>(static_cast<const char *>(end) - field);
    return xdr_u_int(x, &length) && (length == 0 || xdr_opaque(x, field, length));
}

bool_t optional_raw(XDR *x, char **record, u_int size, xdrproc_t routine) {
    return xdr_ez_ppointer(x, record, size, routine, 0);
}

bool_t array_raw(XDR *x, char **array, u_int *count, u_int room, u_int cap, u_int size, xdrproc_t routine) {
    return xdr_u_int(x, count) && elements(x, array, *count, room, cap, size, routine);
}

bool_t counted_raw(XDR *x, char **array, u_int *count, bool sets, u_int room, u_int cap, u_int size,
                   xdrproc_t routine) {
    // The field's count is what encode and free carry. On decode with sets, the carried count
    // becomes the field. Otherwise a different count fails, and an array that would have been
    // allocated is nulled so the free pass does not touch it.
    u_int carried = *count;
    if (!xdr_u_int(x, &carried)) return 0;
    if (decoding(x)) {
        if (sets) {
            *count = carried;
        } else if (carried != *count) {
            *array = room != 0 ? *array : nullptr;
            return 0;
        }
    }
    return elements(x, array, *count, room, cap, size, routine);
}

bool_t vector_raw(XDR *x, char **array, u_int count, u_int room, u_int cap, u_int size, xdrproc_t routine) {
    return elements(x, array, count, room, cap, size, routine);
}

}  // namespace viewx

extern "C" {

bool_t xdr_view_bhandle_t(XDR *x, view_bhandle_t *bhandle) {
    return xdr_u_int(x, &bhandle->session) && xdr_u_int(x, &bhandle->word);
}

bool_t xdr_view_hdr_req_t(XDR *x, view_hdr_req_t *header) {
    // The low 32 bits of the client identifier; sign-extended when decoded.
    int32_t low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(header->client_id)));
    if (!xdr_int32_t(x, &low)) return 0;
    if (ks_xdr_getop(x) == KS_XDR_DECODE) header->client_id = low;
    return xdr_xid_t(x, &header->xid) && xdr_tbs_uuid_t(x, &header->view_uuid) &&
           xdr_view_bhandle_t(x, &header->bhandle);
}

bool_t xdr_view_hdr_reply_t(XDR *x, view_hdr_reply_t *header) {
    return xdr_xid_t(x, &header->xid) && xdr_tbs_status_t(x, &header->status);
}

// On encode, an owner or group the mask does not select travels as CREDUTL_SID_DONTCARE. This
// works on copies, so the caller's record is not changed; on decode the copies are stored back.
// The 64-bit size travels as the low word, then the high word; e.g. 0x100000002 goes as 2, then 1.
bool_t xdr_view_set_attr_t(XDR *x, view_set_attr_t *attr) {
    if (!xdr_u_int(x, &attr->mask) || !xdr_u_int(x, &attr->mode) || !xdr_u_int(x, &attr->flags)) return 0;
    credutl_sid_t owner = attr->owner;
    credutl_sid_t group = attr->group;
    if (ks_xdr_getop(x) == KS_XDR_ENCODE) {
        if ((attr->mask & VIEW_SET_ATTR_OWNER) == 0) owner = CREDUTL_SID_DONTCARE;
        if ((attr->mask & VIEW_SET_ATTR_GROUP) == 0) group = CREDUTL_SID_DONTCARE;
    }
    if (!xdr_credutl_sid_t(x, &owner) || !xdr_credutl_sid_t(x, &group)) return 0;
    u_int low = static_cast<u_int>(attr->size & 0xffffffffu);
    u_int high = static_cast<u_int>(attr->size >> 32);
    if (!xdr_u_int(x, &low) || !xdr_u_int(x, &high)) return 0;
    if (ks_xdr_getop(x) == KS_XDR_DECODE) {
        attr->owner = owner;
        attr->group = group;
        attr->size = (static_cast<uint64_t>(high) << 32) | low;
    }
    return xdr_timeval(x, &attr->atime) && xdr_timeval(x, &attr->mtime);
}

bool_t xdr_view_build_session_t(XDR *x, view_build_session_t *session) { return xdr_u_int(x, session); }

bool_t xdr_view_bld_session_free_req_t(XDR *x, view_bld_session_free_req_t *request) {
    if (!xdr_view_hdr_req_t(x, &request->hdr)) return 0;
    // A session word that fails to travel still leaves the request accepted, with the session
    // taken from the header's build handle.
    if (!xdr_view_build_session_t(x, &request->session)) request->session = request->hdr.bhandle.session;
    return 1;
}

}  // extern "C"
