// The user's list of recently used views in the user's registry.
#include "ntcompatlib/ntregy_views.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ntcompatlib/winreg.h"

namespace {

// The tags of the list, latest first; a value past a gap is not read.
std::vector<std::string> read_list(HKEY key) {
    std::vector<std::string> tags;
    for (int index = 0; index < NTREGY_RECENT_VIEWS_MAX; ++index) {
        char value[1024];
        DWORD size = sizeof value;
        DWORD type = 0;
        const std::string name = std::to_string(index);
        if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(value), &size) !=
            ERROR_SUCCESS) {
            // A missing value ends the read, so values numbered after a gap are not seen. A value
            // over 1024 bytes gets ERROR_MORE_DATA and also ends the list here.
            break;
        }
        tags.emplace_back(value);
    }
    return tags;
}

}  // namespace

extern "C" tbs_status_t ntregy_add_to_recent_views(const char *tag) {
    // CR and LF are refused because the registry's text file keeps one value per line.
    if (tag == nullptr || *tag == '\0' || std::strpbrk(tag, "\r\n") != nullptr) return TBS_ST_INVALID_ARG;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, NTREGY_RECENT_VIEWS_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return TBS_ST_FAILED;
    }
    std::vector<std::string> tags = read_list(key);
    // Removing the tag before inserting it moves a repeat to the front instead of duplicating it.
    // For example, [b,a,c] plus a gives [a,b,c]. The comparison is case-sensitive.
    tags.erase(std::remove(tags.begin(), tags.end(), std::string(tag)), tags.end());
    tags.insert(tags.begin(), tag);
    // Only the oldest tag drops off when a full list gains a new one.
    if (tags.size() > NTREGY_RECENT_VIEWS_MAX) tags.resize(NTREGY_RECENT_VIEWS_MAX);
    tbs_status_t status = TBS_ST_OK;
    // Values are written as "0", "1", ... in list order. The first failure stops the loop and is
    // returned, leaving earlier values already rewritten.
    for (size_t index = 0; index < tags.size() && status == TBS_ST_OK; ++index) {
        const std::string name = std::to_string(index);
        if (RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(tags[index].c_str()),
                           static_cast<DWORD>(tags[index].size() + 1)) != ERROR_SUCCESS) {
            status = TBS_ST_FAILED;
        }
    }
    // The key is closed whether or not the writes succeeded.
    RegCloseKey(key);
    return status;
}
