/*
 * Implements the optional-record, string and array encoders by dispatching on the stream's
 * operation. Public entry points check their arguments, then handle a mode themselves or pass to
 * owned_record (one allocated record) or owned_array (an allocated array grown while elements
 * arrive). Both release what they allocated when a decode fails, and both are also the free path
 * for what they handed over. elements and free_elements run the element routine over a block at
 * size-byte strides.
 */
#include "rpcrtlib/xdr_ez.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "kssvclib/stg.h"

namespace {

bool is_encode(XDR *xdrs) { return ks_xdr_getop(xdrs) == KS_XDR_ENCODE; }
bool is_decode(XDR *xdrs) { return ks_xdr_getop(xdrs) == KS_XDR_DECODE; }
bool is_free(XDR *xdrs) { return ks_xdr_getop(xdrs) == KS_XDR_FREE; }

bool run(xdrproc_t routine, XDR *xdrs, void *element) { return (*routine)(xdrs, element) != 0; }

// Runs the routine over count elements; in free mode every element is visited.
bool elements(XDR *xdrs, char *base, u_int count, u_int size, xdrproc_t routine) {
    bool ok = true;
    for (u_int i = 0; i < count; ++i) {
        if (!run(routine, xdrs, base + static_cast<size_t>(i) * size)) {
            if (!is_free(xdrs)) {
                return false;
            }
            // A failing free is remembered, but the loop goes on so one bad element does not stop
            // the rest being freed.
            ok = false;
        }
    }
    return ok;
}

void free_elements(char *base, u_int count, u_int size, xdrproc_t routine) {
    // A null base frees nothing whatever the count, so failure paths may pass a block that was
    // never allocated.
    for (u_int i = 0; i < count && base != nullptr; ++i) {
        xdr_free(routine, base + static_cast<size_t>(i) * size);
    }
}

// Decoded records start zeroed, so a free after a partial decode meets zeroed fields where the
// routine never reached.
void *alloc_zeroed(size_t bytes) {
    void *block = stg_malloc(bytes);
    if (block != nullptr) {
        std::memset(block, 0, bytes);
    }
    return block;
}

// Handed-over record: decode allocates, free releases contents and block.
bool owned_record(XDR *xdrs, char **pointer, u_int size, xdrproc_t routine) {
    if (is_free(xdrs)) {
        if (*pointer != nullptr) {
            xdr_free(routine, *pointer);
            stg_free(*pointer);
            *pointer = nullptr;
        }
        return true;
    }
    if (is_encode(xdrs)) {
        return *pointer != nullptr && run(routine, xdrs, *pointer);
    }
    char *record = static_cast<char *>(alloc_zeroed(size));
    if (record == nullptr) {
        return false;
    }
    // A routine that fails part way may already have filled some fields, so they are freed with
    // the block and the caller gets a null pointer.
    if (!run(routine, xdrs, record)) {
        xdr_free(routine, record);
        stg_free(record);
        *pointer = nullptr;
        return false;
    }
    *pointer = record;
    return true;
}

// Wire count of a handed-over array, checked against max and the byte cap before anything is
// allocated; then the elements.
bool owned_array(XDR *xdrs, char **array, u_int *count, u_int max, u_int size, xdrproc_t routine) {
    if (is_free(xdrs)) {
        const u_int entry_count = *count;
        if (*array != nullptr) {
            free_elements(*array, entry_count, size, routine);
            stg_free(*array);
        }
        *array = nullptr;
        *count = 0;
        return true;
    }
    if (is_encode(xdrs)) {
        u_int wire_count = *count;
        // Both checks run before the count is written, so a refused array puts nothing on the
        // stream.
        if (wire_count > max || (wire_count > 0 && *array == nullptr)) {
            return false;
        }
        return xdr_u_int(xdrs, &wire_count) && elements(xdrs, *array, wire_count, size, routine);
    }
    u_int wire_count = 0;
    // A zero size with elements is refused because the growth step below divides by size.
    if (!xdr_u_int(xdrs, &wire_count) || wire_count > max || (size == 0 && wire_count > 0)) {
        return false;
    }
    const uint64_t bytes = uint64_t{wire_count} * size;
    // Applies only when max does not already bound the bytes. Example: size 4, max UINT_MAX and a
    // count of 0xFFFFFFFF give about 16 GiB, above the cap, so decode fails with nothing
    // allocated; with max 4 and size 4 the check is skipped.
    if (size != 0 && max > KS_XDR_UNBOUNDED_CAP / size && bytes > KS_XDR_UNBOUNDED_CAP) {
        return false;
    }
    // The block grows as elements arrive, so a peer that announces a large count and sends
    // little makes us allocate only about what it sent.
    char *block = nullptr;
    u_int capacity = 0;
    u_int decoded = 0;
    while (decoded < wire_count) {
        if (decoded == capacity) {
            const u_int first = static_cast<u_int>(std::max<size_t>(1, 1024 / size));
            // The first block holds about 1 KiB of elements (at least one), then doubles, and
            // jumps to the full count once doubling would pass half of it. Example: size 4 and
            // count 1000 give capacities 256, 512, then 1000.
            const u_int grown = capacity == 0 ? first : (capacity > wire_count / 2 ? wire_count : capacity * 2);
            const u_int next = std::min(wire_count, grown);
            char *larger = static_cast<char *>(stg_realloc(block, static_cast<size_t>(next) * size));
            if (larger == nullptr) {
                free_elements(block, decoded, size, routine);
                stg_free(block);
                return false;
            }
            block = larger;
            std::memset(block + static_cast<size_t>(capacity) * size, 0, static_cast<size_t>(next - capacity) * size);
            capacity = next;
        }
        if (!run(routine, xdrs, block + static_cast<size_t>(decoded) * size)) {
            // decoded + 1 includes the element that failed, which may hold fields it decoded
            // before failing.
            free_elements(block, decoded + 1, size, routine);
            stg_free(block);
            return false;
        }
        ++decoded;
    }
    *array = block;
    *count = wire_count;
    return true;
}

}  // namespace

extern "C" {

bool_t xdr_ez_string8(XDR *xdrs, char **string, int bound) {
    if (string == nullptr) {
        return 0;
    }
    // A negative bound means the 16 MiB cap; bound 3 lets "abc" through and refuses "abcd".
    const u_int limit = bound < 0 ? KS_XDR_UNBOUNDED_CAP : static_cast<u_int>(bound);
    if (is_free(xdrs)) {
        stg_free(*string);
        *string = nullptr;
        return 1;
    }
    if (is_encode(xdrs)) {
        bool_t present = *string != nullptr;
        if (!xdr_bool(xdrs, &present)) {
            return 0;
        }
        if (!present) {
            return 1;
        }
        const size_t length = std::strlen(*string);
        if (length > limit) {
            return 0;
        }
        u_int wire_length = static_cast<u_int>(length);
        return xdr_u_int(xdrs, &wire_length) && xdr_opaque(xdrs, *string, wire_length);
    }
    if (!is_decode(xdrs)) {
        return 0;
    }
    *string = nullptr;
    bool_t present = 0;
    if (!xdr_bool(xdrs, &present)) {
        return 0;
    }
    if (!present) {
        return 1;
    }
    u_int length = 0;
    // The length is checked before allocating, so the block is never larger than the limit plus
    // one.
    if (!xdr_u_int(xdrs, &length) || length > limit) {
        return 0;
    }
    char *text = static_cast<char *>(stg_malloc(static_cast<size_t>(length) + 1));
    if (text == nullptr) {
        return 0;
    }
    if (!xdr_opaque(xdrs, text, length)) {
        stg_free(text);
        return 0;
    }
    text[length] = '\0';
    *string = text;
    return 1;
}

bool_t xdr_ez_pointer(XDR *xdrs, char **pointer, u_int size, xdrproc_t routine, int) {
    if (pointer == nullptr || routine == nullptr) {
        return 0;
    }
    // Free leaves the record and the pointer in place; only what the record points to is released.
    if (is_free(xdrs)) {
        if (*pointer != nullptr) {
            xdr_free(routine, *pointer);
        }
        return 1;
    }
    bool_t present = *pointer != nullptr;
    if (is_encode(xdrs)) {
        return xdr_bool(xdrs, &present) && (!present || run(routine, xdrs, *pointer));
    }
    char *record = *pointer;
    if (!xdr_bool(xdrs, &present)) {
        return 0;
    }
    if (!present) {
        *pointer = nullptr;
        return 1;
    }
    // A present record with no caller storage fails without allocating.
    if (record == nullptr) {
        return 0;
    }
    std::memset(record, 0, size);
    return run(routine, xdrs, record);
}

bool_t xdr_ez_ppointer(XDR *xdrs, char **pointer, u_int size, xdrproc_t routine, int) {
    if (pointer == nullptr || routine == nullptr) {
        return 0;
    }
    if (is_free(xdrs)) {
        return owned_record(xdrs, pointer, size, routine);
    }
    bool_t present = *pointer != nullptr;
    if (is_encode(xdrs)) {
        return xdr_bool(xdrs, &present) && (!present || run(routine, xdrs, *pointer));
    }
    *pointer = nullptr;
    if (!xdr_bool(xdrs, &present)) {
        return 0;
    }
    return !present || owned_record(xdrs, pointer, size, routine);
}

bool_t xdr_ez_reference(XDR *xdrs, char **pointer, u_int size, xdrproc_t routine) {
    if (pointer == nullptr || routine == nullptr) {
        return 0;
    }
    // With caller storage the record is filled in place; otherwise owned_record allocates on
    // decode, refuses null on encode and frees contents and record in free mode.
    if (is_decode(xdrs) && *pointer != nullptr) {
        std::memset(*pointer, 0, size);
        return run(routine, xdrs, *pointer);
    }
    return owned_record(xdrs, pointer, size, routine);
}

bool_t xdr_ez_array(XDR *xdrs, char **array, u_int *count, u_int max, u_int size, xdrproc_t routine, int) {
    if (array == nullptr || count == nullptr || routine == nullptr) {
        return 0;
    }
    if (is_free(xdrs)) {
        free_elements(*array, *count, size, routine);
        return 1;
    }
    if (is_encode(xdrs)) {
        u_int wire_count = *count;
        if (wire_count > max || (wire_count > 0 && *array == nullptr)) {
            return 0;
        }
        return xdr_u_int(xdrs, &wire_count) && elements(xdrs, *array, wire_count, size, routine);
    }
    u_int wire_count = 0;
    if (!xdr_u_int(xdrs, &wire_count) || wire_count > max || (wire_count > 0 && *array == nullptr)) {
        return 0;
    }
    if (wire_count > 0) {
        // Only the first count slots are cleared; slots past it keep their contents.
        std::memset(*array, 0, static_cast<size_t>(wire_count) * size);
    }
    *count = wire_count;
    return elements(xdrs, *array, wire_count, size, routine);
}

bool_t xdr_ez_parray(XDR *xdrs, char **array, u_int *count, u_int max, u_int size, xdrproc_t routine, int) {
    if (array == nullptr || count == nullptr || routine == nullptr) {
        return 0;
    }
    return owned_array(xdrs, array, count, max, size, routine);
}

bool_t xdr_ez_p2array(XDR *xdrs, int *count, char **array, u_int max, u_int size, xdrproc_t routine, int) {
    if (array == nullptr || count == nullptr || routine == nullptr) {
        return 0;
    }
    // A negative count fails to encode; in free mode it is set to 0 and reported as success.
    // Decode takes its count from the wire and ignores this one.
    if (*count < 0 && !is_decode(xdrs)) {
        if (is_free(xdrs)) {
            *count = 0;
        }
        return is_free(xdrs);
    }
    u_int wire_count = is_decode(xdrs) ? 0 : static_cast<u_int>(*count);
    // Limits the decoded count to INT_MAX so it fits the int field; max UINT_MAX becomes INT_MAX.
    const u_int int_max = max > static_cast<u_int>(INT_MAX) ? static_cast<u_int>(INT_MAX) : max;
    if (!owned_array(xdrs, array, &wire_count, int_max, size, routine)) {
        return 0;
    }
    *count = static_cast<int>(wire_count);
    return 1;
}

bool_t xdr_ez_vector(XDR *xdrs, char *array, u_int count, u_int size, xdrproc_t routine) {
    if (routine == nullptr || (count > 0 && array == nullptr)) {
        return 0;
    }
    if (is_free(xdrs)) {
        free_elements(array, count, size, routine);
        return 1;
    }
    if (is_decode(xdrs) && count > 0) {
        std::memset(array, 0, static_cast<size_t>(count) * size);
    }
    return elements(xdrs, array, count, size, routine);
}

void xdr_ez_free(xdrproc_t routine, void *record, int) {
    if (routine != nullptr && record != nullptr) {
        xdr_free(routine, record);
    }
}

}  // extern "C"
