/*
 * Creates, re-owns and removes files and directories on the host, and keeps process-id lock files.
 * Every entry point first turns the incoming path's backslashes into slashes. Ownership comes only
 * from SIDs of the form S-1-22-1-<uid> and S-1-22-2-<gid>, which posix_id parses; any other SID
 * leaves owner and group as they are. Most calls return FILEUTL_ERRNO_FAILURE with errno set, but
 * server_protect_tree returns 1 or 0 and the lock calls return 0, -1 or -2.
 */
#include "kssvclib/server_fsobj.h"

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "kssvclib/fileutl.h"

namespace {

// Swaps each backslash for a slash, so "a\b" becomes "a/b"; nothing else in the path changes.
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
    // The SID must start with the prefix and have at least one character after it, so a bare
    // "S-1-22-1-" fails.
    if (value.compare(0, prefix.size(), prefix) != 0 || value.size() == prefix.size()) {
        return false;
    }
    unsigned long parsed = 0;
    for (std::size_t i = prefix.size(); i < value.size(); ++i) {
        // Before each digit, a value above 429496729 is rejected because multiplying it by 10
        // would exceed 0xFFFFFFFF; for example "S-1-22-1-1000" yields 1000.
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
    // A missing or non-POSIX user SID is not an error: the path keeps its owner and the call
    // succeeds.
    if (credentials == nullptr || !posix_id(credentials->user, 1, &uid)) {
        return 0;
    }
    // A gid of -1 tells lchown to leave the group unchanged.
    const gid_t group = posix_id(credentials->group, 2, &gid) ? static_cast<gid_t>(gid) : static_cast<gid_t>(-1);
    // When the user is already the effective uid and no group is given, there is nothing to
    // change, so lchown is skipped.
    if (static_cast<uid_t>(uid) == geteuid() && group == static_cast<gid_t>(-1)) {
        return 0;
    }
    // lchown changes a symbolic link itself rather than its target.
    return lchown(path.c_str(), static_cast<uid_t>(uid), group) == 0 ? 0 : FILEUTL_ERRNO_FAILURE;
}

/* Gives target to the credentials (owner 0) and sets its mode (mode -1 keeps it). */
int protect(const std::string &target, const credutl_sid_credentials_t *credentials, int owner, mode_t mode) {
    // An owner of -1 skips ownership entirely; any other value applies the credentials through
    // give_to.
    if (owner != -1 && give_to(target, credentials) != 0) {
        return FILEUTL_ERRNO_FAILURE;
    }
    if (mode == static_cast<mode_t>(-1)) {
        return 0;
    }
    return chmod(target.c_str(), mode) == 0 ? 0 : FILEUTL_ERRNO_FAILURE;
}

}  // namespace

extern "C" int server_create_fsobj(const char *path, const credutl_sid_credentials_t *credentials, mode_t mode,
                                   int directory) {
    // An empty or null path fails with EINVAL before anything is created.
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
        // O_EXCL makes the call fail if the file already exists, so an existing file is never
        // taken over; the descriptor is only needed to create the file.
        const int fd = open(target.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
        if (fd < 0) {
            return FILEUTL_ERRNO_FAILURE;
        }
        close(fd);
    }
    unsigned uid = 0;
    // Ownership is changed only when the user SID maps to a uid other than the effective one;
    // otherwise the new object keeps the creator's ownership.
    if (credentials != nullptr && posix_id(credentials->user, 1, &uid) && static_cast<uid_t>(uid) != geteuid()) {
        if (give_to(target, credentials) != 0) {
            // errno is saved before cleanup, because rmdir or unlink can overwrite it, then
            // restored so the caller sees the ownership error.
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
    // The flags argument is ignored.
    if (path == nullptr || *path == '\0') {
        errno = EINVAL;
        return FILEUTL_ERRNO_FAILURE;
    }
    return protect(host_path(path), credentials, owner, mode);
}

extern "C" int server_protect_tree(const char *path, const credutl_sid_credentials_t *credentials,
                                   const credutl_sid_credentials_t *file_credentials, int dir_owner, mode_t dir_mode,
                                   int file_owner, mode_t file_mode, int) {
    // Unlike the other calls, this one returns 0 on failure and 1 on success.
    if (path == nullptr || *path == '\0' || credentials == nullptr || file_credentials == nullptr) {
        errno = EINVAL;
        return 0;
    }
    const auto protect_entry = [&](const std::string &entry) {
        struct stat status{};
        if (lstat(entry.c_str(), &status) != 0) return false;
        // Symbolic links are skipped, so a link is never re-owned and its target is never reached
        // through it.
        if (S_ISLNK(status.st_mode)) return true;
        // Directories take credentials, dir_owner and dir_mode; every other entry takes
        // file_credentials, file_owner and file_mode.
        return S_ISDIR(status.st_mode) ? protect(entry, credentials, dir_owner, dir_mode) == 0
                                       : protect(entry, file_credentials, file_owner, file_mode) == 0;
    };
    const std::string root = host_path(path);
    // The root is handled on its own because the iterator yields only what is inside it.
    if (!protect_entry(root)) return 0;
    std::error_code error;
    // The error_code overloads report errors instead of throwing; with default options the walk
    // does not descend through directory symlinks.
    std::filesystem::recursive_directory_iterator walk(root, error);
    for (const std::filesystem::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
        // The walk stops at the first entry that cannot be protected, so entries not yet visited
        // are left unchanged.
        if (!protect_entry(walk->path().string())) return 0;
    }
    if (error) {
        // An iterator error such as an unreadable subdirectory is passed back as errno.
        errno = error.value();
        return 0;
    }
    return 1;
}

namespace {

// With FTW_DEPTH a directory arrives as FTW_DP after its contents, so rmdir finds it empty; a
// nonzero return stops nftw.
int remove_entry(const char *path, const struct stat *, int kind, struct FTW *) {
    const int removed = kind == FTW_DP ? rmdir(path) : unlink(path);
    return removed == 0 ? 0 : -1;
}

}  // namespace

// Does nothing and reports success; the same holds for server_enable_network_write.
extern "C" int server_remove_network_denied_ace(const char *) { return 0; }

extern "C" int server_enable_network_write(int) { return 0; }

extern "C" int server_remove_tree(const char *path, int) {
    if (path == nullptr || *path == '\0') {
        errno = EINVAL;
        return FILEUTL_ERRNO_FAILURE;
    }
    const std::string target = host_path(path);
    // The limit on how many directory descriptors nftw keeps open at once.
    constexpr int kOpenDescriptors = 16;
    // FTW_PHYS reports symbolic links as entries rather than following them, so unlink removes the
    // link and not its target.
    return nftw(target.c_str(), remove_entry, kOpenDescriptors, FTW_DEPTH | FTW_PHYS) == 0 ? 0 : FILEUTL_ERRNO_FAILURE;
}

namespace {

// The process id written in the lock file; 0 when it holds none, -1 with errno when unreadable.
long read_holder(const std::string &path) {
    // A missing file fails with errno ENOENT, which the lock calls use to tell "no lock" apart
    // from real errors.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[32] = {};
    const ssize_t got = read(fd, text, sizeof text - 1);
    // errno is saved before close, which may change it.
    const int error = errno;
    close(fd);
    if (got < 0) {
        errno = error;
        return -1;
    }
    char *end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    // Content that holds no positive number that fits in 31 bits gives 0; for example "1234\n"
    // gives 1234.
    return end != text && pid > 0 && pid <= 0x7fffffff ? pid : 0;
}

// Signal 0 only checks that the process exists; EPERM means it exists but belongs to another user.
bool running(long pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

}  // namespace

// Returns 0 once this process holds the lock, -2 with *holder set when a live process holds it,
// and -1 with errno on error.
extern "C" int server_lock_set(const char *path, int *holder) {
    if (holder != nullptr) *holder = 0;
    if (path == nullptr || *path == '\0' || holder == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const std::string lock = host_path(path);
    const std::string text = std::to_string(getpid()) + "\n";
    // Bounded: each round either makes the file or removes a stale one.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // O_EXCL makes creation atomic, so only one process can succeed for a given path.
        const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            const int error = errno;
            close(fd);
            if (!written) {
                unlink(lock.c_str());
                errno = error;
                return -1;
            }
            return 0;
        }
        if (errno != EEXIST) return -1;
        const long pid = read_holder(lock);
        if (pid < 0) {
            // The file disappeared between open and read, for example because its holder cleared
            // it, so the loop tries again.
            if (errno == ENOENT) continue;
            return -1;
        }
        // The calling process's own pid counts as held, so a second call from the same process
        // returns -2; a pid of 0 (unreadable content) is treated as stale.
        if (pid > 0 && (pid == getpid() || running(pid))) {
            *holder = static_cast<int>(pid);
            return -2;
        }
        // Stale: the holder is gone. Take it over by removing and making it anew.
        if (unlink(lock.c_str()) != 0 && errno != ENOENT) return -1;
    }
    // After eight rounds of racing with other processes, the call gives up with EAGAIN.
    errno = EAGAIN;
    return -1;
}

extern "C" int server_lock_clear(const char *path, int) {
    if (path == nullptr || *path == '\0') {
        errno = EINVAL;
        return -1;
    }
    const std::string lock = host_path(path);
    const long pid = read_holder(lock);
    // A lock file that does not exist counts as already cleared.
    if (pid < 0) return errno == ENOENT ? 0 : -1;
    // Only the process whose pid is in the file may remove it, so a file with unreadable content
    // also fails with EPERM.
    if (pid != getpid()) {
        errno = EPERM;
        return -1;
    }
    return unlink(lock.c_str()) == 0 || errno == ENOENT ? 0 : -1;
}
