// Registry reads over the text files winreg/HKLM and winreg/HKCU of the configuration home.
#include "ntcompatlib/winreg.h"

#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "kssvclib/ks_home.h"

struct nt_regkey {
    std::string file;  // "winreg/HKLM" or "winreg/HKCU"
    std::string path;  // the key's path, without a trailing backslash
};

namespace {

std::mutex g_mutex;
std::set<HKEY> g_open;

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

std::string trimmed_key(std::string_view key) {
    while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
    while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
    return std::string(key);
}

std::optional<std::string> root_file(HKEY root) {
    if (root == HKEY_LOCAL_MACHINE) return "winreg/HKLM";
    if (root == HKEY_CURRENT_USER) return "winreg/HKCU";
    return std::nullopt;
}

// Calls visit(key path, value name, data) for every well-formed line of the file; false when
// the file cannot be read.
template <class Visit>
bool read_values(const std::string &file, Visit visit) {
    char path[4096];
    if (ks_home_path(path, sizeof path, file.c_str()) != 0) return false;
    std::ifstream stream(path);
    if (!stream) return false;
    std::string line;
    while (std::getline(stream, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string_view full = std::string_view(line).substr(0, equals);
        const size_t slash = full.rfind('\\');
        if (slash == std::string_view::npos) continue;
        visit(full.substr(0, slash), full.substr(slash + 1), std::string_view(line).substr(equals + 1));
    }
    return true;
}

bool is_open(HKEY key) {
    std::lock_guard lock(g_mutex);
    return g_open.count(key) != 0;
}

}  // namespace

extern "C" LONG RegOpenKeyExA(HKEY root, const char *subkey, DWORD, DWORD, HKEY *key) {
    const std::optional<std::string> file = root_file(root);
    if (!file || subkey == nullptr || key == nullptr) return ERROR_INVALID_PARAMETER;
    const std::string wanted = trimmed_key(subkey);
    bool exists = false;
    const bool readable = read_values(*file, [&](std::string_view path, std::string_view, std::string_view) {
        const std::string_view key_path = std::string_view(path).substr(0, std::min(path.size(), wanted.size()));
        if (equal_folded(key_path, wanted) && (path.size() == wanted.size() || wanted.empty() || path[wanted.size()] == '\\')) {
            exists = true;
        }
    });
    if (!readable || !exists) return ERROR_FILE_NOT_FOUND;
    auto *opened = new nt_regkey{*file, wanted};
    std::lock_guard lock(g_mutex);
    g_open.insert(opened);
    *key = opened;
    return ERROR_SUCCESS;
}

extern "C" LONG RegQueryValueExA(HKEY key, const char *name, DWORD *, DWORD *type, BYTE *data, DWORD *size) {
    if (!is_open(key)) return ERROR_INVALID_HANDLE;
    if (name == nullptr || size == nullptr) return ERROR_INVALID_PARAMETER;
    std::optional<std::string> value;
    read_values(key->file, [&](std::string_view path, std::string_view value_name, std::string_view text) {
        if (equal_folded(path, key->path) && equal_folded(value_name, name)) value = std::string(text);
    });
    if (!value) return ERROR_FILE_NOT_FOUND;
    if (type != nullptr) *type = REG_SZ;
    const DWORD needed = static_cast<DWORD>(value->size() + 1);
    const DWORD room = *size;
    *size = needed;
    if (data == nullptr) return ERROR_SUCCESS;
    if (room < needed) return ERROR_MORE_DATA;
    std::memcpy(data, value->c_str(), needed);
    return ERROR_SUCCESS;
}

extern "C" LONG RegCloseKey(HKEY key) {
    {
        std::lock_guard lock(g_mutex);
        if (g_open.erase(key) == 0) return ERROR_INVALID_HANDLE;
    }
    delete key;
    return ERROR_SUCCESS;
}
