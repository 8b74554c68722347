// Directory reading of the compatibility layer.
#include "ntcompatlib/unix_nt_readdir.h"

#include <cerrno>
#include <string>

#include "unix_nt_path.h"

extern "C" DIR *unix_nt_opendir(const char *path) {
    if (path == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    std::string host;
    // On a mapping failure, errno is already set by unix_nt_host_path.
    if (!unix_nt_host_path(path, host)) return nullptr;
    // The returned DIR is the host's own and is released with unix_nt_closedir.
    return opendir(host.c_str());
}

extern "C" struct dirent *unix_nt_readdir(DIR *dir) {
    if (dir == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    // Clearing errno lets a caller tell the end of the directory (null with errno 0) from a read
    // error (null with errno set).
    errno = 0;
    return readdir(dir);
}

extern "C" int unix_nt_closedir(DIR *dir) {
    if (dir == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // closedir's result is normalised to 0 or -1, and its errno passes through.
    return closedir(dir) == 0 ? 0 : -1;
}
