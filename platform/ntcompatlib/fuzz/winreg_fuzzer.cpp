// Feeds arbitrary bytes as a registry file (the first byte picks HKLM, HKCU or HKCR), then
// writes a key and a value into it, reads the value back and deletes the key again: the
// reader must take any file, and a rewrite must keep what it wrote readable. A first byte
// 'D' feeds the drive table instead, asks the connection and device of every letter it can
// name, and adds and removes one connection.
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "hvtest/fuzz_scratch.h"
#include "ntcompatlib/nt_wnet.h"
#include "ntcompatlib/winreg.h"

namespace {

// A home of its own for the run, in memory when the host has a memory file system (every
// write of the registry is flushed to disk otherwise), removed at exit.
const std::string &home() {
    // Kept past the static destructors: the exit handler still needs it.
    static const std::string *path = new std::string([] {
        const std::string pattern = hvtest::fuzz_scratch_dir("hv_winreg_fuzz_");
        if (pattern.empty()) abort();
        setenv("HELVANE_HOME", pattern.c_str(), 1);
        std::filesystem::create_directories(pattern + "/winreg");
        std::filesystem::create_directories(pattern + "/config");
        atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(home(), ignored);
        });
        return pattern;
    }());
    return *path;
}

}  // namespace

namespace {

// The letters the table can name (a letter before a colon, in either case) and Q, which the
// target adds: every other letter answers as Q does before it is added, and each question
// reads the whole table again.
std::set<char> asked_letters(const uint8_t *data, size_t size) {
    std::set<char> letters{'Q'};
    for (size_t i = 0; i + 1 < size; ++i) {
        if (data[i + 1] == ':' && std::isalpha(data[i])) letters.insert(static_cast<char>(std::toupper(data[i])));
    }
    return letters;
}

void drive_table(const uint8_t *data, size_t size) {
    std::ofstream(home() + "/config/drives", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    for (const char letter : asked_letters(data, size)) {
        const char local[3] = {letter, ':', '\0'};
        char text[64];
        DWORD length = sizeof text;
        const DWORD found = WNetGetConnectionA(local, text, &length);
        const bool answered = found == ERROR_SUCCESS || found == ERROR_CONNECTION_UNAVAIL;
        if (answered && std::strlen(text) + 1 > sizeof text) abort();
        if (QueryDosDeviceA(local, text, sizeof text) > sizeof text) abort();
    }
    while (DefineDosDeviceA(DDD_REMOVE_DEFINITION, "Q:", nullptr)) {
    }
    NETRESOURCEA resource{};
    resource.dwType = RESOURCETYPE_DISK;
    resource.lpLocalName = const_cast<char *>("Q:");
    resource.lpRemoteName = const_cast<char *>("\\\\view\\fuzz");
    if (WNetAddConnection2A(&resource, nullptr, nullptr, 0) != ERROR_SUCCESS) abort();
    char text[64];
    DWORD length = sizeof text;
    if (WNetGetConnectionA("Q:", text, &length) != ERROR_SUCCESS || std::strcmp(text, "\\\\view\\fuzz") != 0) {
        abort();
    }
    if (WNetCancelConnection2A("Q:", 0, FALSE) != ERROR_SUCCESS) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    if (data[0] == 'D') {
        drive_table(data + 1, size - 1);
        return 0;
    }
    const HKEY roots[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT};
    const char *files[] = {"HKLM", "HKCU", "HKCR"};
    const size_t pick = data[0] % 3;
    std::ofstream(home() + "/winreg/" + files[pick], std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(data) + 1, static_cast<std::streamsize>(size - 1));

    HKEY any = nullptr;
    if (RegOpenKeyExA(roots[pick], "", 0, KEY_READ, &any) == ERROR_SUCCESS) RegCloseKey(any);
    HKEY key = nullptr;
    if (RegCreateKeyExA(roots[pick], "Fuzz\\Key", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) abort();
    if (RegSetValueExA(key, "v", 0, REG_SZ, reinterpret_cast<const BYTE *>("data"), 5) != ERROR_SUCCESS) abort();
    char value[8] = {};
    DWORD length = sizeof value;
    if (RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE *>(value), &length) != ERROR_SUCCESS ||
        std::strcmp(value, "data") != 0) {
        abort();
    }
    RegCloseKey(key);
    if (RegDeleteKeyA(roots[pick], "Fuzz") != ERROR_SUCCESS) abort();
    if (RegOpenKeyExA(roots[pick], "Fuzz\\Key", 0, KEY_READ, &key) != ERROR_FILE_NOT_FOUND) abort();
    return 0;
}
