// Numeric ids of POSIX SIDs.
#include <cstring>

#include "kssvclib/credutl.h"

namespace {

// The identifier authority value that marks a SID as a POSIX one.
constexpr unsigned char kPosixAuthority = 22;

// The id of "S-1-22-<kind>-<id>"; false for any other SID.
bool posix_id(const credutl_sid_t &sid, uint32_t kind, int32_t *id) {
    // The eight-byte header must read revision 1, exactly two subauthorities, and a six-byte
    // authority whose value is 22.
    const unsigned char *b = sid.bytes;
    if (b[0] != 1 || b[1] != 2 || b[2] != 0 || b[3] != 0 || b[4] != 0 || b[5] != 0 || b[6] != 0 ||
        b[7] != kPosixAuthority) {
        return false;
    }
    // Subauthorities follow the header as little-endian 32-bit words, so sub(1) is read from bytes
    // 12 to 15.
    auto sub = [b](int index) {
        const unsigned char *at = b + 8 + 4 * index;
        return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
               static_cast<uint32_t>(at[3]) << 24;
    };
    // An id above 0x7fffffff would turn negative as an int32_t, so it is refused.
    if (sub(0) != kind || sub(1) > 0x7fffffffu) {
        return false;
    }
    *id = static_cast<int32_t>(sub(1));
    return true;
}

}  // namespace

extern "C" tbs_status_t credutl_sid_credentials_to_credentials(const credutl_sid_credentials_t *in,
                                                               credutl_credentials_t *out) {
    int32_t uid = -1;
    int32_t gid = -1;
    // The user must be kind 1 and the group kind 2; for example, S-1-22-1-1000 gives uid 1000. out
    // is written only on success.
    if (in == nullptr || out == nullptr || !posix_id(in->user, 1, &uid) || !posix_id(in->group, 2, &gid)) {
        return TBS_ST_INVALID_ARG;
    }
    out->uid = uid;
    out->gid = gid;
    return TBS_ST_OK;
}
