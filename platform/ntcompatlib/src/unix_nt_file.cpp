// Stream calls of the compatibility layer.
#include "ntcompatlib/unix_nt.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "unix_nt_path.h"


extern "C" FILE *unix_nt_fopen(const char *path, const char *mode) {
    if (path == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    std::string host;
    if (!unix_nt_host_path(path, host)) {
        return nullptr;
    }
    // The mode string goes to the host fopen unchanged.
    FILE *stream = std::fopen(host.c_str(), mode);
    if (stream == nullptr) {
        return nullptr;
    }
    // The host opens directories for reading; the system's callers expect a refusal.
    struct stat status {};
    // If fstat itself fails, the stream is returned as opened.
    if (fstat(fileno(stream), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(stream);
        errno = EISDIR;
        return nullptr;
    }
    return stream;
}

extern "C" int unix_nt_fclose(FILE *stream) {
    if (stream == nullptr) {
        errno = EINVAL;
        return EOF;
    }
    // Any nonzero fclose result is normalised to EOF.
    return std::fclose(stream) != 0 ? EOF : 0;
}

extern "C" int unix_nt_access(const char *path, int mode) {
    int host_mode = 0;
    // Only the runtime's modes are accepted: 0 (exists), 2 (write), 4 (read) and 6 (both). Any
    // other mode clears path, so the null check below rejects it with EINVAL.
    switch (mode) {
    case 0: host_mode = F_OK; break;
    case 2: host_mode = W_OK; break;
    case 4: host_mode = R_OK; break;
    case 6: host_mode = R_OK | W_OK; break;
    default: path = nullptr; break;
    }
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    std::string host;
    if (!unix_nt_host_path(path, host)) {
        return -1;
    }
    // access's errno is left for the caller, and the result is normalised to 0 or -1.
    return access(host.c_str(), host_mode) == 0 ? 0 : -1;
}

extern "C" int unix_nt_unlink(const char *path) {
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    std::string host;
    if (!unix_nt_host_path(path, host)) {
        return -1;
    }
    // unlink's errno passes through when the file cannot be removed.
    return unlink(host.c_str()) == 0 ? 0 : -1;
}

extern "C" int unix_nt_rename(const char *from, const char *to) {
    if (from == nullptr || to == nullptr) {
        errno = EINVAL;
        return -1;
    }
    std::string host_from;
    std::string host_to;
    // Both paths must map. If the first fails, the second is not tried, and errno comes from
    // whichever one failed.
    if (!unix_nt_host_path(from, host_from) || !unix_nt_host_path(to, host_to)) {
        return -1;
    }
    return rename(host_from.c_str(), host_to.c_str()) == 0 ? 0 : -1;
}
