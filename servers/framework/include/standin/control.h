/* Test side of the stand-ins: the control client, and StandinProcess, which runs the
 * host program as a child process on a fresh $HELVANE_HOME. Failures throw
 * standin::StandinError with a message that says what went wrong. */
#ifndef STANDIN_CONTROL_H
#define STANDIN_CONTROL_H

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "kssvclib/ks_sockaddr.h"
#include "standin/protocol.h"
#include "tbs_ids.h"

struct __rpc_client;

namespace standin {

class StandinError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/* A fault to inject; nth 0 means every matching call, N only the Nth after the injection. */
struct Fault {
    u_int program = 0;
    u_int procedure = 0;
    FaultKind kind = FAULT_STATUS;
    u_int nth = 0;
    std::int32_t value = 0;

    static Fault status(u_int program, u_int procedure, std::int32_t status, u_int nth = 0) {
        return {program, procedure, FAULT_STATUS, nth, status};
    }
    static Fault withhold(u_int program, u_int procedure, u_int nth = 0) {
        return {program, procedure, FAULT_WITHHOLD, nth, 0};
    }
    static Fault drop(u_int program, u_int procedure, u_int nth = 0) {
        return {program, procedure, FAULT_DROP, nth, 0};
    }
    static Fault delay(u_int program, u_int procedure, std::int32_t milliseconds, u_int nth = 0) {
        return {program, procedure, FAULT_DELAY, nth, milliseconds};
    }
    static Fault oversize(u_int program, u_int procedure, u_int nth = 0) {
        return {program, procedure, FAULT_OVERSIZE, nth, 0};
    }
};

/* Client of the control program at an address. Thread-safe; one connection at a time: a
 * call that finds it closed (an idle time-out of the host) connects again and is sent once
 * more, except stop. */
class ControlClient {
public:
    explicit ControlClient(const ks_sockaddr_storage_t &address);
    ~ControlClient();
    ControlClient(const ControlClient &) = delete;
    ControlClient &operator=(const ControlClient &) = delete;

    /* Calls of the procedure since the last reset. */
    std::uint32_t calls(u_int program, u_int procedure);
    void reset_calls(u_int program, u_int procedure);
    void reset_calls();
    /* Connections the server accepted, less this client's own. */
    std::uint32_t accepted_connections();
    /* A figure of the host (program CONTROL_PROGRAM) or of a program (GET_GAUGE in
     * standin/protocol.h); throws for an unknown one. */
    std::uint32_t gauge(u_int program, const std::string &name);
    void inject(const Fault &fault);
    void clear_faults(u_int program, u_int procedure);
    void clear_faults();
    void set_personality(const std::string &key, const std::string &value);
    /* Registers a hosted program with the broker at run time (every host name; TCP, and UDP
     * for programs served over UDP) under the uuid and path; unregister removes those. */
    void register_server(u_int program, const tbs_uuid_t &uuid, const std::string &path,
                         const std::string &service = "");
    void unregister_server(u_int program, const tbs_uuid_t &uuid, const std::string &path);
    /* Asks the process to stop; returns once the request was accepted. Later calls throw
     * without touching the connection. */
    void stop();
    bool stopped() const { return stopped_; }

private:
    void call(u_int procedure, xdrproc_t in_proc, void *in, xdrproc_t out_proc, void *out);
    void expect_ok(const char *what, std::int32_t status);
    void connect();

    std::mutex mutex_;
    ks_sockaddr_storage_t address_{};
    __rpc_client *client_ = nullptr;
    int socket_ = -1;
    std::uint32_t connections_made_ = 0;
    std::atomic<bool> stopped_{false};
};

struct StandinOptions {
    /* Programs to host, by the host program's names ("sample", ...). */
    std::vector<std::string> programs{"sample"};
    /* Lines of the broker's host table, all on loopback; empty: "hvhost1", "hvhost2" and
     * this machine's short host name. */
    std::vector<std::string> hosts;
    /* Host names the programs register under; empty: "hvhost1" and the short host name. */
    std::vector<std::string> server_hosts;
    /* Personality switches set at start. */
    std::map<std::string, std::string> personality;
    /* The host program; empty: the one built with this library. */
    std::string executable;
    /* An existing home to use; empty: a fresh temporary one (0700), removed at the end. */
    std::string home;
    /* Transport limits of the host (Host::set_limits): most connections at once (0: the
     * default, 256) and the idle time-out in seconds (0: none). */
    int max_connections = 0;
    long idle_timeout_seconds = 0;
    /* The child's descriptor limit (RLIMIT_NOFILE, soft and hard); 0 leaves it as it is. */
    unsigned long descriptor_limit = 0;

    bool operator==(const StandinOptions &) const = default;
};

/* The host program as a child process. Steps: make_home (sets HELVANE_HOME for this
 * process and the child; the previous value comes back at destruction), write_hosts, launch
 * (waits for the child's ready line); start() runs the steps not yet done. The destructor
 * stops the child and removes a home it made.
 *
 * The host program built with this library can be parked between tests: park() brings it
 * back to no programs and no home, and start() then makes its programs again, as at its
 * start, on a fresh home, in the same process. */
class StandinProcess {
public:
    explicit StandinProcess(StandinOptions options = {});
    ~StandinProcess();
    StandinProcess(const StandinProcess &) = delete;
    StandinProcess &operator=(const StandinProcess &) = delete;

    void make_home();
    void write_hosts();
    void launch();
    void start();
    /* Stop call (SIGTERM when that fails), then waits for the child; returns its exit
     * status as waitpid gives it. Idempotent. */
    int stop();
    /* Asks the running child to stop and drop its programs (every connection closed, every
     * registration removed), then puts HELVANE_HOME back and removes a home it made. False,
     * and nothing done to the home, when the child cannot be parked: it was stopped, it
     * ended, it does not answer, or it is not the built host program. */
    bool park();
    bool parked() const { return parked_; }
    /* True when the process is parked and a start would give what a new process with
     * `options` gives: equal options (defaults filled in), the built host program, no home
     * of the caller's, and the environment it was started with (HELVANE_HOME aside). */
    bool reusable_for(const StandinOptions &options) const;

    const std::string &home() const { return home_; }
    bool home_is_temporary() const { return home_is_temporary_; }
    const std::vector<std::string> &hosts() const { return options_.hosts; }
    const std::vector<std::string> &server_hosts() const { return options_.server_hosts; }
    const std::string &executable() const { return options_.executable; }
    pid_t pid() const { return pid_; }
    int port() const { return port_; }
    ks_sockaddr_storage_t address() const;
    ControlClient &control();

private:
    void wait_for_ready(int ready_fd);
    /* Sends a start request on the command channel and waits for the ready line. */
    void resume();
    void release_home();
    int reap(bool kill_first);

    StandinOptions options_;
    std::string home_;
    bool home_is_temporary_ = false;
    bool home_set_ = false;
    bool hosts_written_ = false;
    bool had_previous_home_ = false;
    std::string previous_home_;
    pid_t pid_ = -1;
    int port_ = 0;
    int exit_status_ = 0;
    /* The command channel (standin/command_channel.h) of the built host program; else -1. */
    int commands_ = -1;
    bool parked_ = false;
    /* The child's environment but for HELVANE_HOME. */
    std::vector<std::string> environment_;
    std::unique_ptr<ControlClient> control_;
};

/* Stand-ins handed from one test to the next (StandinTest). A process is taken when the
 * parked one is reusable_for the options and starts again on its fresh home; else the
 * parked one is stopped and a new process started. HV_STANDIN_REUSE=0 turns reuse off:
 * every test then gets a new process. Throws StandinError. */
std::unique_ptr<StandinProcess> take_standins(const StandinOptions &options);
/* Parks the process for the next test, or stops it when it cannot be parked; keeps at most
 * one. */
void leave_standins(std::unique_ptr<StandinProcess> process);

}  // namespace standin

#endif
