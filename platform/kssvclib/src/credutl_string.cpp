#include <rpc/rpc.h>

#include <cstdlib>
#include <cstring>

#include "kssvclib/credutl_string.h"

namespace {

constexpr u_int kSidTextMax = CREDUTL_SID_STR_SIZE - 1;

// A SID text kept in the record's own buffer: the free operation has nothing to release.
bool_t sid_text(XDR *xdrs, char (&text)[CREDUTL_SID_STR_SIZE]) {
    if (xdrs->x_op == XDR_FREE) {
        return TRUE;
    }
    if (xdrs->x_op == XDR_ENCODE && memchr(text, '\0', sizeof text) == nullptr) {
        return FALSE;
    }
    char *where = text;
    return xdr_string(xdrs, &where, kSidTextMax);
}

bool_t group_text(XDR *xdrs, char **text) { return xdr_string(xdrs, text, kSidTextMax); }

bool_t head(XDR *xdrs, char (&user)[CREDUTL_SID_STR_SIZE], char (&group)[CREDUTL_SID_STR_SIZE], uint32_t *count) {
    return sid_text(xdrs, user) && sid_text(xdrs, group) && xdr_u_int32_t(xdrs, count);
}

}  // namespace

extern "C" {

bool_t xdr_credutl_string_credentials_t(XDR *xdrs, credutl_string_credentials_t *credentials) {
    return head(xdrs, credentials->user, credentials->group, &credentials->group_count);
}

bool_t xdr_credutl_whole_string_credentials_t(XDR *xdrs, credutl_whole_string_credentials_t *credentials) {
    if (!head(xdrs, credentials->user, credentials->group, &credentials->group_count)) {
        return FALSE;
    }
    u_int count = credentials->group_count;
    char *groups = reinterpret_cast<char *>(credentials->groups);
    if (xdrs->x_op == XDR_ENCODE && count != 0 && groups == nullptr) {
        return FALSE;
    }
    const bool_t done = xdr_array(xdrs, &groups, &count, CREDUTL_MAX_WHOLE_GROUPS, sizeof(char *),
                                  reinterpret_cast<xdrproc_t>(group_text));
    credentials->groups = reinterpret_cast<char **>(groups);
    if (xdrs->x_op == XDR_DECODE) {
        // Also after a failure: the free operation then releases what was decoded.
        credentials->group_count = credentials->groups == nullptr ? 0 : count;
    }
    if (xdrs->x_op == XDR_FREE) {
        credentials->group_count = 0;
    }
    return done;
}

void credutl_free_whole_string_credentials(credutl_whole_string_credentials_t *credentials) {
    if (credentials == nullptr) {
        return;
    }
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_credutl_whole_string_credentials_t), credentials);
    std::memset(credentials, 0, sizeof *credentials);
}

}  // extern "C"
