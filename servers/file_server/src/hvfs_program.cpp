#include "hvfsstandin/hvfs_program.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "fsrvclilib/hvfs.h"
#include "kssvclib/ks_svc.h"
#include "standin/host.h"
#include "tbssvclib/tbs_msg.h"

namespace hvfsstandin {
namespace {

using standin::CallContext;

/* The bulk stream a retrieve or store handler leaves for after its reply, on the
 * connection's socket; one connection is served by one thread. */
std::function<void(int)> &pending_stream() {
    thread_local std::function<void(int)> stream;
    return stream;
}

/* The procedure with the bulk stream its handler left run after the reply is sent. */
standin::Procedure streaming(standin::Procedure procedure) {
    procedure.serve = [serve = std::move(procedure.serve)](CallContext &call, ks_svc_xprt_t *xprt) {
        pending_stream() = nullptr;
        serve(call, xprt);
        if (std::function<void(int)> stream = std::exchange(pending_stream(), nullptr)) stream(ks_svc_socket(xprt));
    };
    return procedure;
}

/* "\" as "/". */
std::string host_form(std::string path) {
    for (char &c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

/* A number in C notation that fits 32 bits. */
bool parse_word(const std::string &text, u_int *value) {
    if (text.empty()) {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    const unsigned long number = std::strtoul(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || number > 0xFFFFFFFFul || text[0] == '-') {
        return false;
    }
    *value = static_cast<u_int>(number);
    return true;
}

class HvfsProgram : public standin::Program {
public:
    HvfsProgram(u_int number, const char *name, u_int own_attributes)
        : Program(number, HVFS_VERSION, name), own_attributes_(own_attributes) {
#define HVFS_ADD_PROCEDURE(number, name, request, reply)                                                 \
    add(streaming(standin::make_procedure<hvfs_##request##_req_t, hvfs_##reply##_reply_t>(               \
        number, #name, xdr_hvfs_##request##_req_t, xdr_hvfs_##reply##_reply_t,                           \
        [this](CallContext &call, hvfs_##request##_req_t &args, hvfs_##reply##_reply_t &result) {        \
            if (!call.answer_forced(result.hdr.status)) {                                                \
                on_##name(call, args, result);                                                           \
            }                                                                                            \
        })));
        HVFS_PROCEDURES(HVFS_ADD_PROCEDURE)
#undef HVFS_ADD_PROCEDURE
    }

    std::vector<standin::Registration> registrations() const override { return {}; }

    tbs_status_t personality_changed(const std::string &key, const std::string &value) override {
        u_int word = 0;
        if (key == "hvfs.version") {
            return parse_word(value, &word) && word >= 1 && word <= 9 ? TBS_ST_OK : TBS_ST_INVALID_ARG;
        }
        if (key == "hvfs.attributes") {
            return parse_word(value, &word) ? TBS_ST_OK : TBS_ST_INVALID_ARG;
        }
        if (key == "hvfs.refuse" || key == "hvfs.registered") {
            if (value != "0" && value != "1") {
                return TBS_ST_INVALID_ARG;
            }
            if (key == "hvfs.registered" && value == "0" && host() != nullptr) {
                (void)host()->unregister_program(program());
            }
        }
        return TBS_ST_OK;
    }

    void connection_closed(unsigned long connection) override {
        std::lock_guard<std::mutex> lock(mutex_);
        replicas_.erase(connection);
    }

    std::optional<std::uint32_t> gauge(const std::string &name) const override {
        if (name == "contacts") {
            return contacts_.load();
        }
        return std::nullopt;
    }

private:
    void on_contact(CallContext &call, hvfs_contact_req_t &args, hvfs_contact_reply_t &result) {
        if (call.personality("hvfs.refuse", "0") == "1") {
            result.hdr.status = TBS_ST_NOT_FOUND;
            return;
        }
        u_int level = HVFS_PROTOCOL_LEVEL;
        u_int attributes = HVFS_ATTR_UNSHARED_OFFERED;
        (void)parse_word(call.personality("hvfs.version", "3"), &level);
        (void)parse_word(call.personality("hvfs.attributes", "1"), &attributes);
        result.server_version = level;
        result.attributes = attributes | own_attributes_;
        ++contacts_;
        std::lock_guard<std::mutex> lock(mutex_);
        replicas_[call.connection()] = args.replica_uuid;
    }

    /* The host path of a pathname relative to the storage registered for the replica the
     * connection's contact named; 1072 for one that is empty, absolute or climbs out, 1002
     * without a contact or a registration. */
    tbs_status_t storage_path(const CallContext &call, const char *relative, std::string *out) {
        tbs_uuid_t replica{};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto found = replicas_.find(call.connection());
            if (found == replicas_.end()) return TBS_ST_NOT_FOUND;
            replica = found->second;
        }
        const std::optional<std::string> root = host()->registered_path(program(), replica);
        if (!root) return TBS_ST_NOT_FOUND;
        const std::string rest = host_form(relative != nullptr ? relative : "");
        if (rest.empty() || rest[0] == '/') return TBS_ST_INVALID_ARG;
        for (std::size_t start = 0; start <= rest.size();) {
            const std::size_t end = std::min(rest.find('/', start), rest.size());
            if (end - start == 2 && rest.compare(start, 2, "..") == 0) return TBS_ST_INVALID_ARG;
            start = end + 1;
        }
        *out = host_form(*root) + "/" + rest;
        return TBS_ST_OK;
    }

    /* The file's status: 1052 when it is missing, 1063 when it cannot be read. */
    static tbs_status_t file_status(const std::string &path, int flag, tbs_fstat_db_t *fstat) {
        int error = 0;
        if (tbs_get_fstat_db(path.c_str(), flag, fstat, &error) == 0) return TBS_ST_OK;
        if (error == ENOENT || error == ENOTDIR) return TBS_ST_NO_SUCH_FILE;
        if (error == EACCES || error == EPERM) return TBS_ST_NO_PERMISSION;
        return tbs_errno2status(error);
    }

    void on_get_fstat(CallContext &call, hvfs_get_fstat_req_t &args, hvfs_get_fstat_reply_t &result) {
        std::string path;
        result.hdr.status = storage_path(call, args.pname, &path);
        if (result.hdr.status == TBS_ST_OK) result.hdr.status = file_status(path, args.flag, &result.fstat);
    }

    /* The file's status in the reply, then its bytes after the client's marker. */
    void on_retrieve(CallContext &call, hvfs_retrieve_req_t &args, hvfs_retrieve_reply_t &result) {
        std::string path;
        result.hdr.status = storage_path(call, args.pname, &path);
        if (result.hdr.status == TBS_ST_OK) result.hdr.status = file_status(path, TBS_FSTAT_FOLLOW, &result.fstat);
        if (result.hdr.status != TBS_ST_OK) return;
        const bool until_end = result.fstat.type == 0;
        pending_stream() = [path, until_end](int sock) {
            ks_uint64_t count = 0;
            (void)hvfs_sockutl_sendfile(sock, path.c_str(), until_end ? 1 : 0, 1, &count);
        };
    }

    /* The bytes that follow the reply into the file, which must exist already (a container
     * the VOB server made). */
    void on_store(CallContext &call, hvfs_store_req_t &args, hvfs_store_reply_t &result) {
        std::string path;
        result.hdr.status = storage_path(call, args.pname, &path);
        tbs_fstat_db_t existing{};
        if (result.hdr.status == TBS_ST_OK) result.hdr.status = file_status(path, TBS_FSTAT_FOLLOW, &existing);
        if (result.hdr.status != TBS_ST_OK) return;
        const bool until_end = args.fstat.type == 0;
        const ks_uint64_t size = args.fstat.size;
        pending_stream() = [path, until_end, size](int sock) {
            ks_uint64_t count = 0;
            (void)hvfs_sockutl_recvfile(sock, path.c_str(), until_end ? 1 : 0, size, 0, &count);
        };
    }

    u_int own_attributes_;
    std::atomic<std::uint32_t> contacts_{0};
    std::mutex mutex_;
    std::map<unsigned long, tbs_uuid_t> replicas_; /* by connection: the replica of its contact */
};

}  // namespace

std::unique_ptr<standin::Program> make_hvfs_program() {
    return std::make_unique<HvfsProgram>(HVFS_PROGRAM_SHARED, "hvfs", 0);
}

std::unique_ptr<standin::Program> make_hvfs_unshared_program() {
    return std::make_unique<HvfsProgram>(HVFS_PROGRAM_UNSHARED, "hvfs_unshared", HVFS_ATTR_UNSHARED);
}

}  // namespace hvfsstandin
