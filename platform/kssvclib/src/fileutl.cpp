/*
 * Path and file utilities behind a C interface, for pathnames that may be Unix-style, drive-letter
 * ("X:") or UNC ("//host/…"). map_drive swaps a drive letter for the root listed in the home's
 * config/drives table, and host_path also turns backslashes into '/'; the filesystem wrappers pass
 * their paths through host_path before each system call. The string helpers split, compare,
 * resolve dots and relativize text without touching the disk, and results go to caller buffers
 * through put_whole, which fails rather than truncate. A scan cursor keeps a stack of directory
 * frames across its begin, next and end calls. Atomic counters let tests make the next removals or
 * unique renames fail.
 */
#include "kssvclib/fileutl.h"
#include "kssvclib/fileutl_cmp.h"
#include "kssvclib/fileutl_host.h"
#include "kssvclib/fileutl_true.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <stdio.h>
#include <strings.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kssvclib/ks_home.h"
#include "kssvclib/strutl.h"
#include "kssvclib/sysutl.h"

namespace {

// Both slash kinds count as separators, so the helpers here accept Windows-style and Unix-style
// text alike.
bool is_sep(char c) {
    return c == '/' || c == '\\';
}

// A letter then ':' is enough, as in "c:" or "X:foo"; it says nothing about whether the path is
// absolute.
bool has_drive(std::string_view path) {
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// Exactly two leading separators followed by a non-separator, so "//host" qualifies while "/x" and
// "///x" do not.
bool has_unc_prefix(std::string_view path) {
    return path.size() >= 3 && is_sep(path[0]) && is_sep(path[1]) && !is_sep(path[2]);
}

// Copies text whole into out, or answers 1084 (errno ENAMETOOLONG) leaving out untouched.
tbs_status_t put_whole(const std::string &text, size_t size, char *out) {
    // The terminator needs a byte too: a 5-character text needs size 6 or more, and size 0 always
    // fails.
    if (text.size() >= size) {
        errno = ENAMETOOLONG;
        return TBS_ST_NAME_TOO_LONG;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return TBS_ST_OK;
}

// The mapped root of a drive letter from the home's "config/drives" ("X: /path" lines).
std::optional<std::string> drive_root(char letter) {
    // The table is read again on every call; if the path can't be built there is no mapping, and a
    // file that can't be opened yields no lines.
    char table[FILEUTL_MAX_PNAME];
    if (ks_home_path(table, sizeof table, "config/drives") != 0) {
        return std::nullopt;
    }
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find_first_not_of(" \t");
        // Skips lines whose first non-blank pair is not the wanted letter followed by ':'; letters
        // compare case-insensitively, so "x:" and "X:" name the same drive.
        if (at == std::string::npos || at + 1 >= line.size() || line[at + 1] != ':' ||
            std::toupper(static_cast<unsigned char>(line[at])) != std::toupper(static_cast<unsigned char>(letter))) {
            continue;
        }
        // The root runs from the first non-blank after the colon to the last character that is not
        // a blank or CR, so "  D:  /mnt/d \r" gives "/mnt/d"; a line with nothing after the colon
        // is skipped, and the first usable line wins.
        const size_t begin = line.find_first_not_of(" \t", at + 2);
        const size_t end = line.find_last_not_of(" \t\r");
        if (begin == std::string::npos) {
            continue;
        }
        return line.substr(begin, end - begin + 1);
    }
    return std::nullopt;
}

// path with a mapped drive letter replaced by its root; other paths unchanged.
std::string map_drive(std::string_view path) {
    if (!has_drive(path)) {
        return std::string(path);
    }
    std::optional<std::string> root = drive_root(path[0]);
    if (!root) {
        return std::string(path);
    }
    // Trailing separators are dropped but a lone "/" is kept, so the joins below never double a
    // separator.
    while (root->size() > 1 && is_sep(root->back())) {
        root->pop_back();
    }
    const std::string_view rest = path.substr(2);
    // A bare "D:" maps to the root itself.
    if (rest.empty()) {
        return *root;
    }
    if (is_sep(rest.front())) {
        // With root "/mnt/d", "D:\x" becomes "/mnt/d\x"; with root "/" the rest already starts
        // with a separator, so "D:\x" becomes just "\x".
        return (*root == "/" ? std::string() : *root) + std::string(rest);
    }
    // A drive-relative rest such as "D:x" is joined with '/', giving "/mnt/d/x".
    return *root + "/" + std::string(rest);
}

// The "/" path the host sees.
std::string host_path(const char *path) {
    std::string host = map_drive(path);
    // The replacement runs after mapping, so the rest appended by map_drive is converted too.
    std::replace(host.begin(), host.end(), '\\', '/');
    return host;
}

// Resolves "." and ".." in place; false when ".." climbs above an absolute path's root.
bool remove_dots(std::string &path) {
    std::string prefix;
    size_t at = 0;
    bool absolute = false;
    bool unc = false;
    // The prefix is kept verbatim: "X:" (drive-relative), "X:\" (absolute), "//host" for UNC, or
    // one leading separator.
    if (has_drive(path)) {
        at = 2;
        if (path.size() > 2 && is_sep(path[2])) {
            at = 3;
            absolute = true;
        }
    } else if (has_unc_prefix(path)) {
        at = 2;
        while (at < path.size() && !is_sep(path[at])) {
            ++at;
        }
        absolute = true;
        unc = true;
    } else if (!path.empty() && is_sep(path[0])) {
        at = 1;
        absolute = true;
    }
    prefix = path.substr(0, at);

    // Each kept component remembers the separator character that preceded it, so the rebuilt path
    // keeps the caller's mix of '/' and '\'; a run of separators collapses to its first character.
    struct Part {
        char sep;  // the separator before the name, 0 for none
        std::string name;
    };
    std::vector<Part> parts;
    while (at < path.size()) {
        char sep = 0;
        while (at < path.size() && is_sep(path[at])) {
            sep = sep == 0 ? path[at] : sep;
            ++at;
        }
        const size_t begin = at;
        while (at < path.size() && !is_sep(path[at])) {
            ++at;
        }
        std::string name = path.substr(begin, at - begin);
        // Empty names come from doubled or trailing separators; they and "." are dropped.
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            // ".." cancels the previous real name; leading ".." on relative paths are kept, so
            // "a/../../b" becomes "../b" and "../../a" stays as it is.
            if (!parts.empty() && parts.back().name != "..") {
                parts.pop_back();
                continue;
            }
            // On an absolute path, a ".." with nothing left to cancel, as in "/.." or
            // "X:\a\..\..", is rejected rather than clamped at the root.
            if (absolute) {
                return false;
            }
        }
        parts.push_back({sep, std::move(name)});
    }

    // Every part but the first, and the first after a UNC host, had a separator before it.
    std::string result = prefix;
    for (size_t index = 0; index < parts.size(); ++index) {
        if ((index > 0 || unc) && parts[index].sep != 0) {
            result += parts[index].sep;
        }
        result += parts[index].name;
    }
    // A relative path that resolves to nothing, such as "a/..", becomes "."; an empty input stays
    // empty.
    if (result.empty() && !path.empty()) {
        result = ".";
    }
    path = std::move(result);
    return true;
}

// An absolute path is used as given; any other path is appended to the working directory, and dots
// are resolved in both cases, so "../x" in "/tmp" gives "/x".
tbs_status_t absolute_form(const char *path, std::string &out) {
    if (fileutl_is_abspn(path)) {
        out = path;
    } else {
        // getcwd fails with ERANGE when the buffer is too small, so the buffer doubles until it
        // fits; any other error is returned.
        std::vector<char> cwd(FILEUTL_MAX_PNAME);
        while (getcwd(cwd.data(), cwd.size()) == nullptr) {
            if (errno != ERANGE) {
                return FILEUTL_ERRNO_FAILURE;
            }
            cwd.resize(cwd.size() * 2);
        }
        out = cwd.data();
        // An empty path resolves to the working directory itself, with no separator added.
        if (*path != '\0') {
            if (out.back() != '/') {
                out += '/';
            }
            out += path;
        }
    }
    if (!remove_dots(out)) {
        errno = EINVAL;
        return TBS_ST_INVALID_ARG;
    }
    return TBS_ST_OK;
}

// The name a host is compared by: its first label, or a numeric address whole.
std::string host_key(const char *host) {
    unsigned char address[sizeof(struct in6_addr)];
    if (inet_pton(AF_INET, host, address) == 1 || inet_pton(AF_INET6, host, address) == 1) {
        return host;
    }
    const std::string name(host);
    // Otherwise "build.example.com" keys as "build", and a name with no dot keys as itself.
    return name.substr(0, name.find('.'));
}

bool same_key(const std::string &a, const std::string &b) {
    // The comparison ignores case, and an empty key never matches, so an empty host or a name
    // starting with "." equals nothing, not even another empty key.
    return !a.empty() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Names of a directory except "." and "..", sorted; false with errno set.
bool read_names(const std::string &directory, std::vector<std::string> &names) {
    DIR *dir = opendir(directory.c_str());
    if (dir == nullptr) {
        return false;
    }
    // readdir returns null both at the end and on error, so errno is cleared before each call and
    // a non-zero value afterwards marks a failure.
    errno = 0;
    while (const struct dirent *entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
        errno = 0;
    }
    // errno is saved before closedir so that closedir cannot overwrite it.
    const int read_error = errno;
    closedir(dir);
    if (read_error != 0) {
        errno = read_error;
        return false;
    }
    // The sort gives the tree scan a byte-wise order that does not depend on the order the
    // filesystem returns.
    std::sort(names.begin(), names.end());
    return true;
}

}  // namespace

// State shared by fileutl_scan_tree_begin, _next and _end: a depth-first stack holding one frame
// per directory being walked, each with its sorted names and the index of the next name to visit.
struct fileutl_scan_tree {
    struct Frame {
        // Path of this frame's directory below root, joined with '/'; empty for the root frame.
        std::string relative;
        std::vector<std::string> names;
        size_t next = 0;
    };
    // A host path with its trailing slashes removed, except when it is the lone "/".
    std::string root;
    int flags = 0;
    std::vector<Frame> frames;

    std::string full(const std::string &relative) const {
        // Avoids "//x" when the root is "/".
        return root == "/" ? root + relative : root + "/" + relative;
    }
};

extern "C" {

// A host is local when its key is "localhost" or equals the key of this machine's own name, so
// "LOCALHOST.lan" and this host's qualified name both count; a null or empty host never does.
int fileutl_is_localhost(const char *host) {
    if (host == nullptr || *host == '\0') {
        return 0;
    }
    const std::string key = host_key(host);
    if (same_key(key, "localhost")) {
        return 1;
    }
    const char *mine = sysutl_myhostname();
    return mine != nullptr && same_key(key, host_key(mine)) ? 1 : 0;
}

// Compares first labels only, so "a.one" and "a.two" are equal; numeric addresses must match as
// whole text, ignoring case.
int fileutl_hostnames_equal(const char *a, const char *b) {
    if (a == nullptr || b == nullptr) {
        return 0;
    }
    return same_key(host_key(a), host_key(b)) ? 1 : 0;
}

int fileutl_hosts_equal(const char *a, const char *b) {
    // Also true for two different spellings of this machine, such as "localhost" and its real
    // name.
    return fileutl_hostnames_equal(a, b) || (fileutl_is_localhost(a) && fileutl_is_localhost(b)) ? 1 : 0;
}

tbs_status_t fileutl_expand_mapped_pn(const char *path, size_t size, char *out) {
    if (path == nullptr || out == nullptr) {
        errno = EINVAL;
        return TBS_ST_INVALID_ARG;
    }
    // Only the drive letter is mapped; separators stay as given.
    return put_whole(map_drive(path), size, out);
}

tbs_status_t fileutl_get_local_path(const char *path, size_t size, char *out) {
    if (path == nullptr || out == nullptr) {
        errno = EINVAL;
        return TBS_ST_INVALID_ARG;
    }
    const std::string_view view(path);
    if (has_unc_prefix(view)) {
        // The host is the text between the leading pair of separators and the next one, so
        // "//myhost/data/x" on this machine gives "/data/x", keeping that separator.
        const size_t end = view.find_first_of("/\\", 2);
        const std::string host(view.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2));
        // A share of this host is exported at its own pathname.
        if (end != std::string_view::npos && fileutl_is_localhost(host.c_str())) {
            return put_whole(std::string(view.substr(end)), size, out);
        }
    }
    // Non-UNC paths, UNC paths of other hosts and a bare "//host" are copied unchanged.
    return put_whole(std::string(view), size, out);
}

tbs_status_t fileutl_pick_path(const char *host, const char *server_path, size_t size, char *path) {
    // The server's path is used when host is this machine; otherwise the text already in path is
    // drive-mapped and written back to the same buffer, which map_drive copies before put_whole
    // writes.
    if (server_path != nullptr && *server_path != '\0' && fileutl_is_localhost(host)) {
        return put_whole(server_path, size, path);
    }
    return put_whole(map_drive(path), size, path);
}

int fileutl_is_abspn(const char *path) {
    const std::string_view view(path);
    // Absolute means a leading separator, which includes UNC, or a drive letter followed by a
    // separator; "X:foo" is drive-relative and does not count. path must be non-null.
    return (!view.empty() && is_sep(view[0])) || (has_drive(view) && view.size() > 2 && is_sep(view[2])) ? 1 : 0;
}

int fileutl_is_drive_style(const char *path) {
    return has_drive(path) ? 1 : 0;
}

int fileutl_is_unc_pn(const char *path) {
    return has_unc_prefix(path) ? 1 : 0;
}

int fileutl_is_root_pn(const char *path) {
    const std::string_view view(path);
    // Only "/" or "\" and "X:/" or "X:\" qualify; "//host" and a bare "X:" do not.
    return (view.size() == 1 && is_sep(view[0])) || (view.size() == 3 && has_drive(view) && is_sep(view[2])) ? 1 : 0;
}

int fileutl_pname_equal(const char *a, const char *b) {
    if (a == nullptr || b == nullptr) {
        return 0;
    }
    // Compares character by character and case-sensitively, treating '/' and '\' as equal; nothing
    // is normalized, so "a//b" differs from "a/b".
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (*a != *b && !(is_sep(*a) && is_sep(*b))) {
            return 0;
        }
    }
    return *a == *b ? 1 : 0;
}

int fileutl_pname_equal_or_parent(const char *parent, const char *path) {
    if (parent == nullptr || path == nullptr || *parent == '\0') {
        return 0;
    }
    const char *at = path;
    const char *p = parent;
    // parent must match a prefix of path, separators interchangeable, that ends at a component
    // boundary: "/a" scopes "/a" and "/a/b" but not "/ab", and a parent ending in a separator,
    // like "/", scopes everything below it.
    for (; *p != '\0'; ++p, ++at) {
        if (*at == '\0' || (*p != *at && !(is_sep(*p) && is_sep(*at)))) {
            return 0;
        }
    }
    return *at == '\0' || is_sep(*at) || is_sep(p[-1]) ? 1 : 0;
}

int fileutl_pname_scoped_by_list(const char *path, const char *const *list, unsigned int count) {
    if (list == nullptr) return -1;
    // Returns the index of the first entry that scopes path, so an earlier entry wins when entries
    // nest; -1 when none does or the list is null.
    for (unsigned int i = 0; i < count; ++i) {
        if (fileutl_pname_equal_or_parent(list[i], path) != 0) return static_cast<int>(i);
    }
    return -1;
}

tbs_status_t fileutl_strip_leaf(const char *path, size_t dir_size, char *dir, size_t leaf_size, char *leaf) {
    const std::string_view view(path);
    size_t cut = std::string_view::npos;
    for (size_t at = view.size(); at > 0; --at) {
        if (is_sep(view[at - 1])) {
            cut = at - 1;
            break;
        }
    }
    // With no separator the directory is empty and the whole path is the leaf; "a/b/" gives "a/b"
    // and an empty leaf.
    std::string_view directory = view.substr(0, 0);
    std::string_view name = view;
    if (cut != std::string_view::npos) {
        directory = view.substr(0, cut);
        name = view.substr(cut + 1);
        // Keep the root: "/a" -> "/", "X:\a" -> "X:\".
        if (directory.empty() || (directory.size() == 2 && has_drive(directory))) {
            directory = view.substr(0, cut + 1);
        }
    }
    // Both copies are made before the result is checked, and a null dir or leaf output is skipped.
    int too_long = 0;
    if (dir != nullptr) {
        too_long |= strutl_ncpy_buf(dir_size, dir, directory.data(), directory.size());
    }
    if (leaf != nullptr) {
        too_long |= strutl_ncpy_buf(leaf_size, leaf, name.data(), name.size());
    }
    if (too_long != 0) {
        errno = ENAMETOOLONG;
        return TBS_ST_NAME_TOO_LONG;
    }
    return TBS_ST_OK;
}

int fileutl_find_pname_sep_left(const char *path, int position) {
    if (path == nullptr || position < 0) {
        return -1;
    }
    const std::string_view view(path);
    // Scans forward from position and returns the first separator at or after it; a position at or
    // past the end gives -1.
    for (size_t at = static_cast<size_t>(position); at < view.size(); ++at) {
        if (is_sep(view[at])) {
            return static_cast<int>(at);
        }
    }
    return -1;
}

tbs_status_t fileutl_remove_embedded_dots(char *path) {
    std::string resolved(path);
    // A ".." above the root of an absolute path is rejected, path is left unchanged, and errno is
    // not set here.
    if (!remove_dots(resolved)) {
        return TBS_ST_INVALID_ARG;
    }
    // Never longer than the original, so it fits the caller's buffer.
    std::memcpy(path, resolved.c_str(), resolved.size() + 1);
    return TBS_ST_OK;
}

tbs_status_t fileutl_abspn(const char *path, size_t size, char *out) {
    std::string absolute;
    // The result keeps the caller's separators and drive letter; fileutl_absobjpn below converts
    // the same result to a host path.
    const tbs_status_t status = absolute_form(path, absolute);
    if (status != TBS_ST_OK) {
        return status;
    }
    return put_whole(absolute, size, out);
}

tbs_status_t fileutl_absobjpn(const char *path, size_t size, char *out) {
    std::string absolute;
    const tbs_status_t status = absolute_form(path, absolute);
    if (status != TBS_ST_OK) {
        return status;
    }
    return put_whole(host_path(absolute.c_str()), size, out);
}

tbs_status_t fileutl_get_true_pn(const char *path, size_t size, char *out) {
    // realpath resolves symlinks and needs every component to exist; its allocated result is
    // copied and freed before the length check.
    char *resolved = realpath(host_path(path).c_str(), nullptr);
    if (resolved == nullptr) {
        return FILEUTL_ERRNO_FAILURE;
    }
    const std::string whole = resolved;
    std::free(resolved);
    return put_whole(whole, size, out);
}

namespace {

// The name of directory's entry that equals name ignoring case (name itself when it exists as
// given); false with errno set when there is none.
bool true_component(const std::string &directory, const std::string &name, std::string &out) {
    // An empty directory means the working directory, and the join avoids doubling a trailing '/'.
    const std::string dir = directory.empty() ? std::string(".") : directory;
    const std::string joined = directory.empty()         ? name
                               : directory.back() == '/' ? directory + name
                                                         : directory + "/" + name;
    struct stat status {};
    // Uses lstat, so an exact name that is a dangling symlink still matches; the directory is
    // listed only when the exact name is missing.
    if (lstat(joined.c_str(), &status) == 0) {
        out = name;
        return true;
    }
    DIR *stream = opendir(dir.c_str());
    if (stream == nullptr) return false;
    bool found = false;
    while (const struct dirent *entry = readdir(stream)) {
        // When entries differ only in case, the first one readdir returns wins.
        if (strcasecmp(entry->d_name, name.c_str()) == 0) {
            out = entry->d_name;
            found = true;
            break;
        }
    }
    closedir(stream);
    if (!found) errno = ENOENT;
    return found;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

tbs_status_t fileutl_get_true_pname(const char *path, size_t size, char *out) {
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        return FILEUTL_ERRNO_FAILURE;
    }
    const std::string given = path;
    std::string result;
    std::size_t at = 0;
    // Separators are copied verbatim and each name is replaced by its on-disk spelling in the
    // directory built so far, so "/usr/LOCAL/bin" becomes "/usr/local/bin" when only "local"
    // exists.
    while (at < given.size()) {
        if (is_separator(given[at])) {
            result += given[at++];
            continue;
        }
        std::size_t end = at;
        while (end < given.size() && !is_separator(given[end])) ++end;
        const std::string name = given.substr(at, end - at);
        std::string actual = name;
        // "." and "..", and a drive letter ("X:"), are kept as given.
        const bool drive = at == 0 && name.size() == 2 && name[1] == ':';
        if (!drive && name != "." && name != "..") {
            // The prefix is converted with host_path so that a leading "X:" is looked up through
            // the drive table; an empty prefix means the lookup runs in the working directory.
            const std::string directory = result.empty() ? std::string() : host_path(result.c_str());
            if (!true_component(directory, name, actual)) return FILEUTL_ERRNO_FAILURE;
        }
        result += actual;
        at = end;
    }
    return put_whole(result, size, out);
}

tbs_status_t fileutl_get_true_leaf(const char *path, size_t size, char *out) {
    char whole[FILEUTL_MAX_PNAME];
    const tbs_status_t status = fileutl_get_true_pname(path, sizeof whole, whole);
    if (status != TBS_ST_OK) return status;
    const char *leaf = whole;
    // The leaf starts after the last separator that is not the final character, so "/a/b/" gives
    // "b" once trailing separators are stripped, and "/" gives an empty leaf.
    for (const char *c = whole; *c != '\0'; ++c) {
        if (is_separator(*c) && c[1] != '\0') leaf = c + 1;
    }
    std::string text = leaf;
    while (!text.empty() && is_separator(text.back())) text.pop_back();
    return put_whole(text, size, out);
}

tbs_status_t fileutl_path_locate(const char *path, size_t size, char *out) {
    // Same result as fileutl_get_true_pn.
    return fileutl_get_true_pn(path, size, out);
}

tbs_status_t fileutl_resolve_symlink(const char *path, size_t size, char *out) {
    const std::string link = host_path(path);
    std::vector<char> target(FILEUTL_MAX_PNAME);
    for (;;) {
        // readlink neither terminates nor reports truncation, so a result that fills the whole
        // buffer may be cut; the buffer then doubles and the link is read again.
        const ssize_t length = readlink(link.c_str(), target.data(), target.size());
        if (length < 0) return FILEUTL_ERRNO_FAILURE;
        if (static_cast<std::size_t>(length) < target.size()) {
            std::string resolved(target.data(), static_cast<std::size_t>(length));
            // A relative target is placed in the link's own directory: link "/a/b/l" pointing to
            // "../x" gives "/a/b/../x", with the dots left in place.
            if (!resolved.empty() && resolved[0] != '/') {
                const std::size_t slash = link.rfind('/');
                resolved = (slash == std::string::npos ? std::string() : link.substr(0, slash + 1)) + resolved;
            }
            return put_whole(resolved, size, out);
        }
        target.resize(target.size() * 2);
    }
}

tbs_status_t fileutl_make_rel_pn(const char *base, const char *path, size_t size, char *out) {
    // Splits on either separator and drops empty and "." components, so "/a//./b" and "a/b" give
    // the same parts; a leading root or drive is not told apart.
    const auto components = [](std::string_view text) {
        std::vector<std::string_view> parts;
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = start;
            while (end < text.size() && !is_sep(text[end])) ++end;
            if (end > start && text.substr(start, end - start) != ".") parts.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return parts;
    };
    const std::string_view whole(path);
    const auto from = components(base);
    const auto to = components(whole);
    size_t common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
    // The output uses '/' when path contains one, otherwise '\'.
    const char separator = whole.find('/') != std::string_view::npos ? '/' : '\\';
    std::string relative;
    // For base "/a/b/c" and path "/a/d", one component is shared, so the result is "../.."
    // followed by "/d".
    for (size_t i = common; i < from.size(); ++i) {
        relative += relative.empty() ? ".." : std::string{separator} + "..";
    }
    for (size_t i = common; i < to.size(); ++i) {
        if (!relative.empty()) relative += separator;
        relative += to[i];
    }
    // Identical paths give ".".
    return put_whole(relative.empty() ? "." : relative, size, out);
}

int fileutl_exists(const char *path, int follow) {
    struct stat status {};
    const std::string host = host_path(path);
    // follow selects stat, where a symlink counts only if its target exists, over lstat, where the
    // link itself counts.
    return (follow != 0 ? stat(host.c_str(), &status) : lstat(host.c_str(), &status)) == 0 ? 1 : 0;
}

int fileutl_stat(const char *path, struct stat *out) {
    return stat(host_path(path).c_str(), out) == 0 ? 0 : FILEUTL_ERRNO_FAILURE;
}

DIR *fileutl_opendir(const char *path) {
    return opendir(host_path(path).c_str());
}

int fileutl_readdir_r(DIR *dir, struct dirent *entry, struct dirent **result) {
    *result = nullptr;
    // Emulates the reentrant interface on top of readdir: errno is cleared so that the end of the
    // directory (result null, return 0) can be told apart from an error, and the entry is copied
    // into the caller's struct so later readdir calls can't change it.
    errno = 0;
    const struct dirent *found = readdir(dir);
    if (found == nullptr) {
        return errno == 0 ? 0 : FILEUTL_ERRNO_FAILURE;
    }
    entry->d_ino = found->d_ino;
    entry->d_off = found->d_off;
    entry->d_reclen = found->d_reclen;
    entry->d_type = found->d_type;
    strutl_cpy_buf(sizeof entry->d_name, entry->d_name, found->d_name);
    *result = entry;
    return 0;
}

int fileutl_scan_tree_begin(const char *root, int flags, fileutl_scan_tree_t **cursor) {
    *cursor = nullptr;
    // Only the root is listed here and subdirectories are read lazily by _next; if the root can't
    // be read, the unique_ptr frees the scan and the cursor stays null.
    auto scan = std::make_unique<fileutl_scan_tree>();
    scan->root = host_path(root);
    // Trailing slashes are removed so that full() joins with exactly one '/', except for a root of
    // "/".
    while (scan->root.size() > 1 && scan->root.back() == '/') {
        scan->root.pop_back();
    }
    scan->flags = flags;
    fileutl_scan_tree::Frame top;
    if (!read_names(scan->root, top.names)) {
        return FILEUTL_ERRNO_FAILURE;
    }
    scan->frames.push_back(std::move(top));
    *cursor = scan.release();
    return 0;
}

int fileutl_scan_tree_next(fileutl_scan_tree_t *cursor, fileutl_scan_entry_t *entry) {
    *entry = fileutl_scan_entry_t{};
    // Pre-order walk: a directory is returned before its contents, because its frame is pushed
    // before the flag check, and directories are descended even when only files are wanted.
    while (!cursor->frames.empty()) {
        fileutl_scan_tree::Frame &frame = cursor->frames.back();
        // An exhausted frame is popped and the walk resumes in its parent.
        if (frame.next == frame.names.size()) {
            cursor->frames.pop_back();
            continue;
        }
        const std::string &name = frame.names[frame.next++];
        std::string relative = frame.relative.empty() ? name : frame.relative + "/" + name;
        const std::string full = cursor->full(relative);
        struct stat status {};
        // lstat means a symlink to a directory is reported as a non-directory, so linked
        // directories are not descended.
        if (lstat(full.c_str(), &status) != 0) {
            if (errno == ENOENT) {
                continue;  // removed since the directory was read
            }
            return FILEUTL_ERRNO_FAILURE;
        }
        const bool is_dir = S_ISDIR(status.st_mode);
        if (is_dir) {
            fileutl_scan_tree::Frame below;
            // If a subdirectory can't be read the call fails, but its name has already been
            // consumed, so a further call continues with the next entry.
            if (!read_names(full, below.names)) {
                return FILEUTL_ERRNO_FAILURE;
            }
            below.relative = relative;
            cursor->frames.push_back(std::move(below));
        }
        const int wanted = is_dir ? FILEUTL_SCAN_DIRS : FILEUTL_SCAN_FILES;
        if ((cursor->flags & wanted) == 0) {
            continue;
        }
        entry->is_dir = is_dir ? 1 : 0;
        entry->size = static_cast<uint64_t>(status.st_size);
        entry->mtime = static_cast<int64_t>(status.st_mtime);
        entry->link_count = static_cast<uint64_t>(status.st_nlink);
        // name is the path relative to the root, such as "sub/file.txt".
        if (strutl_cpy_buf(sizeof entry->name, entry->name, relative.c_str()) != 0) {
            errno = ENAMETOOLONG;
            return TBS_ST_NAME_TOO_LONG;
        }
        return 0;
    }
    // end stays 0 for every returned entry and becomes 1 only once all frames are gone; later
    // calls keep returning end.
    entry->end = 1;
    return 0;
}

void fileutl_scan_tree_end(fileutl_scan_tree_t *cursor) {
    // Deleting null is allowed, which covers the null cursor left by a failed begin.
    delete cursor;
}

int fileutl_chk_large_file_overflow(uint64_t size) {
    // Sizes above the largest signed 32-bit value return 1, so 2147483648 does and 2147483647 does
    // not.
    return size > 0x7FFFFFFFu ? 1 : 0;
}

int fileutl_mkpath(const char *path, mode_t mode) {
    const std::string host = host_path(path);
    if (host.empty()) {
        errno = ENOENT;
        return FILEUTL_ERRNO_FAILURE;
    }
    // Creates each ancestor by cutting at every '/' after the first character and skips the second
    // of a doubled slash, so "/a/b/c" makes "/a", then "/a/b", then "/a/b/c"; an EEXIST result is
    // accepted.
    for (size_t at = host.find('/', 1); at != std::string::npos; at = host.find('/', at + 1)) {
        if (host[at - 1] == '/') {
            continue;
        }
        if (mkdir(host.substr(0, at).c_str(), mode) != 0 && errno != EEXIST) {
            return FILEUTL_ERRNO_FAILURE;
        }
    }
    if (mkdir(host.c_str(), mode) != 0 && errno != EEXIST) {
        return FILEUTL_ERRNO_FAILURE;
    }
    struct stat status {};
    // EEXIST also comes from a non-directory holding the name, so the final stat confirms that a
    // directory is really there.
    if (stat(host.c_str(), &status) != 0) {
        return FILEUTL_ERRNO_FAILURE;
    }
    if (!S_ISDIR(status.st_mode)) {
        errno = ENOTDIR;
        return FILEUTL_ERRNO_FAILURE;
    }
    return 0;
}

}  // extern "C"

namespace {
// Removals the test hook refuses, and the error they fail with.
std::atomic<int> refused_removes{0};
std::atomic<int> refused_remove_error{EBUSY};
}  // namespace

extern "C" {

// The second argument is ignored, and the path must exist before a refusal is consumed; a symlink
// is unlinked itself, and a directory goes through rmdir, which removes only an empty one.
int fileutl_rm(const char *path, int) {
    const std::string host = host_path(path);
    struct stat status {};
    if (lstat(host.c_str(), &status) != 0) {
        return FILEUTL_ERRNO_FAILURE;
    }
    // Each call consumes one refusal; compare_exchange_weak reloads left when it fails, so
    // concurrent callers together never consume more than the count.
    for (int left = refused_removes.load(); left > 0;) {
        if (refused_removes.compare_exchange_weak(left, left - 1)) {
            errno = refused_remove_error.load();
            return FILEUTL_ERRNO_FAILURE;
        }
    }
    const int removed = S_ISDIR(status.st_mode) ? rmdir(host.c_str()) : unlink(host.c_str());
    return removed == 0 ? 0 : FILEUTL_ERRNO_FAILURE;
}

int fileutl_cp(const char *from, const char *to, int flags) {
    const std::string source = host_path(from);
    const std::string target = host_path(to);
    struct stat status {};
    // With FOLLOW the file a symlink points to is copied; without it a source symlink is recreated
    // as a link.
    if (((flags & FILEUTL_CP_FOLLOW) != 0 ? stat(source.c_str(), &status) : lstat(source.c_str(), &status)) != 0) {
        return FILEUTL_ERRNO_FAILURE;
    }
    if (S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        return FILEUTL_ERRNO_FAILURE;
    }
    if ((flags & FILEUTL_CP_PARENTS) != 0) {
        const size_t slash = target.find_last_of('/');
        // With PARENTS the target's directory is created first, with mode 0777 before the umask; a
        // target directly under "/" needs none.
        if (slash != std::string::npos && slash > 0 && fileutl_mkpath(target.substr(0, slash).c_str(), 0777) != 0) {
            return FILEUTL_ERRNO_FAILURE;
        }
    }
    struct stat existing {};
    const bool exists = lstat(target.c_str(), &existing) == 0;
    // NO_CLOBBER checks with lstat before anything is written and returns TBS_ST_EXISTS.
    if (exists && (flags & FILEUTL_CP_NO_CLOBBER) != 0) {
        errno = EEXIST;
        return TBS_ST_EXISTS;
    }
    if (S_ISLNK(status.st_mode)) {
        // A buffer one byte longer than the link size lets the length readlink returns be used as
        // is; the text is then cut to that length.
        std::string text(static_cast<size_t>(status.st_size) + 1, '\0');
        const ssize_t length = readlink(source.c_str(), text.data(), text.size());
        if (length < 0) return FILEUTL_ERRNO_FAILURE;
        text.resize(static_cast<size_t>(length));
        // An existing target is unlinked first because symlink does not replace a name.
        if (exists && unlink(target.c_str()) != 0) return FILEUTL_ERRNO_FAILURE;
        return symlink(text.c_str(), target.c_str()) == 0 ? 0 : FILEUTL_ERRNO_FAILURE;
    }
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return FILEUTL_ERRNO_FAILURE;
    const int open_flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    // An existing target is truncated in place, keeping its inode and, unless KEEP_MODE applies,
    // its mode.
    int out = open(target.c_str(), open_flags, 0666);
    // With OVERWRITE, a target that refuses writing is unlinked and created again exclusively; the
    // unlink needs write access only to its directory.
    if (out < 0 && errno == EACCES && exists && (flags & FILEUTL_CP_OVERWRITE) != 0 && unlink(target.c_str()) == 0) {
        out = open(target.c_str(), open_flags | O_EXCL, 0666);
    }
    if (out < 0) {
        const int open_error = errno;
        close(in);
        errno = open_error;
        return FILEUTL_ERRNO_FAILURE;
    }
    bool copied = true;
    std::vector<char> block(64 * 1024);
    for (;;) {
        const ssize_t got = read(in, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        // read returns 0 at the end, which is success, and -1 on an error, which is failure.
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        // write may be partial, so the loop continues until the whole block is written, retrying
        // on EINTR.
        for (ssize_t done = 0; copied && done < got;) {
            const ssize_t put = write(out, block.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            copied = put > 0;
            done += put > 0 ? put : 0;
        }
        if (!copied) break;
    }
    if (copied && (flags & FILEUTL_CP_KEEP_MODE) != 0) copied = fchmod(out, status.st_mode & 07777) == 0;
    // Ownership is copied only when running as root; otherwise KEEP_OWNER has no effect.
    if (copied && (flags & FILEUTL_CP_KEEP_OWNER) != 0 && geteuid() == 0) {
        copied = fchown(out, status.st_uid, status.st_gid) == 0;
    }
    if (copied && (flags & FILEUTL_CP_FSYNC) != 0) copied = fsync(out) == 0;
    // The first error is kept: close(out) can report a delayed write error, but it does not
    // replace an earlier one.
    int copy_error = copied ? 0 : errno;
    close(in);
    if (close(out) != 0 && copied) {
        copied = false;
        copy_error = errno;
    }
    if (copied && (flags & FILEUTL_CP_KEEP_TIMES) != 0) {
        // The source's access and modification times are applied after all writes, so the writes
        // cannot change them again.
        const struct timespec times[2] = {status.st_atim, status.st_mtim};
        copied = utimensat(AT_FDCWD, target.c_str(), times, 0) == 0;
        copy_error = copied ? 0 : errno;
    }
    if (copied) return 0;
    // On failure only a target this call created is removed; a target that existed before is not.
    if (!exists) unlink(target.c_str());
    errno = copy_error;
    return FILEUTL_ERRNO_FAILURE;
}

tbs_status_t fileutl_make_unique_pn(const char *base, const char *suffix, int first, size_t size, char *out) {
    constexpr int kTries = 10000;
    const std::string stem = std::string(base) + (suffix != nullptr ? suffix : "");
    // Tries base plus suffix first, then adds ".N" for N from first upward, so with first 1
    // "log.txt" is followed by "log.txt.1" and "log.txt.2", with up to 10000 numbered tries.
    for (int attempt = -1; attempt < kTries; ++attempt) {
        const std::string candidate = attempt < 0 ? stem : stem + "." + std::to_string(first + attempt);
        struct stat status {};
        if (lstat(host_path(candidate.c_str()).c_str(), &status) == 0) continue;
        // Only a missing name is free; any other lstat error ends the search.
        if (errno != ENOENT) return FILEUTL_ERRNO_FAILURE;
        return put_whole(candidate, size, out);
    }
    errno = EEXIST;
    return FILEUTL_ERRNO_FAILURE;
}

int fileutl_rename(const char *from, const char *to) {
    return rename(host_path(from).c_str(), host_path(to).c_str()) == 0 ? 0 : FILEUTL_ERRNO_FAILURE;
}

namespace {
std::atomic<int> refused_renames{0};
}

// Negative counts become zero; the remove hook also takes the errno value that refused removals
// report.
void fileutl_test_refuse_renames(int count) { refused_renames = count > 0 ? count : 0; }

void fileutl_test_refuse_removes(int count, int error) {
    refused_remove_error = error;
    refused_removes = count > 0 ? count : 0;
}

tbs_status_t fileutl_rename_unique(const char *path, const char *suffix, size_t size, char *out) {
    if (path == nullptr || *path == '\0' || out == nullptr) {
        errno = EINVAL;
        return FILEUTL_ERRNO_FAILURE;
    }
    for (int left = refused_renames.load(); left > 0;) {
        if (refused_renames.compare_exchange_weak(left, left - 1)) {
            errno = EBUSY;
            return FILEUTL_ERRNO_FAILURE;
        }
    }
    constexpr int kTries = 10000;
    const std::string from = host_path(path);
    // Candidates are built from the caller's path, not the host path, so the returned name keeps
    // its drive letter and separators.
    const std::string stem = std::string(path) + (suffix != nullptr ? suffix : "");
    for (int attempt = 0; attempt < kTries; ++attempt) {
        // Attempt 0 uses the stem alone, followed by ".1", ".2" and so on.
        const std::string candidate = attempt == 0 ? stem : stem + "." + std::to_string(attempt);
        if (candidate.size() + 1 > size) return TBS_ST_NAME_TOO_LONG;
        // Never over an existing name, not even an empty directory that rename would replace.
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, host_path(candidate.c_str()).c_str(), RENAME_NOREPLACE) == 0) {
            return put_whole(candidate, size, out);
        }
        // EEXIST and ENOTEMPTY both mean the name is taken, so the next candidate is tried.
        if (errno != EEXIST && errno != ENOTEMPTY) return FILEUTL_ERRNO_FAILURE;
    }
    errno = EEXIST;
    return FILEUTL_ERRNO_FAILURE;
}

tbs_status_t fileutl_get_tmpdir(char *buffer, size_t size) {
    // An unset or empty TMPDIR falls back to "/tmp"; neither is checked to exist.
    const char *tmpdir = std::getenv("TMPDIR");
    if (tmpdir == nullptr || *tmpdir == '\0') {
        tmpdir = "/tmp";
    }
    return put_whole(tmpdir, size, buffer);
}

// Returns 0 when the contents are identical, 1 when any byte or the length differs, and
// FILEUTL_ERRNO_FAILURE on an open or read error.
int fileutl_cmp(const char *a, const char *b) {
    const auto open_read = [](const char *path) { return open(host_path(path).c_str(), O_RDONLY | O_CLOEXEC); };
    const int first = open_read(a);
    if (first < 0) return FILEUTL_ERRNO_FAILURE;
    const int second = open_read(b);
    if (second < 0) {
        const int open_error = errno;
        close(first);
        errno = open_error;
        return FILEUTL_ERRNO_FAILURE;
    }
    // Reads up to size bytes, short only at the end of the file; -1 on a read error.
    const auto fill = [](int fd, char *buffer, size_t size) -> ssize_t {
        size_t done = 0;
        while (done < size) {
            const ssize_t got = read(fd, buffer + done, size - done);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return -1;
            if (got == 0) break;
            done += static_cast<size_t>(got);
        }
        return static_cast<ssize_t>(done);
    };
    constexpr size_t kBlock = 64 * 1024;
    std::vector<char> left(kBlock);
    std::vector<char> right(kBlock);
    int result = 0;
    int read_error = 0;
    for (;;) {
        const ssize_t got_left = fill(first, left.data(), kBlock);
        const ssize_t got_right = fill(second, right.data(), kBlock);
        if (got_left < 0 || got_right < 0) {
            read_error = errno;
            result = FILEUTL_ERRNO_FAILURE;
            break;
        }
        // fill reads full blocks until the end, so different lengths mean different files: a
        // 70000-byte file and a 65536-byte one match in the first block, then return 4464 and 0
        // bytes.
        if (got_left != got_right || std::memcmp(left.data(), right.data(), static_cast<size_t>(got_left)) != 0) {
            result = 1;
            break;
        }
        // A short block means both files ended together; sizes that are exact multiples of the
        // block end on the next zero-length read.
        if (static_cast<size_t>(got_left) < kBlock) break;
    }
    close(first);
    close(second);
    if (result == FILEUTL_ERRNO_FAILURE) errno = read_error;
    return result;
}

// Runs zlib's crc32 over the whole file starting from 0, chaining block by block, so the result
// equals one fileutl_crc_buffer call over the same bytes.
int fileutl_crc(const char *path, uint32_t *crc) {
    const int fd = open(host_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return FILEUTL_ERRNO_FAILURE;
    }
    uint32_t sum = 0;
    std::vector<unsigned char> block(64 * 1024);
    for (;;) {
        const ssize_t got = read(fd, block.data(), block.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int read_error = errno;
            close(fd);
            errno = read_error;
            return FILEUTL_ERRNO_FAILURE;
        }
        if (got == 0) {
            break;
        }
        fileutl_crc_buffer(&sum, block.data(), static_cast<size_t>(got));
    }
    close(fd);
    *crc = sum;
    return 0;
}

// Chains onto *crc, so callers start from 0 and feed the pieces in order; a zero length leaves it
// unchanged.
void fileutl_crc_buffer(uint32_t *crc, const void *bytes, size_t length) {
    if (length > 0) {
        *crc = static_cast<uint32_t>(crc32_z(*crc, static_cast<const Bytef *>(bytes), length));
    }
}

}  // extern "C"

// Splits "host:path" at the first ':' when it comes before every separator and the name is not
// drive-style: "srv:/data" gives "srv" and "/data", while "C:/x" and "/a:b" stay whole in path. It
// returns an errno value rather than setting errno.
int fileutl_strip_hostname(const char *name, size_t host_size, char *host, size_t path_size, char *path) {
    if (host_size > 0) {
        host[0] = '\0';
    }
    if (path_size > 0) {
        path[0] = '\0';
    }
    if (name == nullptr) {
        return EINVAL;
    }
    const std::string_view view(name);
    const size_t colon = view.find(':');
    const size_t sep = view.find_first_of("/\\");
    std::string_view host_part = view.substr(0, 0);
    std::string_view path_part = view;
    if (colon != std::string_view::npos && (sep == std::string_view::npos || colon < sep) && !has_drive(view)) {
        // A leading ':' means an empty host and is rejected.
        if (colon == 0) {
            return EINVAL;
        }
        host_part = view.substr(0, colon);
        path_part = view.substr(colon + 1);
    }
    int too_long = strutl_ncpy_buf(host_size, host, host_part.data(), host_part.size());
    too_long |= strutl_ncpy_buf(path_size, path, path_part.data(), path_part.size());
    return too_long != 0 ? ENAMETOOLONG : 0;
}

int fileutl_path_host(const char *pathname, char *host, size_t size) {
    if (host != nullptr && size > 0) {
        host[0] = '\0';
    }
    if (pathname == nullptr || host == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const std::string expanded = map_drive(pathname);
    const std::string_view view(expanded);
    std::string name;
    // For UNC the host is the text between the leading separators and the next separator.
    if (fileutl_is_unc_pn(expanded.c_str())) {
        const std::string_view rest = view.substr(2);
        name = std::string(rest.substr(0, rest.find_first_of("/\\")));
    } else {
        // The buffers are sized from the path, so neither part can be too long for its buffer.
        std::vector<char> buffer(expanded.size() + 1);
        std::vector<char> rest(expanded.size() + 1);
        const int stripped =
            fileutl_strip_hostname(expanded.c_str(), buffer.size(), buffer.data(), rest.size(), rest.data());
        if (stripped != 0) {
            errno = stripped;
            return -1;
        }
        name = buffer.data();
        // A path with no "host:" belongs to this machine, with "localhost" as the fallback when
        // the machine's own name is unknown.
        if (name.empty()) {
            const char *mine = sysutl_myhostname();
            name = mine != nullptr ? mine : "localhost";
        }
    }
    if (name.empty()) {
        errno = EINVAL;
        return -1;
    }
    // Output cut short by overflow is cleared so the caller never sees a partial name.
    if (strutl_ncpy_buf(size, host, name.data(), name.size()) != 0) {
        if (size > 0) {
            host[0] = '\0';
        }
        errno = ENAMETOOLONG;
        return -1;
    }
    return 0;
}

int fileutl_path_host_cmp(const char *pathname, const char *host, int *same) {
    if (same != nullptr) {
        *same = 0;
    }
    if (pathname == nullptr || host == nullptr || same == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // Sized as the path length plus 256 bytes, because the host can come from this machine's name
    // rather than from the path.
    std::vector<char> path_host(std::strlen(pathname) + 256);
    if (fileutl_path_host(pathname, path_host.data(), path_host.size()) != 0) {
        return -1;
    }
    *same = fileutl_hosts_equal(path_host.data(), host);
    return 0;
}
