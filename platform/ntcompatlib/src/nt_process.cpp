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

std::atomic<int> g_running{0};
std::atomic<void (*)(void)> g_end_hook{nullptr};

void reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    --g_running;
    if (void (*hook)(void) = g_end_hook.load()) hook();
}

}  // namespace

extern "C" {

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
    std::vector<char *> argv(words.words, words.words + words.count);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    int error = posix_spawn_file_actions_init(&actions);
    if (error == 0) {
        // Only the standard streams pass to the child.
        error = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        if (error == 0) {
            std::fflush(stdout);
            std::fflush(stderr);
            pid_t child = 0;
            error = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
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
    }
    cl_free_words(&words);
    return error;
}

int nt_started_processes_running(void) { return g_running.load(); }

void nt_set_process_end_hook(void (*hook)(void)) { g_end_hook.store(hook); }

}  // extern "C"
