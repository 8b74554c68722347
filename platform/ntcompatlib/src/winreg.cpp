// The registry over the text files winreg/HKLM, winreg/HKCU and winreg/HKCR of the
// configuration home.
#include "ntcompatlib/winreg.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kssvclib/ks_home.h"
#include "kssvclib/strutl.h"
#include "winreg_text.h"

// This is the object behind every HKEY other than the three predefined roots. open_key allocates
// one and records it in g_open, and RegCloseKey removes it and deletes it. Handles are compared as
// pointers.
struct nt_regkey {
    std::string file;  // "winreg/HKLM", "winreg/HKCU" or "winreg/HKCR"
    // The path is empty for a handle on a file's root, and lookups compare it case-insensitively.
    std::string path;  // the key's path, without a trailing backslash
};

namespace {

std::mutex g_mutex;  // the open keys, and one writer of the files at a time in the process
// The handles currently open. It is checked under g_mutex before any handle is dereferenced.
std::set<HKEY> g_open;

// Only ASCII letters are folded; every other byte compares exactly.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// Whether path is key or lies below it (an empty key holds every path).
bool at_or_below(std::string_view path, std::string_view key) {
    if (key.empty()) return true;
    if (path.size() < key.size() || !equal_folded(path.substr(0, key.size()), key)) return false;
    // After a matching prefix, the path must end or continue with a backslash, so key Soft does
    // not match path Software.
    return path.size() == key.size() || path[key.size()] == '\\';
}

std::string trimmed_key(std::string_view key) {
    while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
    while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
    return std::string(key);
}

// Each predefined root has its own file. Any other handle yields nullopt and must then be an open
// key.
std::optional<std::string> root_file(HKEY root) {
    if (root == HKEY_LOCAL_MACHINE) return "winreg/HKLM";
    if (root == HKEY_CURRENT_USER) return "winreg/HKCU";
    if (root == HKEY_CLASSES_ROOT) return "winreg/HKCR";
    return std::nullopt;
}

bool is_open(HKEY key) { return g_open.count(key) != 0; }

// The file and path of subkey below root (a predefined root or an open key), or nullopt.
std::optional<nt_regkey> resolve(HKEY root, const char *subkey) {
    // A predefined root needs no lock and no file check, because the key it names may not exist
    // yet.
    if (subkey == nullptr) return std::nullopt;
    const std::string below = trimmed_key(subkey);
    if (const std::optional<std::string> file = root_file(root)) return nt_regkey{*file, below};
    std::lock_guard lock(g_mutex);
    // A handle is dereferenced only after it is confirmed in g_open, under the lock.
    if (!is_open(root)) return std::nullopt;
    // An empty subkey yields a copy of the open key itself.
    if (below.empty()) return *root;
    // Paths join with one backslash. For example, open key A\B with subkey C resolves to A\B\C.
    // Below an empty root path, the subkey stands alone.
    return nt_regkey{root->file, root->path.empty() ? below : root->path + "\\" + below};
}

}  // namespace

namespace ntcompat {

// A line is either "path\name=data", split at the first '=' and the last backslash before it, or
// "path\" for a key with no values. For example, Software\App\Size=12 gives path Software\App,
// name Size and data 12. Data may itself contain '='.
std::vector<RegEntry> reg_parse(std::string_view text) {
    std::vector<RegEntry> entries;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is still read, because npos consumes the rest of the text.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // A line end of CR LF, or stray CRs: a value cannot end in CR, or it would not keep it.
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t equals = line.find('=');
        // Without an '=', only a line ending in a backslash names a key. Blank and other lines are
        // dropped.
        if (equals == std::string_view::npos) {
            std::string key = trimmed_key(line);
            // A non-empty key means line is non-empty, so line.back() is valid here.
            if (!key.empty() && line.back() == '\\') entries.push_back({std::move(key), "", "", true});
            continue;
        }
        const std::string_view full = line.substr(0, equals);
        const size_t slash = full.rfind('\\');
        // A value line needs a backslash before its '=', or it is skipped. A line like \x=1 gives
        // an empty path and the name x.
        if (slash == std::string_view::npos) continue;
        entries.push_back(
            {std::string(full.substr(0, slash)), std::string(full.substr(slash + 1)), std::string(line.substr(equals + 1))});
    }
    return entries;
}

std::string reg_format(const std::vector<RegEntry> &entries) {
    std::string text;
    for (const RegEntry &entry : entries) {
        // Each entry becomes one line in the form reg_parse reads back. The writing calls refuse
        // names, paths and data that would break this form.
        text += entry.key_only ? entry.path + "\\\n" : entry.path + "\\" + entry.name + "=" + entry.data + "\n";
    }
    return text;
}

// A key exists when any entry, whether key-only or a value, lies at or below it. So a key that
// holds only subkeys still counts.
bool reg_key_exists(const std::vector<RegEntry> &entries, std::string_view key) {
    for (const RegEntry &entry : entries) {
        if (at_or_below(entry.path, key)) return true;
    }
    return false;
}

}  // namespace ntcompat

namespace {

using ntcompat::RegEntry;

// The entries of the file; nullopt when it cannot be read.
std::optional<std::vector<RegEntry>> read_entries(const std::string &file) {
    // An unbuildable path and an unopenable file both give nullopt. Writers treat that as an empty
    // registry, and readers treat it as nothing found.
    char path[4096];
    if (ks_home_path(path, sizeof path, file.c_str()) != 0) return std::nullopt;
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return std::nullopt;
    std::ostringstream text;
    text << stream.rdbuf();
    // Only a hard stream error fails here; an empty file parses to no entries.
    if (stream.bad()) return std::nullopt;
    return ntcompat::reg_parse(text.view());
}

// A key path the file form can keep: names between backslashes, no "=" or line break.
bool keepable_key(std::string_view path) {
    // An empty path is refused because it would format as a bare "\" line that reg_parse drops.
    // '=', CR and LF would split or end the line.
    if (path.empty() || path.find_first_of("=\r\n") != std::string_view::npos) return false;
    // A doubled backslash would leave an empty key name between separators.
    return path.find("\\\\") == std::string_view::npos;
}

// The lock of one registry file across processes: an flock on "<file>.lock".
class FileLock {
public:
    // The constructor blocks until the exclusive flock is held. A failure to build the path, open
    // the file or lock it leaves fd_ at -1 and held() false.
    explicit FileLock(const std::string &file) {
        char path[4096];
        if (ks_home_path(path, sizeof path, (file + ".lock").c_str()) != 0) return;
        fd_ = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~FileLock() {
        if (fd_ >= 0) close(fd_);  // releases the lock
    }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Permission and read-only filesystem errors become ERROR_ACCESS_DENIED, and every other errno
// becomes ERROR_WRITE_FAULT. It reads errno, so it must be called right after the failing call.
LONG write_error() { return errno == EACCES || errno == EPERM || errno == EROFS ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT; }

// Rewrites the file through change(entries), under the process's writer lock and the file's
// lock; change returns the status to give back, and the file is written only on
// ERROR_SUCCESS. A missing file reads as empty.
template <class Change>
LONG rewrite(const std::string &file, Change change) {
    // The process mutex is taken before the file lock, so every writer in the process acquires the
    // two in the same order.
    std::lock_guard lock(g_mutex);
    char path[4096];
    if (ks_home_path(path, sizeof path, file.c_str()) != 0) return write_error();
    std::error_code error;
    // The winreg directory is created on the first write. An existing directory is not an error.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    if (error) {
        errno = error.value();
        return write_error();
    }
    const FileLock file_lock(file);
    if (!file_lock.held()) return write_error();
    // Entries are re-read under both locks, so a change made by another process since any earlier
    // read is kept.
    std::vector<RegEntry> entries = read_entries(file).value_or(std::vector<RegEntry>{});
    bool changed = false;
    const LONG status = change(entries, changed);
    // Nothing is written when change reports an error or no change, such as creating a key that
    // already exists.
    if (status != ERROR_SUCCESS || !changed) return status;
    // The whole file is rewritten from the entries each time.
    return strutl_write(path, ntcompat::reg_format(entries).c_str()) == 0 ? ERROR_SUCCESS : write_error();
}

// The handle is the heap object itself, and it stays valid until RegCloseKey.
HKEY open_key(nt_regkey key) {
    auto *opened = new nt_regkey(std::move(key));
    std::lock_guard lock(g_mutex);
    g_open.insert(opened);
    return opened;
}

}  // namespace

extern "C" LONG RegOpenKeyExA(HKEY root, const char *subkey, DWORD, DWORD, HKEY *key) {
    // Opening requires the key to exist, meaning some line lies at or below its path. An
    // unreadable file counts as not found.
    std::optional<nt_regkey> wanted = resolve(root, subkey);
    if (!wanted || key == nullptr) return ERROR_INVALID_PARAMETER;
    const std::optional<std::vector<RegEntry>> entries = read_entries(wanted->file);
    if (!entries || !ntcompat::reg_key_exists(*entries, wanted->path)) return ERROR_FILE_NOT_FOUND;
    *key = open_key(std::move(*wanted));
    return ERROR_SUCCESS;
}

// The open key is copied under the lock, so the file read runs without the lock and a concurrent
// close cannot free the key mid-read.
extern "C" LONG RegQueryValueExA(HKEY key, const char *name, DWORD *, DWORD *type, BYTE *data, DWORD *size) {
    nt_regkey opened;
    {
        std::lock_guard lock(g_mutex);
        if (!is_open(key)) return ERROR_INVALID_HANDLE;
        opened = *key;
    }
    if (name == nullptr || size == nullptr) return ERROR_INVALID_PARAMETER;
    std::optional<std::string> value;
    for (const RegEntry &entry : read_entries(opened.file).value_or(std::vector<RegEntry>{})) {
        // Every line is scanned and the last match wins, so a later duplicate in the file
        // overrides an earlier one.
        if (!entry.key_only && equal_folded(entry.path, opened.path) && equal_folded(entry.name, name)) value = entry.data;
    }
    if (!value) return ERROR_FILE_NOT_FOUND;
    if (type != nullptr) *type = REG_SZ;
    const DWORD needed = static_cast<DWORD>(value->size() + 1);
    // Data is reported as REG_SZ with its terminator counted, so value M: gives *size 3. *size
    // holds the needed size even when data is null or too small, which lets a caller query first
    // and retry.
    const DWORD room = *size;
    *size = needed;
    if (data == nullptr) return ERROR_SUCCESS;
    if (room < needed) return ERROR_MORE_DATA;
    std::memcpy(data, value->c_str(), needed);
    return ERROR_SUCCESS;
}

// The key's line is created only if no entry lies at or below its path, and the key is opened
// either way. The handle and disposition are set only on success.
extern "C" LONG RegCreateKeyExA(HKEY root, const char *subkey, DWORD, char *, DWORD, DWORD, void *, HKEY *key,
                                DWORD *disposition) {
    std::optional<nt_regkey> wanted = resolve(root, subkey);
    if (!wanted || key == nullptr || !keepable_key(wanted->path)) return ERROR_INVALID_PARAMETER;
    bool created = false;
    const LONG status = rewrite(wanted->file, [&](std::vector<RegEntry> &entries, bool &changed) -> LONG {
        // An existing key changes nothing, so rewrite writes no file.
        if (ntcompat::reg_key_exists(entries, wanted->path)) return ERROR_SUCCESS;
        entries.push_back({wanted->path, "", "", true});
        created = changed = true;
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *key = open_key(std::move(*wanted));
    return ERROR_SUCCESS;
}

// Stores a REG_SZ value. Data is cut at its first NUL, or taken as all size bytes if it has none.
// Null data with size 0 stores an empty string.
extern "C" LONG RegSetValueExA(HKEY key, const char *name, DWORD, DWORD type, const BYTE *data, DWORD size) {
    nt_regkey opened;
    {
        std::lock_guard lock(g_mutex);
        if (!is_open(key)) return ERROR_INVALID_HANDLE;
        opened = *key;
    }
    if (type != REG_SZ || name == nullptr || (data == nullptr && size != 0)) return ERROR_INVALID_PARAMETER;
    const std::string_view value_name(name);
    std::string_view text;
    if (data != nullptr) {
        text = std::string_view(reinterpret_cast<const char *>(data), size);
        text = text.substr(0, text.find('\0'));
    }
    // A backslash, '=' or line break in the name, or a line break in the data, would change how
    // reg_parse splits the line.
    if (value_name.find_first_of("\\=\r\n") != std::string_view::npos ||
        text.find_first_of("\r\n") != std::string_view::npos || !keepable_key(opened.path)) {
        return ERROR_INVALID_PARAMETER;
    }
    return rewrite(opened.file, [&](std::vector<RegEntry> &entries, bool &changed) -> LONG {
        // The value replaces an earlier one of its name, and the key's line: the value now holds the key.
        std::erase_if(entries, [&](const RegEntry &entry) {
            return equal_folded(entry.path, opened.path) && (entry.key_only || equal_folded(entry.name, value_name));
        });
        // Appending at the end moves a rewritten value to the last enumeration index of its key.
        entries.push_back({opened.path, std::string(value_name), std::string(text)});
        changed = true;
        return ERROR_SUCCESS;
    });
}

// Values are enumerated by index over a fresh read of the file, so indices shift if the file
// changes between calls.
extern "C" LONG RegEnumValueA(HKEY key, DWORD index, char *name, DWORD *name_size, DWORD *, DWORD *type, BYTE *data,
                              DWORD *data_size) {
    nt_regkey opened;
    {
        std::lock_guard lock(g_mutex);
        if (!is_open(key)) return ERROR_INVALID_HANDLE;
        opened = *key;
    }
    if (name == nullptr || name_size == nullptr) return ERROR_INVALID_PARAMETER;
    // The key's values in file order, a later line of a name replacing an earlier one.
    std::vector<RegEntry> values;
    for (RegEntry &entry : read_entries(opened.file).value_or(std::vector<RegEntry>{})) {
        if (entry.key_only || !equal_folded(entry.path, opened.path)) continue;
        // Dropping the earlier copy before appending puts a repeated name at the position of its
        // last line.
        std::erase_if(values, [&](const RegEntry &seen) { return equal_folded(seen.name, entry.name); });
        values.push_back(std::move(entry));
    }
    if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
    const RegEntry &value = values[index];
    // On entry, name_size counts the terminator, and on success it becomes the length without it.
    // For example, Size needs 5 and returns 4. A too-small name buffer returns without updating
    // name_size.
    if (value.name.size() + 1 > *name_size) return ERROR_MORE_DATA;
    const DWORD needed = static_cast<DWORD>(value.data.size() + 1);
    // Data is optional: with data null, only the needed size is reported through data_size.
    if (data != nullptr && (data_size == nullptr || *data_size < needed)) {
        if (data_size != nullptr) *data_size = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(name, value.name.c_str(), value.name.size() + 1);
    *name_size = static_cast<DWORD>(value.name.size());
    if (type != nullptr) *type = REG_SZ;
    if (data != nullptr) std::memcpy(data, value.data.c_str(), needed);
    if (data_size != nullptr) *data_size = needed;
    return ERROR_SUCCESS;
}

// A missing value returns ERROR_FILE_NOT_FOUND and leaves the file unwritten.
extern "C" LONG RegDeleteValueA(HKEY key, const char *name) {
    nt_regkey opened;
    {
        std::lock_guard lock(g_mutex);
        if (!is_open(key)) return ERROR_INVALID_HANDLE;
        opened = *key;
    }
    if (name == nullptr) return ERROR_INVALID_PARAMETER;
    const std::string_view value_name(name);
    return rewrite(opened.file, [&](std::vector<RegEntry> &entries, bool &changed) -> LONG {
        // Every matching line goes, including duplicates of the same name, and changed is true if
        // any matched.
        changed = std::erase_if(entries, [&](const RegEntry &entry) {
                      return !entry.key_only && equal_folded(entry.path, opened.path) &&
                             equal_folded(entry.name, value_name);
                  }) != 0;
        if (!changed) return ERROR_FILE_NOT_FOUND;
        // The key stays when its last value goes.
        if (!ntcompat::reg_key_exists(entries, opened.path)) entries.push_back({opened.path, "", "", true});
        return ERROR_SUCCESS;
    });
}

// The key and everything below it are removed in one rewrite, and a file root cannot be deleted.
// Handles already open on the key remain in g_open and find nothing afterwards.
extern "C" LONG RegDeleteKeyA(HKEY root, const char *subkey) {
    const std::optional<nt_regkey> doomed = resolve(root, subkey);
    if (!doomed || doomed->path.empty()) return ERROR_INVALID_PARAMETER;
    return rewrite(doomed->file, [&](std::vector<RegEntry> &entries, bool &changed) -> LONG {
        // Matching is case-insensitive and stops at backslash boundaries, so deleting A leaves AB.
        changed = std::erase_if(entries, [&](const RegEntry &entry) { return at_or_below(entry.path, doomed->path); }) != 0;
        return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

extern "C" LONG RegCloseKey(HKEY key) {
    {
        std::lock_guard lock(g_mutex);
        // An unknown or already closed handle is refused before delete, so closing twice does not
        // free twice.
        if (g_open.erase(key) == 0) return ERROR_INVALID_HANDLE;
    }
    // The delete happens outside the lock, since no lookup can reach the key once it is removed
    // from g_open.
    delete key;
    return ERROR_SUCCESS;
}
