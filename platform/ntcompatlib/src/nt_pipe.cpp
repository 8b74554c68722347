// Local message channels: Unix-domain SOCK_SEQPACKET sockets in a private directory.
#include "ntcompatlib/nt_pipe.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kssvclib/fileutl.h"
#include "kssvclib/strutl.h"

namespace {

// Capacity of sun_path, including the terminator; every path that is bound or connected must fit
// with its NUL.
constexpr size_t kAddressMax = sizeof(sockaddr_un{}.sun_path);

// Directory part of a path: "a/b" gives "a", "/sock" gives "/", and "sock" gives ".".
std::string parent_of(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// Returns an errno value rather than -1, as do all helpers here; a path of exactly kAddressMax
// characters is rejected because its NUL would not fit.
int fill_address(const char *path, sockaddr_un &address) {
    if (path == nullptr || std::strlen(path) + 1 > kAddressMax) {
        return ENAMETOOLONG;
    }
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path, std::strlen(path) + 1);
    return 0;
}

int new_socket(int &fd) {
    // SEQPACKET keeps message boundaries, which nt_pipe_receive relies on to size one whole
    // message; CLOEXEC keeps the descriptor out of spawned programs.
    fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    return fd < 0 ? errno : 0;
}

// Connects fd to path; 0 or errno.
int connect_to(int fd, const char *path) {
    sockaddr_un address{};
    if (const int error = fill_address(path, address); error != 0) {
        return error;
    }
    while (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

}  // namespace

extern "C" {

// The name must be one non-empty path component; the directory is XDG_RUNTIME_DIR when set, else
// the temp directory plus "<fallback_leaf>-<euid>".
int nt_pipe_path(const char *fallback_leaf, const char *name, char *buffer, size_t size) {
    if (fallback_leaf == nullptr || name == nullptr || *name == '\0' || std::strchr(name, '/') != nullptr ||
        buffer == nullptr) {
        return EINVAL;
    }
    std::string directory;
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        directory = runtime;
    } else {
        char tmpdir[FILEUTL_MAX_PNAME];
        if (fileutl_get_tmpdir(tmpdir, sizeof tmpdir) != TBS_ST_OK) {
            return ENAMETOOLONG;
        }
        directory = std::string(tmpdir) + '/' + fallback_leaf + '-' + std::to_string(geteuid());
    }
    std::string path = directory + '/' + name;
    // A name too long for a socket address is replaced by "hv-" and the 8 hex digits of its 32-bit
    // hash, so the leaf length is fixed; if even that does not fit, ENAMETOOLONG is returned.
    if (path.size() + 1 > kAddressMax) {
        char hashed[32];
        std::snprintf(hashed, sizeof hashed, "hv-%08x", strutl_str_to_hash32(0, name));
        path = directory + '/' + hashed;
    }
    if (path.size() + 1 > kAddressMax || strutl_cpy_buf(size, buffer, path.c_str()) != 0) {
        return ENAMETOOLONG;
    }
    return 0;
}

int nt_pipe_dir_is_private(const char *directory) {
    struct stat status {};
    if (directory == nullptr || lstat(directory, &status) != 0) {
        return 0;
    }
    // lstat keeps a symlink from passing; the mode must be exactly 0700, so any group, other,
    // setuid or sticky bit fails the check.
    return S_ISDIR(status.st_mode) && status.st_uid == geteuid() && (status.st_mode & 07777) == 0700 ? 1 : 0;
}

int nt_pipe_listen(const char *path, int *fd) {
    sockaddr_un address{};
    if (fd == nullptr) {
        return EINVAL;
    }
    if (const int error = fill_address(path, address); error != 0) {
        return error;
    }
    const std::string directory = parent_of(path);
    // An existing directory is accepted only if the privacy check below passes.
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        return errno;
    }
    if (nt_pipe_dir_is_private(directory.c_str()) == 0) {
        return EACCES;
    }
    int server = -1;
    if (const int error = new_socket(server); error != 0) {
        return error;
    }
    struct stat existing {};
    // An existing socket file is probed: a listener that answers gives EADDRINUSE, otherwise the
    // stale file is unlinked so bind can succeed; a non-socket file is kept and gives EEXIST.
    if (lstat(path, &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            close(server);
            return EEXIST;
        }
        int probe = -1;
        // If the probe socket cannot be created, the file is unlinked without a probe.
        if (new_socket(probe) == 0) {
            const int error = connect_to(probe, path);
            close(probe);
            if (error == 0) {
                close(server);
                return EADDRINUSE;
            }
        }
        unlink(path);
    }
    if (bind(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        listen(server, SOMAXCONN) != 0) {
        const int error = errno;
        close(server);
        return error;
    }
    *fd = server;
    return 0;
}

int nt_pipe_accept(int listen_fd, int *fd) {
    if (fd == nullptr) {
        return EINVAL;
    }
    int connection = -1;
    do {
        connection = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    } while (connection < 0 && errno == EINTR);
    if (connection < 0) {
        return errno;
    }
    // A connection from another user is closed with EACCES, while the listening socket stays
    // usable.
    if (const int error = nt_pipe_check_peer(connection, geteuid()); error != 0) {
        close(connection);
        return error;
    }
    *fd = connection;
    return 0;
}

int nt_pipe_connect(const char *path, int *fd) {
    sockaddr_un address{};
    if (fd == nullptr) {
        return EINVAL;
    }
    if (const int error = fill_address(path, address); error != 0) {
        return error;
    }
    const std::string directory = parent_of(path);
    struct stat status {};
    // Unlike nt_pipe_listen, the directory is not created, so a missing one returns lstat's errno,
    // such as ENOENT.
    if (lstat(directory.c_str(), &status) != 0) {
        return errno;
    }
    if (nt_pipe_dir_is_private(directory.c_str()) == 0) {
        return EACCES;
    }
    int client = -1;
    if (const int error = new_socket(client); error != 0) {
        return error;
    }
    int error = connect_to(client, path);
    if (error == 0) {
        // Also checks the server side, so a socket bound by another user is refused.
        error = nt_pipe_check_peer(client, geteuid());
    }
    if (error != 0) {
        close(client);
        return error;
    }
    *fd = client;
    return 0;
}

// Only the uid from SO_PEERCRED is compared; the peer's gid and pid are ignored.
int nt_pipe_check_peer(int fd, uid_t uid) {
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return errno;
    }
    return credentials.uid == uid ? 0 : EACCES;
}

int nt_pipe_send(int fd, const void *data, size_t length) {
    for (;;) {
        // MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE; a partial send
        // is reported as EMSGSIZE.
        const ssize_t sent = send(fd, data, length, MSG_NOSIGNAL);
        if (sent >= 0) {
            return static_cast<size_t>(sent) == length ? 0 : EMSGSIZE;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

int nt_pipe_receive(int fd, char *buffer, size_t size, size_t *length) {
    if (length == nullptr || (buffer == nullptr && size != 0)) {
        return EINVAL;
    }
    ssize_t waiting = -1;
    do {
        // With MSG_PEEK and MSG_TRUNC, Linux returns the full length of the next message without
        // consuming it.
        waiting = recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC);
    } while (waiting < 0 && errno == EINTR);
    if (waiting < 0) {
        return errno;
    }
    // An oversized message is consumed by a zero-length read, so the next call sees the following
    // message; for example, a 100-byte message with size 64 is dropped with EMSGSIZE and *length
    // is left unset.
    if (static_cast<size_t>(waiting) > size) {
        char dropped = 0;
        while (recv(fd, &dropped, 0, 0) < 0 && errno == EINTR) {
        }
        return EMSGSIZE;
    }
    ssize_t received = -1;
    do {
        received = recv(fd, buffer, size, 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        return errno;
    }
    *length = static_cast<size_t>(received);
    return 0;
}

}  // extern "C"
