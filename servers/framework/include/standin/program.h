/* What a stand-in RPC program implements: its number, version and a table of procedures,
 * each with its argument decoder, result encoder and handler. The host (standin/host.h)
 * counts every call and applies injected faults before a handler runs. */
#ifndef STANDIN_PROGRAM_H
#define STANDIN_PROGRAM_H

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kssvclib/ks_svc.h"
#include "kssvclib/ks_xdr.h"
#include "tbs_ids.h"
#include "tbs_status.h"

namespace standin {

class Host;

/* One call as a handler sees it.
 *
 * Status faults: every result record of a procedure that can answer a status begins with
 * that status. When a "status" fault applies to the call, the handler puts forced_status()
 * into its result and skips its work; answer_forced() does both steps:
 *     if (call.answer_forced(result.status)) return;
 * A procedure without a status in its result ignores the fault. Strings of a result must be
 * set (keep("") at least) even then: a null string does not encode. */
class CallContext {
public:
    CallContext(Host &host, u_int program, u_int procedure, u_int call_number,
                std::optional<std::int32_t> forced_status, bool oversize, unsigned long connection = 0)
        : host_(host), program_(program), procedure_(procedure), call_number_(call_number),
          forced_status_(forced_status), oversize_(oversize), connection_(connection) {}

    u_int program() const { return program_; }
    u_int procedure() const { return procedure_; }
    /* 1 for the first call of this procedure since the counters were last reset. */
    u_int call_number() const { return call_number_; }
    std::optional<std::int32_t> forced_status() const { return forced_status_; }
    /* The connection the call came on (ks_svc_connection); Program::connection_closed
     * names it when it ends. */
    unsigned long connection() const { return connection_; }
    /* Stores the forced status, if any, into status; true when it did. */
    bool answer_forced(std::int32_t &status) const {
        if (!forced_status_) {
            return false;
        }
        status = *forced_status_;
        return true;
    }
    /* An "oversize" fault applies: answer more than the caller asked for (more entries,
     * longer strings, inconsistent counts), as the procedure defines. */
    bool oversize() const { return oversize_; }
    /* A personality switch of the host; fallback when unset. */
    std::string personality(std::string_view key, std::string_view fallback = {}) const;
    /* Takes this program's registrations of uuid out of the location broker, as a server
     * that stops serving it does; 1002 when it had none. */
    tbs_status_t leave_broker(const tbs_uuid_t &uuid) const;

    /* Storage for what the result record points to; valid until the reply has been sent.
     * The framework never frees anything inside a result record. */
    char *keep(std::string text) { return kept_.emplace_back(std::move(text)).data(); }

private:
    Host &host_;
    u_int program_;
    u_int procedure_;
    u_int call_number_;
    std::optional<std::int32_t> forced_status_;
    bool oversize_;
    unsigned long connection_;
    std::deque<std::string> kept_;
};

/* Stands for "no arguments" or "no result" (encoded as nothing). */
struct Void {};
bool_t xdr_standin_void(XDR *xdrs, Void *value);

/* One procedure of a program's table. serve decodes the arguments from the connection,
 * runs the handler and sends the reply (a decode failure answers "cannot decode"). */
struct Procedure {
    u_int number = 0;
    std::string name;
    std::function<void(CallContext &, ks_svc_xprt_t *)> serve;
};

/* Builds a procedure from a typed handler. Args and Result are plain records that start
 * zeroed; the arguments are decoded with decode and freed after the reply, the result is
 * encoded with encode (a result that does not encode answers RPC "system error"). */
template <class Args, class Result>
Procedure make_procedure(u_int number, std::string name, bool_t (*decode)(XDR *, Args *),
                         bool_t (*encode)(XDR *, Result *),
                         std::function<void(CallContext &, Args &, Result &)> handler) {
    static_assert(std::is_trivially_destructible_v<Args> && std::is_trivially_destructible_v<Result>,
                  "argument and result records are plain records");
    Procedure procedure;
    procedure.number = number;
    procedure.name = std::move(name);
    procedure.serve = [decode, encode, handler = std::move(handler)](CallContext &call, ks_svc_xprt_t *xprt) {
        Args args{};
        const auto in_proc = reinterpret_cast<xdrproc_t>(decode);
        if (!ks_svc_getargs(xprt, in_proc, &args)) {
            ks_svc_freeargs(xprt, in_proc, &args); /* what a partial decode allocated */
            ks_svcerr_decode(xprt);
            return;
        }
        struct FreeArgs {
            ks_svc_xprt_t *xprt;
            xdrproc_t in_proc;
            Args *args;
            ~FreeArgs() { ks_svc_freeargs(xprt, in_proc, args); }
        } free_args{xprt, in_proc, &args};
        Result result{};
        handler(call, args, result);
        if (!ks_svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(encode), &result)) {
            ks_svcerr_systemerr(xprt); /* the result did not encode */
        }
    };
    return procedure;
}

/* Where a program is registered with the location broker, besides host, program, version
 * and transport: the replica or view uuid (null for none), the storage path (empty for
 * none) and the service name. */
struct Registration {
    tbs_uuid_t uuid{};
    std::string path;
    std::string service;
};

/* Base of every stand-in program. A derived class adds its procedures in its constructor;
 * the table is fixed once the host starts. Handlers run on the connections' threads, so a
 * program guards its own state. */
class Program {
public:
    Program(u_int program, u_int version, std::string name)
        : program_(program), version_(version), name_(std::move(name)) {}
    virtual ~Program() = default;
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    u_int program() const { return program_; }
    u_int version() const { return version_; }
    const std::string &name() const { return name_; }

    /* The procedure with the number; null when the table has none. */
    const Procedure *find(u_int number) const;
    /* The broker registrations of the program at start; one plain registration by default. */
    virtual std::vector<Registration> registrations() const { return {Registration{}}; }
    /* Whether the host also serves the program over UDP (and registers it so). */
    virtual bool serves_udp() const { return false; }
    /* Called when a personality switch is set (at start and through the control
     * interface); a non-zero status refuses the value. */
    virtual tbs_status_t personality_changed(const std::string &key, const std::string &value) {
        (void)key;
        (void)value;
        return TBS_ST_OK;
    }
    /* A connection of the host ended (the client closed it, was killed, was dropped or sat
     * idle); whatever the program keeps for that connection ends with it. Runs on the
     * connection's thread, once, after its last call. */
    virtual void connection_closed(unsigned long connection) { (void)connection; }
    /* A named figure for the control program's GET_GAUGE; none by default. */
    virtual std::optional<std::uint32_t> gauge(const std::string &name) const {
        (void)name;
        return std::nullopt;
    }

    /* Set by the host that hosts the program. */
    void attach(Host *host) { host_ = host; }

protected:
    void add(Procedure procedure);
    /* The hosting host; null before the program is added to one. */
    Host *host() const { return host_; }

private:
    Host *host_ = nullptr;
    u_int program_;
    u_int version_;
    std::string name_;
    std::map<u_int, Procedure> procedures_;
};

}  // namespace standin

#endif
