// Type-manager ids: the short text that names a type manager inside source container names.
#include <cstdint>
#include <cstring>

#include "kssvclib/strutl.h"
#include "ob_internal.h"
#include "vobstorlib/utl.h"

namespace {

// Turns a type-manager name into a short base-36 id for use inside source container names. A name
// found in kBuiltIn gets its one-digit table position unless force_hash is set. Any other name is
// hashed and reduced to three digits, or to two when it starts with an underscore.
// utl_mgr_to_mgrid wraps the buffer form with a per-thread result.
constexpr const char *kTag = "vob/utl";
constexpr const char *kSource = "lib/vob/utl_d";

// The built-in managers; the id of each is its position as one base-36 digit.
constexpr const char *kBuiltIn[] = {"text_file_delta", "z_text_file_delta", "whole_copy", "z_whole_copy",
                                    "directory",       "binary_delta",      "tree_manager"};

// 1296 and 46656 are the counts of two- and three-digit base-36 ids, and serve as the hash moduli.
constexpr uint32_t kTwoDigits = 36u * 36u;
constexpr uint32_t kThreeDigits = 36u * 36u * 36u;

uint32_t name_hash(const char *name) {
    uint32_t hash = 0;
    for (const char *at = name; *at != '\0'; ++at) {
        // Each char is sign-extended first, so a byte value of 128 or more enters the mix with all
        // its high bits set.
        const auto byte = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*at)));
        hash += (hash << 7) ^ byte;
    }
    return hash;
}

}  // namespace

extern "C" tbs_status_t utl_mgr_to_mgrid_buf(const char *manager, int force_hash, size_t size, char *buffer) {
    if (size > 0) buffer[0] = '\0';
    if (manager == nullptr || manager[0] == '\0') {
        OB_INT_ERROR(kTag, kSource, TBS_MSG_INVALID_ARG, "utl_mgr_to_mgrid");
        return TBS_ST_FAILED;
    }
    if (!force_hash) {
        for (uint32_t index = 0; index < sizeof kBuiltIn / sizeof kBuiltIn[0]; ++index) {
            if (std::strcmp(manager, kBuiltIn[index]) == 0) {
                // For example whole_copy, at position 2, becomes "2".
                return strutl_u32tostr(index, 36, 1, size, buffer) == 0 ? TBS_ST_OK : TBS_ST_NAME_TOO_LONG;
            }
        }
    }
    const bool short_id = manager[0] == '_';
    const uint32_t id = name_hash(manager) % (short_id ? kTwoDigits : kThreeDigits);
    return strutl_u32tostr(id, 36, short_id ? 2 : 3, size, buffer) == 0 ? TBS_ST_OK : TBS_ST_NAME_TOO_LONG;
}

extern "C" const char *utl_mgr_to_mgrid(const char *manager, int force_hash) {
    // Four bytes hold three digits and the terminator. The next call on the same thread overwrites
    // the result, and it is empty after a failure.
    static thread_local char id[4];
    if (utl_mgr_to_mgrid_buf(manager, force_hash, sizeof id, id) != TBS_ST_OK) id[0] = '\0';
    return id;
}
