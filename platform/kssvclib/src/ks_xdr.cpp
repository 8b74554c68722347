/*
 * Adds an XDR stream kind that either encodes into a growing heap buffer or decodes from a
 * caller's byte range. It also provides C entry points around libtirpc streams and XDR filters for
 * the library's fixed-width types. Both directions share one ops table and a StgStream on
 * x_private, and whether input is set decides the direction. An encode stream's bytes are read
 * with xdrstg_bytes and freed by xdrstg_destroy. The long and timeval filters narrow to 32-bit
 * words and fail rather than truncate out-of-range values.
 */
#include <rpc/rpc.h>
#include <sys/time.h>

#include <arpa/inet.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "kssvclib/ks_xdr.h"

namespace {

// Private state of an xdrstg stream. An encode stream owns a growing buffer; a decode
// stream reads the caller's bytes.
struct StgStream {
    // Encode buffer, owned by the stream and grown with realloc.
    char *bytes = nullptr;
    // Decode input, not owned; it is non-null exactly on decode streams.
    const char *input = nullptr;
    u_int capacity = 0;
    // The highest position written (encode) or the input size (decode); moving the position back
    // does not shrink it.
    u_int length = 0;
    u_int position = 0;
};

StgStream *stg_state(XDR *xdrs) { return static_cast<StgStream *>(xdrs->x_private); }

// Makes room for `extra` bytes at the position; false when the stream would pass 4 GiB or
// memory runs out.
bool stg_reserve(StgStream *state, u_int extra) {
    // The sum is computed in 64 bits so that position plus extra cannot wrap.
    const uint64_t needed = uint64_t{state->position} + extra;
    if (needed > UINT_MAX) {
        return false;
    }
    if (needed <= state->capacity) {
        return true;
    }
    // Capacity doubles from 1024. With capacity 0 and 3000 bytes needed, it goes 1024, 2048, 4096.
    // The cap at UINT_MAX still covers needed, which was checked above.
    uint64_t capacity = state->capacity == 0 ? 1024 : state->capacity;
    while (capacity < needed) {
        capacity *= 2;
    }
    capacity = std::min<uint64_t>(capacity, UINT_MAX);
    char *grown = static_cast<char *>(std::realloc(state->bytes, capacity));
    if (grown == nullptr) {
        return false;
    }
    state->bytes = grown;
    state->capacity = static_cast<u_int>(capacity);
    return true;
}

bool_t stg_putbytes(XDR *xdrs, const char *bytes, u_int count) {
    StgStream *state = stg_state(xdrs);
    // Writing to a decode stream fails.
    if (state->input != nullptr || !stg_reserve(state, count)) {
        return FALSE;
    }
    if (count > 0) {
        std::memcpy(state->bytes + state->position, bytes, count);
    }
    state->position += count;
    state->length = std::max(state->length, state->position);
    return TRUE;
}

bool_t stg_getbytes(XDR *xdrs, char *bytes, u_int count) {
    StgStream *state = stg_state(xdrs);
    // The subtraction cannot wrap, since position never passes length. A read past the end fails
    // and leaves the position unchanged.
    if (state->input == nullptr || state->length - state->position < count) {
        return FALSE;
    }
    if (count > 0) {
        std::memcpy(bytes, state->input + state->position, count);
    }
    state->position += count;
    return TRUE;
}

bool_t stg_putlong(XDR *xdrs, const long *value) {
    // Only the low 32 bits are written, in network order.
    const uint32_t word = htonl(static_cast<uint32_t>(*value));
    return stg_putbytes(xdrs, reinterpret_cast<const char *>(&word), sizeof word);
}

// Zero-extended, as libtirpc's memory stream does; the primitives narrow it again.
bool_t stg_getlong(XDR *xdrs, long *value) {
    uint32_t word = 0;
    if (!stg_getbytes(xdrs, reinterpret_cast<char *>(&word), sizeof word)) {
        return FALSE;
    }
    *value = static_cast<long>(ntohl(word));
    return TRUE;
}

u_int stg_getpos(XDR *xdrs) { return stg_state(xdrs)->position; }

bool_t stg_setpos(XDR *xdrs, u_int position) {
    StgStream *state = stg_state(xdrs);
    // Positions past the length are refused, so seeking never exposes buffer bytes that were not
    // written.
    if (position > state->length) {
        return FALSE;
    }
    state->position = position;
    return TRUE;
}

// Returns a pointer for direct word access, or null when the bytes are missing or misaligned. In
// that case the libtirpc filters fall back to the get and put calls.
int32_t *stg_inline(XDR *xdrs, u_int count) {
    StgStream *state = stg_state(xdrs);
    if (state->input != nullptr) {
        if (state->length - state->position < count) {
            return nullptr;
        }
        const char *at = state->input + state->position;
        if (reinterpret_cast<uintptr_t>(at) % alignof(int32_t) != 0) {
            return nullptr;
        }
        state->position += count;
        // libtirpc's inline contract hands out a non-const pointer; decoders only read it.
        return reinterpret_cast<int32_t *>(const_cast<char *>(at));
    }
    // An encode pointer into the buffer stays valid only until the next growth, since realloc may
    // move the buffer.
    if (state->position % alignof(int32_t) != 0 || !stg_reserve(state, count)) {
        return nullptr;
    }
    char *at = state->bytes + state->position;
    state->position += count;
    state->length = std::max(state->length, state->position);
    return reinterpret_cast<int32_t *>(at);
}

void stg_destroy(XDR *xdrs) {
    StgStream *state = stg_state(xdrs);
    // A second call does nothing, because the state pointer is cleared below.
    if (state == nullptr) {
        return;
    }
    std::free(state->bytes);
    delete state;
    xdrs->x_private = nullptr;
}

// No control requests are supported.
bool_t stg_control(XDR *, int, void *) { return FALSE; }

const XDR::xdr_ops stg_ops = {
    stg_getlong, stg_putlong, stg_getbytes, stg_putbytes, stg_getpos,
    stg_setpos,  stg_inline,  stg_destroy,  stg_control,
};

bool fits_int32(long value) {
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

}  // namespace

extern "C" {

// Encodes as one signed 32-bit word and fails for values beyond int32 range. Decoding
// sign-extends, so -1 round-trips as -1.
bool_t ks_xdr_long(XDR *xdrs, long *value) {
    switch (xdrs->x_op) {
    case XDR_ENCODE: {
        if (!fits_int32(*value)) {
            return FALSE;
        }
        int32_t word = static_cast<int32_t>(*value);
        return xdr_int32_t(xdrs, &word);
    }
    case XDR_DECODE: {
        int32_t word = 0;
        if (!xdr_int32_t(xdrs, &word)) {
            return FALSE;
        }
        *value = word;
        return TRUE;
    }
    case XDR_FREE:
        return TRUE;
    }
    return FALSE;
}

// Same as the signed filter: 4294967296 fails to encode, while 4294967295 encodes.
bool_t ks_xdr_u_long(XDR *xdrs, unsigned long *value) {
    switch (xdrs->x_op) {
    case XDR_ENCODE: {
        if (*value > std::numeric_limits<uint32_t>::max()) {
            return FALSE;
        }
        uint32_t word = static_cast<uint32_t>(*value);
        return xdr_u_int32_t(xdrs, &word);
    }
    case XDR_DECODE: {
        uint32_t word = 0;
        if (!xdr_u_int32_t(xdrs, &word)) {
            return FALSE;
        }
        *value = word;
        return TRUE;
    }
    case XDR_FREE:
        return TRUE;
    }
    return FALSE;
}

int ks_xdr_getop(XDR *xdrs) { return static_cast<int>(xdrs->x_op); }

u_int ks_xdr_getpos(XDR *xdrs) { return XDR_GETPOS(xdrs); }

bool_t ks_xdr_setpos(XDR *xdrs, u_int pos) { return XDR_SETPOS(xdrs, pos); }

// The block is zeroed, so x_ops stays null and ks_xdr_destroy does nothing until a create call
// fills it. ks_xdr_delete frees only the block and does not destroy the stream.
XDR *ks_xdr_new(void) {
    auto *xdrs = static_cast<XDR *>(std::calloc(1, sizeof(XDR)));
    return xdrs;
}

void ks_xdr_delete(XDR *xdrs) { std::free(xdrs); }

void ks_xdrmem_create(XDR *xdrs, char *bytes, u_int size, int op) {
    xdrmem_create(xdrs, bytes, size, static_cast<enum xdr_op>(op));
}

void ks_xdrstdio_create(XDR *xdrs, FILE *file, int op) {
    xdrstdio_create(xdrs, file, static_cast<enum xdr_op>(op));
}

void ks_xdr_destroy(XDR *xdrs) {
    if (xdrs != nullptr && xdrs->x_ops != nullptr && xdrs->x_ops->x_destroy != nullptr) {
        XDR_DESTROY(xdrs);
    }
}

// Starts an encode stream; the StgStream belongs to the XDR and is freed by xdrstg_destroy.
void xdrstg_create(XDR *xdrs, u_int initial_size) {
    auto *state = new StgStream;
    xdrs->x_op = XDR_ENCODE;
    xdrs->x_ops = &stg_ops;
    xdrs->x_public = nullptr;
    xdrs->x_private = state;
    xdrs->x_base = nullptr;
    xdrs->x_handy = 0;
    // A failed first reservation is retried by the first write.
    if (initial_size > 0) {
        stg_reserve(state, initial_size);
    }
}

void xdrstg_create_decode_buf(XDR *xdrs, const char *bytes, u_int length) {
    auto *state = new StgStream;
    // An empty input still marks the stream as a decode stream.
    static const char empty = 0;
    // A null input becomes an empty decode stream whatever length is passed.
    state->input = bytes != nullptr ? bytes : &empty;
    state->length = bytes != nullptr ? length : 0;
    xdrs->x_op = XDR_DECODE;
    xdrs->x_ops = &stg_ops;
    xdrs->x_public = nullptr;
    xdrs->x_private = state;
    xdrs->x_base = nullptr;
    xdrs->x_handy = 0;
}

// The length reported is the high-water mark, not the position. The pointer belongs to the stream
// or to the caller's input, and further writes that grow the buffer, or destroy, leave it
// dangling.
const char *xdrstg_bytes(XDR *xdrs, u_int *length) {
    const StgStream *state = stg_state(xdrs);
    if (length != nullptr) {
        *length = state != nullptr ? state->length : 0;
    }
    if (state == nullptr) {
        return nullptr;
    }
    return state->input != nullptr ? state->input : state->bytes;
}

void xdrstg_destroy(XDR *xdrs) {
    // Acts only on streams set up by xdrstg_create or xdrstg_create_decode_buf; other XDR kinds
    // passed here are left alone.
    if (xdrs != nullptr && xdrs->x_ops == &stg_ops) {
        stg_destroy(xdrs);
    }
}

bool_t xdr_ks_uint32_t(XDR *xdrs, ks_uint32_t *value) { return xdr_u_int32_t(xdrs, value); }

bool_t xdr_ks_uint64_t(XDR *xdrs, ks_uint64_t *value) { return xdr_u_int64_t(xdrs, value); }

bool_t xdr_ks_boolean_t(XDR *xdrs, ks_boolean_t *value) { return xdr_bool(xdrs, value); }

bool_t xdr_ks_off32_t(XDR *xdrs, ks_off32_t *value) { return xdr_u_int32_t(xdrs, value); }

bool_t xdr_ks_off64_t(XDR *xdrs, ks_off64_t *value) { return xdr_int64_t(xdrs, value); }

// Sends seconds and microseconds as two signed 32-bit words. Microseconds outside 0..999999 fail
// in both directions, and seconds must also fit int32 to encode.
bool_t xdr_timeval(XDR *xdrs, struct timeval *value) {
    constexpr long max_micro_seconds = 999999;
    switch (xdrs->x_op) {
    case XDR_ENCODE: {
        if (!fits_int32(value->tv_sec) || value->tv_usec < 0 || value->tv_usec > max_micro_seconds) {
            return FALSE;
        }
        int32_t seconds = static_cast<int32_t>(value->tv_sec);
        int32_t micro_seconds = static_cast<int32_t>(value->tv_usec);
        return xdr_int32_t(xdrs, &seconds) && xdr_int32_t(xdrs, &micro_seconds);
    }
    case XDR_DECODE: {
        int32_t seconds = 0;
        int32_t micro_seconds = 0;
        if (!xdr_int32_t(xdrs, &seconds) || !xdr_int32_t(xdrs, &micro_seconds)) {
            return FALSE;
        }
        if (micro_seconds < 0 || micro_seconds > max_micro_seconds) {
            return FALSE;
        }
        value->tv_sec = seconds;
        value->tv_usec = micro_seconds;
        return TRUE;
    }
    case XDR_FREE:
        return TRUE;
    }
    return FALSE;
}

bool_t xdr_time_t(XDR *xdrs, int64_t *value) { return xdr_int64_t(xdrs, value); }

bool_t xdr_size_t(XDR *xdrs, uint64_t *value) { return xdr_u_int64_t(xdrs, value); }

bool_t xdr_ks_canon_pname_p_t(XDR *xdrs, ks_canon_pname_p_t *pname) {
    // libtirpc's string decoder checks the length against the bound before it allocates, and
    // fills a preset buffer when the pointer is set.
    return xdr_string(xdrs, pname, KS_CANON_PNAME_MAX);
}

}  // extern "C"
