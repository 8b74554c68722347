// Type-manager ids: the short text that names a type manager inside source container names,
// and the managers in use in a VOB or installed on this host that an id stands for.
#include <cstdint>
#include <cstring>
#include <string>

#include "kssvclib/strutl.h"
#include "../ob/ob_cursor_internal.h"
#include "../ob/ob_internal.h"
#include "tbssvclib/tbs_mgr.h"
#include "utl_names.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"

using namespace utl_names;

namespace {

// The built-in managers; the id of each is its position as one base-36 digit.
constexpr const char *kBuiltIn[] = {"text_file_delta", "z_text_file_delta", "whole_copy", "z_whole_copy",
                                    "directory",       "binary_delta",      "tree_manager"};

// Hashes are reduced modulo these so the id fits its digits: 1296 two-digit ids for names starting
// with '_', and 46656 three-digit ids for the rest.
constexpr uint32_t kTwoDigits = 36u * 36u;
constexpr uint32_t kThreeDigits = 36u * 36u * 36u;

// Element-type ids fetched per ob_next_objs call in lookup_mgr.
constexpr int kTypeBatch = 16;
constexpr std::size_t kManagerSize = 256;
// At most three base-36 digits plus the terminator.
constexpr std::size_t kIdSize = 4;

// Each byte is sign-extended through signed char, so bytes from 0x80 up add values near 2^32. The
// step is hash + ((hash << 7) ^ byte), wrapping modulo 2^32. Example: for "ab", 'a' gives 97, then
// 'b' (98) gives 97 + (12416 ^ 98) = 12611.
uint32_t name_hash(const char *name) {
    uint32_t hash = 0;
    for (const char *at = name; *at != '\0'; ++at) {
        const auto byte = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*at)));
        hash += (hash << 7) ^ byte;
    }
    return hash;
}

}  // namespace

// The buffer is emptied first, so a failure leaves "" in it. Unless force_hash is set, a built-in
// name's id is its index as one digit; for example, directory gives 4. Any other name, or any name
// with force_hash, gets a hashed id of two or three digits.
extern "C" tbs_status_t utl_mgr_to_mgrid_buf(const char *manager, int force_hash, size_t size, char *buffer) {
    if (size > 0) buffer[0] = '\0';
    if (manager == nullptr || manager[0] == '\0') {
        OB_INT_ERROR(kTag, kSource, TBS_MSG_INVALID_ARG, "utl_mgr_to_mgrid");
        return TBS_ST_FAILED;
    }
    if (!force_hash) {
        for (uint32_t index = 0; index < sizeof kBuiltIn / sizeof kBuiltIn[0]; ++index) {
            if (std::strcmp(manager, kBuiltIn[index]) == 0) {
                return strutl_u32tostr(index, 36, 1, size, buffer) == 0 ? TBS_ST_OK : TBS_ST_NAME_TOO_LONG;
            }
        }
    }
    // Example: "ab" hashes to 12611, which is below 46656, so its id is that value in three
    // digits. Under the two-digit space the same hash would reduce to 12611 % 1296 = 947.
    const bool short_id = manager[0] == '_';
    const uint32_t id = name_hash(manager) % (short_id ? kTwoDigits : kThreeDigits);
    return strutl_u32tostr(id, 36, short_id ? 2 : 3, size, buffer) == 0 ? TBS_ST_OK : TBS_ST_NAME_TOO_LONG;
}

// Thread-local, so each thread gets its own result, overwritten by its next call, with "" on any
// failure.
extern "C" const char *utl_mgr_to_mgrid(const char *manager, int force_hash) {
    static thread_local char id[4];
    if (utl_mgr_to_mgrid_buf(manager, force_hash, sizeof id, id) != TBS_ST_OK) id[0] = '\0';
    return id;
}

namespace utl_names {

// Element types whose manager name is not found are skipped. Any other failed read ends the search
// with that status. *manager is written only for the name that stop accepts.
tbs_status_t lookup_mgr(vob_vob_h_t vobh, const std::function<bool(const char *)> &stop, std::string *manager) {
    bool found = false;
    return ob_cursor_search<tbs_dbid_t, kTypeBatch>(
        vobh,
        [&](ob_cursor_t **cursor, tbs_dbid_t *types, int *count) {
            return ob_next_objs(vobh, VOB_MTYPE_ELEM_TYPE, cursor, kTypeBatch, types, count);
        },
        [&](tbs_dbid_t type, bool *stopped) -> tbs_status_t {
            char name[kManagerSize];
            const tbs_status_t status = type_find_mgr_name(vobh, type, nullptr, sizeof name, name);
            if (status == TBS_ST_NOT_FOUND) return TBS_ST_OK;
            if (status != TBS_ST_OK) return status;
            if (stop(name)) {
                *stopped = true;
                *manager = name;
            }
            return TBS_ST_OK;
        },
        &found);
}

}  // namespace utl_names

namespace {

// The installed manager whose id (force_hash as for utl_mgr_to_mgrid_buf) is id, into
// *manager; "" when none is.
tbs_status_t lookup_installed_mgr(const char *id, int force_hash, std::string *manager) {
    // Keeps the first installed manager whose id matches and frees the list after the loop.
    // *manager must come in empty, since the loop runs only while it is.
    int count = 0;
    char **names = nullptr;
    if (const tbs_status_t status = tbs_mgr_get_mgr_list(1, &count, &names); status != TBS_ST_OK) return status;
    for (int index = 0; index < count && manager->empty(); ++index) {
        char candidate[kIdSize];
        if (utl_mgr_to_mgrid_buf(names[index], force_hash, sizeof candidate, candidate) == TBS_ST_OK &&
            std::strcmp(candidate, id) == 0) {
            *manager = names[index];
        }
    }
    tbs_mgr_free_mgr_list(count, names);
    return TBS_ST_OK;
}

bool is_base36_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The manager named by id, or "" when none is.
tbs_status_t find_mgr(vob_vob_h_t vobh, const char *id, int skip_installed, std::string *manager) {
    // A one-character id can only be built-in, since hashed ids have two or three digits. '4'
    // gives directory, while '7' or a letter gives a digit outside 0 to 6 and leaves *manager
    // empty.
    if (std::strlen(id) == 1) {
        const int digit = id[0] - '0';
        if (digit >= 0 && digit < static_cast<int>(sizeof kBuiltIn / sizeof kBuiltIn[0])) *manager = kBuiltIn[digit];
        return TBS_ST_OK;
    }
    // In the first pass, built-in names yield one-digit ids and so cannot match here. The second
    // pass hashes every name, letting a built-in name match by its hashed id. Within a pass the
    // VOB's own types are tried before installed managers, and the first pass that finds a name
    // ends the search.
    for (const int force_hash : {0, 1}) {
        const auto matches = [&](const char *name) {
            char candidate[kIdSize];
            return utl_mgr_to_mgrid_buf(name, force_hash, sizeof candidate, candidate) == TBS_ST_OK &&
                   std::strcmp(candidate, id) == 0;
        };
        if (const tbs_status_t status = lookup_mgr(vobh, matches, manager); status != TBS_ST_OK) return status;
        if (manager->empty() && !skip_installed) {
            if (const tbs_status_t status = lookup_installed_mgr(id, force_hash, manager); status != TBS_ST_OK) {
                return status;
            }
        }
        if (!manager->empty()) return TBS_ST_OK;
    }
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t utl_mgrid_to_mgr(vob_vob_h_t vobh, const char *id, int skip_installed, int quiet, size_t size,
                                         char *buffer) {
    constexpr const char *routine = "utl_mgrid_to_mgr";
    ob_trace_called(kTag, routine);
    if (id == nullptr || buffer == nullptr) {
        OB_INT_ERROR(kTag, kSource, TBS_MSG_INVALID_ARG, routine);
        return TBS_ST_INVALID_ARG;
    }
    const imsg_msg_table_t *catalog = _utl_vob_msg_table_adr();
    const std::size_t length = std::strlen(id);
    // An id longer than three characters, or a single character that is not a letter or digit, is
    // malformed. The malformed message prints even when quiet; the unmapped one prints only when
    // not quiet.
    if (length > 3 || (length == 1 && !is_base36_digit(id[0]))) {
        imsg_print(IMSG_ERROR, catalog, k_msg_mgrid_malformed, id);
        if (!quiet) imsg_print(IMSG_ERROR, catalog, k_msg_mgrid_unmapped);
        return TBS_ST_FAILED;
    }
    std::string manager;
    if (const tbs_status_t status = find_mgr(vobh, id, skip_installed, &manager); status != TBS_ST_OK) {
        if (!quiet) imsg_print(IMSG_ERROR, catalog, k_msg_mgrid_unmapped);
        return status;
    }
    // On no match, quiet callers get TBS_ST_NOT_FOUND with nothing printed; others get two
    // messages and TBS_ST_FAILED.
    if (manager.empty()) {
        if (quiet) return TBS_ST_NOT_FOUND;
        imsg_print(IMSG_ERROR, catalog, k_msg_mgrid_no_match, id);
        imsg_print(IMSG_ERROR, catalog, k_msg_mgrid_unmapped);
        return TBS_ST_FAILED;
    }
    // A nonzero result from strutl_cpy_buf is reported as TBS_ST_NAME_TOO_LONG.
    if (strutl_cpy_buf(size, buffer, manager.c_str()) != 0) {
        OB_INT_ERROR(kTag, kSource, TBS_MSG_TOO_LONG);
        return TBS_ST_NAME_TOO_LONG;
    }
    return TBS_ST_OK;
}
