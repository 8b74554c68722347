/*
 * Client side of the control program. Each method fills a control record, sends it through call()
 * on one TCP connection and throws StandinError when the RPC fails or the answer's status is not
 * TBS_ST_OK. call() holds a mutex, so calls from several threads go one at a time. Once stop has
 * succeeded, every later call throws without reaching the host.
 */
#include <sys/time.h>

#include <string>

#include "kssvclib/ks_rpc.h"
#include "standin/control.h"
#include "standin/program.h"
#include "tbs_status.h"

namespace standin {
namespace {

constexpr struct timeval kCallTimeout = {60, 0};

template <class Record>
xdrproc_t proc(bool_t (*encoder)(XDR *, Record *)) {
    return reinterpret_cast<xdrproc_t>(encoder);
}

}  // namespace

// Connects at once, so a host that cannot be reached throws here rather than at the first call.
ControlClient::ControlClient(const ks_sockaddr_storage_t &address) : address_(address) { connect(); }

void ControlClient::connect() {
    if (client_ != nullptr) {
        ks_clnt_destroy(client_);
        client_ = nullptr;
    }
    socket_ = -1;
    client_ = sysutl_clnttcp_create_ext(&address_, CONTROL_PROGRAM, CONTROL_VERSION, &socket_, 0, 0);
    if (client_ == nullptr) {
        throw StandinError(std::string("cannot reach the stand-ins' control program: ") +
                           ks_clnt_spcreateerror("control"));
    }
    // Counts this client's own connections, reconnects included, so that accepted_connections can
    // leave them out.
    ++connections_made_;
}

ControlClient::~ControlClient() {
    if (client_ != nullptr) {
        ks_clnt_destroy(client_);
    }
}

void ControlClient::call(u_int procedure, xdrproc_t in_proc, void *in, xdrproc_t out_proc, void *out) {
    std::lock_guard lock(mutex_);
    if (stopped_) {
        throw StandinError("control: the stand-ins were asked to stop");
    }
    int rpc_status = ks_clnt_call(client_, procedure, in_proc, in, out_proc, out, kCallTimeout);
    // A send or receive failure gets one fresh connection and one retry. STOP is never retried, so
    // a stop whose reply was lost is not sent a second time.
    if ((rpc_status == KS_RPC_CANTSEND || rpc_status == KS_RPC_CANTRECV) && procedure != CONTROL_STOP) {
        connect();
        rpc_status = ks_clnt_call(client_, procedure, in_proc, in, out_proc, out, kCallTimeout);
    }
    if (rpc_status != KS_RPC_SUCCESS) {
        throw StandinError("control call " + std::to_string(procedure) + " failed: " + ks_clnt_sperrno(rpc_status));
    }
}

void ControlClient::expect_ok(const char *what, std::int32_t status) {
    if (status != TBS_ST_OK) {
        throw StandinError(std::string("control: ") + what + " answered status " + std::to_string(status));
    }
}

std::uint32_t ControlClient::calls(u_int program, u_int procedure) {
    control_ref_t ref{program, procedure};
    control_count_t result{};
    call(CONTROL_GET_CALLS, proc(xdr_control_ref), &ref, proc(xdr_control_count), &result);
    expect_ok("get calls", result.status);
    return result.count;
}

void ControlClient::reset_calls(u_int program, u_int procedure) {
    control_ref_t ref{program, procedure};
    control_status_t result{};
    call(CONTROL_RESET_CALLS, proc(xdr_control_ref), &ref, proc(xdr_control_status), &result);
    expect_ok("reset calls", result.status);
}

// KS_CONTROL_ANY in both fields widens the reset to every program and every procedure.
void ControlClient::reset_calls() { reset_calls(KS_CONTROL_ANY, KS_CONTROL_ANY); }

std::uint32_t ControlClient::accepted_connections() {
    Void none;
    control_count_t result{};
    call(CONTROL_GET_ACCEPTED, proc(xdr_standin_void), &none, proc(xdr_control_count), &result);
    expect_ok("get accepted", result.status);
    // The host's figure includes this client's connections. For example, if the host accepted 5
    // and this client made 2, the result is 3. The result never goes below 0.
    return result.count > connections_made_ ? result.count - connections_made_ : 0;
}

std::uint32_t ControlClient::gauge(u_int program, const std::string &name) {
    // The record's fields are char *. On encode the name is only read, so the const_cast does not
    // change the string.
    control_gauge_ref_t ref{program, const_cast<char *>(name.c_str())};
    control_count_t result{};
    call(CONTROL_GET_GAUGE, proc(xdr_control_gauge_ref), &ref, proc(xdr_control_count), &result);
    expect_ok(("get gauge " + name).c_str(), result.status);
    return result.count;
}

void ControlClient::inject(const Fault &fault) {
    control_fault_t record{fault.program, fault.procedure, fault.kind, fault.nth, fault.value};
    control_status_t result{};
    call(CONTROL_INJECT_FAULT, proc(xdr_control_fault), &record, proc(xdr_control_status), &result);
    expect_ok("inject fault", result.status);
}

void ControlClient::clear_faults(u_int program, u_int procedure) {
    control_ref_t ref{program, procedure};
    control_status_t result{};
    call(CONTROL_CLEAR_FAULTS, proc(xdr_control_ref), &ref, proc(xdr_control_status), &result);
    expect_ok("clear faults", result.status);
}

// KS_CONTROL_ANY in both fields clears every fault of every program.
void ControlClient::clear_faults() { clear_faults(KS_CONTROL_ANY, KS_CONTROL_ANY); }

void ControlClient::set_personality(const std::string &key, const std::string &value) {
    control_switch_t record{const_cast<char *>(key.c_str()), const_cast<char *>(value.c_str())};
    control_status_t result{};
    call(CONTROL_SET_PERSONALITY, proc(xdr_control_switch), &record, proc(xdr_control_status), &result);
    expect_ok("set personality", result.status);
}

void ControlClient::register_server(u_int program, const tbs_uuid_t &uuid, const std::string &path,
                                    const std::string &service) {
    control_registration_t record{program, uuid, const_cast<char *>(path.c_str()),
                                  const_cast<char *>(service.c_str())};
    control_status_t result{};
    call(CONTROL_REGISTER, proc(xdr_control_registration), &record, proc(xdr_control_status), &result);
    expect_ok("register", result.status);
}

void ControlClient::unregister_server(u_int program, const tbs_uuid_t &uuid, const std::string &path) {
    // UNREGISTER does not read the service. It is still an empty string, not null, because a null
    // string does not encode.
    control_registration_t record{program, uuid, const_cast<char *>(path.c_str()), const_cast<char *>("")};
    control_status_t result{};
    call(CONTROL_UNREGISTER, proc(xdr_control_registration), &record, proc(xdr_control_status), &result);
    expect_ok("unregister", result.status);
}

void ControlClient::stop() {
    Void none;
    control_status_t result{};
    call(CONTROL_STOP, proc(xdr_standin_void), &none, proc(xdr_control_status), &result);
    expect_ok("stop", result.status);
    // The flag is set only after the host answered OK. A stop that failed or threw leaves the
    // client usable for another attempt.
    stopped_ = true;
}

}  // namespace standin
