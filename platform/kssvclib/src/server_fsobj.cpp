#include "kssvclib/server_fsobj.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "kssvclib/fileutl.h"

namespace {

std::string host_path(const char *path) {
    std::string text = path;
    for (char &c : text) {
        if (c == '\\') c = '/';
    }
    return text;
}

/* The POSIX id of "S-1-22-1-<uid>" / "S-1-22-2-<gid>"; false for another SID. */
bool posix_id(const credutl_sid_t &sid, int kind, unsigned *id) {
    char text[CREDUTL_SID_STR_SIZE];
    if (credutl_sid_to_str(&sid, text, sizeof text) != 0) {
        return false;
    }
    const std::string prefix = "S-1-22-" + std::to_string(kind) + "-";
    const std::string value = text;
    if (value.compare(0, prefix.size(), prefix) != 0 || value.size() == prefix.size()) {
        return false;
    }
    unsigned long parsed = 0;
    for (std::size_t i = prefix.size(); i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9' || parsed > 0xFFFFFFFFul / 10) return false;
        parsed = parsed * 10 + static_cast<unsigned long>(value[i] - '0');
    }
    *id = static_cast<unsigned>(parsed);
    return true;
}

/* Gives path to the credentials' user (and group when it is a POSIX group). */
int give_to(const std::string &path, const credutl_sid_credentials_t *credentials) {
    unsigned uid = 0;
    unsigned gid = 0;
    if (credentials == nullptr || !posix_id(credentials->user, 1, &uid)) {
        return 0;
    }
    const gid_t group = posix_id(credentials->group, 2, &gid) ? static_cast<gid_t>(gid) : static_cast<gid_t>(-1);
    if (static_cast<uid_t>(uid) == geteuid() && group == static_cast<gid_t>(-1)) {
        return 0;
    }
    return lchown(path.c_str(), static_cast<uid_t>(uid), group) == 0 ? 0 : FILEUTL_ERRNO_FAILURE;
}

}  // namespace

extern "C" int server_create_fsobj(const char *path, const credutl_sid_credentials_t *credentials, mode_t mode,
                                   int directory) {
    if (path == nullptr || *path == '\0') {
        errno = EINVAL;
        return FILEUTL_ERRNO_FAILURE;
    }
    const std::string target = host_path(path);
    if (directory != 0) {
        if (mkdir(target.c_str(), mode) != 0) {
            return FILEUTL_ERRNO_FAILURE;
        }
    } else {
        const int fd = open(target.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
        if (fd < 0) {
            return FILEUTL_ERRNO_FAILURE;
        }
        close(fd);
    }
    unsigned uid = 0;
    if (credentials != nullptr && posix_id(credentials->user, 1, &uid) && static_cast<uid_t>(uid) != geteuid()) {
        if (give_to(target, credentials) != 0) {
            const int error = errno;
            if (directory != 0) {
                rmdir(target.c_str());
            } else {
                unlink(target.c_str());
            }
            errno = error;
            return FILEUTL_ERRNO_FAILURE;
        }
    }
    return 0;
}

extern "C" int server_protect_fsobj(const char *path, const credutl_sid_credentials_t *credentials, int owner,
                                    mode_t mode, int flags) {
    (void)flags;
    if (path == nullptr || *path == '\0') {
        errno = EINVAL;
        return FILEUTL_ERRNO_FAILURE;
    }
    const std::string target = host_path(path);
    if (owner != -1 && give_to(target, credentials) != 0) {
        return FILEUTL_ERRNO_FAILURE;
    }
    return chmod(target.c_str(), mode) == 0 ? 0 : FILEUTL_ERRNO_FAILURE;
}

namespace {

int remove_entry(const char *path, const struct stat *, int kind, struct FTW *) {
    const int removed = kind == FTW_DP ? rmdir(path) : unlink(path);
    return removed == 0 ? 0 : -1;
}

}  // namespace

extern "C" int server_remove_network_denied_ace(const char *) { return 0; }

extern "C" int server_enable_network_write(int) { return 0; }

extern "C" int server_remove_tree(const char *path, int) {
    if (path == nullptr || *path == '\0') {
        errno = EINVAL;
        return FILEUTL_ERRNO_FAILURE;
    }
    const std::string target = host_path(path);
    constexpr int kOpenDescriptors = 16;
    return nftw(target.c_str(), remove_entry, kOpenDescriptors, FTW_DEPTH | FTW_PHYS) == 0 ? 0 : FILEUTL_ERRNO_FAILURE;
}
