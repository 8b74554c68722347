// Host properties read on this host: product places, configuration files and parameter 44.
#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "admproplib/adm_prop.h"
#include "kssvclib/fileutl.h"
#include "ntcompatlib/ntregy_param.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_product.h"

namespace {

// At most this many version files are joined into the versions text.
constexpr int kMostVersionFiles = 32;
// Each version-file path is cut to this many characters.
constexpr size_t kPathMax = 1023;
constexpr int kRemoteConfigurationParam = 44;

// Reads the whole file in binary mode. It returns false when the file does not open, with text
// untouched, or when a read error occurs.
bool read_file(const char *path, std::string &text) {
    FILE *file = unix_nt_fopen(path, "rb");
    if (file == nullptr) return false;
    text.clear();
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, got);
    }
    const bool failed = std::ferror(file) != 0;
    unix_nt_fclose(file);
    return !failed;
}

// The text with its NUL into buffer when it fits (1001 otherwise, nothing copied).
tbs_status_t give_text(const std::string &text, uint32_t size, uint32_t *length, char *buffer) {
    // Text needs size of at least its length plus one: a 10-character text needs size 11, and
    // *length gets 11.
    if (buffer == nullptr || text.size() + 1 > size) return TBS_ST_FAILED;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    if (length != nullptr) *length = static_cast<uint32_t>(text.size() + 1);
    return TBS_ST_OK;
}

using Place = tbs_status_t (*)(char *, const char *);

// place builds the path of leaf inside one product directory; a failure to build or to read gives
// TBS_ST_FAILED.
tbs_status_t read_place(Place place, const char *leaf, std::string &text) {
    char path[TBS_PRODUCT_PATH_MAX];
    if (place(path, leaf) != TBS_ST_OK || !read_file(path, text)) return TBS_ST_FAILED;
    return TBS_ST_OK;
}

// The NUL test is needed because strchr would find the set's own terminator.
bool is_blank(char c) { return c != '\0' && std::strchr(" \t\n\r\f\v", c) != nullptr; }

}  // namespace

extern "C" {

tbs_status_t adm_prop_get_executables_directory_local(uint32_t size, uint32_t *length, char *buffer) {
    char path[TBS_PRODUCT_PATH_MAX];
    if (tbs_product_tool_dir(path, nullptr) != TBS_ST_OK) return TBS_ST_FAILED;
    return give_text(path, size, length, buffer);
}

tbs_status_t adm_prop_get_automount_prefix_local(uint32_t size, uint32_t *length, char *buffer) {
    std::string text;
    if (read_place(tbs_product_config_dir, "automount_prefix", text) != TBS_ST_OK) return TBS_ST_FAILED;
    size_t start = 0;
    while (start < text.size() && is_blank(text[start])) ++start;
    size_t end = start;
    while (end < text.size() && text[end] != '\0' && !is_blank(text[end])) ++end;
    return give_text(text.substr(start, end - start), size, length, buffer);
}

tbs_status_t adm_prop_get_alternate_hostnames_local(uint32_t size, uint32_t *length, char *buffer) {
    std::string text;
    if (read_place(tbs_product_config_dir, "alternate_hostnames", text) != TBS_ST_OK) return TBS_ST_FAILED;
    // c_str makes the text stop at its first embedded NUL.
    return give_text(text.c_str(), size, length, buffer);
}

tbs_status_t adm_prop_get_product_versions_local(uint32_t size, adm_prop_text_t *record, char *buffer) {
    if (record == nullptr) return TBS_ST_FAILED;
    char dir[TBS_PRODUCT_PATH_MAX];
    if (tbs_product_dir(dir, "install") != TBS_ST_OK) return TBS_ST_FAILED;
    DIR *listing = fileutl_opendir(dir);
    if (listing == nullptr) return TBS_ST_FAILED;
    std::string all;
    int found = 0;
    // The loop ends at the end of the listing or after kMostVersionFiles files were read;
    // unreadable files are skipped and not counted.
    while (found < kMostVersionFiles) {
        const struct dirent *entry = readdir(listing);
        if (entry == nullptr) break;
        const char *underscore = std::strchr(entry->d_name, '_');
        // A name matches when the part after its first underscore is "version", or the whole name
        // is "version" when it has no underscore: "core_version" matches, "a_b_version" does not.
        if (std::strcmp(underscore != nullptr ? underscore + 1 : entry->d_name, "version") != 0) continue;
        const std::string path = (std::string(dir) + "\\" + entry->d_name).substr(0, kPathMax);
        std::string text;
        if (!read_file(path.c_str(), text)) continue;
        all += text;
        ++found;
    }
    closedir(listing);
    uint32_t length = 0;
    // The file texts are joined with no separator, in the order readdir returns them.
    const tbs_status_t status = give_text(all, size, &length, buffer);
    if (status == TBS_ST_OK) record->length = static_cast<int32_t>(length);
    return status;
}

tbs_status_t adm_prop_get_product_components_local(uint32_t size, adm_prop_text_t *record, char *buffer) {
    if (record == nullptr) return TBS_ST_FAILED;
    std::string text;
    if (read_place(tbs_product_host_priv_dir, "host.dat", text) != TBS_ST_OK) return TBS_ST_FAILED;
    uint32_t length = 0;
    const tbs_status_t status = give_text(text, size, &length, buffer);
    if (status == TBS_ST_OK) record->length = static_cast<int32_t>(length);
    return status;
}

int adm_is_remote_configuration_allowed_local(void) {
    int32_t value = -1;
    // Allowed only when reading parameter kRemoteConfigurationParam succeeds and its value is 0; a
    // failed read leaves the -1 and gives 0.
    return ntregy_get_param(kRemoteConfigurationParam, sizeof value, &value, 0) == 0 && value == 0 ? 1 : 0;
}

tbs_status_t adm_prop_check_admin_access_local(unsigned long access) {
    // Access values 0 and 4 are always granted, 2 and 6 only when remote configuration is allowed,
    // and any other value is refused.
    switch (access) {
    case 0:
    case 4:
        return TBS_ST_OK;
    case 2:
    case 6:
        return adm_is_remote_configuration_allowed_local() ? TBS_ST_OK : TBS_ST_NO_PERMISSION;
    default:
        return TBS_ST_NO_PERMISSION;
    }
}

}  // extern "C"
