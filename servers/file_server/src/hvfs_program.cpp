#include "hvfsstandin/hvfs_program.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

/* What the stand-in does wrong in the bulk stream ("hvfs.stream"). */
enum class StreamFault { none, untyped, short_data, bad_ack, bad_marker, stall };

StreamFault stream_fault(const std::string &value) {
    if (value == "untyped") return StreamFault::untyped;
    if (value == "short") return StreamFault::short_data;
    if (value == "bad_ack") return StreamFault::bad_ack;
    if (value == "bad_marker") return StreamFault::bad_marker;
    if (value == "stall") return StreamFault::stall;
    return StreamFault::none;
}

constexpr int kStallLimitMs = 30000;

/* All of bytes, or false. */
bool send_all(int sock, const std::string &bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t done = send(sock, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (done <= 0) return false;
        sent += static_cast<std::size_t>(done);
    }
    return true;
}

/* Exactly count bytes (fewer when the stream ends). */
std::string receive(int sock, std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        const ssize_t done = recv(sock, bytes.data() + got, count - got, 0);
        if (done <= 0) break;
        got += static_cast<std::size_t>(done);
    }
    bytes.resize(got);
    return bytes;
}

/* A stalled peer: reads nothing more and holds the connection until the client ends it
 * (bounded, so that a lost client does not keep the thread). */
void hold_until_closed(int sock) {
    struct pollfd wait {sock, POLLRDHUP, 0};
    (void)poll(&wait, 1, kStallLimitMs);
}

std::string file_bytes(const std::string &path) {
    std::string bytes;
    if (FILE *file = std::fopen(path.c_str(), "rb")) {
        char block[4096];
        for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) bytes.append(block, n);
        std::fclose(file);
    }
    return bytes;
}

/* A retrieve's stream gone wrong: after the client's marker, too few bytes, a wrong marker,
 * or half the data and then nothing. */
void faulty_retrieve(int sock, const std::string &path, StreamFault fault) {
    if (receive(sock, 4) != "HVFS") return;
    const std::string bytes = file_bytes(path);
    if (fault == StreamFault::stall) {
        (void)send_all(sock, "HVFS" + bytes.substr(0, bytes.size() / 2));
        return hold_until_closed(sock);
    }
    const std::string marker = fault == StreamFault::bad_marker ? "HVFX" : "HVFS";
    const std::string data = fault == StreamFault::short_data && !bytes.empty() ? bytes.substr(0, bytes.size() - 1)
                                                                                 : bytes;
    if (send_all(sock, marker + data)) shutdown(sock, SHUT_WR);
    (void)receive(sock, 80);
}

/* A store's stream gone wrong: an acknowledgement of one byte more than arrived, or a stop
 * after the marker. */
void faulty_store(int sock, ks_uint64_t size, StreamFault fault) {
    if (fault == StreamFault::stall) {
        (void)receive(sock, 4);
        return hold_until_closed(sock);
    }
    const std::string got = receive(sock, static_cast<std::size_t>(size) + 4);
    const ks_uint64_t acked = got.size() >= 4 ? got.size() - 4 + 1 : 1;
    std::string ack(80, '\0');
    const std::uint32_t low = htonl(static_cast<std::uint32_t>(acked));
    const std::uint32_t high = htonl(static_cast<std::uint32_t>(acked >> 32));
    std::memcpy(ack.data(), &low, 4);
    std::memcpy(ack.data() + 4, &high, 4);
    ack.replace(8, 4, "HVFS");
    (void)send_all(sock, ack);
}

/* The regular stream through the client's own transfer driver, on a copy of the
 * connection's descriptor (the driver closes its socket after a failure; the connection
 * stays the host's). */
void serve_stream(int sock, const std::string &path, bool sending, const tbs_fstat_db_t &fstat, int buffer_size) {
    const int copy = dup(sock);
    if (copy < 0) return;
    if (hvfs_xfer_file(copy, path.c_str(), sending ? 1 : 0, sending ? 1 : 0, &fstat, buffer_size, kStallLimitMs / 1000,
                       nullptr, nullptr) == TBS_ST_OK) {
        close(copy);
    }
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
        if (key == "hvfs.bufsize") {
            return parse_word(value, &word) && word >= HVFS_XFER_BUFSIZE_MIN && word <= (1u << 24) ? TBS_ST_OK
                                                                                                 : TBS_ST_INVALID_ARG;
        }
        if (key == "hvfs.stream") {
            return value.empty() || value == "none" || stream_fault(value) != StreamFault::none ? TBS_ST_OK
                                                                                                : TBS_ST_INVALID_ARG;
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

    /* Nothing kept for a client beyond its connection. */
    void on_exit(CallContext &, hvfs_null_req_t &, hvfs_null_reply_t &) {}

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
        const StreamFault fault = stream_fault(call.personality("hvfs.stream"));
        if (fault == StreamFault::untyped) result.fstat.type = 0;
        const tbs_fstat_db_t fstat = result.fstat;
        const int buffer_size = block_size(call);
        pending_stream() = [path, fstat, fault, buffer_size](int sock) {
            if (fault != StreamFault::none && fault != StreamFault::untyped) return faulty_retrieve(sock, path, fault);
            serve_stream(sock, path, true, fstat, buffer_size);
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
        const tbs_fstat_db_t fstat = args.fstat;
        const StreamFault fault = stream_fault(call.personality("hvfs.stream"));
        const int buffer_size = block_size(call);
        pending_stream() = [path, fstat, fault, buffer_size](int sock) {
            if (fault != StreamFault::none && fault != StreamFault::untyped) return faulty_store(sock, fstat.size, fault);
            serve_stream(sock, path, false, fstat, buffer_size);
        };
    }

    /* Bytes per socket operation of the stand-in's side of a stream. */
    static int block_size(const CallContext &call) {
        u_int size = 32768;
        (void)parse_word(call.personality("hvfs.bufsize", "32768"), &size);
        return static_cast<int>(size);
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
