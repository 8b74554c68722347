// Version-extended pathnames and the dynamic-view root.
#include "tbssvclib/tbs_pname.h"

#include <cstring>
#include <string_view>

#include "kssvclib/fileutl_vvfs.h"
#include "kssvclib/strutl.h"

namespace {

// The marker is held as a view, so its size and the searches below need no strlen.
constexpr std::string_view kMarker = TBS_VER_EXT_MARKER;

// Both slash kinds count as separators, so the leaf is found in either path style.
bool is_separator(char c) { return c == '/' || c == '\\'; }

// An empty view also gives true, so callers must check the length on their own, as the eight-digit
// test below does.
bool all_hex(std::string_view digits) {
    for (const char c : digits) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

}  // namespace

extern "C" {

// Concatenates path, the marker and version into buffer through strutl_concat, taking a null part
// as empty. A null or zero-size buffer is returned untouched, and the concat result is not
// checked.
char *tbs_version_ext_pname(const char *path, const char *version, size_t size, char *buffer) {
    if (buffer == nullptr || size == 0) return buffer;
    strutl_concat(size, buffer, path == nullptr ? "" : path, TBS_VER_EXT_MARKER, version == nullptr ? "" : version,
                  static_cast<const char *>(nullptr));
    return buffer;
}

int tbs_version_ext_pname_sil(const char *name, int unused1, int unused2, int at_end) {
    (void)unused1;
    (void)unused2;
    if (name == nullptr) return 0;
    const std::string_view text(name);
    // With at_end set, the marker must close the name. Otherwise it may appear anywhere.
    return (at_end != 0 ? text.ends_with(kMarker) : text.find(kMarker) != std::string_view::npos) ? 1 : 0;
}

void tbs_strip_ver_ext_chars(char *path) {
    if (path == nullptr) return;
    const size_t length = std::strlen(path);
    // Only a trailing marker is cut, by ending the string where the marker starts. A marker
    // elsewhere stays.
    if (std::string_view(path, length).ends_with(kMarker)) path[length - kMarker.size()] = '\0';
}

int tbs_pname_contains_version_suffix_at_index(const char *path, int *index) {
    // index is preset to -1, so a miss or a null path still leaves it defined.
    if (index != nullptr) *index = -1;
    if (path == nullptr) return 0;
    const size_t found = std::string_view(path).find(kMarker);
    if (found == std::string_view::npos) return 0;
    if (index != nullptr) *index = static_cast<int>(found);
    return 1;
}

int tbs_pname_contains_version_suffix(const char *path) {
    return tbs_pname_contains_version_suffix_at_index(path, nullptr);
}

// Accepts a path whose leaf is a name, the marker, then "do.", a decimal number, a dot and eight
// hex digits. It returns 0 with name_length and dbid set, else 1. Example: for "dir/" + "f" +
// marker + "do.42.0000abcd", name_length is 5 and dbid is 42.
int tbs_decode_do_pname(const char *text, size_t *name_length, tbs_dbid_t *dbid) {
    if (text == nullptr) return 1;
    const std::string_view whole(text);
    const size_t leaf_start = [&] {
        size_t i = whole.size();
        while (i > 0 && !is_separator(whole[i - 1])) --i;
        return i;
    }();
    const std::string_view leaf = whole.substr(leaf_start);
    const size_t marker = leaf.rfind(kMarker);
    // rfind takes the last marker in the leaf. A marker at the leaf's start leaves no name and is
    // rejected.
    if (marker == std::string_view::npos || marker == 0) return 1;
    std::string_view id = leaf.substr(marker + kMarker.size());
    if (!id.starts_with("do.")) return 1;
    id.remove_prefix(3);
    const size_t dot = id.find('.');
    // Rejects an empty number, a missing dot, or a tail that is not exactly eight hex digits.
    if (dot == 0 || dot == std::string_view::npos || id.size() - dot - 1 != 8 || !all_hex(id.substr(dot + 1))) {
        return 1;
    }
    tbs_dbid_t value = 0;
    for (const char c : id.substr(0, dot)) {
        // Only decimal digits are allowed. The check that next divides back to value catches a
        // number too large for tbs_dbid_t.
        if (c < '0' || c > '9') return 1;
        const tbs_dbid_t next = value * 10 + static_cast<tbs_dbid_t>(c - '0');
        if (next / 10 != value) return 1;
        value = next;
    }
    // The result is the offset in the whole path, so name_length covers the directories in front
    // of the leaf.
    if (name_length != nullptr) *name_length = leaf_start + marker;
    if (dbid != nullptr) *dbid = value;
    return 0;
}

tbs_status_t tbs_view_root(char *root, size_t size, const char *tag) {
    if (root == nullptr || size == 0) return TBS_ST_INVALID_ARG;
    // Any failure of fileutl_vvfs_root is reported as TBS_ST_NAME_TOO_LONG, whatever its cause.
    if (fileutl_vvfs_root(root, size) != 0) return TBS_ST_NAME_TOO_LONG;
    if (tag == nullptr || *tag == '\0') return TBS_ST_OK;
    const size_t length = std::strlen(root);
    // Appends a backslash and the tag after the root already in place, bounded by the bytes left
    // in root.
    if (strutl_concat(size - length, root + length, "\\", tag, static_cast<const char *>(nullptr)) != 0) {
        return TBS_ST_NAME_TOO_LONG;
    }
    return TBS_ST_OK;
}

}  // extern "C"
