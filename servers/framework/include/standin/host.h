/* One process hosting stand-in programs and the control program on one ephemeral
 * loopback TCP port, registered with the location broker under the given host names. */
#ifndef STANDIN_HOST_H
#define STANDIN_HOST_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kssvclib/ks_sockaddr.h"
#include "kssvclib/ks_svc.h"
#include "standin/protocol.h"
#include "standin/program.h"
#include "tbs_status.h"
#include "xdrlib/locd.h"

namespace standin {

class Host {
public:
    /* host_names: the names the programs are registered under (at least one). */
    explicit Host(std::vector<std::string> host_names);
    /* Stops serving and removes the registrations when still running. */
    ~Host();
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    /* Adds a program before start; two programs with the same number and version are
     * refused (TBS_ST_EXISTS). */
    tbs_status_t add(std::unique_ptr<Program> program);
    /* Limits of the transport, before start: most connections served at once (0: the
     * transport's default) and the idle time-out in seconds (0: none); ks_svc.h. */
    void set_limits(int max_connections, long idle_timeout_seconds);

    /* Sets a switch before or after start; the programs' personality_changed may refuse
     * it (their status is returned and the switch is left as it was). An empty key is
     * TBS_ST_INVALID_ARG. */
    tbs_status_t set_personality(const std::string &key, const std::string &value);
    std::optional<std::string> personality(const std::string &key) const;

    /* Listens on 127.0.0.1 (ephemeral port), serves the programs and the control program
     * and registers every one of them with the broker under each host name.
     * TBS_ST_COMM_FAILURE when the transport cannot be made; the broker's status when a
     * registration fails (nothing is left registered or listening then). */
    tbs_status_t start();
    int port() const;
    ks_sockaddr_storage_t address() const;

    /* Asks the owner to stop (the control program's stop call does this); wakes
     * wait_for_stop_request and runs the callback given to on_stop_request. */
    void request_stop();
    /* A callback that request_stop runs, for owners that wait elsewhere (the host program
     * waits for signals). It may run on any thread. */
    void on_stop_request(std::function<void()> callback);
    void wait_for_stop_request();
    /* Removes its registrations, stops serving and waits for every
     * connection's thread. Calls delayed by a fault are cut short. Idempotent; not to be
     * called from a handler. */
    void stop();

    /* Calls of program/procedure since the last reset (counted before any fault). */
    std::uint32_t calls(u_int program, u_int procedure) const;
    /* Resets one counter; KS_CONTROL_ANY in program or procedure widens the reset. */
    void reset_calls(u_int program, u_int procedure);
    std::uint32_t accepted_connections() const;
    /* A figure of the host ("connections", "refused", "accept_failures", "idle_closed") for
     * program CONTROL_PROGRAM, else the program's own; TBS_ST_NOT_FOUND when unknown. */
    tbs_status_t gauge(u_int program, const std::string &name, std::uint32_t *value) const;

    /* Adds a fault, replacing one of the same program, procedure, kind and call number.
     * TBS_ST_NOT_FOUND for a program not hosted; TBS_ST_INVALID_ARG for an unknown kind,
     * KS_CONTROL_ANY as the procedure or a negative delay. */
    tbs_status_t inject(const control_fault_t &fault);
    /* KS_CONTROL_ANY in program or procedure widens the clearing. */
    void clear_faults(u_int program, u_int procedure);

    /* True when a program with the number was added. */
    bool hosts(u_int program) const;

    /* Registers a hosted program with the broker while running, under every host name: TCP,
     * and UDP for programs served over UDP. TBS_ST_NOT_FOUND for a program not hosted,
     * TBS_ST_INVALID_ARG before start; the broker's status otherwise. */
    tbs_status_t register_at_run_time(u_int program, const Registration &registration);
    /* Removes the registrations of the program with the uuid and path (made at start or at
     * run time); TBS_ST_NOT_FOUND when there are none. */
    tbs_status_t unregister_at_run_time(u_int program, const tbs_uuid_t &uuid, const std::string &path);
    /* Removes every registration of the program with the uuid, whatever its path;
     * TBS_ST_NOT_FOUND when there are none. */
    tbs_status_t unregister_uuid(u_int program, const tbs_uuid_t &uuid);
    /* Removes every registration of the program; TBS_ST_NOT_FOUND when there are none. */
    tbs_status_t unregister_program(u_int program);
    /* The path of a registration of the program with the uuid, if any. */
    std::optional<std::string> registered_path(u_int program, const tbs_uuid_t &uuid);
    /* The uuid of the program's latest registration, if any. */
    std::optional<tbs_uuid_t> latest_registered_uuid(u_int program);
    /* True while the TCP connection of xprt is open. */
    bool connection_open(const ks_svc_xprt_t *xprt) const;

private:
    struct Binding {
        Host *host;
        Program *program;
        bool counted; /* false for the control program: neither counted nor faulted */
    };
    struct ActiveFault {
        control_fault_t fault;
        u_int seen = 0; /* matching calls since the injection */
    };
    struct Applied {
        std::int32_t delay_ms = 0;
        bool withhold = false;
        bool drop = false;
        bool oversize = false;
        std::optional<std::int32_t> status;
    };

    static void dispatch(ks_svc_req_t *request, ks_svc_xprt_t *xprt);
    static void connection_closed(unsigned long connection, void *context);
    void serve(const Binding &binding, u_int procedure, ks_svc_xprt_t *xprt);
    /* Counts the call and collects the faults that apply to it. */
    Applied arrive(u_int program, u_int procedure, u_int *call_number);
    /* Waits for the delay; false when the host stops first. */
    bool delay(std::int32_t milliseconds);
    tbs_status_t register_all();
    void unregister_all();
    /* Adds the entry of one program under one host name on one transport to `entries`;
     * TBS_ST_NAME_TOO_LONG when a name does not fit. */
    tbs_status_t add_entry(const std::string &host_name, const Program &program, const Registration &registration,
                           u_int transport, std::vector<locd_server_entry_t> &entries) const;
    /* Registers the entries with the broker in one step, all or none. Caller holds
     * registration_mutex_. */
    tbs_status_t register_entries(std::vector<locd_server_entry_t> entries);
    /* Unregisters, in one step, the registrations for which `chosen` is true; false when there
     * were none. Caller holds registration_mutex_. */
    bool unregister_if(const std::function<bool(const locd_server_entry_t &)> &chosen);

    std::vector<std::string> host_names_;
    std::vector<std::unique_ptr<Program>> programs_;
    std::unique_ptr<Program> control_;
    std::vector<std::unique_ptr<Binding>> bindings_;
    ks_svc_server_t *server_ = nullptr;
    int max_connections_ = 0;
    long idle_timeout_seconds_ = 0;
    ks_svc_udp_t *udp_ = nullptr;
    std::mutex registration_mutex_;
    std::vector<locd_server_entry_t> registrations_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_requested_ = false;
    bool stopping_ = false;
    std::function<void()> stop_callback_;
    std::map<std::pair<u_int, u_int>, std::uint32_t> calls_;
    std::vector<ActiveFault> faults_;
    std::map<std::string, std::string> personality_;
};

}  // namespace standin

#endif
