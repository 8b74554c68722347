// Whole-file reads and writes.
#include "kssvclib/fileutl.h"
#include "kssvclib/strutl.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// The "/" path the host sees, or empty (errno set) when it does not fit.
std::string host_form(const char *path) {
    char buffer[FILEUTL_MAX_PNAME];
    // The path is made absolute by fileutl_absobjpn into a FILEUTL_MAX_PNAME buffer.
    if (path == nullptr || fileutl_absobjpn(path, sizeof buffer, buffer) != 0) {
        // A null path sets EINVAL, and any conversion failure sets ENAMETOOLONG.
        errno = path == nullptr ? EINVAL : ENAMETOOLONG;
        return {};
    }
    return buffer;
}

}  // namespace

// Reads the whole file into a terminated stg_malloc buffer; on failure it returns
// FILEUTL_ERRNO_FAILURE with errno set and *out null.
extern "C" int strutl_read(const char *path, char **out) {
    if (out == nullptr) {
        errno = EINVAL;
        return FILEUTL_ERRNO_FAILURE;
    }
    *out = nullptr;
    const std::string host = host_form(path);
    const int fd = host.empty() ? -1 : open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return FILEUTL_ERRNO_FAILURE;
    }
    std::string text;
    char chunk[8192];
    ssize_t got = 0;
    // Reads until read returns 0, retrying reads cut short by EINTR.
    while ((got = read(fd, chunk, sizeof chunk)) != 0) {
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // errno is saved around close so that the caller sees the read's error.
            const int saved = errno;
            close(fd);
            errno = saved;
            return FILEUTL_ERRNO_FAILURE;
        }
        text.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    char *copy = static_cast<char *>(stg_malloc(text.size() + 1));
    if (copy == nullptr) {
        errno = ENOMEM;
        return FILEUTL_ERRNO_FAILURE;
    }
    std::memcpy(copy, text.c_str(), text.size() + 1);
    *out = copy;
    return 0;
}

extern "C" int strutl_write(const char *path, const char *text) {
    // Writes all of text to a temporary file in the same directory and renames it over the target,
    // so the path names either the old content or the full new one.
    const std::string host = host_form(path);
    if (host.empty() || text == nullptr) {
        errno = host.empty() ? errno : EINVAL;
        return FILEUTL_ERRNO_FAILURE;
    }
    std::string temporary = host + ".XXXXXX";
    // mkstemp replaces the six X characters with a unique suffix.
    const int fd = mkstemp(temporary.data());  // mode 0600
    if (fd < 0) {
        return FILEUTL_ERRNO_FAILURE;
    }
    const size_t length = std::strlen(text);
    size_t done = 0;
    while (done < length) {
        const ssize_t wrote = write(fd, text + done, length - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            break;
        }
        done += static_cast<size_t>(wrote);
    }
    // The fsync comes before the rename so the data reaches disk before the name points to it.
    const bool ok = done == length && fsync(fd) == 0;
    const int saved = errno;
    close(fd);
    if (!ok || rename(temporary.c_str(), host.c_str()) != 0) {
        // The errno reported is the first failure, either from the write or fsync or from the
        // rename.
        const int failure = ok ? errno : saved;
        unlink(temporary.c_str());
        errno = failure;
        return FILEUTL_ERRNO_FAILURE;
    }
    return 0;
}
