// Connecting to a server found through the broker, starting its service on demand.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kssvclib/clock.h"
#include "kssvclib/ks_home.h"
#include "kssvclib/ks_rpc.h"
#include "xdr_store.h"
#include "xdrlib/locd.h"

namespace xdrlib {
namespace {

constexpr const char *kDir = "locd";
constexpr const char *kServices = "services";
// How long a started service has to register, in clock seconds, and how often to look.
constexpr long kStartSeconds = 60;
constexpr long kPollMicros = 100000;

// The argument vector of a service from locd/services; nullopt when none is named.
std::optional<std::vector<std::string>> service_command(const char *service) {
    std::vector<std::string> lines;
    if (service == nullptr || service[0] == '\0' || read_table(kDir, kServices, lines) != TBS_ST_OK) {
        return std::nullopt;
    }
    for (const std::string &line : lines) {
        const std::vector<std::string_view> words = split_words(line);
        if (words.size() < 2 || unescape(words[0]) != service) continue;
        std::vector<std::string> argv;
        for (size_t i = 1; i < words.size(); ++i) {
            std::optional<std::string> word = unescape(words[i]);
            if (!word) return std::nullopt;
            argv.push_back(std::move(*word));
        }
        return argv;
    }
    return std::nullopt;
}

// Starts argv detached from this process (its own session, no inherited descriptors, never
// this process's child to reap). The started process's id, or -1.
pid_t start_detached(const std::vector<std::string> &argv) {
    std::vector<char *> args;
    for (const std::string &word : argv) args.push_back(const_cast<char *>(word.c_str()));
    args.push_back(nullptr);
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
    const pid_t child = fork();
    if (child < 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return -1;
    }
    if (child == 0) {
        setsid();
        const pid_t started = fork();
        if (started == 0) {
            for (int fd = 3; fd < 1024; ++fd) {
                if (fd != pipe_fds[1]) close(fd);
            }
            execvp(args[0], args.data());
            _exit(127);
        }
        const ssize_t written = write(pipe_fds[1], &started, sizeof started);
        _exit(written == static_cast<ssize_t>(sizeof started) ? 0 : 1);
    }
    close(pipe_fds[1]);
    pid_t started = -1;
    if (read(pipe_fds[0], &started, sizeof started) != static_cast<ssize_t>(sizeof started)) started = -1;
    close(pipe_fds[0]);
    int ignored = 0;
    while (waitpid(child, &ignored, 0) < 0 && errno == EINTR) {
    }
    return started;
}

// Holds an exclusive lock on locd/<service>.start for its life, so that one caller at a time
// (thread or process) decides to start the service.
class StartLock {
public:
    explicit StartLock(const char *service) {
        char path[4096];
        const std::string relative = std::string(kDir) + "/" + escape(service) + ".start";
        if (ks_home_path(path, sizeof path, relative.c_str()) != 0) return;
        fd_ = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        while (fd_ >= 0 && flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~StartLock() {
        if (fd_ >= 0) close(fd_);
    }
    StartLock(const StartLock &) = delete;
    StartLock &operator=(const StartLock &) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The server's addresses: found at once, or after starting the service and waiting for it.
tbs_status_t find_or_start(locd_handle_t broker, const locd_server_spec_t &spec, const tbs_uuid_t *uuid,
                           const char *host_path, const char *service, locd_server_addrs_t &addrs) {
    tbs_status_t status = locd_find_server(broker, &spec, uuid, host_path, &addrs);
    if (status != TBS_ST_NOT_FOUND) return status;
    const std::optional<std::vector<std::string>> command = service_command(service);
    if (!command) return status;
    StartLock lock(service);
    if (!lock.held()) return TBS_ST_NOT_FOUND;
    // Another caller may have started it while this one waited for the lock.
    status = locd_find_server(broker, &spec, uuid, host_path, &addrs);
    if (status != TBS_ST_NOT_FOUND) return status;
    const pid_t started = start_detached(*command);
    if (started < 0) return TBS_ST_NOT_FOUND;
    for (long waited = 0; waited < kStartSeconds * 1000000; waited += kPollMicros) {
        ks_clock_wait(0, kPollMicros);
        // A fake clock does not wait: give the started process real time to come up.
        if (ks_clock_is_fake()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        status = locd_find_server(broker, &spec, uuid, host_path, &addrs);
        if (status != TBS_ST_NOT_FOUND) return status;
        if (kill(started, 0) != 0 && errno == ESRCH) break;  // it ended without registering
    }
    return TBS_ST_NOT_FOUND;
}

}  // namespace
}  // namespace xdrlib

extern "C" tbs_status_t locd_connect_to_server(const char *host, const locd_server_spec_t *spec,
                                               locd_connection_t *connection, const tbs_uuid_t *uuid,
                                               const char *host_path, const char *service) {
    if (host == nullptr || spec == nullptr || connection == nullptr) return TBS_ST_INVALID_ARG;
    connection->client = nullptr;
    connection->socket = -1;
    connection->broker = nullptr;
    locd_handle_t broker = nullptr;
    tbs_status_t status = locd_get_handle(host, &broker);
    if (status != TBS_ST_OK) return status;
    locd_server_addrs_t addrs{};
    status = xdrlib::find_or_start(broker, *spec, uuid, host_path, service, addrs);
    if (status != TBS_ST_OK) {
        locd_free_handle(broker);
        return status;
    }
    // The first address may be a dead one: take the first that gives a client.
    CLIENT *client = nullptr;
    u_int used = 0;
    for (; used < addrs.count && used < LOCD_MAX_ADDRS && client == nullptr; ++used) {
        client = spec->transport == LOCD_TRANSPORT_TCP
                     ? sysutl_clnttcp_create(&addrs.addrs[used], spec->program, spec->version)
                     : ks_clntudp_create(&addrs.addrs[used], spec->program, spec->version);
    }
    if (client == nullptr) {
        locd_free_handle(broker);
        return TBS_ST_COMM_FAILURE;
    }
    connection->addr = addrs.addrs[used - 1];
    connection->client = client;
    connection->socket = ks_clnt_socket(client);
    connection->broker = broker;
    return TBS_ST_OK;
}
