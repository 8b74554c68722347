/*
 * Hosts RPC programs on one TCP server, plus a UDP transport when any program asks for one, and
 * registers each program with locd under every host name. A built-in control program lets callers
 * read call counts and gauges, inject and clear faults, set personality keys, add or remove
 * registrations at run time, and request a stop. Programs are added before start. Start binds
 * every program and the control program to dispatch, which hands each call to serve; counted calls
 * pass through arrive, which bumps per-procedure counters and picks matching faults before the
 * handler runs. mutex_ guards counters, faults, personality and the stop flags, while
 * registration_mutex_ guards the locd entries.
 */
#include "standin/host.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_ids.h"
#include "xdrlib/locd.h"

namespace standin {

/* The control program: served like any program, but neither counted nor faulted. */
class ControlProgram : public Program {
public:
    // Each handler captures this and reaches the Host through host_. Handlers leave the result's
    // status untouched unless they find an error.
    explicit ControlProgram(Host &host) : Program(CONTROL_PROGRAM, CONTROL_VERSION, "control"), host_(host) {
        add(make_procedure<Void, Void>(CONTROL_NULL, "null", xdr_standin_void, xdr_standin_void,
                                       [](CallContext &, Void &, Void &) {}));
        add(make_procedure<control_ref_t, control_count_t>(
            CONTROL_GET_CALLS, "get_calls", xdr_control_ref, xdr_control_count,
            [this](CallContext &, control_ref_t &ref, control_count_t &result) {
                // Unlike reset_calls and clear_faults, get_calls does not accept KS_CONTROL_ANY as
                // the program.
                if (!host_.hosts(ref.program)) {
                    result.status = TBS_ST_NOT_FOUND;
                    return;
                }
                // A procedure never called reads as zero.
                result.count = host_.calls(ref.program, ref.procedure);
            }));
        add(make_procedure<control_ref_t, control_status_t>(
            CONTROL_RESET_CALLS, "reset_calls", xdr_control_ref, xdr_control_status,
            [this](CallContext &, control_ref_t &ref, control_status_t &result) {
                // KS_CONTROL_ANY as the program skips the check and matches every program.
                if (ref.program != KS_CONTROL_ANY && !host_.hosts(ref.program)) {
                    result.status = TBS_ST_NOT_FOUND;
                    return;
                }
                host_.reset_calls(ref.program, ref.procedure);
            }));
        add(make_procedure<Void, control_count_t>(CONTROL_GET_ACCEPTED, "get_accepted", xdr_standin_void,
                                                  xdr_control_count,
                                                  [this](CallContext &, Void &, control_count_t &result) {
                                                      result.count = host_.accepted_connections();
                                                  }));
        add(make_procedure<control_fault_t, control_status_t>(
            CONTROL_INJECT_FAULT, "inject_fault", xdr_control_fault, xdr_control_status,
            [this](CallContext &, control_fault_t &fault, control_status_t &result) {
                result.status = host_.inject(fault);
            }));
        add(make_procedure<control_ref_t, control_status_t>(
            CONTROL_CLEAR_FAULTS, "clear_faults", xdr_control_ref, xdr_control_status,
            [this](CallContext &, control_ref_t &ref, control_status_t &result) {
                if (ref.program != KS_CONTROL_ANY && !host_.hosts(ref.program)) {
                    result.status = TBS_ST_NOT_FOUND;
                    return;
                }
                host_.clear_faults(ref.program, ref.procedure);
            }));
        add(make_procedure<control_gauge_ref_t, control_count_t>(
            CONTROL_GET_GAUGE, "get_gauge", xdr_control_gauge_ref, xdr_control_count,
            [this](CallContext &, control_gauge_ref_t &ref, control_count_t &result) {
                // A null name is looked up as the empty string.
                result.status = host_.gauge(ref.program, ref.name != nullptr ? ref.name : "", &result.count);
            }));
        add(make_procedure<control_switch_t, control_status_t>(
            CONTROL_SET_PERSONALITY, "set_personality", xdr_control_switch, xdr_control_status,
            [this](CallContext &, control_switch_t &value, control_status_t &result) {
                result.status = host_.set_personality(value.key, value.value);
            }));
        add(make_procedure<control_registration_t, control_status_t>(
            CONTROL_REGISTER, "register", xdr_control_registration, xdr_control_status,
            [this](CallContext &, control_registration_t &value, control_status_t &result) {
                // Only uuid, path and service are copied; the entry's host, addresses and pid are
                // filled in by register_at_run_time.
                Registration registration;
                registration.uuid = value.uuid;
                registration.path = value.path;
                registration.service = value.service;
                result.status = host_.register_at_run_time(value.program, registration);
            }));
        add(make_procedure<control_registration_t, control_status_t>(
            CONTROL_UNREGISTER, "unregister", xdr_control_registration, xdr_control_status,
            [this](CallContext &, control_registration_t &value, control_status_t &result) {
                result.status = host_.unregister_at_run_time(value.program, value.uuid, value.path);
            }));
        // The stop request follows the reply, so that the caller learns it was accepted.
        Procedure stop;
        stop.number = CONTROL_STOP;
        stop.name = "stop";
        // Decodes and replies by hand, because the stop must happen after the reply is sent.
        stop.serve = [this](CallContext &, ks_svc_xprt_t *xprt) {
            Void none;
            if (!ks_svc_getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_standin_void), &none)) {
                ks_svcerr_decode(xprt);
                return;
            }
            control_status_t result{};
            ks_svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(xdr_control_status), &result);
            // Any stop callback runs here, on the dispatch thread.
            host_.request_stop();
        };
        add(std::move(stop));
    }

private:
    // The Host owns this program through control_, so the reference outlives it.
    Host &host_;
};

Host::Host(std::vector<std::string> host_names) : host_names_(std::move(host_names)) {}

Host::~Host() { stop(); }

// Programs can be added only before start. The control program's number and any number already
// hosted are refused with TBS_ST_EXISTS.
tbs_status_t Host::add(std::unique_ptr<Program> program) {
    if (program == nullptr || server_ != nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    if (program->program() == CONTROL_PROGRAM || hosts(program->program())) {
        return TBS_ST_EXISTS;
    }
    program->attach(this);
    programs_.push_back(std::move(program));
    return TBS_ST_OK;
}

// Values of zero or less leave the transport defaults, because start applies each one only when it
// is positive.
void Host::set_limits(int max_connections, long idle_timeout_seconds) {
    max_connections_ = max_connections;
    idle_timeout_seconds_ = idle_timeout_seconds;
}

// Each program may refuse the key by returning a non-OK status. The first refusal ends the loop
// and stores nothing, though earlier programs have already been told.
tbs_status_t Host::set_personality(const std::string &key, const std::string &value) {
    if (key.empty()) {
        return TBS_ST_INVALID_ARG;
    }
    for (const auto &program : programs_) {
        if (const tbs_status_t status = program->personality_changed(key, value); status != TBS_ST_OK) {
            return status;
        }
    }
    std::lock_guard lock(mutex_);
    personality_[key] = value;
    return TBS_ST_OK;
}

std::optional<std::string> Host::personality(const std::string &key) const {
    std::lock_guard lock(mutex_);
    const auto found = personality_.find(key);
    if (found == personality_.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Requires at least one host name and no running server. Any failure after the TCP server exists
// unregisters everything and destroys both transports, leaving server_ null.
tbs_status_t Host::start() {
    if (server_ != nullptr || host_names_.empty()) {
        return TBS_ST_INVALID_ARG;
    }
    control_ = std::make_unique<ControlProgram>(*this);
    server_ = ks_svc_tcp_create(nullptr, 0);
    if (server_ == nullptr) {
        return TBS_ST_COMM_FAILURE;
    }
    if (max_connections_ > 0) {
        ks_svc_set_max_connections(server_, max_connections_);
    }
    if (idle_timeout_seconds_ > 0) {
        ks_svc_set_idle_timeout(server_, idle_timeout_seconds_);
    }
    ks_svc_on_close(server_, connection_closed, this);
    const bool any_udp = std::any_of(programs_.begin(), programs_.end(),
                                     [](const auto &program) { return program->serves_udp(); });
    if (any_udp && (udp_ = ks_svc_udp_create(server_, nullptr, 0)) == nullptr) {
        ks_svc_destroy(server_);
        server_ = nullptr;
        return TBS_ST_COMM_FAILURE;
    }
    bool ok = true;
    // Each Binding is heap-allocated, so the address handed to ks_svc_register stays valid while
    // bindings_ grows. Once ok turns false, the short circuit skips the remaining registrations.
    auto bind = [&](Program &program, bool counted) {
        auto &binding = bindings_.emplace_back(std::make_unique<Binding>(Binding{this, &program, counted}));
        ok = ok && ks_svc_register(server_, program.program(), program.version(), dispatch, binding.get()) != 0;
    };
    for (const auto &program : programs_) {
        bind(*program, true);
    }
    bind(*control_, false);
    // locd registration happens only after both transports have started, so the published
    // addresses already accept calls.
    tbs_status_t status = ok && ks_svc_start(server_) != 0 && (udp_ == nullptr || ks_svc_udp_start(udp_) != 0)
                              ? TBS_ST_OK
                              : TBS_ST_COMM_FAILURE;
    if (status == TBS_ST_OK) {
        status = register_all();
    }
    if (status != TBS_ST_OK) {
        unregister_all();
        ks_svc_udp_destroy(udp_);
        udp_ = nullptr;
        ks_svc_destroy(server_);
        server_ = nullptr;
    }
    return status;
}

// Returns TBS_ST_NAME_TOO_LONG when any string does not fit its fixed field. The single address
// comes from the UDP transport or from the TCP server, according to transport.
tbs_status_t Host::add_entry(const std::string &host_name, const Program &program, const Registration &registration,
                             u_int transport, std::vector<locd_server_entry_t> &entries) const {
    locd_server_entry_t entry{};
    if (strutl_cpy_buf(sizeof entry.host, entry.host, host_name.c_str()) != 0 ||
        strutl_cpy_buf(sizeof entry.path, entry.path, registration.path.c_str()) != 0 ||
        strutl_cpy_buf(sizeof entry.service, entry.service, registration.service.c_str()) != 0) {
        return TBS_ST_NAME_TOO_LONG;
    }
    entry.program = program.program();
    entry.version = program.version();
    entry.transport = transport;
    entry.uuid = registration.uuid;
    entry.addr_count = 1;
    ks_sockaddr_storage_t address{};
    if (transport == LOCD_TRANSPORT_UDP) {
        ks_svc_udp_address(udp_, &address);
    } else {
        address = this->address();
    }
    sysutl_copy_sockaddr(&entry.addrs[0], &address);
    entry.pid = static_cast<int>(getpid());
    entries.push_back(entry);
    return TBS_ST_OK;
}

// Entries are kept locally only after locd accepts the whole batch, so registrations_ lists only
// what locd holds.
tbs_status_t Host::register_entries(std::vector<locd_server_entry_t> entries) {
    if (entries.empty()) {
        return TBS_ST_OK;
    }
    if (const tbs_status_t status = locd_register_servers(entries.data(), static_cast<u_int>(entries.size()));
        status != TBS_ST_OK) {
        return status;
    }
    registrations_.insert(registrations_.end(), entries.begin(), entries.end());
    return TBS_ST_OK;
}

// Moves the chosen entries to the tail, keeping their order, removes them from locd in one call,
// then erases them. Returns false when nothing matched. Callers hold registration_mutex_.
bool Host::unregister_if(const std::function<bool(const locd_server_entry_t &)> &chosen) {
    const auto kept = std::stable_partition(registrations_.begin(), registrations_.end(),
                                            [&](const locd_server_entry_t &entry) { return !chosen(entry); });
    if (kept == registrations_.end()) {
        return false;
    }
    locd_unregister_servers(&*kept, static_cast<u_int>(registrations_.end() - kept));
    registrations_.erase(kept, registrations_.end());
    return true;
}

// Example: two host names and one UDP-serving program with one registration give, per host, TCP
// and UDP entries plus the control program's TCP entry, six in all. An entry that fails returns
// before anything is sent to locd.
tbs_status_t Host::register_all() {
    std::lock_guard lock(registration_mutex_);
    std::vector<locd_server_entry_t> entries;
    for (const std::string &host_name : host_names_) {
        for (const auto &program : programs_) {
            for (const Registration &registration : program->registrations()) {
                for (const u_int transport : {static_cast<u_int>(LOCD_TRANSPORT_TCP), static_cast<u_int>(LOCD_TRANSPORT_UDP)}) {
                    if (transport == LOCD_TRANSPORT_UDP && !program->serves_udp()) {
                        continue;
                    }
                    if (const tbs_status_t status = add_entry(host_name, *program, registration, transport, entries);
                        status != TBS_ST_OK) {
                        return status;
                    }
                }
            }
        }
        if (const tbs_status_t status = add_entry(host_name, *control_, Registration{}, LOCD_TRANSPORT_TCP, entries);
            status != TBS_ST_OK) {
            return status;
        }
    }
    return register_entries(std::move(entries));
}

void Host::unregister_all() {
    std::lock_guard lock(registration_mutex_);
    unregister_if([](const locd_server_entry_t &) { return true; });
}

// Registers the given registration for the hosted program on every host name and transport. Before
// start, or after stop, it returns TBS_ST_INVALID_ARG.
tbs_status_t Host::register_at_run_time(u_int program, const Registration &registration) {
    const auto found = std::find_if(programs_.begin(), programs_.end(),
                                    [&](const auto &hosted) { return hosted->program() == program; });
    if (found == programs_.end()) {
        return TBS_ST_NOT_FOUND;
    }
    std::lock_guard lock(registration_mutex_);
    if (server_ == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    std::vector<locd_server_entry_t> entries;
    for (const std::string &host_name : host_names_) {
        for (const u_int transport : {static_cast<u_int>(LOCD_TRANSPORT_TCP), static_cast<u_int>(LOCD_TRANSPORT_UDP)}) {
            if (transport == LOCD_TRANSPORT_UDP && !(*found)->serves_udp()) {
                continue;
            }
            if (const tbs_status_t status = add_entry(host_name, **found, registration, transport, entries);
                status != TBS_ST_OK) {
                return status;
            }
        }
    }
    return register_entries(std::move(entries));
}

// Removes every entry that matches program, uuid and path, across all host names and transports.
tbs_status_t Host::unregister_at_run_time(u_int program, const tbs_uuid_t &uuid, const std::string &path) {
    std::lock_guard lock(registration_mutex_);
    return unregister_if([&](const locd_server_entry_t &entry) {
               return entry.program == program && tbs_uuid_eq(&entry.uuid, &uuid) && path == entry.path;
           })
               ? TBS_ST_OK
               : TBS_ST_NOT_FOUND;
}

tbs_status_t Host::unregister_uuid(u_int program, const tbs_uuid_t &uuid) {
    std::lock_guard lock(registration_mutex_);
    return unregister_if([&](const locd_server_entry_t &entry) {
               return entry.program == program && tbs_uuid_eq(&entry.uuid, &uuid);
           })
               ? TBS_ST_OK
               : TBS_ST_NOT_FOUND;
}

tbs_status_t Host::unregister_program(u_int program) {
    std::lock_guard lock(registration_mutex_);
    return unregister_if([&](const locd_server_entry_t &entry) { return entry.program == program; }) ? TBS_ST_OK
                                                                                                     : TBS_ST_NOT_FOUND;
}

// Returns the path of the first entry matching program and uuid.
std::optional<std::string> Host::registered_path(u_int program, const tbs_uuid_t &uuid) {
    std::lock_guard lock(registration_mutex_);
    for (const locd_server_entry_t &entry : registrations_) {
        if (entry.program == program && tbs_uuid_eq(&entry.uuid, &uuid)) {
            return std::string(entry.path);
        }
    }
    return std::nullopt;
}

// register_entries appends, so scanning from the end finds the newest entry.
std::optional<tbs_uuid_t> Host::latest_registered_uuid(u_int program) {
    std::lock_guard lock(registration_mutex_);
    for (auto entry = registrations_.rbegin(); entry != registrations_.rend(); ++entry) {
        if (entry->program == program) return entry->uuid;
    }
    return std::nullopt;
}

bool Host::connection_open(const ks_svc_xprt_t *xprt) const {
    return server_ != nullptr && ks_svc_xprt_is_open(server_, xprt) != 0;
}

int Host::port() const { return server_ != nullptr ? ks_svc_port(server_) : 0; }

ks_sockaddr_storage_t Host::address() const {
    ks_sockaddr_storage_t address{};
    if (server_ != nullptr) {
        ks_svc_address(server_, &address);
    }
    return address;
}

// The callback is copied under mutex_ but run after the lock is released.
void Host::request_stop() {
    std::function<void()> callback;
    {
        std::lock_guard lock(mutex_);
        stop_requested_ = true;
        callback = stop_callback_;
    }
    changed_.notify_all();
    if (callback) {
        callback();
    }
}

void Host::on_stop_request(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    stop_callback_ = std::move(callback);
}

// Returns at once if a stop was already requested.
void Host::wait_for_stop_request() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stop_requested_; });
}

// Setting stopping_ wakes every delay() wait, so delayed calls end by dropping instead of sleeping
// on. Entries are removed from locd before the transports are destroyed.
void Host::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Unregistered first, so that nobody finds a server that is going away.
    unregister_all();
    ks_svc_udp_destroy(udp_);
    udp_ = nullptr;
    if (server_ != nullptr) {
        ks_svc_destroy(server_);
        server_ = nullptr;
    }
}

std::uint32_t Host::calls(u_int program, u_int procedure) const {
    std::lock_guard lock(mutex_);
    const auto found = calls_.find({program, procedure});
    return found == calls_.end() ? 0 : found->second;
}

// KS_CONTROL_ANY in either position matches everything, so (ANY, ANY) clears all counters.
void Host::reset_calls(u_int program, u_int procedure) {
    std::lock_guard lock(mutex_);
    std::erase_if(calls_, [&](const auto &counter) {
        return (program == KS_CONTROL_ANY || counter.first.first == program) &&
               (procedure == KS_CONTROL_ANY || counter.first.second == procedure);
    });
}

std::uint32_t Host::accepted_connections() const {
    return server_ != nullptr ? static_cast<std::uint32_t>(ks_svc_accept_count(server_)) : 0;
}

// For the control program the name picks a transport statistic, for example "refused". Other
// programs answer through their own gauge. Values are cut to 32 bits.
tbs_status_t Host::gauge(u_int program, const std::string &name, std::uint32_t *value) const {
    *value = 0;
    if (program == CONTROL_PROGRAM) {
        ks_svc_stats_t stats{};
        ks_svc_get_stats(server_, &stats);
        const std::map<std::string, unsigned long> figures = {{"connections", stats.live},
                                                               {"refused", stats.refused},
                                                               {"accept_failures", stats.accept_failures},
                                                               {"idle_closed", stats.idle_closed}};
        const auto found = figures.find(name);
        if (found == figures.end()) {
            return TBS_ST_NOT_FOUND;
        }
        *value = static_cast<std::uint32_t>(found->second);
        return TBS_ST_OK;
    }
    for (const auto &hosted : programs_) {
        if (hosted->program() == program) {
            const std::optional<std::uint32_t> figure = hosted->gauge(name);
            if (!figure) {
                return TBS_ST_NOT_FOUND;
            }
            *value = *figure;
            return TBS_ST_OK;
        }
    }
    return TBS_ST_NOT_FOUND;
}

// Only kinds from FAULT_STATUS to FAULT_OVERSIZE are accepted, only for a single procedure, and a
// delay must not be negative. A fault with the same program, procedure, kind and nth replaces the
// old one, and its seen count starts again from zero.
tbs_status_t Host::inject(const control_fault_t &fault) {
    if (!hosts(fault.program)) {
        return TBS_ST_NOT_FOUND;
    }
    if (fault.kind < FAULT_STATUS || fault.kind > FAULT_OVERSIZE || fault.procedure == KS_CONTROL_ANY ||
        (fault.kind == FAULT_DELAY && fault.value < 0)) {
        return TBS_ST_INVALID_ARG;
    }
    std::lock_guard lock(mutex_);
    std::erase_if(faults_, [&](const ActiveFault &active) {
        return active.fault.program == fault.program && active.fault.procedure == fault.procedure &&
               active.fault.kind == fault.kind && active.fault.nth == fault.nth;
    });
    faults_.push_back(ActiveFault{fault, 0});
    return TBS_ST_OK;
}

void Host::clear_faults(u_int program, u_int procedure) {
    std::lock_guard lock(mutex_);
    std::erase_if(faults_, [&](const ActiveFault &active) {
        return (program == KS_CONTROL_ANY || active.fault.program == program) &&
               (procedure == KS_CONTROL_ANY || active.fault.procedure == procedure);
    });
}

bool Host::hosts(u_int program) const {
    for (const auto &hosted : programs_) {
        if (hosted->program() == program) {
            return true;
        }
    }
    return false;
}

// context is the Host passed to ks_svc_on_close in start; every hosted program hears of each
// closed connection.
void Host::connection_closed(unsigned long connection, void *context) {
    auto *host = static_cast<Host *>(context);
    for (const auto &program : host->programs_) {
        program->connection_closed(connection);
    }
}

void Host::dispatch(ks_svc_req_t *request, ks_svc_xprt_t *xprt) {
    // rq_context is the Binding registered for this program in start.
    auto *binding = static_cast<Binding *>(request->rq_context);
    try {
        binding->host->serve(*binding, request->rq_proc, xprt);
    } catch (...) {
        // Nothing may unwind into the transport's C code.
        ks_svcerr_systemerr(xprt);
    }
}

// Order: count and pick faults, delay, withhold, drop, then the handler. The control binding is
// not counted, so its calls keep the default Applied, with no faults. A delay cut short by stop
// drops the call.
void Host::serve(const Binding &binding, u_int procedure, ks_svc_xprt_t *xprt) {
    Program &program = *binding.program;
    Applied applied;
    u_int call_number = 0;
    if (binding.counted) {
        applied = arrive(program.program(), procedure, &call_number);
    }
    if (applied.delay_ms > 0 && !delay(applied.delay_ms)) {
        ks_svc_drop(xprt);
        return;
    }
    if (applied.withhold) {
        ks_svcerr_noproc(xprt);
        return;
    }
    if (applied.drop) {
        ks_svc_drop(xprt);
        return;
    }
    const Procedure *handler = program.find(procedure);
    // Procedure 0 gets an empty reply unless the program defines its own.
    if (handler == nullptr && procedure == 0) {
        // The null procedure of every ONC RPC program: no arguments, an empty reply.
        ks_svc_sendreply(xprt, nullptr, nullptr);
        return;
    }
    if (handler == nullptr) {
        ks_svcerr_noproc(xprt);
        return;
    }
    // The injected status, the oversize flag and this call's number reach the handler through
    // CallContext.
    CallContext call(*this, program.program(), procedure, call_number, applied.status, applied.oversize,
                     ks_svc_connection(xprt));
    handler->serve(call, xprt);
}

// call_number counts calls per program and procedure from 1. A fault with nth 3 fires only on the
// third matching call after it was injected, while nth 0 fires on every call. Several delays give
// the longest, and several status faults give the last in faults_.
Host::Applied Host::arrive(u_int program, u_int procedure, u_int *call_number) {
    std::lock_guard lock(mutex_);
    *call_number = ++calls_[{program, procedure}];
    Applied applied;
    for (ActiveFault &active : faults_) {
        if (active.fault.program != program || active.fault.procedure != procedure) {
            continue;
        }
        ++active.seen;
        if (active.fault.nth != 0 && active.seen != active.fault.nth) {
            continue;
        }
        switch (active.fault.kind) {
        case FAULT_STATUS:
            applied.status = active.fault.value;
            break;
        case FAULT_WITHHOLD:
            applied.withhold = true;
            break;
        case FAULT_DROP:
            applied.drop = true;
            break;
        case FAULT_DELAY:
            applied.delay_ms = std::max(applied.delay_ms, active.fault.value);
            break;
        case FAULT_OVERSIZE:
            applied.oversize = true;
            break;
        default:
            break;
        }
    }
    return applied;
}

// Returns true when the full delay elapsed. Returns false when stopping_ became true during the
// wait, or was already true, in which case there is no wait at all.
bool Host::delay(std::int32_t milliseconds) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stopping_; });
}

}  // namespace standin
