// Running a program with an argument vector (posix_spawn and waitpid, no shell), and a
// command text split into such a vector.
#include "kssvclib/sysutl.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "kssvclib/clock.h"
#include "kssvclib/clp.h"
#include "kssvclib/stg.h"
#include "kssvclib/strutl.h"
#include "tbs_status.h"

// The environment a child gets when the caller passes no envp.
extern char **environ;

// Runs program as sysutl_invokev_io does, with the inherited environment and without redirecting
// stdin.
extern "C" int sysutl_invokev_redirect(const char *program, char *const argv[], int *error) {
    return sysutl_invokev_io(program, argv, nullptr, -1, error);
}

namespace {

// Starts program as sysutl_invokev_io does; false with the reason in reason.
bool spawn(const char *program, char *const argv[], char *const envp[], int input_fd, pid_t *pid, int &reason) {
    if (program == nullptr || *program == '\0') {
        reason = EINVAL;
        return false;
    }
    std::string path(program);
    // Backslashes become slashes, so "bin\\tool" is run as the path "bin/tool" instead of being
    // searched for.
    std::replace(path.begin(), path.end(), '\\', '/');
    // With no argv, the child gets the converted path as its only argument; own_argv and path stay
    // alive until the spawn below.
    char *const own_argv[] = {path.data(), nullptr};
    char *const *args = argv != nullptr ? argv : own_argv;
    char *const *environment = envp != nullptr ? envp : environ;
    posix_spawn_file_actions_t actions;
    // The posix_spawn functions return an errno value instead of setting errno, so each failure
    // code is passed on as the reason.
    if (const int failed = posix_spawn_file_actions_init(&actions); failed != 0) {
        reason = failed;
        return false;
    }
    if (input_fd >= 0) {
        // Puts input_fd on the child's stdin; a negative input_fd leaves stdin inherited.
        if (const int failed = posix_spawn_file_actions_adddup2(&actions, input_fd, STDIN_FILENO); failed != 0) {
            posix_spawn_file_actions_destroy(&actions);
            reason = failed;
            return false;
        }
    }
    // The child writes to the same streams: keep what was printed before it in front.
    std::fflush(stdout);
    std::fflush(stderr);
    // A name without a slash is searched for on PATH by posix_spawnp; one with a slash is used as
    // given.
    const bool searched = path.find('/') == std::string::npos;
    const int spawned = searched ? posix_spawnp(pid, path.c_str(), &actions, nullptr, args, environment)
                                 : posix_spawn(pid, path.c_str(), &actions, nullptr, args, environment);
    // The actions are destroyed whether or not the spawn succeeded.
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        reason = spawned;
        return false;
    }
    return true;
}

// A child killed by signal 9 reports 137; a normal exit reports its exit code.
int exit_status_of(int status) { return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status); }

// Waits for pid; with a listener, polls it every period on the process clock and calls the
// listener after each period that the child has not ended.
int wait_for(pid_t pid, const sysutl_listener_t *listener, int &reason) {
    int status = 0;
    for (;;) {
        // Without a listener, waitpid blocks; with one, WNOHANG makes it return 0 at once while
        // the child still runs.
        const pid_t ended = waitpid(pid, &status, listener != nullptr ? WNOHANG : 0);
        if (ended == pid) return exit_status_of(status);
        // EINTR just loops back and waits again.
        if (ended < 0 && errno != EINTR) {
            reason = errno;
            return -1;
        }
        if (ended == 0) {
            // The period is clamped to SYSUTL_LISTENER_MIN_PERIOD, then split into whole thousands
            // and a remainder scaled by 1000 for ks_clock_wait: 2500 gives (2, 500000).
            const unsigned period = std::max<unsigned>(listener->period, SYSUTL_LISTENER_MIN_PERIOD);
            ks_clock_wait(period / 1000, static_cast<long>(period % 1000) * 1000);
            // Checks again after the sleep, so the listener is not called for a child that ended
            // during the wait.
            if (waitpid(pid, &status, WNOHANG) == pid) return exit_status_of(status);
            listener->routine(listener->argument);
        }
    }
}

// Splits command into words, expands the environment references inside each and runs the
// words as an argument vector.
int run_command(const char *command, const sysutl_listener_t *listener, int *error) {
    int ignored = 0;
    // reason refers to the caller's error or to a local sink, so later code can write it without a
    // null check.
    int &reason = error != nullptr ? *error : ignored;
    reason = 0;
    if (command == nullptr) {
        reason = EINVAL;
        return -1;
    }
    cl_words_t words{};
    const tbs_status_t parsed = cl_parse_line(command, &words);
    // A command with no words counts as invalid; the words are freed on this and every later exit
    // path.
    if (parsed != TBS_ST_OK || words.count == 0) {
        cl_free_words(&words);
        reason = parsed == TBS_ST_NO_MEMORY ? ENOMEM : EINVAL;
        return -1;
    }
    std::vector<char *> argv;
    for (int index = 0; index < words.count; ++index) {
        char *expanded = nullptr;
        // Each word is expanded after the split, so an expanded value that contains spaces stays
        // one argument.
        const int status = strutl_expand_evs(words.words[index], &expanded);
        if (status != TBS_ST_OK) {
            // Frees the words already expanded before giving up.
            for (char *word : argv) stg_free(word);
            cl_free_words(&words);
            reason = status == TBS_ST_NO_MEMORY ? ENOMEM : EINVAL;
            return -1;
        }
        argv.push_back(expanded);
    }
    cl_free_words(&words);
    argv.push_back(nullptr);
    pid_t pid = 0;
    int result = -1;
    // The first word is the program; if the spawn fails, result stays -1 and reason carries the
    // cause.
    if (spawn(argv[0], argv.data(), nullptr, -1, &pid, reason)) result = wait_for(pid, listener, reason);
    for (char *word : argv) stg_free(word);
    return result;
}

}  // namespace

// Returns the child's exit code, 128 plus the signal if it was killed, or -1 with an errno value
// in *error.
extern "C" int sysutl_invokev_io(const char *program, char *const argv[], char *const envp[], int input_fd,
                                 int *error) {
    int ignored = 0;
    int &reason = error != nullptr ? *error : ignored;
    reason = 0;
    pid_t pid = 0;
    if (!spawn(program, argv, envp, input_fd, &pid, reason)) return -1;
    return wait_for(pid, nullptr, reason);
}

extern "C" int sysutl_system_redirect(const char *command, int *error) { return run_command(command, nullptr, error); }

extern "C" int sysutl_system_redirect_with_listener(const char *command, const sysutl_listener_t *listener,
                                                    int *error) {
    // A listener without a routine counts as none, so the wait blocks instead of polling.
    return run_command(command, listener != nullptr && listener->routine != nullptr ? listener : nullptr, error);
}
