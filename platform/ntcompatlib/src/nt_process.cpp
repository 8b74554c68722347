// Programs started without waiting: posix_spawn with an argument vector, a reaper per child.
#include "ntcompatlib/nt_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "kssvclib/clp.h"
#include "tbs_status.h"
#include "unix_nt_path.h"

extern char **environ;

namespace {

// Counts spawned children that are not yet reaped; it is incremented before the reaper starts, so
// the reaper's decrement cannot come first.
std::atomic<int> g_running{0};
std::atomic<void (*)(void)> g_end_hook{nullptr};

// Runs on the reaper thread, or on the spawning thread if no thread could start; the exit status
// is discarded, and the hook runs after the count has dropped.
void reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    --g_running;
    if (void (*hook)(void) = g_end_hook.load()) hook();
}

// Starts program (host form) with argv (null-terminated) and a reaper for it.
int spawn(const std::string &program, char *const *argv, pid_t *pid) {
    posix_spawn_file_actions_t actions;
    int error = posix_spawn_file_actions_init(&actions);
    if (error != 0) return error;
    // Only the standard streams pass to the child.
    error = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (error == 0) {
        // Output already buffered by this process is written before the child starts writing to
        // the same streams.
        std::fflush(stdout);
        std::fflush(stderr);
        pid_t child = 0;
        error = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
        if (error == 0) {
            ++g_running;
            try {
                std::thread(reap, child).detach();
            } catch (const std::system_error &) {
                // No thread to spare: wait here rather than leave the child unreaped.
                reap(child);
            }
            if (pid != nullptr) *pid = child;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

}  // namespace

extern "C" {

// The first word, translated to a host path, is the program, and the whole word list, including
// that first word unchanged, becomes argv; an out-of-memory parse gives ENOMEM, while other parse
// failures and empty lines give EINVAL.
int nt_start_process(const char *command_line, pid_t *pid) {
    if (command_line == nullptr) return EINVAL;
    cl_words_t words{};
    const tbs_status_t parsed = cl_parse_line(command_line, &words);
    if (parsed != TBS_ST_OK || words.count == 0) {
        cl_free_words(&words);
        return parsed == TBS_ST_NO_MEMORY ? ENOMEM : EINVAL;
    }
    std::string program;
    if (!unix_nt_host_path(words.words[0], program)) {
        const int error = errno != 0 ? errno : EINVAL;
        cl_free_words(&words);
        return error;
    }
    // The vector only borrows the words' pointers, so the words are freed only after spawn
    // returns.
    std::vector<char *> argv(words.words, words.words + words.count);
    argv.push_back(nullptr);
    const int error = spawn(program, argv.data(), pid);
    cl_free_words(&words);
    return error;
}

// Only program is translated to a host path; argv, including argv[0], is passed as given.
int nt_start_process_argv(const char *program, const char *const *argv, pid_t *pid) {
    if (program == nullptr || *program == '\0' || argv == nullptr || argv[0] == nullptr) return EINVAL;
    std::string host_program;
    if (!unix_nt_host_path(program, host_program)) return errno != 0 ? errno : EINVAL;
    std::vector<char *> words;
    for (const char *const *word = argv; *word != nullptr; ++word) words.push_back(const_cast<char *>(*word));
    words.push_back(nullptr);
    return spawn(host_program, words.data(), pid);
}

int nt_started_processes_running(void) { return g_running.load(); }

// The hook can run on several reaper threads at once, so it must tolerate concurrent calls.
void nt_set_process_end_hook(void (*hook)(void)) { g_end_hook.store(hook); }

}  // extern "C"
