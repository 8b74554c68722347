// hvstandins: hosts stand-in programs on one loopback port until told to stop.
//
//   hvstandins [--host NAME]... [--program NAME]... [--set KEY=VALUE]... [--ready-fd FD]
//              [--command-fd FD] [--max-connections N] [--idle-timeout SECONDS]
//
// --host      a host name to register the programs under (repeatable; default: this
//             machine's short host name)
// --program   a program to host (repeatable; default: sample)
// --set       a personality switch
// --ready-fd  where to write "ready port=N\n" once serving (default: standard output)
// --command-fd  a command channel instead (standin/command_channel.h): the ready lines go
//             there, and the test process may park the programs and start them again on
//             a new home, in this process
// --max-connections  most connections served at once (default 256)
// --idle-timeout     closes a connection silent for that many seconds (default: never)
//
// Stops on the control program's stop call, SIGTERM or SIGINT, or at the end of the
// command channel, removing its registrations.
//
//   hvstandins --zygote FD
//
// serves fork requests on the unix socket FD instead (standin/fork_server.h): each request
// forks a host from this already started process and runs it with the request's arguments.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "admstandin/adm_program.h"
#include "dbstandin/db_program.h"
#include "hvfsstandin/hvfs_program.h"
#include "promotestandin/promote_program.h"
#include "standin/command_channel.h"
#include "standin/fork_server.h"
#include "standin/host.h"
#include "standin/local_host.h"
#include "standin/sample.h"
#include "viewstandin/view_program.h"
#include "vobstandin/vobrpc_program.h"
#include "vobstandin/vobsvr_program.h"

namespace {

const std::map<std::string, std::function<std::unique_ptr<standin::Program>()>> kPrograms = {
    {"sample", standin::make_sample_program},
    {"db", dbstandin::make_db_program},
    {"admin", admstandin::make_admin_program},
    {"vobsvr", vobstandin::make_vobsvr_program},
    {"vobrpc", vobstandin::make_vobrpc_program},
    {"hvfs", hvfsstandin::make_hvfs_program},
    {"hvfs_unshared", hvfsstandin::make_hvfs_unshared_program},
    {"view", viewstandin::make_view_program},
    {"promote", promotestandin::make_promote_program},
};

int usage(const char *message) {
    std::fprintf(stderr, "hvstandins: %s\n", message);
    std::fprintf(stderr,
                 "usage: hvstandins [--host NAME]... [--program NAME]... [--set KEY=VALUE]... [--ready-fd FD]\n"
                 "                  [--command-fd FD] [--max-connections N] [--idle-timeout SECONDS]\n"
                 "programs:");
    for (const auto &entry : kPrograms) {
        std::fprintf(stderr, " %s", entry.first.c_str());
    }
    std::fprintf(stderr, "\n");
    return 2;
}

bool write_all(int fd, const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

/* Where a host started through the fork server finds its ready pipe. */
constexpr int kForkedReadyFd = 3;

/* What the command line asks the host for. */
struct Settings {
    std::vector<std::string> hosts;
    std::vector<std::string> programs;
    std::vector<std::pair<std::string, std::string>> switches;
    long max_connections = 0;
    long idle_timeout = 0;
};

/* A host serving the settings' programs on $HELVANE_HOME; null (reported) when it cannot
 * start. */
std::unique_ptr<standin::Host> start_host(const Settings &settings) {
    auto host = std::make_unique<standin::Host>(settings.hosts);
    host->set_limits(static_cast<int>(settings.max_connections), settings.idle_timeout);
    for (const std::string &name : settings.programs) {
        if (const tbs_status_t status = host->add(kPrograms.at(name)()); status != TBS_ST_OK) {
            std::fprintf(stderr, "hvstandins: cannot host %s (status %d)\n", name.c_str(), status);
            return nullptr;
        }
    }
    for (const auto &[key, value] : settings.switches) {
        if (const tbs_status_t status = host->set_personality(key, value); status != TBS_ST_OK) {
            std::fprintf(stderr, "hvstandins: switch %s refused (status %d)\n", key.c_str(), status);
            return nullptr;
        }
    }
    host->on_stop_request([] { kill(getpid(), SIGUSR1); });
    if (const tbs_status_t status = host->start(); status != TBS_ST_OK) {
        std::fprintf(stderr, "hvstandins: cannot start serving (status %d)\n", status);
        return nullptr;
    }
    return host;
}

bool write_ready(int fd, const standin::Host &host) {
    if (write_all(fd, "ready port=" + std::to_string(host.port()) + "\n")) {
        return true;
    }
    std::fprintf(stderr, "hvstandins: cannot write the ready line: %s\n", std::strerror(errno));
    return false;
}

/* Serves a request of the command channel; false when the host is to end (status 1). Only
 * this thread runs while no host does, so the environment may change then. */
bool serve_command(std::unique_ptr<standin::Host> &host, const Settings &settings, int command_fd,
                   const char *request, std::size_t size) {
    if (std::string(request, size) == standin::kParkRequest) {
        host.reset();
        return write_all(command_fd, standin::kParkedAnswer);
    }
    const std::optional<standin::StartRequest> start = standin::decode_start_request(request, size);
    if (!start || host != nullptr) {
        std::fprintf(stderr, "hvstandins: unexpected request on the command channel\n");
        return false;
    }
    umask(start->umask);
    if (setenv("HELVANE_HOME", start->home.c_str(), 1) != 0 ||
        (!start->directory.empty() && chdir(start->directory.c_str()) != 0)) {
        std::fprintf(stderr, "hvstandins: cannot move to %s: %s\n", start->home.c_str(), std::strerror(errno));
        return false;
    }
    host = start_host(settings);
    return host != nullptr && write_ready(command_fd, *host);
}

int host_main(int argc, char **argv) {
    Settings settings;
    int ready_fd = STDOUT_FILENO;
    int command_fd = -1;
    const auto positive = [](const std::string &text, long *out) {
        char *end = nullptr;
        errno = 0;
        *out = std::strtol(text.c_str(), &end, 10);
        return errno == 0 && end != text.c_str() && *end == '\0' && *out > 0 && *out <= INT_MAX;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help") {
            usage("hosts stand-in servers");
            return 0;
        }
        if (i + 1 >= argc) {
            return usage(("missing value after " + option).c_str());
        }
        const std::string value = argv[++i];
        if (option == "--host") {
            settings.hosts.push_back(value);
        } else if (option == "--program") {
            if (kPrograms.find(value) == kPrograms.end()) {
                return usage(("unknown program " + value).c_str());
            }
            settings.programs.push_back(value);
        } else if (option == "--set") {
            const std::size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0) {
                return usage(("--set takes KEY=VALUE, not " + value).c_str());
            }
            settings.switches.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        } else if (option == "--max-connections") {
            if (!positive(value, &settings.max_connections)) {
                return usage(("bad connection count " + value).c_str());
            }
        } else if (option == "--idle-timeout") {
            if (!positive(value, &settings.idle_timeout)) {
                return usage(("bad idle time-out " + value).c_str());
            }
        } else if (option == "--ready-fd" || option == "--command-fd") {
            char *end = nullptr;
            const long fd = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || fd < 0 || fd > 1023) {
                return usage(("bad descriptor " + value).c_str());
            }
            ready_fd = static_cast<int>(fd);
            command_fd = option == "--command-fd" ? ready_fd : -1;
        } else {
            return usage(("unknown option " + option).c_str());
        }
    }
    if (settings.hosts.empty()) {
        settings.hosts.push_back(standin::short_host_name());
    }
    if (settings.programs.empty()) {
        settings.programs.push_back("sample");
    }

    // Every thread inherits this mask, so the signals reach only the signal descriptor below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A peer that goes away mid-reply must not end the process.
    signal(SIGPIPE, SIG_IGN);
    const int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC);
    if (signal_fd < 0) {
        std::fprintf(stderr, "hvstandins: signalfd: %s\n", std::strerror(errno));
        return 1;
    }

    std::unique_ptr<standin::Host> host = start_host(settings);
    if (host == nullptr) {
        return 1;
    }
    if (!write_ready(ready_fd, *host)) {
        return 1;
    }
    if (command_fd < 0 && ready_fd != STDOUT_FILENO) {
        close(ready_fd);
    }

    std::vector<char> request(standin::kCommandMax);
    for (;;) {
        struct pollfd waits[2] = {{signal_fd, POLLIN, 0}, {command_fd, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::fprintf(stderr, "hvstandins: poll: %s\n", std::strerror(errno));
            return 1;
        }
        if (waits[0].revents != 0) {
            break;  // a stop signal or the stop call
        }
        if (waits[1].revents == 0) {
            continue;
        }
        const ssize_t got = recv(command_fd, request.data(), request.size(), 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;  // the test process is done with this host
        }
        if (!serve_command(host, settings, command_fd, request.data(), static_cast<std::size_t>(got))) {
            return 1;
        }
    }
    host.reset();
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--zygote") == 0) {
        char *end = nullptr;
        const long fd = argc == 3 ? std::strtol(argv[2], &end, 10) : -1;
        if (fd < 0 || fd > 1023 || end == nullptr || *end != '\0') {
            return usage("--zygote takes the descriptor of its socket");
        }
        return standin::serve_fork_requests(static_cast<int>(fd), kForkedReadyFd, host_main);
    }
    return host_main(argc, argv);
}
