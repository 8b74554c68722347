// File-system kinds over statfs, and the reachability of hosts from the broker's table.
#include "ntcompatlib/nt_fsinfo.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "unix_nt_path.h"
#include "xdrlib/locd.h"

namespace {

// Magic numbers of the network file systems (statfs f_type).
constexpr long kNfs = 0x6969;
constexpr long kSmb = 0x517b;
// Any FUSE mount reports this one type, so is_remote counts every FUSE file system as remote, not
// only those over ssh.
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
    // Walks up one component at a time: for a missing "/a/b/c" it tries "/a/b", then "/a", then
    // "/"; the slash at index 0 is kept so the root itself is tried once before giving up.
    while (true) {
        if (statfs(host.c_str(), &out) == 0) return true;
        const size_t slash = host.find_last_of('/');
        // A path with no slash left, or the root that has already failed, ends the walk; errno is
        // then still that of the last failed statfs.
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
    // A failed broker lookup and a known but unreachable host both give 0.
    return locd_hostinfo(host, &info) == TBS_ST_OK && info.reachable != 0 ? 1 : 0;
}

extern "C" int unix_nt_chmod(const char *path, unsigned int mode) {
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    std::string host;
    if (!unix_nt_host_path(path, host)) return -1;
    // chmod follows symbolic links, so a link's target changes, not the link.
    return chmod(host.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : -1;
}

extern "C" int nt_win32error2errno(long code) {
    switch (code) {
    case 0: return 0;
    case 2: return ENOENT;
    case 5: return EACCES;
    case 14: return ENOMEM;
    // Both "file not found" (2) and a bad network name (67) become ENOENT; 259, "no more items",
    // is not an error and maps to 0.
    case 67: return ENOENT;
    case 80: return EEXIST;
    case 87: return EINVAL;
    case 111: return ENAMETOOLONG;
    case 259: return 0;
    default: return EIO;
    }
}

namespace {

constexpr long kErrorFileNotFound = 2;
constexpr long kErrorAccessDenied = 5;
constexpr long kErrorNoMemory = 14;
constexpr long kErrorWriteFault = 29;
constexpr long kErrorFileExists = 80;
constexpr long kErrorInvalidParameter = 87;
constexpr long kErrorBufferOverflow = 111;

// The UTF-8 form of a terminated wide pathname; false for a broken surrogate pair.
bool narrow(const nt_wchar_t *wide, std::string &out) {
    out.clear();
    for (const nt_wchar_t *unit = wide; *unit != 0; ++unit) {
        uint32_t code = *unit;
        // A high surrogate must be followed by a low one; the terminator fails that test, so a
        // pair cut off at the end is rejected without reading past it.
        if (code >= 0xd800 && code < 0xdc00) {
            if (unit[1] < 0xdc00 || unit[1] >= 0xe000) return false;
            // Example: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which the
            // last branch writes as four bytes.
            code = 0x10000 + ((code - 0xd800) << 10) + (unit[1] - 0xdc00);
            ++unit;
        } else if (code >= 0xdc00 && code < 0xe000) {
            return false;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xc0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xe0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        }
    }
    return true;
}

long win32_error_of(int error) {
    switch (error) {
    case ENOENT: case ENOTDIR: return kErrorFileNotFound;
    case EACCES: case EPERM: case EROFS: return kErrorAccessDenied;
    case EEXIST: return kErrorFileExists;
    case EINVAL: case EISDIR: return kErrorInvalidParameter;
    case ENAMETOOLONG: return kErrorBufferOverflow;
    case ENOMEM: return kErrorNoMemory;
    // Any errno not listed, such as ENOSPC or EIO, becomes the catch-all write fault 29.
    default: return kErrorWriteFault;
    }
}

}  // namespace

extern "C" long nt_get_wide_path(const char *path, nt_wchar_t *buffer, size_t count) {
    if (path == nullptr || buffer == nullptr || count == 0) return kErrorInvalidParameter;
    size_t used = 0;
    const auto *byte = reinterpret_cast<const unsigned char *>(path);
    auto put = [&](uint32_t unit) {
        // One unit is always held back for the terminator: with count 3, "ab" fits and the third
        // character of "abc" fails.
        if (used + 1 >= count) return false;
        buffer[used++] = static_cast<nt_wchar_t>(unit);
        return true;
    };
    while (*byte != 0) {
        uint32_t code = 0;
        int more = 0;
        if (*byte < 0x80) {
            code = *byte;
        } else if ((*byte & 0xe0) == 0xc0) {
            code = *byte & 0x1f;
            more = 1;
        } else if ((*byte & 0xf0) == 0xe0) {
            code = *byte & 0x0f;
            more = 2;
        } else if ((*byte & 0xf8) == 0xf0) {
            code = *byte & 0x07;
            more = 3;
        } else {
            // buffer[0] can be written because count was checked to be non-zero; on every failure
            // the caller gets an empty string, never half a path.
            buffer[0] = 0;
            return kErrorInvalidParameter;
        }
        ++byte;
        for (int i = 0; i < more; ++i, ++byte) {
            // The terminator fails this test too, so a multi-byte sequence cut short at the end of
            // path is rejected instead of read past.
            if ((*byte & 0xc0) != 0x80) {
                buffer[0] = 0;
                return kErrorInvalidParameter;
            }
            code = (code << 6) | (*byte & 0x3f);
        }
        const bool fits = code < 0x10000
                              ? put(code)
                              : put(0xd800 + ((code - 0x10000) >> 10)) && put(0xdc00 + ((code - 0x10000) & 0x3ff));
        if (!fits) {
            buffer[0] = 0;
            return kErrorBufferOverflow;
        }
    }
    buffer[used] = 0;
    return 0;
}

extern "C" long nt_copy_file_wide(const nt_wchar_t *from, const nt_wchar_t *to, int fail_if_exists) {
    std::string source;
    std::string target;
    if (from == nullptr || to == nullptr || !narrow(from, source) || !narrow(to, target)) return kErrorInvalidParameter;
    std::string host_source;
    std::string host_target;
    if (!unix_nt_host_path(source.c_str(), host_source) || !unix_nt_host_path(target.c_str(), host_target)) {
        return win32_error_of(errno);
    }
    // Through the open files: each pathname is looked up once.
    const int in = open(host_source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return win32_error_of(errno);
    struct stat from_status {};
    const bool statted = fstat(in, &from_status) == 0;
    if (!statted || !S_ISREG(from_status.st_mode)) {
        const long code = statted ? kErrorInvalidParameter : win32_error_of(errno);
        close(in);
        return code;
    }
    // No O_TRUNC and a mode of owner-write only: the target is emptied only after the checks
    // below, and fchmod later gives it the source's bits. With fail_if_exists an existing target
    // fails here with EEXIST, that is 80.
    const int out = open(host_target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (fail_if_exists != 0 ? O_EXCL : 0),
                         S_IWUSR);
    if (out < 0) {
        const long code = win32_error_of(errno);
        close(in);
        return code;
    }
    auto fail = [&](long code) {
        close(out);
        close(in);
        return code;
    };
    // Nothing is truncated before the target is known to be another regular file.
    struct stat to_status {};
    if (fstat(out, &to_status) != 0) return fail(win32_error_of(errno));
    // Copying a file onto itself, even through another name or a link, is refused with 80 whether
    // or not fail_if_exists was given, since truncating it would destroy the source.
    if (to_status.st_dev == from_status.st_dev && to_status.st_ino == from_status.st_ino) return fail(kErrorFileExists);
    if (!S_ISREG(to_status.st_mode)) return fail(kErrorInvalidParameter);
    if (to_status.st_size != 0 && ftruncate(out, 0) != 0) return fail(win32_error_of(errno));
    if (fchmod(out, from_status.st_mode & 07777) != 0) return fail(win32_error_of(errno));
    // The size read decides; a file that tells none (size 0) is read to its end.
    off_t offset = 0;
    bool by_sendfile = from_status.st_size > 0;
    while (by_sendfile && offset < from_status.st_size) {
        // sendfile advances offset itself; only st_size bytes as seen at fstat are copied, so data
        // appended later is not.
        const ssize_t sent = sendfile(out, in, &offset, static_cast<size_t>(from_status.st_size - offset));
        if (sent < 0 && errno == EINTR) continue;
        // The fallback to read and write is taken only when the very first call is refused; a
        // refusal after data has been sent is a real error.
        if (sent < 0 && (errno == EINVAL || errno == ENOSYS) && offset == 0) {
            by_sendfile = false;  // not between these files: read and write
            break;
        }
        if (sent < 0) return fail(win32_error_of(errno));
        // A source that shrank while being copied ends the loop early, leaving a shorter target.
        if (sent == 0) break;
    }
    char block[64 * 1024];
    // Also runs for a source that reported size 0, so files whose size is not known in advance are
    // read to their end.
    while (!by_sendfile) {
        const ssize_t got = read(in, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(win32_error_of(errno));
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(out, block + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return fail(win32_error_of(errno));
            done += put;
        }
    }
    // A failing close of the target can be the first report of a failed write, so it is returned;
    // the source's close result is not checked.
    if (close(out) != 0) {
        const long code = win32_error_of(errno);
        close(in);
        return code;
    }
    close(in);
    return 0;
}
