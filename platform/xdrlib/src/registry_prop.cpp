// This host's registry properties, kept as "key=value" fields of rgy/props.
#include "xdrlib/registry_prop.h"

#include <cstring>
#include <string>
#include <vector>

#include "xdr_store.h"

using namespace xdrlib;

namespace {

// Both key pairs below share the single props table under the rgy directory.
constexpr const char *kDir = "rgy";
constexpr const char *kProps = "props";

// Scans every line, so when a key appears more than once the last line wins. A key that is absent
// yields an empty string.
tbs_status_t get_pair(const char *key1, const char *key2, uint32_t size1, uint32_t size2, uint32_t *length1,
                      uint32_t *length2, char *first, char *second) {
    if (length1 == nullptr || length2 == nullptr || first == nullptr || second == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    std::vector<std::string> lines;
    const tbs_status_t status = read_table(kDir, kProps, lines);
    if (status != TBS_ST_OK) {
        return status;
    }
    std::string value1;
    std::string value2;
    for (const std::string &line : lines) {
        Fields fields;
        if (!parse_fields(split_words(line), fields)) {
            continue;
        }
        if (const std::string *found = find_field(fields, key1)) value1 = *found;
        if (const std::string *found = find_field(fields, key2)) value2 = *found;
    }
    // Sizes count the terminator: a 5-character value needs a size of at least 6. Both values are
    // checked before either buffer is written, so neither is touched on TBS_ST_NAME_TOO_LONG.
    if (value1.size() >= size1 || value2.size() >= size2) {
        return TBS_ST_NAME_TOO_LONG;
    }
    // The reported lengths include the terminating NUL, matching what set_pair expects.
    std::memcpy(first, value1.c_str(), value1.size() + 1);
    std::memcpy(second, value2.c_str(), value2.size() + 1);
    *length1 = static_cast<uint32_t>(value1.size() + 1);
    *length2 = static_cast<uint32_t>(value2.size() + 1);
    return TBS_ST_OK;
}

// The length must equal strlen + 1, so "abc" needs 4. Carriage returns and newlines are refused
// because the table is stored line by line.
bool valid_text(uint32_t length, const char *text) {
    return text != nullptr && length >= 1 && std::strlen(text) + 1 == length && std::strpbrk(text, "\r\n") == nullptr;
}

// Replaces the lines naming either key by one line holding both.
tbs_status_t set_pair(const char *key1, const char *key2, uint32_t length1, uint32_t length2, const char *first,
                      const char *second) {
    // Both strings are validated before the table is opened for editing.
    if (!valid_text(length1, first) || !valid_text(length2, second)) {
        return TBS_ST_INVALID_ARG;
    }
    const std::string line = format_fields({{key1, first}, {key2, second}});
    return edit_table(kDir, kProps, [&](std::vector<std::string> &lines) -> tbs_status_t {
        // Any line carrying either key is dropped whole, along with any other fields it holds. One
        // line with both keys is then appended.
        std::vector<std::string> kept;
        for (const std::string &old : lines) {
            Fields fields;
            if (parse_fields(split_words(old), fields) && (find_field(fields, key1) || find_field(fields, key2))) {
                continue;
            }
            kept.push_back(old);
        }
        kept.push_back(line);
        lines.swap(kept);
        return TBS_ST_OK;
    });
}

}  // namespace

extern "C" {

// Reads the "region" and "peer_region" pair.
tbs_status_t registry_prop_get_region_names_local(uint32_t size1, uint32_t size2, uint32_t *length1,
                                                  uint32_t *length2, char *first, char *second) {
    return get_pair("region", "peer_region", size1, size2, length1, length2, first, second);
}

// Reads the "registry_host" and "backup_host" pair.
tbs_status_t registry_prop_get_hostnames_local(uint32_t size1, uint32_t size2, uint32_t *length1,
                                               uint32_t *length2, char *first, char *second) {
    return get_pair("registry_host", "backup_host", size1, size2, length1, length2, first, second);
}

// Writes both region names together on one line.
tbs_status_t registry_prop_set_region_names_local(uint32_t length1, uint32_t length2, const char *first,
                                                  const char *second) {
    return set_pair("region", "peer_region", length1, length2, first, second);
}

// Writes both host names together on one line.
tbs_status_t registry_prop_set_hostnames_local(uint32_t length1, uint32_t length2, const char *first,
                                               const char *second) {
    return set_pair("registry_host", "backup_host", length1, length2, first, second);
}

}  // extern "C"
