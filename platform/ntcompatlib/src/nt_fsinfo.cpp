// File-system kinds over statfs, and the reachability of hosts from the broker's table.
#include "ntcompatlib/nt_fsinfo.h"

#include <sys/stat.h>
#include <sys/statfs.h>

#include <cerrno>
#include <string>

#include "unix_nt_path.h"
#include "xdrlib/locd.h"

namespace {

// Magic numbers of the network file systems (statfs f_type).
constexpr long kNfs = 0x6969;
constexpr long kSmb = 0x517b;
constexpr long kCifs = 0xff534d42;
constexpr long kSmb2 = 0xfe534d42;
constexpr long kFuse = 0x65735546;

// statfs of path or of the nearest existing directory above it.
bool fs_of(const char *path, struct statfs &out) {
    std::string host;
    if (path == nullptr) {
        errno = EINVAL;
        return false;
    }
    if (!unix_nt_host_path(path, host)) return false;
    while (true) {
        if (statfs(host.c_str(), &out) == 0) return true;
        const size_t slash = host.find_last_of('/');
        if (slash == std::string::npos || host.size() <= 1) return false;
        host.erase(slash == 0 ? 1 : slash);
    }
}

bool is_remote(const struct statfs &info) {
    const long type = static_cast<long>(info.f_type);
    return type == kNfs || type == kSmb || type == kCifs || type == kSmb2 || type == kFuse;
}

}  // namespace

extern "C" int nt_get_drive_type(const char *path) {
    struct statfs info {};
    if (!fs_of(path, info)) return NT_DRIVE_UNKNOWN;
    return is_remote(info) ? NT_DRIVE_REMOTE : NT_DRIVE_FIXED;
}

extern "C" int nt_get_fs_type(const char *path) {
    struct statfs info {};
    if (!fs_of(path, info)) return -1;
    return is_remote(info) ? 1 : 0;
}

extern "C" int ntx_ping_host(const char *host) {
    if (host == nullptr || *host == '\0') return 0;
    locd_host_info_t info{};
    return locd_hostinfo(host, &info) == TBS_ST_OK && info.reachable != 0 ? 1 : 0;
}

extern "C" int unix_nt_chmod(const char *path, unsigned int mode) {
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    std::string host;
    if (!unix_nt_host_path(path, host)) return -1;
    return chmod(host.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : -1;
}

extern "C" int nt_win32error2errno(long code) {
    switch (code) {
    case 0: return 0;
    case 2: return ENOENT;
    case 5: return EACCES;
    case 14: return ENOMEM;
    case 67: return ENOENT;
    case 80: return EEXIST;
    case 87: return EINVAL;
    case 111: return ENAMETOOLONG;
    case 259: return 0;
    default: return EIO;
    }
}
