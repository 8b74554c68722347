// Decodes arbitrary bytes as a registry file's text or, after a first byte 'D', as the drive
// table, from memory through the parsers the library reads its files with: what a rewrite
// writes must read back as the same entries. A first byte 'F' runs the rest of the input
// through the files instead (the first byte after it picks HKLM, HKCU or HKCR, or 'D' the
// drive table): the registry file is written, a key and a value are written into it, read
// back and deleted again; the drive table's letters are asked and one connection is added
// and removed. Only inputs so marked pay for the files, locks, fsyncs and renames.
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
#include <string_view>
#include <vector>

#include "drive_table.h"
#include "hvtest/fuzz_scratch.h"
#include "ntcompatlib/nt_wnet.h"
#include "ntcompatlib/winreg.h"
#include "winreg_text.h"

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

// Q, which the target adds, and the first three letters the table names (a letter before a
// colon, in either case): each question reads the table and the profile again, and the
// decoding of every line is the memory road's.
std::set<char> asked_letters(const uint8_t *data, size_t size) {
    std::set<char> letters{'Q'};
    for (size_t i = 0; i + 1 < size && letters.size() < 4; ++i) {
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

namespace {

void registry_file(const uint8_t *data, size_t size) {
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
}

// The entries of a registry text survive a rewrite; every key they name is found again.
void registry_text(std::string_view text) {
    const std::vector<ntcompat::RegEntry> entries = ntcompat::reg_parse(text);
    if (ntcompat::reg_parse(ntcompat::reg_format(entries)) != entries) abort();
    for (const ntcompat::RegEntry &entry : entries) {
        if (!ntcompat::reg_key_exists(entries, entry.path)) abort();
    }
}

// The lines of a drive table survive a rewrite, and each letter finds a line of its own.
void drive_text(std::string_view text) {
    const std::vector<ntcompat::DriveLine> lines = ntcompat::drive_table_parse(text);
    if (ntcompat::drive_table_parse(ntcompat::drive_table_format(lines)) != lines) abort();
    for (const ntcompat::DriveLine &line : lines) {
        if (line.letter != 0 && (!std::isupper(static_cast<unsigned char>(line.letter)) ||
                                 line.text.find(line.target) == std::string::npos)) {
            abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    if (data[0] == 'D') {
        drive_text(rest);
    } else if (data[0] != 'F') {
        registry_text(std::string_view(reinterpret_cast<const char *>(data), size));
    } else if (size > 1 && data[1] == 'D') {
        drive_table(data + 2, size - 2);
    } else if (size > 1) {
        registry_file(data + 1, size - 1);
    }
    return 0;
}
