// Descriptor calls of the compatibility layer.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "ntcompatlib/unix_nt.h"
#include "unix_nt_path.h"

namespace {

// Every flag host_flags understands. Text and binary are accepted but add nothing on the host.
constexpr int kKnownFlags = UNIX_NT_O_WRONLY | UNIX_NT_O_RDWR | UNIX_NT_O_APPEND | UNIX_NT_O_NOINHERIT |
                            UNIX_NT_O_CREAT | UNIX_NT_O_TRUNC | UNIX_NT_O_EXCL | UNIX_NT_O_TEXT |
                            UNIX_NT_O_BINARY;

// The host's open flags for the C runtime's, or -1 for a combination that means nothing.
int host_flags(int flags) {
    // A single bit outside the known set makes the whole combination invalid.
    if ((flags & ~kKnownFlags) != 0) {
        return -1;
    }
    const bool write_only = (flags & UNIX_NT_O_WRONLY) != 0;
    const bool read_write = (flags & UNIX_NT_O_RDWR) != 0;
    if (write_only && read_write) {
        return -1;
    }
    // With neither access bit set, the file opens read-only, so a flags value of 0 means read.
    int host = write_only ? O_WRONLY : read_write ? O_RDWR : O_RDONLY;
    if ((flags & UNIX_NT_O_APPEND) != 0) host |= O_APPEND;
    // A descriptor not inherited by children corresponds to close-on-exec on the host.
    if ((flags & UNIX_NT_O_NOINHERIT) != 0) host |= O_CLOEXEC;
    if ((flags & UNIX_NT_O_CREAT) != 0) host |= O_CREAT;
    if ((flags & UNIX_NT_O_TRUNC) != 0) host |= O_TRUNC;
    if ((flags & UNIX_NT_O_EXCL) != 0) host |= O_EXCL;
    return host;
}

}  // namespace

extern "C" int unix_nt_open(const char *path, int flags, int mode) {
    const int host = host_flags(flags);
    if (path == nullptr || host < 0) {
        errno = EINVAL;
        return -1;
    }
    std::string host_path;
    if (!unix_nt_host_path(path, host_path)) {
        return -1;
    }
    // Only permission and mode bits of mode are passed on. open ignores mode unless O_CREAT is
    // given.
    return open(host_path.c_str(), host, static_cast<mode_t>(mode & 07777));
}

// close's result and errno pass through unchanged.
extern "C" int unix_nt_close(int fd) { return close(fd); }
