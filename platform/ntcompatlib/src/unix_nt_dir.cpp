// Directory calls of the compatibility layer.
#include "ntcompatlib/unix_nt_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "unix_nt_path.h"

extern "C" int unix_nt_mkdir(const char *path, mode_t mode) {
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    std::string host;
    // On a mapping failure, errno is already set by unix_nt_host_path.
    if (!unix_nt_host_path(path, host)) return -1;
    // mkdir's errno passes through, and every failure becomes -1.
    return mkdir(host.c_str(), mode) == 0 ? 0 : -1;
}
