#include "vobstandin/vobsvr_program.h"

#include <sys/stat.h>

#include <mutex>
#include <string>

#include "kssvclib/credutl.h"
#include "standin/host.h"
#include "vobstorlib/vobsvr.h"

namespace vobstandin {
namespace {

using standin::CallContext;

class VobsvrProgram : public standin::Program {
public:
    VobsvrProgram() : Program(VOBSVR_PROGRAM, VOBSVR_VERSION, "vobsvr") {
#define VOBSVR_ADD_PROCEDURE(number, name, request, reply)                                            \
    add(procedure<vobsvr_##request##_req_t, vobsvr_##reply##_reply_t>(                                \
        number, #name, xdr_vobsvr_##request##_req_t, xdr_vobsvr_##reply##_reply_t,                    \
        [this](CallContext &call, ks_svc_xprt_t *xprt, vobsvr_##request##_req_t &args,                \
               vobsvr_##reply##_reply_t &result) { on_##name(call, xprt, args, result); }));
        VOBSVR_PROCEDURES(VOBSVR_ADD_PROCEDURE)
#undef VOBSVR_ADD_PROCEDURE
    }

    std::vector<standin::Registration> registrations() const override { return {}; }
    bool serves_udp() const override { return true; }

    tbs_status_t personality_changed(const std::string &key, const std::string &value) override {
        if (key == "vobsvr.protocol") {
            return value.size() == 1 && value[0] >= '1' && value[0] <= '9' ? TBS_ST_OK : TBS_ST_INVALID_ARG;
        }
        if (key == "vobsvr.wrong_replica" || key == "vobsvr.exit_leaves") {
            return value == "0" || value == "1" ? TBS_ST_OK : TBS_ST_INVALID_ARG;
        }
        return TBS_ST_OK;
    }

private:
    /* A procedure whose handler also sees the connection. */
    template <class Args, class Result, class Handler>
    static standin::Procedure procedure(u_int number, std::string name, bool_t (*decode)(XDR *, Args *),
                                        bool_t (*encode)(XDR *, Result *), Handler handler) {
        standin::Procedure entry;
        entry.number = number;
        entry.name = std::move(name);
        entry.serve = [decode, encode, handler](CallContext &call, ks_svc_xprt_t *xprt) {
            Args args{};
            const auto in_proc = reinterpret_cast<xdrproc_t>(decode);
            if (!ks_svc_getargs(xprt, in_proc, &args)) {
                ks_svc_freeargs(xprt, in_proc, &args);
                ks_svcerr_decode(xprt);
                return;
            }
            Result result{};
            if (!call.answer_forced(result.hdr.status)) {
                handler(call, xprt, args, result);
            }
            if (!ks_svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(encode), &result)) {
                ks_svcerr_systemerr(xprt);
            }
            ks_svc_freeargs(xprt, in_proc, &args);
        };
        return entry;
    }

    void on_contact(CallContext &call, ks_svc_xprt_t *, vobsvr_contact_req_t &args, vobsvr_contact_reply_t &result) {
        const u_int protocol = static_cast<u_int>(std::stoi(call.personality("vobsvr.protocol", "5")));
        result.server_version = protocol;
        result.replica_uuid = args.hdr.replica_uuid;
        if (call.personality("vobsvr.wrong_replica", "0") == "1") {
            result.replica_uuid.bytes[15] ^= 0xFF;
        }
        if (protocol == 4 && args.protocol_version > 4) {
            result.hdr.status = TBS_ST_VERSION_MISMATCH;
        }
    }

    void on_exit(CallContext &call, ks_svc_xprt_t *, vobsvr_null_req_t &args, vobsvr_null_reply_t &) {
        if (call.personality("vobsvr.exit_leaves", "1") == "1") {
            (void)host()->unregister_uuid(program(), args.hdr.replica_uuid);
        }
    }

    void on_get_vob_owner(CallContext &, ks_svc_xprt_t *, vobsvr_null_req_t &args,
                          vobsvr_get_vob_owner_reply_t &result) {
        const std::optional<std::string> path = host()->registered_path(program(), args.hdr.replica_uuid);
        struct stat status {};
        std::string host_path = path.value_or("");
        for (char &c : host_path) {
            if (c == '\\') c = '/';
        }
        if (!path || stat(host_path.c_str(), &status) != 0) {
            result.hdr.status = TBS_ST_NOT_FOUND;
            return;
        }
        credutl_uid_to_sid(status.st_uid, &result.owner.user);
        credutl_gid_to_sid(status.st_gid, &result.owner.group);
    }

    void on_lock_server(CallContext &, ks_svc_xprt_t *xprt, vobsvr_null_req_t &, vobsvr_null_reply_t &result) {
        std::lock_guard lock(lock_mutex_);
        if (!host()->connection_open(xprt)) {
            result.hdr.status = TBS_ST_INVALID_ARG; /* not a TCP connection */
            return;
        }
        if (holder_ != nullptr && holder_ != xprt && host()->connection_open(holder_)) {
            result.hdr.status = TBS_ST_VOBSVR_LOCK_BUSY;
            return;
        }
        holder_ = xprt;
    }

    std::mutex lock_mutex_;
    const ks_svc_xprt_t *holder_ = nullptr; /* compared only, never followed */
};

}  // namespace

std::unique_ptr<standin::Program> make_vobsvr_program() { return std::make_unique<VobsvrProgram>(); }

}  // namespace vobstandin
