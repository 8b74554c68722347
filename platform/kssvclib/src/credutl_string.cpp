/*
 * XDR coding for credentials in text form: the user and group SID texts live in fixed arrays
 * inside the record, followed by a group count, and the whole form adds a heap array of group
 * texts. head codes the fixed part that both records share, and the whole routine adds the counted
 * array through xdr_array, which allocates on decode and releases on XDR_FREE. The free helper
 * runs that free pass and then zeroes the record. A converter parses every text into a binary SID.
 */
#include <rpc/rpc.h>

#include <cstdlib>
#include <cstring>

#include "kssvclib/credutl_string.h"

namespace {

// The terminator is left out of the limit, so a decoded text of at most kSidTextMax bytes plus its
// NUL always fits the array.
constexpr u_int kSidTextMax = CREDUTL_SID_STR_SIZE - 1;

// A SID text kept in the record's own buffer: the free operation has nothing to release.
bool_t sid_text(XDR *xdrs, char (&text)[CREDUTL_SID_STR_SIZE]) {
    if (xdrs->x_op == XDR_FREE) {
        return TRUE;
    }
    // xdr_string measures the text up to its NUL, so a buffer holding no NUL is refused before
    // encoding.
    if (xdrs->x_op == XDR_ENCODE && memchr(text, '\0', sizeof text) == nullptr) {
        return FALSE;
    }
    char *where = text;
    // Because the pointer is not null, decoding writes into the record's array rather than
    // allocating a new string.
    return xdr_string(xdrs, &where, kSidTextMax);
}

// Each group text is held on the heap: decoding allocates it when its slot is null, and the free
// pass releases it.
bool_t group_text(XDR *xdrs, char **text) { return xdr_string(xdrs, text, kSidTextMax); }

bool_t head(XDR *xdrs, char (&user)[CREDUTL_SID_STR_SIZE], char (&group)[CREDUTL_SID_STR_SIZE], uint32_t *count) {
    return sid_text(xdrs, user) && sid_text(xdrs, group) && xdr_u_int32_t(xdrs, count);
}

}  // namespace

extern "C" {

// Only the fixed head is coded: group_count is carried, but no group texts follow it.
bool_t xdr_credutl_string_credentials_t(XDR *xdrs, credutl_string_credentials_t *credentials) {
    return head(xdrs, credentials->user, credentials->group, &credentials->group_count);
}

bool_t xdr_credutl_whole_string_credentials_t(XDR *xdrs, credutl_whole_string_credentials_t *credentials) {
    if (!head(xdrs, credentials->user, credentials->group, &credentials->group_count)) {
        return FALSE;
    }
    u_int count = credentials->group_count;
    char *groups = reinterpret_cast<char *>(credentials->groups);
    // A nonzero count with no array to encode is refused here rather than passed on to xdr_array.
    if (xdrs->x_op == XDR_ENCODE && count != 0 && groups == nullptr) {
        return FALSE;
    }
    // Each element is a char* slot coded by group_text; a count above CREDUTL_MAX_WHOLE_GROUPS
    // fails.
    const bool_t done = xdr_array(xdrs, &groups, &count, CREDUTL_MAX_WHOLE_GROUPS, sizeof(char *),
                                  reinterpret_cast<xdrproc_t>(group_text));
    credentials->groups = reinterpret_cast<char **>(groups);
    if (xdrs->x_op == XDR_DECODE) {
        // Also after a failure: the free operation then releases what was decoded.
        credentials->group_count = credentials->groups == nullptr ? 0 : count;
    }
    if (xdrs->x_op == XDR_FREE) {
        // Once the array is released, the count is reset so that it no longer describes memory
        // that is gone.
        credentials->group_count = 0;
    }
    return done;
}

void credutl_free_whole_string_credentials(credutl_whole_string_credentials_t *credentials) {
    if (credentials == nullptr) {
        return;
    }
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_credutl_whole_string_credentials_t), credentials);
    // Zeroing leaves both texts empty and groups null, so a second call has nothing to release.
    std::memset(credentials, 0, sizeof *credentials);
}

tbs_status_t credutl_whole_string_credentials_to_whole_credentials(const credutl_whole_string_credentials_t *in,
                                                                   credutl_whole_credentials_t *out) {
    if (out == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    *out = credutl_whole_credentials_t{};
    // out was cleared first, so every failure below leaves it empty and holding no allocation.
    if (in == nullptr || in->group_count > CREDUTL_MAX_WHOLE_GROUPS || (in->group_count != 0 && in->groups == nullptr)) {
        return TBS_ST_INVALID_ARG;
    }
    credutl_whole_credentials_t whole{};
    if (credutl_str_to_sid(in->user, &whole.user) != TBS_ST_OK ||
        credutl_str_to_sid(in->group, &whole.group) != TBS_ST_OK) {
        return TBS_ST_INVALID_ARG;
    }
    if (in->group_count != 0) {
        // calloc zeroes every SID. On a bad entry the array is freed and out stays empty: for
        // example, a count of 3 with groups[1] null fails at i = 1.
        whole.groups = static_cast<credutl_sid_t *>(std::calloc(in->group_count, sizeof(credutl_sid_t)));
        if (whole.groups == nullptr) {
            return TBS_ST_NO_MEMORY;
        }
        for (uint32_t i = 0; i < in->group_count; ++i) {
            if (in->groups[i] == nullptr || credutl_str_to_sid(in->groups[i], &whole.groups[i]) != TBS_ST_OK) {
                std::free(whole.groups);
                return TBS_ST_INVALID_ARG;
            }
        }
        whole.group_count = in->group_count;
    }
    *out = whole;
    return TBS_ST_OK;
}

}  // extern "C"
