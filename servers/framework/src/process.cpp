#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kssvclib/strutl.h"
#include "standin/command_channel.h"
#include "standin/control.h"
#include "standin/fork_server.h"
#include "standin/local_host.h"
#include "xdrlib/locd.h"

extern char **environ;

#ifndef HV_STANDINS_PATH
#define HV_STANDINS_PATH "hvstandins"
#endif

namespace standin {
namespace {

/* Bounds for a child that misbehaves; a healthy one answers at once. */
constexpr int kReadyTimeoutMs = 60000;
constexpr int kExitTimeoutMs = 30000;
/* The descriptor on which the child writes its ready line. */
constexpr int kReadyFd = 3;

std::string describe_exit(int status) {
    if (WIFEXITED(status)) {
        return "exit status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "signal " + std::to_string(WTERMSIG(status));
    }
    return "wait status " + std::to_string(status);
}

std::string errno_text(const char *what) { return std::string(what) + ": " + std::strerror(errno); }

/* HV_STANDIN_EXEC=1 execs every stand-in, as a custom executable always is. */
bool exec_forced() {
    const char *value = std::getenv("HV_STANDIN_EXEC");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

/* Sanitizer options of the stand-ins, after the test's own (later options win). They keep every
 * memory check and skip the leak check at exit, the allocation and free stacks of a report and
 * the fill of new blocks: together about a third of a stand-in's CPU time. The test process
 * keeps the full checks. HV_STANDIN_ASAN_OPTIONS replaces these (empty: the test's own). */
constexpr const char *kStandinAsanOptions =
    "detect_leaks=0:malloc_context_size=0:max_malloc_fill_size=0";

/* The environment of a stand-in: ours with kStandinAsanOptions added to ASAN_OPTIONS. */
std::vector<std::string> standin_environment() {
    const char *chosen = std::getenv("HV_STANDIN_ASAN_OPTIONS");
    const std::string extra = chosen != nullptr ? chosen : kStandinAsanOptions;
    std::vector<std::string> environment;
    bool seen = false;
    const std::string key = "ASAN_OPTIONS=";
    for (char **entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        if (text.rfind(key, 0) == 0) {
            seen = true;
            if (!extra.empty()) {
                text += (text.size() > key.size() ? ":" : "") + extra;
            }
        }
        environment.push_back(std::move(text));
    }
    if (!seen && !extra.empty()) {
        environment.push_back(key + extra);
    }
    return environment;
}

/* The environment but for HELVANE_HOME, which each start of a host sets on its own. */
std::vector<std::string> without_home(std::vector<std::string> environment) {
    std::erase_if(environment, [](const std::string &entry) { return entry.rfind("HELVANE_HOME=", 0) == 0; });
    return environment;
}

/* HV_STANDIN_REUSE=0 gives each test a new process. */
bool reuse_allowed() {
    const char *value = std::getenv("HV_STANDIN_REUSE");
    return value == nullptr || std::strcmp(value, "0") != 0;
}

/* The options with the defaults of StandinOptions filled in. */
StandinOptions with_defaults(StandinOptions options) {
    const std::string local = short_host_name();
    if (options.hosts.empty()) {
        options.hosts = {"hvhost1", "hvhost2"};
        if (local != "hvhost1" && local != "hvhost2") {
            options.hosts.push_back(local);
        }
    }
    if (options.server_hosts.empty()) {
        options.server_hosts = {"hvhost1"};
        if (local != "hvhost1") {
            options.server_hosts.push_back(local);
        }
    }
    if (options.executable.empty()) {
        options.executable = HV_STANDINS_PATH;
    }
    return options;
}

/* Sends one message on a SOCK_SEQPACKET socket; false otherwise (errno). */
bool send_message(int socket, const std::string &message) {
    ssize_t sent;
    while ((sent = send(socket, message.data(), message.size(), MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return sent == static_cast<ssize_t>(message.size());
}

/* A null-terminated array over the strings, which must outlive it. */
std::vector<char *> string_array(std::vector<std::string> &strings) {
    std::vector<char *> array;
    for (std::string &text : strings) {
        array.push_back(text.data());
    }
    array.push_back(nullptr);
    return array;
}

/* True while the child has not ended (it is not reaped here). */
bool running(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

/* Reads from fd until a line is complete: the line, empty when the peer closed fd first, or
 * nullopt when nothing came for timeout_ms. */
std::optional<std::string> read_line(int fd, int timeout_ms) {
    std::string line;
    while (line.find('\n') == std::string::npos) {
        struct pollfd pending = {fd, POLLIN, 0};
        const int polled = poll(&pending, 1, timeout_ms);
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            return std::nullopt;
        }
        char buffer[128];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::string();
        }
        line.append(buffer, static_cast<std::size_t>(got));
    }
    return line;
}

std::string current_directory() {
    std::string text;
    if (char *directory = getcwd(nullptr, 0); directory != nullptr) {
        text = directory;
        free(directory);
    }
    return text;
}

/* Read without setting it, which would race with other threads creating files. */
mode_t current_umask() {
    const std::string text = own_status_field("Umask");
    if (!text.empty()) {
        return static_cast<mode_t>(std::strtoul(text.c_str(), nullptr, 8) & 0777);
    }
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

/* The test process's fork server (standin/fork_server.h), started on first use. */
class ForkServer {
public:
    static ForkServer &instance() {
        static ForkServer server;
        return server;
    }

    /* Forks a stand-in with `request`, handing it `ready` (the ready pipe's write end); its
     * pid, or nullopt when the request is too large to send. Throws StandinError. */
    std::optional<pid_t> spawn(const ForkRequest &request, int ready) {
        std::string message = encode_fork_request(request);
        if (message.size() > kForkRequestMax) {
            return std::nullopt;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // A server that ended (or one inherited across fork()) is replaced once.
        for (int attempt = 0;; ++attempt) {
            if (!running()) {
                start();
            }
            if (send_request(message, ready)) {
                break;
            }
            const std::string text = errno_text("cannot reach the stand-ins' fork server");
            forget();
            if (attempt > 0) {
                throw StandinError(text);
            }
        }
        std::int32_t answer = 0;
        if (!receive_answer(&answer)) {
            const std::string text = errno_text("no answer from the stand-ins' fork server");
            forget();
            throw StandinError(text);
        }
        if (answer <= 0) {
            throw StandinError(std::string("the stand-ins' fork server could not fork: ") + std::strerror(-answer));
        }
        return static_cast<pid_t>(answer);
    }

private:
    ForkServer() = default;
    /* Stopped and reaped rather than left to end on end of file: what it spent forking is then
     * counted in this process's children, as the stand-ins' own time is. */
    ~ForkServer() {
        if (owner_ == getpid()) {
            forget();
        }
    }

    bool running() {
        if (pid_ <= 0 || owner_ != getpid()) {
            return false;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            return true;
        }
        pid_ = -1;  // reaped: its pid may be reused
        return false;
    }

    void forget() {
        if (socket_ >= 0) {
            close(socket_);
        }
        if (pid_ > 0 && owner_ == getpid()) {
            kill(pid_, SIGKILL);
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        socket_ = -1;
        pid_ = -1;
    }

    void start() {
        if (owner_ != getpid()) {
            // Inherited from the process that forked us: not ours to stop or reap.
            if (socket_ >= 0) {
                close(socket_);
            }
            socket_ = -1;
            pid_ = -1;
        }
        forget();
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
            throw StandinError(errno_text("socketpair"));
        }
        char executable[] = HV_STANDINS_PATH;
        char zygote[] = "--zygote";
        char fd_text[] = "3";
        char *argv[] = {executable, zygote, fd_text, nullptr};
        std::vector<std::string> environment = standin_environment();
        std::vector<char *> envp = string_array(environment);
        const pid_t child = fork();
        if (child == 0) {
            // Only async-signal-safe calls until exec; the server never outlives us.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (!put_descriptor_on(ends[1], 3)) {
                _exit(127);
            }
            execve(argv[0], argv, envp.data());
            _exit(127);
        }
        const int fork_error = errno;
        close(ends[1]);
        if (child < 0) {
            close(ends[0]);
            errno = fork_error;
            throw StandinError(errno_text("fork"));
        }
        socket_ = ends[0];
        pid_ = child;
        owner_ = getpid();
    }

    bool send_request(std::string &message, int ready) {
        return DescriptorMessage(message.data(), message.size()).send(socket_, ready);
    }

    bool receive_answer(std::int32_t *answer) {
        for (;;) {
            struct pollfd pending = {socket_, POLLIN, 0};
            const int polled = poll(&pending, 1, kReadyTimeoutMs);
            if (polled < 0 && errno == EINTR) {
                continue;
            }
            if (polled == 0) {
                errno = ETIMEDOUT;
            }
            if (polled <= 0) {
                return false;
            }
            const ssize_t got = recv(socket_, answer, sizeof *answer, 0);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got == 0) {
                errno = ECONNRESET;
            }
            return got == sizeof *answer;
        }
    }

    std::mutex mutex_;
    pid_t owner_ = -1;
    pid_t pid_ = -1;
    int socket_ = -1;
};

}  // namespace

StandinProcess::StandinProcess(StandinOptions options) : options_(with_defaults(std::move(options))) {}

StandinProcess::~StandinProcess() {
    try {
        stop();
    } catch (...) {
        // A destructor reports nothing; the child has been reaped either way.
    }
    release_home();
}

void StandinProcess::release_home() {
    if (home_set_) {
        locd_free_cached_handles();
        if (had_previous_home_) {
            setenv("HELVANE_HOME", previous_home_.c_str(), 1);
        } else {
            unsetenv("HELVANE_HOME");
        }
    }
    if (home_is_temporary_) {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    home_set_ = false;
    home_is_temporary_ = false;
    hosts_written_ = false;
    had_previous_home_ = false;
    previous_home_.clear();
    home_.clear();
}

void StandinProcess::make_home() {
    if (home_set_) {
        return;
    }
    if (options_.home.empty()) {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/hvhome.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {  // mode 0700
            throw StandinError(errno_text(("cannot make a home under " + pattern).c_str()));
        }
        home_ = pattern;
        home_is_temporary_ = true;
    } else {
        home_ = options_.home;
        if (mkdir(home_.c_str(), 0700) != 0 && errno != EEXIST) {
            throw StandinError(errno_text(("cannot make " + home_).c_str()));
        }
    }
    if (const char *previous = std::getenv("HELVANE_HOME"); previous != nullptr) {
        had_previous_home_ = true;
        previous_home_ = previous;
    }
    if (setenv("HELVANE_HOME", home_.c_str(), 1) != 0) {
        throw StandinError(errno_text("cannot set HELVANE_HOME"));
    }
    home_set_ = true;
    locd_free_cached_handles();
}

void StandinProcess::write_hosts() {
    if (hosts_written_) {
        return;
    }
    make_home();
    for (const std::string &host : options_.hosts) {
        locd_host_info_t info{};
        if (strutl_cpy_buf(sizeof info.host, info.host, host.c_str()) != 0 ||
            strutl_cpy_buf(sizeof info.registry_host, info.registry_host, host.c_str()) != 0) {
            throw StandinError("host name too long: " + host);
        }
        strutl_cpy_buf(sizeof info.os_name, info.os_name, "Linux");
        info.reachable = 1;
        info.broker_running = 1;
        if (const tbs_status_t status = locd_set_host(&info); status != TBS_ST_OK) {
            throw StandinError("cannot write host " + host + " to the broker's table: status " +
                               std::to_string(status));
        }
    }
    hosts_written_ = true;
}

void StandinProcess::launch() {
    if (pid_ > 0 && !parked_) {
        return;
    }
    write_hosts();
    if (parked_) {
        resume();
        return;
    }
    // The built host program keeps a command channel for parking; a program of the caller's own
    // gets a ready pipe and runs with the caller's options.
    const bool host_program = options_.executable == HV_STANDINS_PATH;
    std::vector<std::string> words{options_.executable, host_program ? "--command-fd" : "--ready-fd",
                                   std::to_string(kReadyFd)};
    for (const std::string &host : options_.server_hosts) {
        words.insert(words.end(), {"--host", host});
    }
    for (const std::string &program : options_.programs) {
        words.insert(words.end(), {"--program", program});
    }
    for (const auto &[key, value] : options_.personality) {
        words.insert(words.end(), {"--set", key + "=" + value});
    }
    if (options_.max_connections > 0) {
        words.insert(words.end(), {"--max-connections", std::to_string(options_.max_connections)});
    }
    if (options_.idle_timeout_seconds > 0) {
        words.insert(words.end(), {"--idle-timeout", std::to_string(options_.idle_timeout_seconds)});
    }
    struct rlimit descriptors {};
    descriptors.rlim_cur = descriptors.rlim_max = options_.descriptor_limit;
    std::vector<char *> argv = string_array(words);
    std::vector<std::string> environment;
    if (host_program) {
        environment = standin_environment();
    } else {
        for (char **entry = environ; *entry != nullptr; ++entry) {
            environment.emplace_back(*entry);
        }
    }
    std::vector<char *> envp = string_array(environment);

    int ready[2];
    if ((host_program ? socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ready) : pipe2(ready, O_CLOEXEC)) != 0) {
        throw StandinError(errno_text("pipe"));
    }
    std::optional<pid_t> forked;
    if (host_program && !exec_forced()) {
        ForkRequest request;
        request.descriptor_limit = options_.descriptor_limit;
        request.umask = current_umask();
        request.directory = current_directory();
        request.argv = words;
        request.environment = environment;
        try {
            forked = ForkServer::instance().spawn(request, ready[1]);
        } catch (...) {
            close(ready[0]);
            close(ready[1]);
            throw;
        }
    }
    const pid_t child = forked ? *forked : fork();
    if (child < 0) {
        const std::string text = errno_text("fork");
        close(ready[0]);
        close(ready[1]);
        throw StandinError(text);
    }
    if (child == 0) {
        // Only async-signal-safe calls until exec.
        // A test process that dies without stopping its stand-ins takes them along, so that
        // no orphan keeps the test runner's output pipe open.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (!put_descriptor_on(ready[1], kReadyFd)) {
            _exit(127);
        }
        if (descriptors.rlim_cur > 0 && setrlimit(RLIMIT_NOFILE, &descriptors) != 0) {
            _exit(127);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    pid_ = child;
    close(ready[1]);
    try {
        wait_for_ready(ready[0]);
    } catch (...) {
        close(ready[0]);
        reap(true);
        throw;
    }
    if (host_program) {
        commands_ = ready[0];
        environment_ = without_home(std::move(environment));
    } else {
        close(ready[0]);
    }
    control_ = std::make_unique<ControlClient>(address());
}

void StandinProcess::start() { launch(); }

void StandinProcess::resume() {
    StartRequest request;
    request.home = home_;
    request.umask = current_umask();
    request.directory = current_directory();
    if (!send_message(commands_, encode_start_request(request))) {
        throw StandinError(errno_text("cannot reach the parked stand-ins"));
    }
    parked_ = false;
    wait_for_ready(commands_);
    control_ = std::make_unique<ControlClient>(address());
}

bool StandinProcess::park() {
    if (pid_ <= 0 || parked_ || commands_ < 0 || control_ == nullptr || control_->stopped() || !running(pid_)) {
        return false;
    }
    // The host closes every connection: this one need not wait for that.
    control_.reset();
    const std::optional<std::string> answer =
        send_message(commands_, kParkRequest) ? read_line(commands_, kExitTimeoutMs) : std::nullopt;
    if (answer != kParkedAnswer) {
        return false;
    }
    parked_ = true;
    port_ = 0;
    release_home();
    return true;
}

bool StandinProcess::reusable_for(const StandinOptions &options) const {
    return parked_ && options_.home.empty() && options_ == with_defaults(options) &&
           environment_ == without_home(standin_environment());
}

void StandinProcess::wait_for_ready(int ready_fd) {
    const std::optional<std::string> line = read_line(ready_fd, kReadyTimeoutMs);
    if (!line) {
        throw StandinError("the stand-ins did not get ready: " + options_.executable);
    }
    if (line->empty()) {
        const int status = reap(false);
        throw StandinError("the stand-ins (" + options_.executable + ") ended before they were ready: " +
                           describe_exit(status));
    }
    const std::string prefix = "ready port=";
    char *end = nullptr;
    const long port = line->rfind(prefix, 0) == 0 ? std::strtol(line->c_str() + prefix.size(), &end, 10) : 0;
    if (port <= 0 || port > 65535 || end == nullptr || *end != '\n') {
        throw StandinError("unexpected ready line from the stand-ins: " + *line);
    }
    port_ = static_cast<int>(port);
}

int StandinProcess::stop() {
    if (pid_ <= 0) {
        return exit_status_;
    }
    bool asked = control_ != nullptr && control_->stopped();
    // A child that already ended is only reaped: its connection is gone.
    const bool alive = running(pid_);
    if (!asked && alive && control_ != nullptr) {
        try {
            control_->stop();
            asked = true;
        } catch (const StandinError &) {
            // The end of the command channel or the signal below asks the same.
        }
    }
    if (!asked && alive && commands_ >= 0) {
        close(commands_);
        commands_ = -1;
        asked = true;
    }
    return reap(!asked && alive);
}

int StandinProcess::reap(bool kill_first) {
    if (pid_ <= 0) {
        return exit_status_;
    }
    if (kill_first) {
        kill(pid_, SIGTERM);
    }
    const int pid_fd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pid_fd >= 0) {
        struct pollfd exited = {pid_fd, POLLIN, 0};
        int polled;
        do {
            polled = poll(&exited, 1, kExitTimeoutMs);
        } while (polled < 0 && errno == EINTR);
        if (polled == 0) {
            kill(pid_, SIGKILL);
        }
        close(pid_fd);
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that did not end cleanly may have left registrations behind; a parked one has
    // none, and no home of ours to look in.
    if (home_set_) {
        locd_unregister_pid(pid_);
    }
    if (commands_ >= 0) {
        close(commands_);
        commands_ = -1;
    }
    control_.reset();
    parked_ = false;
    pid_ = -1;
    exit_status_ = status;
    return status;
}

ks_sockaddr_storage_t StandinProcess::address() const {
    ks_sockaddr_storage_t address{};
    address.in.sin_family = AF_INET;
    address.in.sin_port = htons(static_cast<uint16_t>(port_));
    address.in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

ControlClient &StandinProcess::control() {
    if (control_ == nullptr) {
        throw StandinError("the stand-ins are not running");
    }
    return *control_;
}

namespace {

/* The process the last test left parked. */
class ParkedStandins {
public:
    static ParkedStandins &instance() {
        static ParkedStandins parked;
        return parked;
    }

    std::unique_ptr<StandinProcess> process;

private:
    ParkedStandins() = default;
    ~ParkedStandins() {
        // A forked child leaves the process to the test program that parked it.
        if (owner_ != getpid()) {
            abandoned_ = process.release();
        }
    }

    const pid_t owner_ = getpid();
    StandinProcess *abandoned_ = nullptr;
};

}  // namespace

std::unique_ptr<StandinProcess> take_standins(const StandinOptions &options) {
    std::unique_ptr<StandinProcess> process = std::move(ParkedStandins::instance().process);
    if (process != nullptr && process->reusable_for(options)) {
        try {
            process->start();
            return process;
        } catch (const StandinError &) {
            // Replaced by a new process below.
        }
    }
    process.reset();
    process = std::make_unique<StandinProcess>(options);
    process->start();
    return process;
}

void leave_standins(std::unique_ptr<StandinProcess> process) {
    if (process != nullptr && reuse_allowed() && process->park()) {
        ParkedStandins::instance().process = std::move(process);
    }
}

}  // namespace standin
