// Network drive connections and DOS device names over the drive table config/drives, with
// remembered connections in the user's profile.
#include "ntcompatlib/nt_wnet.h"
#include "ntcompatlib/ntpfxmap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kssvclib/fileutl.h"
#include "kssvclib/ks_home.h"
#include "drive_table.h"
#include "ntcompatlib/winreg.h"

namespace ntcompat {

// Each line keeps its text verbatim, so formatting writes untouched lines back exactly. "  x:
// \\srv\share \r" gets letter 'X' and target "\\srv\share", with the blanks after the colon and
// the trailing blanks and CR dropped. A line with no letter and colon, or nothing after the colon,
// keeps letter 0 and is carried along. A final line with no newline is still kept.
std::vector<DriveLine> drive_table_parse(std::string_view text) {
    std::vector<DriveLine> lines;
    while (!text.empty()) {
        const size_t end_of_line = text.find('\n');
        DriveLine line;
        line.text = std::string(text.substr(0, end_of_line));
        text.remove_prefix(end_of_line == std::string_view::npos ? text.size() : end_of_line + 1);
        const std::string &row = line.text;
        const size_t at = row.find_first_not_of(" \t");
        if (at != std::string::npos && at + 1 < row.size() && row[at + 1] == ':' &&
            std::isalpha(static_cast<unsigned char>(row[at]))) {
            const size_t begin = row.find_first_not_of(" \t", at + 2);
            const size_t end = row.find_last_not_of(" \t\r");
            if (begin != std::string::npos) {
                line.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(row[at])));
                line.target = row.substr(begin, end - begin + 1);
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Ends every line with '\n', so a table whose last line had none gains one on its first save.
std::string drive_table_format(const std::vector<DriveLine> &lines) {
    std::string text;
    for (const DriveLine &line : lines) text += line.text + "\n";
    return text;
}

}  // namespace ntcompat

namespace {

using Line = ntcompat::DriveLine;

// Empty when ks_home_path fails; load then sees an empty table, and save refuses to write.
std::string table_path() {
    char path[FILEUTL_MAX_PNAME];
    return ks_home_path(path, sizeof path, "config/drives") == 0 ? std::string(path) : std::string();
}

// The upper-case letter of "X:" (nothing may follow), else 0.
char letter_of(const char *device) {
    if (device == nullptr || !std::isalpha(static_cast<unsigned char>(device[0])) || device[1] != ':' ||
        device[2] != '\0') {
        return 0;
    }
    // For example, "c:" gives 'C', while "C:\" and "CC" give 0.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(device[0])));
}

// A missing or unreadable table reads as an empty one.
std::vector<Line> load() {
    std::ifstream in(table_path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return ntcompat::drive_table_parse(text.view());
}

// Writes path.tmp and renames it over the table, so a reader sees either the old file or the new
// one whole; any failure removes the temporary file. A failed mkdir is ignored, because open then
// fails in its place.
bool save(const std::vector<Line> &lines) {
    const std::string path = table_path();
    if (path.empty()) return false;
    const std::string temporary = path + ".tmp";
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) mkdir(path.substr(0, slash).c_str(), 0700);
    const std::string text = ntcompat::drive_table_format(lines);
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Returns only the first line for the letter, so a later duplicate is never seen by callers of
// find.
const Line *find(const std::vector<Line> &lines, char letter) {
    for (const Line &line : lines) {
        if (line.letter == letter) return &line;
    }
    return nullptr;
}

// Exactly two leading backslashes, then something else: "\\srv" passes, while "\\\x" and "\\" do
// not.
bool is_unc(const std::string &name) {
    return name.size() > 2 && name[0] == '\\' && name[1] == '\\' && name[2] != '\\';
}

// For example, 'Z' gives the key "Network\Z" under HKEY_CURRENT_USER.
std::string profile_key(char letter) { return std::string("Network\\") + letter; }

std::optional<std::string> remembered(char letter) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, profile_key(letter).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    char data[FILEUTL_MAX_PNAME];
    DWORD size = sizeof data;
    const LONG status =
        RegQueryValueExA(key, "RemotePath", nullptr, nullptr, reinterpret_cast<BYTE *>(data), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return std::string(data);
}

bool remember(char letter, const std::string &remote) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, profile_key(letter).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const LONG status = RegSetValueExA(key, "RemotePath", 0, REG_SZ, reinterpret_cast<const BYTE *>(remote.c_str()),
                                       static_cast<DWORD>(remote.size() + 1));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// A CR or LF in a target would split into extra table lines when the table is saved and parsed
// again.
bool has_line_end(const char *text) { return std::strpbrk(text, "\r\n") != nullptr; }

}  // namespace

extern "C" {

// The new line's text is "X: remote", which parses back to the same letter and target. The table
// is saved before the profile, so a failed profile write returns ERROR_WRITE_FAULT while the drive
// stays mapped.
DWORD WNetAddConnection2A(const NETRESOURCEA *resource, const char *, const char *, DWORD flags) {
    if (resource == nullptr || resource->dwType != RESOURCETYPE_DISK || resource->lpRemoteName == nullptr ||
        !is_unc(resource->lpRemoteName) || has_line_end(resource->lpRemoteName)) {
        return ERROR_INVALID_PARAMETER;
    }
    const char letter = letter_of(resource->lpLocalName);
    if (letter == 0) return ERROR_BAD_DEVICE;
    std::vector<Line> lines = load();
    if (find(lines, letter) != nullptr) return ERROR_ALREADY_ASSIGNED;
    const std::string remote = resource->lpRemoteName;
    lines.push_back(Line{letter, remote, std::string(1, letter) + ": " + remote});
    if (!save(lines)) return ERROR_WRITE_FAULT;
    if ((flags & CONNECT_UPDATE_PROFILE) != 0 && !remember(letter, remote)) return ERROR_WRITE_FAULT;
    return ERROR_SUCCESS;
}

// A table line with a UNC target gives that target. With no table line, a remembered profile path
// is returned with ERROR_CONNECTION_UNAVAIL. Anything else gives ERROR_NOT_CONNECTED, including a
// letter defined as a non-UNC DOS device.
DWORD WNetGetConnectionA(const char *local, char *remote, DWORD *size) {
    const char letter = letter_of(local);
    if (letter == 0) return ERROR_BAD_DEVICE;
    if (size == nullptr) return ERROR_INVALID_PARAMETER;
    const std::vector<Line> lines = load();
    const Line *line = find(lines, letter);
    DWORD result = ERROR_SUCCESS;
    std::string name;
    if (line != nullptr && is_unc(line->target)) {
        name = line->target;
    } else if (const std::optional<std::string> kept = remembered(letter); kept && line == nullptr) {
        name = *kept;
        result = ERROR_CONNECTION_UNAVAIL;
    } else {
        return ERROR_NOT_CONNECTED;
    }
    // The size counts the NUL: a 7-character name needs 8, so a smaller size or a null buffer sets
    // *size to 8 and returns ERROR_MORE_DATA.
    if (remote == nullptr || name.size() + 1 > *size) {
        *size = static_cast<DWORD>(name.size() + 1);
        return ERROR_MORE_DATA;
    }
    std::memcpy(remote, name.c_str(), name.size() + 1);
    return result;
}

// Only a UNC line is removed, so DOS device definitions stay. With CONNECT_UPDATE_PROFILE the
// remembered key is deleted too, and success means that at least one of the two was removed.
DWORD WNetCancelConnection2A(const char *name, DWORD flags, BOOL) {
    const char letter = letter_of(name);
    if (letter == 0) return ERROR_BAD_DEVICE;
    std::vector<Line> lines = load();
    bool found = false;
    for (auto at = lines.begin(); at != lines.end(); ++at) {
        if (at->letter == letter && is_unc(at->target)) {
            lines.erase(at);
            // The loop stops right after erase, because the erased iterator is no longer valid.
            if (!save(lines)) return ERROR_WRITE_FAULT;
            found = true;
            break;
        }
    }
    if ((flags & CONNECT_UPDATE_PROFILE) != 0 && remembered(letter)) {
        if (RegDeleteKeyA(HKEY_CURRENT_USER, profile_key(letter).c_str()) != ERROR_SUCCESS) return ERROR_WRITE_FAULT;
        found = true;
    }
    return found ? ERROR_SUCCESS : ERROR_NOT_CONNECTED;
}

// The result is a list of one target ended by two NULs, and the count includes both: target
// "/mnt/d" needs size 8 and returns 8. An invalid device, an unmapped letter or a buffer that is
// too small gives 0.
DWORD QueryDosDeviceA(const char *device, char *targets, DWORD size) {
    const char letter = letter_of(device);
    if (letter == 0 || targets == nullptr) return 0;
    const std::vector<Line> lines = load();
    const Line *line = find(lines, letter);
    if (line == nullptr || line->target.size() + 2 > size) return 0;
    std::memcpy(targets, line->target.c_str(), line->target.size() + 1);
    targets[line->target.size() + 1] = '\0';
    return static_cast<DWORD>(line->target.size() + 2);
}

// Each letter appears once, in table order, as "X:\" and a NUL, with one more NUL at the end: C
// and Z need 9 and return 8 on success. A null or short buffer returns the needed size, which is
// always one more than the success value for the same list.
DWORD GetLogicalDriveStringsA(DWORD size, char *buffer) {
    std::string list;
    std::set<char> seen;
    for (const Line &line : load()) {
        if (line.letter == 0 || !seen.insert(line.letter).second) continue;
        list += line.letter;
        list += ":\\";
        list += '\0';
    }
    const DWORD needed = static_cast<DWORD>(list.size() + 1);
    if (buffer == nullptr || size < needed) return needed;
    std::memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = '\0';
    return static_cast<DWORD>(list.size());
}

BOOL DefineDosDeviceA(DWORD flags, const char *device, const char *target) {
    const char letter = letter_of(device);
    if (letter == 0) return FALSE;
    std::vector<Line> lines = load();
    // Removes the first line for the letter whose target matches exactly, or any line for the
    // letter when target is null, UNC connections included.
    if ((flags & DDD_REMOVE_DEFINITION) != 0) {
        for (auto at = lines.begin(); at != lines.end(); ++at) {
            if (at->letter == letter && (target == nullptr || at->target == target)) {
                lines.erase(at);
                return save(lines) ? TRUE : FALSE;
            }
        }
        return FALSE;
    }
    // A definition is added only for a letter that has no line yet; redefining one needs a removal
    // first.
    if (target == nullptr || *target == '\0' || has_line_end(target) || find(lines, letter) != nullptr) return FALSE;
    lines.push_back(Line{letter, target, std::string(1, letter) + ": " + target});
    return save(lines) ? TRUE : FALSE;
}

// Removes every lettered line whose target matches prefix according to fileutl_pname_equal;
// returns 1 only if a line was removed and the save succeeded.
int ntpfxmap_unregister(const char *prefix) {
    if (prefix == nullptr || *prefix == '\0') return 0;
    std::vector<Line> lines = load();
    const size_t before = lines.size();
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [&](const Line &line) {
                                   return line.letter != 0 && fileutl_pname_equal(line.target.c_str(), prefix) != 0;
                               }),
                lines.end());
    return lines.size() != before && save(lines) ? 1 : 0;
}

}  // extern "C"
