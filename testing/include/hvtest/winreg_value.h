// A registry value as a test expects it: its text, or "#<error code>" of the open or the read.
#ifndef HVTEST_WINREG_VALUE_H
#define HVTEST_WINREG_VALUE_H

#include <string>

#include "ntcompatlib/winreg.h"

namespace hvtest {

inline std::string registry_value(HKEY root, const std::string &key, const char *name = "") {
    HKEY opened = nullptr;
    const LONG status = RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &opened);
    if (status != ERROR_SUCCESS) return "#" + std::to_string(status);
    char data[1024] = {};
    DWORD size = sizeof data;
    const LONG read = RegQueryValueExA(opened, name, nullptr, nullptr, reinterpret_cast<BYTE *>(data), &size);
    RegCloseKey(opened);
    return read == ERROR_SUCCESS ? std::string(data) : "#" + std::to_string(read);
}

}  // namespace hvtest

#endif
