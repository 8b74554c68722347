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

/* A null-terminated array over the strings, which must outlive it. */
std::vector<char *> string_array(std::vector<std::string> &strings) {
    std::vector<char *> array;
    for (std::string &text : strings) {
        array.push_back(text.data());
    }
    array.push_back(nullptr);
    return array;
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

StandinProcess::StandinProcess(StandinOptions options) : options_(std::move(options)) {
    const std::string local = short_host_name();
    if (options_.hosts.empty()) {
        options_.hosts = {"hvhost1", "hvhost2"};
        if (local != "hvhost1" && local != "hvhost2") {
            options_.hosts.push_back(local);
        }
    }
    if (options_.server_hosts.empty()) {
        options_.server_hosts = {"hvhost1"};
        if (local != "hvhost1") {
            options_.server_hosts.push_back(local);
        }
    }
    if (options_.executable.empty()) {
        options_.executable = HV_STANDINS_PATH;
    }
}

StandinProcess::~StandinProcess() {
    try {
        stop();
    } catch (...) {
        // A destructor reports nothing; the child has been reaped either way.
    }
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
    if (pid_ > 0) {
        return;
    }
    write_hosts();
    std::vector<std::string> words{options_.executable, "--ready-fd", std::to_string(kReadyFd)};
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
    // A program of the caller's own runs with the caller's options.
    const bool host_program = options_.executable == HV_STANDINS_PATH;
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
    if (pipe2(ready, O_CLOEXEC) != 0) {
        throw StandinError(errno_text("pipe"));
    }
    std::optional<pid_t> forked;
    if (host_program && !exec_forced()) {
        ForkRequest request;
        request.descriptor_limit = options_.descriptor_limit;
        request.umask = current_umask();
        if (char *directory = getcwd(nullptr, 0); directory != nullptr) {
            request.directory = directory;
            free(directory);
        }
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
    close(ready[0]);
    control_ = std::make_unique<ControlClient>(address());
}

void StandinProcess::start() { launch(); }

void StandinProcess::wait_for_ready(int ready_fd) {
    std::string line;
    while (line.find('\n') == std::string::npos) {
        struct pollfd pending = {ready_fd, POLLIN, 0};
        const int polled = poll(&pending, 1, kReadyTimeoutMs);
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            throw StandinError("the stand-ins did not get ready: " + options_.executable);
        }
        char buffer[128];
        const ssize_t got = read(ready_fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            const int status = reap(false);
            throw StandinError("the stand-ins (" + options_.executable + ") ended before they were ready: " +
                               describe_exit(status));
        }
        line.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string prefix = "ready port=";
    char *end = nullptr;
    const long port = line.rfind(prefix, 0) == 0 ? std::strtol(line.c_str() + prefix.size(), &end, 10) : 0;
    if (port <= 0 || port > 65535 || end == nullptr || *end != '\n') {
        throw StandinError("unexpected ready line from the stand-ins: " + line);
    }
    port_ = static_cast<int>(port);
}

int StandinProcess::stop() {
    if (pid_ <= 0) {
        return exit_status_;
    }
    bool asked = control_ != nullptr && control_->stopped();
    // A child that already ended is only reaped: its connection is gone.
    siginfo_t info{};
    const bool running = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                         info.si_pid == 0;
    if (!asked && running && control_ != nullptr) {
        try {
            control_->stop();
            asked = true;
        } catch (const StandinError &) {
            // The signal below asks the same.
        }
    }
    return reap(!asked && running);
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
    // A child that did not end cleanly may have left registrations behind.
    locd_unregister_pid(pid_);
    control_.reset();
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

}  // namespace standin
