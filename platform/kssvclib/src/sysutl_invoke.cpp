// Running a program with an argument vector: posix_spawn and waitpid, no shell.
#include "kssvclib/sysutl.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

extern char **environ;

extern "C" int sysutl_invokev_redirect(const char *program, char *const argv[], int *error) {
    int ignored = 0;
    int &reason = error != nullptr ? *error : ignored;
    reason = 0;
    if (program == nullptr || *program == '\0') {
        reason = EINVAL;
        return -1;
    }
    std::string path(program);
    std::replace(path.begin(), path.end(), '\\', '/');
    char *const own_argv[] = {path.data(), nullptr};
    char *const *args = argv != nullptr ? argv : own_argv;
    // The child writes to the same streams: keep what was printed before it in front.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = 0;
    const bool searched = path.find('/') == std::string::npos;
    const int spawned = searched ? posix_spawnp(&pid, path.c_str(), nullptr, nullptr, args, environ)
                                 : posix_spawn(&pid, path.c_str(), nullptr, nullptr, args, environ);
    if (spawned != 0) {
        reason = spawned;
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            reason = errno;
            return -1;
        }
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}
