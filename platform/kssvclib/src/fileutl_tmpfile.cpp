// Temporary files with a prefix and an extension.
#include "kssvclib/fileutl_tmpfile.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Builds an mkstemps template, opens the file with mode, and copies the final name into path only
// on success. With no slash in prefix, prefix "log", extension "txt" and TMPDIR unset, the
// template is /tmp/logXXXXXX.txt.
FILE *make(const char *prefix, const char *extension, char *path, size_t size, const char *mode) {
    if (path == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    std::string name;
    if (prefix != nullptr && std::strpbrk(prefix, "/\\") != nullptr) {
        // A prefix with a directory part places the file there.
        name = prefix;
        // Backslashes become slashes before the name reaches mkstemps.
        std::replace(name.begin(), name.end(), '\\', '/');
        name += "XXXXXX";
    } else {
        const char *dir = std::getenv("TMPDIR");
        name = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + (prefix != nullptr ? prefix : "hv") +
               "XXXXXX";
    }
    const bool has_extension = extension != nullptr && *extension != '\0';
    if (has_extension) name += std::string(".") + extension;
    // path must hold the name and its terminating null; checking before mkstemps means no file is
    // made when it won't fit.
    if (name.size() + 1 > size) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    // The suffix length counts the dot: 4 for "txt", so mkstemps fills the six X's just before
    // ".txt".
    const int fd = mkstemps(name.data(), has_extension ? static_cast<int>(std::strlen(extension) + 1) : 0);
    if (fd < 0) return nullptr;
    FILE *file = fdopen(fd, mode);
    if (file == nullptr) {
        // fdopen's errno is kept across close and unlink, which remove the half-made file.
        const int error = errno;
        close(fd);
        unlink(name.c_str());
        errno = error;
        return nullptr;
    }
    std::memcpy(path, name.c_str(), name.size() + 1);
    return file;
}

}  // namespace

// The int argument is ignored; the two entry points differ only in stdio mode.
extern "C" FILE *fileutl_tmpfile_ext(const char *prefix, const char *extension, int, char *path, size_t size) {
    return make(prefix, extension, path, size, "w+");
}

extern "C" FILE *fileutl_tmpfile_ext_binary(const char *prefix, const char *extension, int, char *path,
                                            size_t size) {
    return make(prefix, extension, path, size, "w+b");
}
