// Pool maps from the mount options of VOB tags.
#include "xdrlib/poolmap.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "xdr_store.h"

namespace xdrlib {
namespace {

// Matched only at the very start of each comma-separated mount option.
constexpr std::string_view kPoolmapOption = "poolmap=";

// Both slash kinds count as separators, so pool paths and names written in either style compare
// equal.
bool is_separator(char c) { return c == '\\' || c == '/'; }

// Always keeps at least one character, so "/" stays "/" while "a//" becomes "a".
std::string_view trim_trailing_separators(std::string_view path) {
    while (path.size() > 1 && is_separator(path.back())) path.remove_suffix(1);
    return path;
}

// Length of name consumed when prefix matches whole components of it, else 0.
size_t component_prefix(std::string_view prefix, std::string_view name) {
    // For example, a prefix of "/pool/" is compared as "/pool". An empty prefix never matches.
    prefix = trim_trailing_separators(prefix);
    if (prefix.empty() || prefix.size() > name.size()) return 0;
    for (size_t i = 0; i < prefix.size(); ++i) {
        // A separator in the prefix matches either separator kind in the name, so "\pool" matches
        // "/pool/x".
        const bool same = prefix[i] == name[i] || (is_separator(prefix[i]) && is_separator(name[i]));
        if (!same) return 0;
    }
    // Requires the match to end on a component boundary. With prefix "/pool", the name "/pools/x"
    // gives 0 because 's' follows, while "/pool/x" gives 5. A prefix of "/" ends in a separator,
    // so it matches any rooted name with length 1.
    if (prefix.size() < name.size() && !is_separator(name[prefix.size()]) && !is_separator(prefix.back())) return 0;
    return prefix.size();
}

// Finds the longest matching pool path and swaps that prefix for the paired local path. A name
// that matches no pool path yields an empty string in buffer.
tbs_status_t translate(u_int count, char *const *pool_paths, char *const *local_paths, const char *name, size_t size,
                       char *buffer) {
    if (name == nullptr || (count > 0 && (pool_paths == nullptr || local_paths == nullptr))) return TBS_ST_INVALID_ARG;
    const std::string_view text = name;
    size_t best_length = 0;
    u_int best = 0;
    for (u_int i = 0; i < count; ++i) {
        // Pairs with a null on either side are skipped rather than treated as an error.
        if (pool_paths[i] == nullptr || local_paths[i] == nullptr) continue;
        const size_t length = component_prefix(pool_paths[i], text);
        // The comparison is strict, so on equal lengths the earliest pair wins.
        if (length > best_length) {
            best_length = length;
            best = i;
        }
    }
    if (best_length == 0) return copy_out("", size, buffer);
    std::string result = local_paths[best];
    std::string_view rest = text.substr(best_length);
    // Drops one separator so that a local path ending in one does not double it. For example,
    // local "/l/" plus rest "/a" gives "/l/a", and pool "/p" with local "/l" maps "/p/a" to
    // "/l/a".
    if (!result.empty() && is_separator(result.back()) && !rest.empty() && is_separator(rest.front())) {
        rest.remove_prefix(1);
    }
    result += rest;
    return copy_out(result, size, buffer);
}

}  // namespace
}  // namespace xdrlib

using namespace xdrlib;

// Collects every "poolmap=pool:local" option into two parallel arrays allocated in area. The
// outputs are reset first, so any failure leaves count 0 and both arrays null.
extern "C" tbs_status_t poolmap_crack_mntopts(const char *mount_options, stg_area_t area, u_int *count,
                                              char ***pool_paths, char ***local_paths) {
    if (count == nullptr || pool_paths == nullptr || local_paths == nullptr) return TBS_ST_INVALID_ARG;
    *count = 0;
    *pool_paths = nullptr;
    *local_paths = nullptr;
    if (mount_options == nullptr) return TBS_ST_OK;
    std::vector<std::pair<std::string, std::string>> maps;
    const std::string_view options = mount_options;
    size_t start = 0;
    // The test uses <= so that the option after the last comma, or an empty option string, is
    // still visited. Setting start to size + 1 ends the loop.
    while (start <= options.size()) {
        size_t end = options.find(',', start);
        if (end == std::string_view::npos) end = options.size();
        std::string_view option = options.substr(start, end - start);
        start = end + 1;
        if (!option.starts_with(kPoolmapOption)) continue;
        option.remove_prefix(kPoolmapOption.size());
        // The split is at the first colon, so "a:b:c" maps pool "a" to local "b:c". A missing
        // colon or an empty side fails the whole call, even when earlier options were fine.
        const size_t colon = option.find(':');
        if (colon == std::string_view::npos || colon == 0 || colon + 1 == option.size()) return TBS_ST_INVALID_ARG;
        maps.emplace_back(option.substr(0, colon), option.substr(colon + 1));
    }
    // Options with no poolmap entry succeed with count 0 and null arrays.
    if (maps.empty()) return TBS_ST_OK;
    auto **pools = static_cast<char **>(stg_alloc(area, maps.size() * sizeof(char *)));
    auto **locals = static_cast<char **>(stg_alloc(area, maps.size() * sizeof(char *)));
    // Zeroed so that slots not yet filled hold null when the cleanup below walks every slot.
    if (pools != nullptr) std::memset(pools, 0, maps.size() * sizeof(char *));
    if (locals != nullptr) std::memset(locals, 0, maps.size() * sizeof(char *));
    // Allocation stops at the first failed block, and the flag then drives the cleanup.
    bool exhausted = pools == nullptr || locals == nullptr;
    for (size_t i = 0; i < maps.size() && !exhausted; ++i) {
        pools[i] = stg_area_strdup(area, maps[i].first.c_str());
        locals[i] = stg_area_strdup(area, maps[i].second.c_str());
        exhausted = pools[i] == nullptr || locals[i] == nullptr;
    }
    if (exhausted) {
        // Blocks of other areas go with the area; heap blocks are ours to free.
        if (area == STG_AREA_HEAP) {
            // Walks every slot, including those never filled, which the zeroing left null.
            for (size_t i = 0; i < maps.size(); ++i) {
                if (pools != nullptr) stg_free(pools[i]);
                if (locals != nullptr) stg_free(locals[i]);
            }
            stg_free(pools);
            stg_free(locals);
        }
        return TBS_ST_NO_MEMORY;
    }
    *count = static_cast<u_int>(maps.size());
    *pool_paths = pools;
    *local_paths = locals;
    return TBS_ST_OK;
}

// Pool names and path names go through the same longest-prefix translation.
extern "C" tbs_status_t poolmap_translate_poolname(u_int count, char *const *pool_paths, char *const *local_paths,
                                                   const char *name, size_t size, char *buffer) {
    return translate(count, pool_paths, local_paths, name, size, buffer);
}

// Identical to poolmap_translate_poolname apart from the parameter name.
extern "C" tbs_status_t poolmap_translate_pathname(u_int count, char *const *pool_paths, char *const *local_paths,
                                                   const char *pathname, size_t size, char *buffer) {
    return translate(count, pool_paths, local_paths, pathname, size, buffer);
}
