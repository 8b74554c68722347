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
    return sysutl_invokev_io(program, argv, nullptr, -1, error);
}

extern "C" int sysutl_invokev_io(const char *program, char *const argv[], char *const envp[], int input_fd,
                                 int *error) {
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
    char *const *environment = envp != nullptr ? envp : environ;
    posix_spawn_file_actions_t actions;
    if (const int failed = posix_spawn_file_actions_init(&actions); failed != 0) {
        reason = failed;
        return -1;
    }
    if (input_fd >= 0) {
        if (const int failed = posix_spawn_file_actions_adddup2(&actions, input_fd, STDIN_FILENO); failed != 0) {
            posix_spawn_file_actions_destroy(&actions);
            reason = failed;
            return -1;
        }
    }
    // The child writes to the same streams: keep what was printed before it in front.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = 0;
    const bool searched = path.find('/') == std::string::npos;
    const int spawned = searched ? posix_spawnp(&pid, path.c_str(), &actions, nullptr, args, environment)
                                 : posix_spawn(&pid, path.c_str(), &actions, nullptr, args, environment);
    posix_spawn_file_actions_destroy(&actions);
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
