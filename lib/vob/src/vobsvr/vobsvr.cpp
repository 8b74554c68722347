// The VOB-server client: finding, connecting and contacting the server of a VOB storage,
// the handle's state, and the calls of the procedures the library makes so far.
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "credmaplib/credmap.h"
#include "kssvclib/clock.h"
#include "kssvclib/imsg.h"
#include "kssvclib/ks_rpc.h"
#include "kssvclib/pfm.h"
#include "kssvclib/stg.h"
#include "kssvclib/strutl.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_ids.h"
#include "vobsvr_internal.h"
#include "vobstorlib/vobsvr.h"
#include "xdrlib/locd.h"

namespace {

// Client side of a VOB server. vobsvr_get_handle asks the location broker for the server's
// addresses, builds an RPC client on the first address that accepts one, and negotiates protocol 5
// or 4 through the contact call, retrying whole rounds on send failures or time-outs. The handle
// then carries the client, the replica UUID, the negotiated server_version, a per-call sequence
// number and the last recorded error, and fill_header stamps every request from it. Most
// procedures go through stub_call, whose StubRules choose the time-out, the silent statuses and
// how encode failures and missing procedures map to statuses. Several calls fall back to an older
// request form when server_version is 4 or lower. Handles are released with vobsvr_free_handle.
constexpr const char *kTag = "vobsvr/clnt";
// Five seconds: the time-out of each contact call, and the handle's time-out while it is being
// opened, before client_timeout replaces it.
constexpr int kContactTimeout = 5;
constexpr int kDefaultTimeout = 120;
constexpr int kMaxTimeout = 1200;
// Each round asks the broker again, builds a new client and contacts it; only a contact that
// cannot send or times out starts another round.
constexpr int kTries = 12;
// Between busy answers of the lock call, the client watches its socket this many seconds before
// asking again.
constexpr int kLockWaitSeconds = 60;

// Message numbers looked up in the catalog returned by _vobsvr_vob_msg_table_adr, not in the
// vobrpc catalog.
enum {
    MSG_PROBLEM_STARTING = 23,
    MSG_WRONG_SERVER = 35,
    MSG_SEE_LOGS = 39,
    MSG_TIMED_OUT_STARTING = 40,
    MSG_OPERATION_FAILED = 43,
    MSG_BUSY = 82,
    MSG_AVAILABLE = 83,
    MSG_REPORT_TRUNCATED = 86
};

int contact_wait_ms = 0;  // test hook: 0 is kContactTimeout
int lock_wait_ms = 0;     // test hook: 0 is kLockWaitSeconds
std::atomic<int> last_stub_timeout{0};  // test hook

struct timeval seconds(int count) { return {count, 0}; }
// Splits the hook's milliseconds into a timeval: 2500 gives 2 seconds and 500000 microseconds, and
// 0 or less falls back to kContactTimeout seconds.
struct timeval contact_timeout() {
    return contact_wait_ms > 0 ? timeval{contact_wait_ms / 1000, (contact_wait_ms % 1000) * 1000}
                               : seconds(kContactTimeout);
}

// Brackets a scope with pfm_inhibit and pfm_enable, so enable runs on every exit from the scope,
// early returns included; copying is deleted so the pair never runs twice.
struct Inhibited {
    Inhibited() { pfm_inhibit(); }
    ~Inhibited() { pfm_enable(); }
    Inhibited(const Inhibited &) = delete;
    Inhibited &operator=(const Inhibited &) = delete;
};

// Reads the client time-out in seconds from the environment. "300" gives 300 and "5000" is capped
// at 1200, while an unset, unparsable, zero or negative value gives the 120-second default.
int client_timeout() {
    const char *text = std::getenv("HELVANE_VOBSVR_CLNT_TIMEOUT");
    long seconds = 0;
    if (text == nullptr || strutl_strtol(text, 10, &seconds) != 0 || seconds <= 0) {
        return kDefaultTimeout;
    }
    return seconds > kMaxTimeout ? kMaxTimeout : static_cast<int>(seconds);
}

// The sequence is read and then incremented, so a fresh zeroed handle sends 0 first, and every
// later call, contact retries included, sends the next number.
void fill_header(vobsvr_handle_t *handle, vobsvr_hdr_req_t *header) {
    header->port_uniquifier = handle->port_uniquifier;
    header->sequence = handle->sequence++;
    header->replica_uuid = handle->replica_uuid;
}

/* One call of a declared procedure with the handle's header; the RPC status. */
template <class Request, class Reply>
int call(vobsvr_handle_t *handle, u_int procedure, bool_t (*encode)(XDR *, Request *), Request *request,
         bool_t (*decode)(XDR *, Reply *), Reply *reply, struct timeval timeout) {
    // Every request type passed here must carry a hdr member; because the header is stamped here,
    // no stub fills its own.
    fill_header(handle, &request->hdr);
    return ks_clnt_call(handle->client, procedure, reinterpret_cast<xdrproc_t>(encode), request,
                        reinterpret_cast<xdrproc_t>(decode), reply, timeout);
}

// The reply is reset before each call, so nothing from an earlier attempt, such as the version-5
// offer, survives into a retry.
int contact(vobsvr_handle_t *handle, u_int offered, vobsvr_contact_reply_t *reply) {
    vobsvr_contact_req_t request{};
    request.protocol_version = offered;
    *reply = vobsvr_contact_reply_t{};
    return call(handle, VOBSVR_PROC_contact, xdr_vobsvr_contact_req_t, &request, xdr_vobsvr_contact_reply_t, reply,
                contact_timeout());
}

/* Whether the contact reply comes from the handle's replica; message 35 when not. */
bool serves_replica(const vobsvr_handle_t *handle, const vobsvr_contact_reply_t &reply) {
    if (tbs_uuid_eq(&reply.replica_uuid, &handle->replica_uuid)) return true;
    char text[TBS_ID_STR_SIZE];
    imsg_print(IMSG_ERROR, _vobsvr_vob_msg_table_adr(), MSG_WRONG_SERVER, tbs_uuid_to_str(&reply.replica_uuid, text));
    return false;
}

// Destroys the authentication before the client and then nulls the pointer, so a second call, as
// vobsvr_free_handle makes after open_handle ran out of rounds, leaves the client alone; the
// socket is marked -1 either way.
void destroy_client(vobsvr_handle_t *handle) {
    if (handle->client != nullptr) {
        ks_clnt_auth_destroy(handle->client);
        ks_clnt_destroy(handle->client);
        handle->client = nullptr;
    }
    handle->socket = -1;
}

/* Makes a client on the first address that takes one; false when none does. */
bool make_client(vobsvr_handle_t *handle, int use_tcp) {
    // The loop never reads past LOCD_MAX_ADDRS entries, whatever count the broker returned.
    // addr_index records the address used, which vobsvr_get_addr reads back.
    for (u_int i = 0; i < handle->addrs.count && i < LOCD_MAX_ADDRS; ++i) {
        CLIENT *client = use_tcp ? sysutl_clnttcp_create(&handle->addrs.addrs[i], VOBSVR_PROGRAM, VOBSVR_VERSION)
                                 : ks_clntudp_create(&handle->addrs.addrs[i], VOBSVR_PROGRAM, VOBSVR_VERSION);
        if (client != nullptr) {
            handle->client = client;
            handle->addr_index = i;
            handle->socket = ks_clnt_socket(client);
            return true;
        }
    }
    return false;
}

/* The transport-failure report of a stub. */
tbs_status_t call_failed(vobsvr_handle_t *handle, const char *label) {
    // Prints the client's RPC error under the stub's label and records the failure in last_error,
    // where vobsvr_geterror finds it.
    ks_clnt_perror(handle->client, label);
    handle->last_error = TBS_ST_COMM_FAILURE;
    return TBS_ST_COMM_FAILURE;
}

// Prints the operation and the host, using an empty string while the handle has no host, and
// returns the server's own status; unlike call_failed, it leaves last_error as it was.
tbs_status_t server_failed(const vobsvr_handle_t *handle, const char *label, int status) {
    imsg_print(IMSG_ERROR, _vobsvr_vob_msg_table_adr(), MSG_OPERATION_FAILED, label,
               handle->host != nullptr ? handle->host : "");
    return status;
}

tbs_status_t open_handle(const char *host, const char *stg_pname, const tbs_uuid_t *replica_uuid, int use_tcp,
                         vobsvr_handle_t *handle, locd_handle_t broker) {
    handle->replica_uuid = *replica_uuid;
    const locd_server_spec_t spec{VOBSVR_PROGRAM, VOBSVR_VERSION,
                                  static_cast<u_int>(use_tcp ? LOCD_TRANSPORT_TCP : LOCD_TRANSPORT_UDP)};
    for (int attempt = 0; attempt < kTries; ++attempt) {
        // A broker failure ends the whole open at once, after two messages, with the broker's own
        // status rather than another round.
        if (const tbs_status_t status = locd_find_server(broker, &spec, replica_uuid, stg_pname, &handle->addrs);
            status != TBS_ST_OK) {
            imsg_print_shared(IMSG_ERROR, kTag, _vobsvr_vob_msg_table_adr(), MSG_PROBLEM_STARTING, host, stg_pname);
            imsg_print_shared(IMSG_ERROR, kTag, _vobsvr_vob_msg_table_adr(), MSG_SEE_LOGS, host);
            return status;
        }
        // Until the contact succeeds the handle runs on the short contact time-out; the socket is
        // cleared because make_client sets it only on success.
        handle->timeout_seconds = kContactTimeout;
        handle->socket = -1;
        if (!make_client(handle, use_tcp)) {
            ks_clnt_pcreateerror(use_tcp ? "ks_clnttcp_create" : "ks_clntudp_create");
            return TBS_ST_FAILED;
        }
        handle->port_uniquifier = sysutl_sock_port_uniquifier();
        ks_clnt_set_auth(handle->client, credmap_authunix_create_nobody());

        vobsvr_contact_reply_t reply{};
        // Version 5 is offered first. Only a server that answers with a version mismatch and names
        // 4 gets a second contact, offering 4 on the same client. A mismatch naming any other
        // version returns the server's status below.
        int rpc = contact(handle, 5, &reply);
        if (rpc == KS_RPC_SUCCESS && reply.hdr.status == TBS_ST_VERSION_MISMATCH && reply.server_version == 4) {
            rpc = contact(handle, 4, &reply);
        }
        if (rpc == KS_RPC_SUCCESS) {
            if (reply.hdr.status != TBS_ST_OK) {
                return reply.hdr.status;
            }
            // A reply naming a version outside 4 and 5 is refused, so a handle that opens
            // successfully always holds 4 or 5, which the stubs below branch on.
            if (reply.server_version < 4 || reply.server_version > 5) {
                return TBS_ST_VERSION_MISMATCH;
            }
            handle->server_version = static_cast<int>(reply.server_version);
            if (!serves_replica(handle, reply)) {
                return TBS_ST_FAILED;
            }
            // Only once the handle is confirmed does the time-out switch to the environment's
            // value.
            handle->timeout_seconds = client_timeout();
            handle->last_error = TBS_ST_OK;
            // The host is copied last, so every earlier failure returns with host still null; a
            // failed copy returns TBS_ST_NO_MEMORY, and the caller frees the handle.
            handle->host = stg_strdup(host);
            return handle->host != nullptr ? TBS_ST_OK : TBS_ST_NO_MEMORY;
        }
        // Any RPC error other than a failed send or a time-out ends the open without another
        // round.
        if (rpc != KS_RPC_CANTSEND && rpc != KS_RPC_TIMEDOUT) {
            ks_clnt_perror(handle->client, "vobsvr_contact call failed");
            return TBS_ST_FAILED;
        }
        // The client is destroyed with pfm inhibited so the next round builds a fresh one. On the
        // early returns above, the client stays on the handle and is destroyed when
        // vobsvr_get_handle calls vobsvr_free_handle.
        Inhibited inhibited;
        destroy_client(handle);
    }
    imsg_print_shared(IMSG_ERROR, kTag, _vobsvr_vob_msg_table_adr(), MSG_TIMED_OUT_STARTING, host, stg_pname);
    imsg_print_shared(IMSG_ERROR, kTag, _vobsvr_vob_msg_table_adr(), MSG_SEE_LOGS, host);
    return TBS_ST_FAILED;
}

}  // namespace

void vobsvr::set_waits_for_tests(int contact_ms, int lock_ms) {
    contact_wait_ms = contact_ms;
    lock_wait_ms = lock_ms;
}

int vobsvr::last_timeout_for_tests() { return last_stub_timeout; }

// *out stays null on every failure, and the half-built handle is freed before returning; a broker
// that cannot be reached is reported as TBS_ST_NOT_FOUND, whatever locd returned.
extern "C" tbs_status_t vobsvr_get_handle(const char *host, const char *stg_pname, const tbs_uuid_t *replica_uuid,
                                          int use_tcp, vobsvr_handle_t **out) {
    *out = nullptr;
    if (host == nullptr || stg_pname == nullptr || replica_uuid == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    vobsvr_handle_t *handle = nullptr;
    {
        Inhibited inhibited;
        // Allocated and zeroed with pfm inhibited, so the handle starts with a null client and
        // host, sequence 0 and server_version 0.
        handle = static_cast<vobsvr_handle_t *>(stg_malloc(sizeof(vobsvr_handle_t)));
        if (handle == nullptr) {
            return TBS_ST_NO_MEMORY;
        }
        std::memset(handle, 0, sizeof *handle);
        handle->socket = -1;
    }
    locd_handle_t broker = nullptr;
    if (locd_get_handle(host, &broker) != TBS_ST_OK) {
        vobsvr_free_handle(handle);
        return TBS_ST_NOT_FOUND;
    }
    const tbs_status_t status = open_handle(host, stg_pname, replica_uuid, use_tcp, handle, broker);
    // The broker is only needed to find addresses, so it is released whether or not the open
    // succeeded.
    locd_free_handle(broker);
    if (status != TBS_ST_OK) {
        vobsvr_free_handle(handle);
        return status;
    }
    *out = handle;
    return TBS_ST_OK;
}

// A null handle is ignored; the client is torn down with pfm inhibited before the host copy and
// the handle are released.
extern "C" void vobsvr_free_handle(vobsvr_handle_t *handle) {
    if (handle == nullptr) {
        return;
    }
    Inhibited inhibited;
    destroy_client(handle);
    stg_free(handle->host);
    stg_free(handle);
}

extern "C" tbs_status_t vobsvr_geterror(const vobsvr_handle_t *handle) {
    return handle != nullptr ? handle->last_error : TBS_ST_OK;
}

// Only the first three characters of the transport name count, so any name beginning "tcp" reports
// TCP; a null handle, a missing name or any other name reports none.
extern "C" int vobsvr_get_protocol(const vobsvr_handle_t *handle) {
    const char *transport = handle != nullptr ? ks_clnt_transport(handle->client) : nullptr;
    if (transport == nullptr) {
        return VOBSVR_PROTOCOL_NONE;
    }
    if (std::strncmp(transport, "tcp", 3) == 0) {
        return VOBSVR_PROTOCOL_TCP;
    }
    return std::strncmp(transport, "udp", 3) == 0 ? VOBSVR_PROTOCOL_UDP : VOBSVR_PROTOCOL_NONE;
}

extern "C" tbs_status_t vobsvr_contact_call(vobsvr_handle_t *handle) {
    vobsvr_contact_reply_t reply{};
    if (contact(handle, static_cast<u_int>(handle->server_version), &reply) != KS_RPC_SUCCESS) {
        return call_failed(handle, "vobsvr_contact call failed");
    }
    // A server that answers ill or for another replica is no longer this handle's.
    tbs_status_t status = reply.hdr.status;
    if (status == TBS_ST_OK && !serves_replica(handle, reply)) status = TBS_ST_FAILED;
    // A success leaves an earlier last_error in place; only a failure overwrites it.
    if (status != TBS_ST_OK) handle->last_error = status;
    return status;
}

extern "C" tbs_status_t vobsvr_exit(vobsvr_handle_t *handle) {
    vobsvr_null_req_t request{};
    vobsvr_null_reply_t reply{};
    if (call(handle, VOBSVR_PROC_exit, xdr_vobsvr_null_req_t, &request, xdr_vobsvr_null_reply_t, &reply,
             seconds(handle->timeout_seconds)) != KS_RPC_SUCCESS) {
        return call_failed(handle, "vobsvr_exit call failed");
    }
    // Once the call has gone through, the client waits one second whatever the server answered; a
    // transport failure returns at once.
    ks_clock_wait(1, 0);
    return reply.hdr.status != TBS_ST_OK ? server_failed(handle, "Exit", reply.hdr.status) : TBS_ST_OK;
}

extern "C" tbs_status_t vobsvr_get_vob_owner(vobsvr_handle_t *handle, credutl_sid_credentials_t *owner) {
    vobsvr_null_req_t request{};
    vobsvr_get_vob_owner_reply_t reply{};
    if (call(handle, VOBSVR_PROC_get_vob_owner, xdr_vobsvr_null_req_t, &request, xdr_vobsvr_get_vob_owner_reply_t,
             &reply, seconds(handle->timeout_seconds)) != KS_RPC_SUCCESS) {
        return call_failed(handle, "vobsvr_get_vob_owner call failed");
    }
    if (reply.hdr.status != TBS_ST_OK) {
        return server_failed(handle, "Get Vob Owner", reply.hdr.status);
    }
    // The owner arrives in the server's identity form and is mapped to a local one through the
    // handle's host; if that fails the output is zeroed, so the caller never sees a partial owner.
    if (credmap_remote_to_local_sid(&reply.owner, handle->host, owner) != TBS_ST_OK) {
        std::memset(owner, 0, sizeof *owner);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// Needs a version-5 server reached over TCP, checked before anything is sent. A busy answer prints
// the busy message once and then watches the socket. If the watch times out the call asks again,
// while input on the socket or a poll error returns TBS_ST_RETRY_2. For example, busy twice and
// then OK prints the busy message, waits twice and then prints the available message.
extern "C" tbs_status_t vobsvr_lock_server(vobsvr_handle_t *handle) {
    if (handle->server_version < 5) {
        return TBS_ST_VERSION_MISMATCH;
    }
    if (vobsvr_get_protocol(handle) != VOBSVR_PROTOCOL_TCP) {
        return TBS_ST_INVALID_ARG;
    }
    bool waited = false;
    for (;;) {
        vobsvr_null_req_t request{};
        vobsvr_null_reply_t reply{};
        if (call(handle, VOBSVR_PROC_lock_server, xdr_vobsvr_null_req_t, &request, xdr_vobsvr_null_reply_t, &reply,
                 seconds(handle->timeout_seconds)) != KS_RPC_SUCCESS) {
            return call_failed(handle, "vobsvr_lock_server call failed");
        }
        if (reply.hdr.status == TBS_ST_OK) {
            if (waited) {
                imsg_print(IMSG_PLAIN, _vobsvr_vob_msg_table_adr(), MSG_AVAILABLE);
            }
            return TBS_ST_OK;
        }
        if (reply.hdr.status != TBS_ST_VOBSVR_LOCK_BUSY) {
            return reply.hdr.status;
        }
        if (!waited) {
            imsg_print(IMSG_PLAIN, _vobsvr_vob_msg_table_adr(), MSG_BUSY);
            waited = true;
        }
        struct pollfd watch {handle->socket, POLLIN | POLLPRI, 0};
        if (poll(&watch, 1, lock_wait_ms > 0 ? lock_wait_ms : kLockWaitSeconds * 1000) != 0) {
            return TBS_ST_RETRY_2;
        }
    }
}

// Always opens over TCP, as the lock needs. On TBS_ST_RETRY_2 the handle is freed and a whole new
// one is opened and locked, with no bound on these rounds; any other lock failure returns with
// *out null.
extern "C" tbs_status_t vobsvr_get_handle_locked(const char *host, const char *stg_pname,
                                                 const tbs_uuid_t *replica_uuid, vobsvr_handle_t **out) {
    for (;;) {
        if (const tbs_status_t status = vobsvr_get_handle(host, stg_pname, replica_uuid, 1, out);
            status != TBS_ST_OK) {
            return status;
        }
        const tbs_status_t status = vobsvr_lock_server(*out);
        if (status == TBS_ST_OK) {
            return TBS_ST_OK;
        }
        vobsvr_free_handle(*out);
        *out = nullptr;
        if (status != TBS_ST_RETRY_2) {
            return status;
        }
    }
}

namespace {

/* How a stub calls: its time-out (0: the handle's), the server statuses it returns without
 * a message, and whether its request may not encode (too large for a UDP datagram: 1113;
 * refused by its encoder over TCP: 1004, nothing sent). */
struct StubRules {
    int timeout_seconds = 0;
    // Both silent statuses default to TBS_ST_OK, so a stub that sets neither reports every
    // non-zero server status.
    tbs_status_t silent = TBS_ST_OK;
    tbs_status_t also_silent = TBS_ST_OK;
    bool may_not_encode = false;
    bool proc_unavailable = false;  // a server without the procedure answers 1007
    bool *delivered = nullptr;      // set when the call went through (reply decoded)
};

/* Whether a request encodes. A TCP client that fails to encode one still flushes the part it
 * wrote as a record, which the server would receive as a call. */
template <class Request>
bool encodes(bool_t (*encode)(XDR *, Request *), Request *request) {
    // The trial encoding goes into a scratch stream that is destroyed either way; only whether the
    // encoder succeeded is kept.
    XDR *xdrs = ks_xdr_new();
    xdrstg_create(xdrs, 1024);
    const bool encoded = encode(xdrs, request) != 0;
    xdrstg_destroy(xdrs);
    ks_xdr_delete(xdrs);
    return encoded;
}

/* The common frame of a stub: the call, then the reports of a failed call (label) and of a
 * server status that is neither 0 nor silent (operation). */
template <class Request, class Reply>
tbs_status_t stub_call(vobsvr_handle_t *handle, u_int procedure, bool_t (*encode)(XDR *, Request *),
                       Request *request, bool_t (*decode)(XDR *, Reply *), Reply *reply, const char *label,
                       const char *operation, const StubRules &rules = {}) {
    // A positive rule time-out wins over the handle's; the chosen value is stored for
    // last_timeout_for_tests.
    const int timeout = rules.timeout_seconds > 0 ? rules.timeout_seconds : handle->timeout_seconds;
    last_stub_timeout = timeout;
    // The trial encode runs only for TCP calls whose rules allow an encode failure; on failure the
    // RPC error text is printed as a literal message and the call is never made.
    if (rules.may_not_encode && vobsvr_get_protocol(handle) == VOBSVR_PROTOCOL_TCP && !encodes(encode, request)) {
        imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "%s: %s\n", label, ks_clnt_sperrno(KS_RPC_CANTENCODEARGS));
        handle->last_error = TBS_ST_COMM_FAILURE;
        return TBS_ST_COMM_FAILURE;
    }
    const int rpc = call(handle, procedure, encode, request, decode, reply, seconds(timeout));
    // Over UDP the encode failure comes from the real call and is recorded and returned without
    // any message.
    if (rpc == KS_RPC_CANTENCODEARGS && rules.may_not_encode && vobsvr_get_protocol(handle) == VOBSVR_PROTOCOL_UDP) {
        handle->last_error = TBS_ST_1113;
        return TBS_ST_1113;
    }
    // A missing procedure counts as a version mismatch only for stubs that ask for it; for others
    // it falls to call_failed like any transport error.
    if (rpc == KS_RPC_PROCUNAVAIL && rules.proc_unavailable) {
        handle->last_error = TBS_ST_VERSION_MISMATCH;
        return TBS_ST_VERSION_MISMATCH;
    }
    if (rpc != KS_RPC_SUCCESS) {
        return call_failed(handle, label);
    }
    // Set only once the reply has decoded, so callers free the reply's texts only when there are
    // some.
    if (rules.delivered != nullptr) *rules.delivered = true;
    const tbs_status_t status = reply->hdr.status;
    // An OK or silent status returns with no message and leaves last_error alone; a create that
    // finds the container already there, for example, returns TBS_ST_EXISTS quietly.
    if (status == TBS_ST_OK || status == rules.silent || status == rules.also_silent) {
        return status;
    }
    return server_failed(handle, operation, status);
}

/* The pathname of a reply into the caller's buffer: 1084 when it does not fit. */
tbs_status_t copy_reply_pname(const char *pathname, size_t size, char *buffer) {
    // A null buffer or zero size skips the copy and succeeds, and a null pathname copies as the
    // empty string. With size 8, "abcdefg" fits with its terminator, while "abcdefgh" returns
    // TBS_ST_NAME_TOO_LONG and leaves the buffer untouched.
    if (buffer == nullptr || size == 0) {
        return TBS_ST_OK;
    }
    const char *text = pathname != nullptr ? pathname : "";
    const std::size_t length = std::strlen(text);
    if (length >= size) {
        return TBS_ST_NAME_TOO_LONG;
    }
    std::memcpy(buffer, text, length + 1);
    return TBS_ST_OK;
}

// Used as a floor: with the 120-second default the call waits 600 seconds, while a handle set to
// 1200 keeps 1200.
constexpr int kMakePermanentTimeout = 600;

/* The caller's ACL record (null: no ACL) with its SID-ACL in the server's form, freed with
 * this object. */
class RemoteAcl {
public:
    RemoteAcl() = default;
    RemoteAcl(const RemoteAcl &) = delete;
    RemoteAcl &operator=(const RemoteAcl &) = delete;
    // Frees only a SID-ACL made by map, since map clears the copied pointer before mapping; the
    // caller's own ACL is never freed here.
    ~RemoteAcl() {
        if (record_.acl != nullptr) tbs_sid_acl_free(record_.acl);
    }
    /* False when the SID-ACL cannot be mapped. */
    bool map(const vobsvr_handle_t *handle, const vob_eacl_obj_mappable_t *acl) {
        // Copies the caller's whole record and then replaces only its ACL pointer; a null record,
        // or one with no ACL, needs no mapping and succeeds.
        record_ = acl != nullptr ? *acl : vob_eacl_obj_mappable_t_NULL;
        if (record_.acl == nullptr) return true;
        tbs_sid_acl_h_t remote = nullptr;
        record_.acl = nullptr;
        // On failure the record keeps a null ACL, so the destructor frees nothing.
        if (credmap_sid_acl_local_to_remote(handle->host, acl->acl, &remote) != TBS_ST_OK) return false;
        record_.acl = remote;
        return true;
    }
    const vob_eacl_obj_mappable_t &record() const { return record_; }

private:
    vob_eacl_obj_mappable_t record_ = vob_eacl_obj_mappable_t_NULL;
};

/* The owner and the ACL of a request in the server's form; false when either cannot be mapped. */
template <class Request>
bool map_protection(const vobsvr_handle_t *handle, const credutl_sid_credentials_t *owner,
                    const vob_eacl_obj_mappable_t *acl, RemoteAcl *remote, Request *request) {
    // The owner is mapped first, straight into the request; if that fails the ACL is never mapped,
    // and the request's ACL is set only when both succeed.
    if (credmap_local_to_remote_sid(owner, handle->host, &request->owner) != TBS_ST_OK || !remote->map(handle, acl)) {
        return false;
    }
    request->acl = remote->record();
    return true;
}

// An ACL counts as absent when the pointer is null or the record has kind 0, no SID-ACL and no
// rights; older servers accept only such an ACL.
bool is_null_acl(const vob_eacl_obj_mappable_t *acl) {
    return acl == nullptr || (acl->kind == 0 && acl->acl == nullptr && acl->rights == 0);
}

constexpr const char *kProtectLabel = "vobsvr_protect_container call failed";
constexpr const char *kProtectOperation = "Protect Container";

}  // namespace

extern "C" tbs_status_t vobsvr_get_time(vobsvr_handle_t *handle, struct timeval *time) {
    vobsvr_null_req_t request{};
    vobsvr_get_time_reply_t reply{};
    const tbs_status_t status =
        stub_call(handle, VOBSVR_PROC_get_time, xdr_vobsvr_null_req_t, &request, xdr_vobsvr_get_time_reply_t, &reply,
                  "vobsvr_get_time call failed", "Get Time");
    if (status == TBS_ST_OK) *time = reply.time;
    return status;
}

extern "C" tbs_status_t vobsvr_create_container(vobsvr_handle_t *handle, const char *pathname, int temporary,
                                                const credutl_sid_credentials_t *owner, u_int file_type, u_int mode,
                                                size_t result_size, char *result) {
    vobsvr_create_container_req_t request{};
    request.pathname = const_cast<char *>(pathname);
    request.temporary = temporary ? 1 : 0;
    // An owner that cannot be mapped fails the call before anything is sent.
    if (credmap_local_to_remote_sid(owner, handle->host, &request.owner) != TBS_ST_OK) {
        return TBS_ST_FAILED;
    }
    request.file_type = file_type;
    request.mode = mode;
    request.result_capacity = static_cast<u_int>(result_size);
    vobsvr_create_container_reply_t reply{};
    StubRules rules;
    rules.silent = TBS_ST_EXISTS;
    tbs_status_t status = stub_call(handle, VOBSVR_PROC_create_container, xdr_vobsvr_create_container_req_t,
                                    &request, xdr_vobsvr_create_container_reply_t, &reply,
                                    "vobsvr_create_container call failed", "Create Container", rules);
    // The pathname is copied only on TBS_ST_OK; a silent TBS_ST_EXISTS leaves the result buffer
    // untouched.
    if (status == TBS_ST_OK) {
        status = copy_reply_pname(reply.pathname, result_size, result);
    }
    // A transport failure leaves no decoded reply. Any other status, server errors included, comes
    // from a decoded reply, whose texts are released.
    if (status != TBS_ST_COMM_FAILURE) {
        ks_clnt_freeres(handle->client, reinterpret_cast<xdrproc_t>(xdr_vobsvr_create_container_reply_t), &reply);
    }
    return status;
}

extern "C" tbs_status_t vobsvr_symlink(vobsvr_handle_t *handle, const char *link_text, const char *link_pname) {
    vobsvr_symlink_req_t request{};
    request.link_text = const_cast<char *>(link_text);
    request.link_pname = const_cast<char *>(link_pname);
    vobsvr_null_reply_t reply{};
    return stub_call(handle, VOBSVR_PROC_symlink, xdr_vobsvr_symlink_req_t, &request, xdr_vobsvr_null_reply_t, &reply,
                     "vobsvr_symlink call failed", "Symlink");
}

extern "C" tbs_status_t vobsvr_remove_container(vobsvr_handle_t *handle, const char *pathname) {
    vobsvr_remove_container_req_t request{};
    request.pathname = const_cast<char *>(pathname);
    vobsvr_null_reply_t reply{};
    return stub_call(handle, VOBSVR_PROC_remove_container, xdr_vobsvr_remove_container_req_t, &request,
                     xdr_vobsvr_null_reply_t, &reply, "vobsvr_remove_container call failed", "Remove Container");
}

extern "C" tbs_status_t vobsvr_replace_container(vobsvr_handle_t *handle, const char *pathname,
                                                 const char *replacement) {
    vobsvr_replace_container_req_t request{};
    request.pathname = const_cast<char *>(pathname);
    request.replacement = const_cast<char *>(replacement);
    vobsvr_null_reply_t reply{};
    return stub_call(handle, VOBSVR_PROC_replace_container, xdr_vobsvr_replace_container_req_t, &request,
                     xdr_vobsvr_null_reply_t, &reply, "vobsvr_replace_container call failed", "Replace Container");
}

extern "C" tbs_status_t vobsvr_make_container_permanent(vobsvr_handle_t *handle, const char *tmp_pathname,
                                                        const char *permanent_pathname, int report_exists,
                                                        u_int reserved, u_int result_capacity, int acl_enforced,
                                                        const credutl_sid_credentials_t *owner, u_int mode,
                                                        const vob_eacl_obj_mappable_t *acl, size_t result_size,
                                                        char *result, ks_uint64_t *size, struct timeval *time) {
    // Servers at version 4 or lower get the older request form, which carries no owner, mode or
    // ACL, so asking them to enforce an ACL is refused before anything is sent.
    const bool older = handle->server_version <= 4;
    if (older && acl_enforced) {
        return TBS_ST_VERSION_MISMATCH;
    }
    StubRules rules;
    rules.timeout_seconds = std::max(handle->timeout_seconds, kMakePermanentTimeout);
    rules.silent = TBS_ST_EXISTS;
    vobsvr_make_container_permanent_reply_t reply{};
    tbs_status_t status = TBS_ST_OK;
    // The items both forms begin with.
    const auto fill = [&](auto &request) {
        request.tmp_pathname = const_cast<char *>(tmp_pathname);
        request.permanent_pathname = const_cast<char *>(permanent_pathname);
        request.report_exists = report_exists ? 1 : 0;
        request.reserved = reserved;
        request.result_capacity = result_capacity;
    };
    if (older) {
        vobsvr_make_container_permanent_v8_req_t request{};
        fill(request);
        status =
            stub_call(handle, VOBSVR_PROC_make_container_permanent_v8, xdr_vobsvr_make_container_permanent_v8_req_t,
                      &request, xdr_vobsvr_make_container_permanent_reply_t, &reply,
                      "vobsvr_make_container_permanent call failed", "Make Container Permanent", rules);
    } else {
        vobsvr_make_container_permanent_req_t request{};
        fill(request);
        request.acl_enforced = acl_enforced ? 1 : 0;
        request.mode = mode;
        RemoteAcl remote;
        // An owner or ACL that cannot be mapped fails the call before anything is sent; remote
        // frees the mapped ACL on return.
        if (!map_protection(handle, owner, acl, &remote, &request)) return TBS_ST_FAILED;
        // Only the newer form also treats TBS_ST_1112 as silent, and only it may find its request
        // cannot be encoded.
        rules.also_silent = TBS_ST_1112;
        rules.may_not_encode = true;
        status = stub_call(handle, VOBSVR_PROC_make_container_permanent, xdr_vobsvr_make_container_permanent_req_t,
                           &request, xdr_vobsvr_make_container_permanent_reply_t, &reply,
                           "vobsvr_make_container_permanent call failed", "Make Container Permanent", rules);
    }
    // A pathname that does not fit turns the status into TBS_ST_NAME_TOO_LONG, yet size and time
    // are still written when asked for.
    if (status == TBS_ST_OK) {
        status = copy_reply_pname(reply.pathname, result_size, result);
        if (size != nullptr) *size = reply.size;
        if (time != nullptr) *time = reply.time;
    }
    // Neither a transport failure nor the UDP encode failure leaves a decoded reply, so freeing is
    // skipped only for those two.
    if (status != TBS_ST_COMM_FAILURE && status != TBS_ST_1113) {
        ks_clnt_freeres(handle->client, reinterpret_cast<xdrproc_t>(xdr_vobsvr_make_container_permanent_reply_t),
                        &reply);
    }
    return status;
}

extern "C" tbs_status_t vobsvr_protect_container(vobsvr_handle_t *handle, const char *pathname,
                                                 const credutl_sid_credentials_t *owner, u_int mode,
                                                 const vob_eacl_obj_mappable_t *acl) {
    vobsvr_null_reply_t reply{};
    // Older servers take no ACL: an absent one falls back to the v8 form with owner and mode, and
    // any other is a version mismatch. That form has no silent statuses, so every non-zero server
    // status is reported.
    if (handle->server_version <= 4) {
        if (!is_null_acl(acl)) return TBS_ST_VERSION_MISMATCH;
        vobsvr_protect_container_v8_req_t request{};
        request.pathname = const_cast<char *>(pathname);
        request.mode = mode;
        if (credmap_local_to_remote_sid(owner, handle->host, &request.owner) != TBS_ST_OK) return TBS_ST_FAILED;
        return stub_call(handle, VOBSVR_PROC_protect_container_v8, xdr_vobsvr_protect_container_v8_req_t, &request,
                         xdr_vobsvr_null_reply_t, &reply, kProtectLabel, kProtectOperation);
    }
    vobsvr_protect_container_req_t request{};
    request.pathname = const_cast<char *>(pathname);
    request.mode = mode;
    RemoteAcl remote;
    // On newer servers both owner and ACL are mapped, and TBS_ST_1112 comes back without a
    // message.
    if (!map_protection(handle, owner, acl, &remote, &request)) return TBS_ST_FAILED;
    StubRules rules;
    rules.silent = TBS_ST_1112;
    rules.may_not_encode = true;
    return stub_call(handle, VOBSVR_PROC_protect_container, xdr_vobsvr_protect_container_req_t, &request,
                     xdr_vobsvr_null_reply_t, &reply, kProtectLabel, kProtectOperation, rules);
}

extern "C" tbs_status_t vobsvr_protect_container_list(vobsvr_handle_t *handle, u_int count,
                                                      const char *const *pathnames,
                                                      const credutl_sid_credentials_t *owner, u_int mode,
                                                      const vob_eacl_obj_mappable_t *acl, int *index) {
    // Zero pathnames with a null array are accepted and sent as an empty list.
    if (count > 0 && pathnames == nullptr) return TBS_ST_INVALID_ARG;
    vobsvr_protect_container_list_req_t request{};
    request.mode = mode;
    request.pathnames.count = count;
    request.pathnames.pathnames = const_cast<ks_canon_pname_p_t *>(pathnames);
    RemoteAcl remote;
    if (!map_protection(handle, owner, acl, &remote, &request)) return TBS_ST_FAILED;
    constexpr int kNotDecoded = std::numeric_limits<int>::min();
    vobsvr_protect_container_list_reply_t reply{};
    // The sentinel tells a decoded index apart from none: *index is written only when the reply
    // carried a value other than INT_MIN, so when nothing decoded the caller's index is left as it
    // was.
    reply.index = kNotDecoded;
    StubRules rules;
    rules.silent = TBS_ST_1112;
    rules.may_not_encode = true;
    rules.proc_unavailable = true;
    const tbs_status_t status =
        stub_call(handle, VOBSVR_PROC_protect_container_list, xdr_vobsvr_protect_container_list_req_t, &request,
                  xdr_vobsvr_protect_container_list_reply_t, &reply, kProtectLabel, kProtectOperation, rules);
    if (index != nullptr && reply.index != kNotDecoded) *index = reply.index;
    return status;
}

extern "C" tbs_status_t vobsvr_check_fs_acls(vobsvr_handle_t *handle, const char *pathname,
                                             const vob_eacl_obj_mappable_t *acl, tbs_status_t *fs_status) {
    vobsvr_check_fs_acls_req_t request{};
    request.pathname = const_cast<char *>(pathname);
    RemoteAcl remote;
    // Only the ACL is mapped here; this request carries no owner.
    if (!remote.map(handle, acl)) return TBS_ST_FAILED;
    request.acl = remote.record();
    vobsvr_check_fs_acls_reply_t reply{};
    const tbs_status_t status = stub_call(handle, VOBSVR_PROC_check_fs_acls, xdr_vobsvr_check_fs_acls_req_t, &request,
                                          xdr_vobsvr_check_fs_acls_reply_t, &reply,
                                          "vobsvr_check_fs_acls call failed", "Check FS ACLs");
    if (status == TBS_ST_OK && fs_status != nullptr) *fs_status = reply.acl_result;
    return status;
}

namespace {

/* Releases a decoded reply's texts through the client. */
template <class Reply>
void free_reply(vobsvr_handle_t *handle, bool_t (*decode)(XDR *, Reply *), Reply *reply) {
    // Passes the reply's decode routine to ks_clnt_freeres to release what decoding allocated; it
    // is called only after a reply has decoded.
    ks_clnt_freeres(handle->client, reinterpret_cast<xdrproc_t>(decode), reply);
}

/* The report of a check (null when empty), with the note of a cut one. */
char *check_report(const vobsvr_handle_t *handle, const char *report, bool truncated) {
    // An absent or empty report yields null, and a complete one is copied to the heap.
    if (report == nullptr || report[0] == '\0') return nullptr;
    if (!truncated) return stg_strdup(report);
    // A cut report gets the host's truncation message appended, or a fixed note if formatting left
    // the message empty; the result is a heap string for the caller.
    char note[8192];
    note[0] = '\0';
    (void)imsg_snprintf(note, sizeof note, _vobsvr_vob_msg_table_adr(), MSG_REPORT_TRUNCATED,
                        handle->host != nullptr ? handle->host : "");
    return strutl_concat_heap(report, note[0] != '\0' ? note : "...\n<truncated by VOB server>\n", nullptr);
}

}  // namespace

extern "C" void vobsvr_get_addr(const vobsvr_handle_t *handle, ks_sockaddr_storage_t *addr) {
    // Reads the address at addr_index, the one make_client built the client on, so the handle must
    // have been opened.
    sysutl_copy_sockaddr(addr, &handle->addrs.addrs[handle->addr_index]);
}

extern "C" tbs_status_t vobsvr_rename_container(vobsvr_handle_t *handle, const char *pathname,
                                                const char *new_pathname) {
    vobsvr_rename_container_req_t request{};
    request.pathname = const_cast<char *>(pathname);
    request.new_pathname = const_cast<char *>(new_pathname);
    vobsvr_null_reply_t reply{};
    StubRules rules;
    rules.silent = TBS_ST_EXISTS;
    return stub_call(handle, VOBSVR_PROC_rename_container, xdr_vobsvr_rename_container_req_t, &request,
                     xdr_vobsvr_null_reply_t, &reply, "vobsvr_rename_container call failed", "Rename Container",
                     rules);
}

extern "C" tbs_status_t vobsvr_fsync_container(vobsvr_handle_t *handle, const char *pathname) {
    vobsvr_fsync_container_req_t request{};
    request.pathname = const_cast<char *>(pathname);
    vobsvr_null_reply_t reply{};
    return stub_call(handle, VOBSVR_PROC_fsync_container, xdr_vobsvr_fsync_container_req_t, &request,
                     xdr_vobsvr_null_reply_t, &reply, "vobsvr_fsync_container call failed", "Fsync Container");
}

extern "C" tbs_status_t vobsvr_feature_check(vobsvr_handle_t *handle, const char *feature, int argument,
                                             int *answer, char **text) {
    // *text is cleared first, so it stays null on every path where nothing is copied.
    if (text != nullptr) *text = nullptr;
    vobsvr_feature_check_req_t request{};
    request.feature = const_cast<char *>(feature);
    request.argument = argument;
    vobsvr_feature_check_reply_t reply{};
    bool delivered = false;
    StubRules rules;
    rules.delivered = &delivered;
    tbs_status_t status =
        stub_call(handle, VOBSVR_PROC_feature_check, xdr_vobsvr_feature_check_req_t, &request,
                  xdr_vobsvr_feature_check_reply_t, &reply, "vobsvr_feature_check call failed", "Feature Check", rules);
    // When no reply decoded, answer and text are left untouched and there is nothing to free.
    if (!delivered) return status;
    // A decoded server refusal still writes 0 to answer; text is copied only on TBS_ST_OK, and a
    // failed copy turns the status into TBS_ST_NO_MEMORY.
    if (answer != nullptr) *answer = status == TBS_ST_OK ? reply.answer : 0;
    if (status == TBS_ST_OK && text != nullptr && reply.text != nullptr) {
        *text = stg_strdup(reply.text);
        if (*text == nullptr) status = TBS_ST_NO_MEMORY;
    }
    free_reply(handle, xdr_vobsvr_feature_check_reply_t, &reply);
    return status;
}

extern "C" tbs_status_t vobsvr_preserving_container(vobsvr_handle_t *handle, const char *pathname,
                                                    int *preserving) {
    vobsvr_preserving_container_req_t request{};
    request.pathname = const_cast<char *>(pathname);
    vobsvr_preserving_container_reply_t reply{};
    bool delivered = false;
    StubRules rules;
    rules.delivered = &delivered;
    const tbs_status_t status = stub_call(
        handle, VOBSVR_PROC_preserving_container, xdr_vobsvr_preserving_container_req_t, &request,
        xdr_vobsvr_preserving_container_reply_t, &reply, "vobsvr_preserving_container call failed",
        "Preserving Container", rules);
    // preserving is written only when a reply decoded: the server's answer on TBS_ST_OK, else 0.
    if (delivered && preserving != nullptr) *preserving = status == TBS_ST_OK ? reply.preserving : 0;
    return status;
}

extern "C" tbs_status_t vobsvr_setup(vobsvr_handle_t *handle, int kind) {
    vobsvr_setup_req_t request{};
    request.kind = kind;
    vobsvr_null_reply_t reply{};
    return stub_call(handle, VOBSVR_PROC_setup, xdr_vobsvr_setup_req_t, &request, xdr_vobsvr_null_reply_t, &reply,
                     "vobsvr_setup call failed", "Setup");
}

extern "C" tbs_status_t vobsvr_remove_container_rights(vobsvr_handle_t *handle, const char *pathname,
                                                       u_int rights) {
    vobsvr_remove_container_rights_req_t request{};
    request.pathname = const_cast<char *>(pathname);
    // rights is sent as given; every non-zero server status is reported with the operation name.
    request.rights = rights;
    vobsvr_null_reply_t reply{};
    return stub_call(handle, VOBSVR_PROC_remove_container_rights, xdr_vobsvr_remove_container_rights_req_t,
                     &request, xdr_vobsvr_null_reply_t, &reply, "vobsvr_remove_container_rights call failed",
                     "Remove Container Rights");
}

extern "C" tbs_status_t vobsvr_check_container_protections(vobsvr_handle_t *handle, const char *pathname,
                                                           const credutl_sid_credentials_t *owner, u_int mode,
                                                           const vob_eacl_obj_mappable_t *acl, u_int *state,
                                                           char **report) {
    constexpr const char *kOperation = "Check Protections";
    bool delivered = false;
    StubRules rules;
    rules.delivered = &delivered;
    // Older servers take no ACL: a non-absent one is a version mismatch, and otherwise the v8 form
    // is used with owner and mode. Its report is never marked as cut.
    if (handle->server_version <= 4) {
        if (!is_null_acl(acl)) return TBS_ST_VERSION_MISMATCH;
        vobsvr_check_container_protections_v8_req_t request{};
        request.pathname = const_cast<char *>(pathname);
        request.mode = mode;
        if (credmap_local_to_remote_sid(owner, handle->host, &request.owner) != TBS_ST_OK) return TBS_ST_FAILED;
        vobsvr_check_container_protections_v8_reply_t reply{};
        tbs_status_t status = stub_call(
            handle, VOBSVR_PROC_check_container_protections_v8, xdr_vobsvr_check_container_protections_v8_req_t,
            &request, xdr_vobsvr_check_container_protections_v8_reply_t, &reply,
            "vobsvr_check_container_protections_v8 call failed", kOperation, rules);
        if (status == TBS_ST_OK) {
            if (state != nullptr) *state = reply.state;
            if (report != nullptr) *report = check_report(handle, reply.report, false);
        }
        // The reply is freed whenever it decoded, including when the server refused, so texts from
        // a failed check are released too.
        if (delivered) free_reply(handle, xdr_vobsvr_check_container_protections_v8_reply_t, &reply);
        return status;
    }
    // The newer form needs an ACL record; a null one fails before anything is sent, unlike the
    // older form, which accepts null.
    if (acl == nullptr) return TBS_ST_FAILED;
    vobsvr_check_container_protections_req_t request{};
    request.pathname = const_cast<char *>(pathname);
    request.mode = mode;
    RemoteAcl remote;
    if (!map_protection(handle, owner, acl, &remote, &request)) return TBS_ST_FAILED;
    rules.may_not_encode = true;
    vobsvr_check_container_protections_reply_t reply{};
    const tbs_status_t status =
        stub_call(handle, VOBSVR_PROC_check_container_protections, xdr_vobsvr_check_container_protections_req_t,
                  &request, xdr_vobsvr_check_container_protections_reply_t, &reply,
                  "vobsvr_check_container_protections call failed", kOperation, rules);
    if (status == TBS_ST_OK) {
        if (state != nullptr) *state = reply.state;
        // The report is null when the server sent none, and carries the truncation note when the
        // reply's truncated flag is set.
        if (report != nullptr) *report = check_report(handle, reply.report, reply.truncated != 0);
    }
    if (delivered) free_reply(handle, xdr_vobsvr_check_container_protections_reply_t, &reply);
    return status;
}
