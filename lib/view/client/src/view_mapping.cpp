// Drive letters mapped to dynamic views.
#include "viewclilib/view_mapping.h"

#include <cstring>
#include <string>

#include "ntcompatlib/nt_wnet.h"
#include "ntcompatlib/ntregy_param.h"

namespace {

// Maps drive letters to view shares through the Windows networking calls and removes such mappings
// again. view_add_mapping builds the share name \\server\tag from the driver's server parameter
// ("view" when unset) and connects one drive to it. view_remove_mappings walks every drive letter
// and drops each one bound either to that share or, as a DOS device, to the tag under the views
// drive. Both build names through bounded, so a name of 1024 bytes or more is dropped rather than
// truncated.
constexpr size_t kTargetSize = 1024;
constexpr const char *kProvider = "Helvane Dynamic Views";

// A driver parameter, else its installation default (empty when neither is there).
std::string parameter(int number, size_t size, bool with_default) {
    // The buffer is size bytes of NULs; the driver call writes a NUL-terminated string into it,
    // and the resize below cuts it at the first NUL.
    std::string value(size, '\0');
    if (ntregy_get_vvfs_param(number, value.data(), size) != TBS_ST_OK) {
        // Without with_default a missing parameter gives an empty string at once; with it, the
        // installation default is tried, and its failure also gives empty.
        if (!with_default || ntregy_get_default_param(number, value.data(), size) != TBS_ST_OK) return std::string();
    }
    value.resize(std::strlen(value.c_str()));
    return value;
}

// text when it fits the 1024-byte target buffer, else empty.
std::string bounded(std::string text) { return text.size() < kTargetSize ? text : std::string(); }

}  // namespace

extern "C" {

uint32_t view_add_mapping(const char *tag, const char *local, int persistent) {
    std::string server = parameter(NTREGY_VVFS_SERVER_NAME, 256, false);
    // The server is read without a default, so an unset one becomes "view": tag "dev" gives
    // \\view\dev.
    if (server.empty()) server = "view";
    const std::string remote = bounded("\\\\" + server + "\\" + (tag != nullptr ? tag : ""));
    // Only a name too long for the target buffer is empty here.
    if (remote.empty()) return ERROR_BAD_NET_NAME;
    NETRESOURCEA resource{};
    resource.dwType = RESOURCETYPE_DISK;
    resource.lpLocalName = const_cast<char *>(local);
    resource.lpRemoteName = const_cast<char *>(remote.c_str());
    resource.lpProvider = const_cast<char *>(kProvider);
    // A nonzero persistent asks for the mapping to be recorded in the user profile; the Windows
    // error code is returned as is.
    return WNetAddConnection2A(&resource, nullptr, nullptr, persistent != 0 ? CONNECT_UPDATE_PROFILE : 0);
}

void view_remove_mappings(const char *tag, int persistent) {
    const std::string view = tag != nullptr ? tag : "";
    // Both parameters here fall back to installation defaults, and an empty server is kept rather
    // than replaced by "view" as in view_add_mapping.
    const std::string server = parameter(NTREGY_VVFS_SERVER_NAME, 256, true);
    const std::string drive = parameter(NTREGY_VVFS_VIEWS_DRIVE, 8192, true);
    const std::string remote = bounded("\\\\" + server + "\\" + view);
    // The drive parameter names the drive with or without its colon.
    const std::string letter = drive.empty() ? std::string() : drive.substr(0, 1);
    const std::string device = bounded("\\??\\" + letter + ":\\" + view);
    // Letters are scanned from Z down to A; each is first checked as a network connection and,
    // only when that does not match, as a DOS device.
    for (char c = 'Z'; c >= 'A'; --c) {
        const char local[3] = {c, ':', '\0'};
        if (!remote.empty()) {
            char name[kTargetSize];
            DWORD size = sizeof name;
            const DWORD found = WNetGetConnectionA(local, name, &size);
            // A connection reported as unavailable still yields its remote name, so a remembered
            // but disconnected mapping is also cancelled.
            if ((found == ERROR_SUCCESS || found == ERROR_CONNECTION_UNAVAIL) && remote == name) {
                WNetCancelConnection2A(local, persistent != 0 ? CONNECT_UPDATE_PROFILE : 0, FALSE);
                continue;
            }
        }
        if (!device.empty()) {
            char targets[kTargetSize];
            // QueryDosDeviceA writes a list of targets; the comparison reads only the first, and
            // the targets string found is passed back so that definition is the one removed.
            if (QueryDosDeviceA(local, targets, sizeof targets) != 0 && device == targets) {
                DefineDosDeviceA(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION, local, targets);
            }
        }
    }
}

}  // extern "C"
