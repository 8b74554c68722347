// File-server client handles: finding a file server through the location broker or at a
// known address, connecting it, the contact exchange, and the handle's accessors.
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "credmaplib/credmap.h"
#include "credmaplib/credmap_auth.h"
#include "fsrvclilib/hvfs.h"
#include "hvfs_internal.h"
#include "kssvclib/imsg.h"
#include "kssvclib/ks_rpc.h"
#include "kssvclib/pfm.h"
#include "kssvclib/stg.h"
#include "tbssvclib/tbs_msg.h"
#include "xdrlib/locd.h"

namespace {

using namespace hvfs_internal;

// Used as the handle's call time-out while contact is under way, and always as the time-out of the
// contact call itself, including later hvfs_contact calls on an open handle.
constexpr u_int kContactTimeout = 15;
// Set into the handle only once accept_contact takes a reply, so call() waits up to 300 seconds
// from then on.
constexpr u_int kCallTimeout = 300;
// Number of broker lookups connect_through_broker makes. Falling back from the unshared to the
// shared program starts the count again, so a fallback can lead to more than four lookups in all.
constexpr int kPasses = 4;
constexpr const char *kSource = "lib/hvfs/client/hvfs_clnt";

// Brackets a scope with pfm_inhibit and pfm_enable. Copying is deleted so that each inhibit is
// matched by exactly one enable. It wraps allocation, release and socket closing in this file.
struct Inhibited {
    Inhibited() { pfm_inhibit(); }
    ~Inhibited() { pfm_enable(); }
    Inhibited(const Inhibited &) = delete;
    Inhibited &operator=(const Inhibited &) = delete;
};

/* The library status of an RPC call status. */
tbs_status_t library_status(int rpc_status) {
    // Maps an RPC call status to a library status: timed out gives 1004, an authentication error
    // 1063, and every other failure 1001. hvfs_geterror relies on 0 mapping to OK.
    switch (rpc_status) {
    case KS_RPC_SUCCESS:
        return TBS_ST_OK;
    case KS_RPC_TIMEDOUT:
        return TBS_ST_COMM_FAILURE;
    case KS_RPC_AUTHERROR:
        return TBS_ST_NO_PERMISSION;
    default:
        return TBS_ST_FAILED;
    }
}

/* A zeroed handle; null (after the internal error) when memory runs out. */
hvfs_h_t *new_handle(int line) {
    // The memset leaves socket_open at 0, so drop_connection will not close anything. socket is
    // set to -1 because descriptor 0 is valid. The internal error is logged after the inhibited
    // scope has ended.
    hvfs_h_t *handle = nullptr;
    {
        Inhibited inhibited;
        handle = static_cast<hvfs_h_t *>(stg_malloc(sizeof(hvfs_h_t)));
        if (handle != nullptr) {
            std::memset(handle, 0, sizeof *handle);
            handle->socket = -1;
        }
    }
    if (handle == nullptr) {
        tbs_log_int_error(HVFS_TAG, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY, kSource, line, 0);
    }
    return handle;
}

/* Destroys the RPC client and closes the socket while it is open. */
void drop_connection(hvfs_h_t *handle) {
    // The authentication is destroyed before the client that holds it. client is cleared and
    // socket reset to -1 even when it was not open, so a second call does nothing.
    // hvfs_free_handle depends on that.
    Inhibited inhibited;
    if (handle->client != nullptr) {
        ks_clnt_auth_destroy(handle->client);
        ks_clnt_destroy(handle->client);
        handle->client = nullptr;
    }
    if (handle->socket_open) {
        close(handle->socket);
        handle->socket_open = 0;
    }
    handle->socket = -1;
}

/* Connects the handle's socket to the address slot; 0, or the socket error. */
int connect_slot(hvfs_h_t *handle, u_int slot) {
    // On failure the handle's socket and socket_open are left as they were, so a failed slot
    // leaves nothing to close.
    int error = 0;
    const int sock = hvfs_sockutl_connect(&handle->addrs[slot], &error);
    if (sock < 0) {
        return error;
    }
    handle->socket = sock;
    handle->socket_open = 1;
    return 0;
}

/* The RPC client on the connected socket of the slot. */
bool make_client(hvfs_h_t *handle, u_int slot, u_int program) {
    // Receives the address of handle->socket. addr_index records the slot only once a client
    // exists, and hvfs_get_addr later reads that slot.
    handle->client = ks_clnttcp_create_sockaddr(&handle->addrs[slot], program, HVFS_VERSION, &handle->socket, 0, 0);
    if (handle->client == nullptr) {
        return false;
    }
    handle->addr_index = slot;
    return true;
}

/* Authentication for the host's identities; false when none can be made. */
bool authenticate(hvfs_h_t *handle, const char *host) {
    // A null authentication leaves the client without one. Both connect paths then give 1001.
    AUTH *auth = credmap_auth_create_default(host);
    if (auth == nullptr) {
        return false;
    }
    ks_clnt_set_auth(handle->client, auth);
    return true;
}

/* Procedure 1 with the request counter, level 3 and the handle's replica; the RPC status. */
int contact(hvfs_h_t *handle, hvfs_contact_reply_t *reply) {
    // The counter is post-incremented, so the request carries the value from before the call. The
    // reply is zeroed so that a level-1 server, which sends no attribute word, leaves attributes
    // at 0.
    hvfs_contact_req_t request{};
    request.hdr.counter = handle->counter++;
    request.protocol_version = HVFS_PROTOCOL_LEVEL;
    request.replica_uuid = handle->replica_uuid;
    *reply = hvfs_contact_reply_t{};
    const struct timeval timeout {static_cast<time_t>(kContactTimeout), 0};
    return ks_clnt_call(handle->client, HVFS_PROC_contact, reinterpret_cast<xdrproc_t>(xdr_hvfs_contact_req_t),
                        &request, reinterpret_cast<xdrproc_t>(xdr_hvfs_contact_reply_t), reply, timeout);
}

/* A contact that did not go through because the server was not ready: timed out, or
 * could not send or receive on a reset connection. */
bool not_ready(CLIENT *client, int rpc_status) {
    // Counts as not ready only a time-out, or a send or receive failure whose error number is
    // ECONNRESET. Any other error number makes the failure final for the caller.
    ks_rpc_err_t error{};
    ks_clnt_geterr(client, &error);
    return rpc_status == KS_RPC_TIMEDOUT ||
           ((rpc_status == KS_RPC_CANTSEND || rpc_status == KS_RPC_CANTRECV) && error.error_number == ECONNRESET);
}

/* What a successful contact leaves in the handle; 0, or 1007 for another level. */
tbs_status_t accept_contact(hvfs_h_t *handle, const hvfs_contact_reply_t &reply, const char *host) {
    // The server's own refusal and a level mismatch both return before the handle is touched. Only
    // a level-3 reply raises the time-out, stores the version and attributes, clears the last
    // error and copies the host. If that copy fails, 1062 is returned with the other fields
    // already set, and the callers then free the handle.
    if (reply.hdr.status != TBS_ST_OK) {
        return reply.hdr.status;
    }
    if (reply.server_version != HVFS_PROTOCOL_LEVEL) {
        return TBS_ST_VERSION_MISMATCH;
    }
    handle->timeout_seconds = kCallTimeout;
    handle->server_version = reply.server_version;
    handle->attributes = reply.attributes;
    handle->last_rpc_error = 0;
    handle->host = stg_strdup(host);
    return handle->host != nullptr ? TBS_ST_OK : TBS_ST_NO_MEMORY;
}

// Result of the broker path. timed_out is true only when every pass ran out. In that case the
// broker path has already printed its own messages, so hvfs_get_handle_flags skips
// report_unable_to_contact.
struct Outcome {
    tbs_status_t status;
    bool timed_out; /* every pass failed: its own messages, not the "unable to contact" one */
};

// Each pass asks the broker for the program's addresses, connects the slots in order until one
// yields a client, then authenticates and makes contact. A refused or reset connection, no usable
// address, or a contact that was not ready moves on to the next pass. Any other failure returns at
// once.
Outcome connect_through_broker(hvfs_h_t *handle, locd_handle_t broker, const char *host,
                               const tbs_uuid_t *replica_uuid, const char *stg_pname, bool unshared, int quiet) {
    u_int program = unshared ? HVFS_PROGRAM_UNSHARED : HVFS_PROGRAM_SHARED;
    for (int pass = 0; pass < kPasses; ++pass) {
        const locd_server_spec_t spec{program, HVFS_VERSION, LOCD_TRANSPORT_TCP};
        locd_server_addrs_t addrs{};
        if (const tbs_status_t status = locd_find_server(broker, &spec, replica_uuid, stg_pname, &addrs);
            status != TBS_ST_OK) {
            // Happens at most once, because program is then shared. Setting pass to -1 lets the
            // loop's ++ start again at 0. For example, NOT_FOUND on the second pass gives four new
            // passes for the shared program.
            if (program == HVFS_PROGRAM_UNSHARED && status == TBS_ST_NOT_FOUND) {
                program = HVFS_PROGRAM_SHARED;
                HVFS_TRACE(2, "Couldn't find an unsharable HVFS server. Trying a shared one...\n");
                pass = -1;
                continue;
            }
            // quiet silences only the not-found case; any other broker failure is always printed.
            if (!(quiet && status == TBS_ST_NOT_FOUND)) {
                imsg_print(IMSG_ERROR, _hvfs_hvfs_msg_table_adr(), MSG_PROBLEM_STARTING, host);
                imsg_print(IMSG_ERROR, _hvfs_hvfs_msg_table_adr(), MSG_SEE_LOGS, host);
            }
            return {status, false};
        }
        // At most two addresses are kept. A broker answer of three uses slots 0 and 1 only.
        handle->addr_count = addrs.count < HVFS_MAX_ADDRS ? addrs.count : HVFS_MAX_ADDRS;
        for (u_int slot = 0; slot < handle->addr_count; ++slot) {
            sysutl_copy_sockaddr(&handle->addrs[slot], &addrs.addrs[slot]);
        }
        bool refused = false;
        // A refused or reset connection on any slot abandons the whole pass rather than trying the
        // next slot. Other connect errors end with their errno converted to a status.
        for (u_int slot = 0; slot < handle->addr_count && handle->client == nullptr; ++slot) {
            if (const int error = connect_slot(handle, slot); error != 0) {
                if (error == ECONNREFUSED || error == ECONNRESET) {
                    refused = true;
                    break;
                }
                return {tbs_errno2status(error), false};
            }
            if (!make_client(handle, slot, program)) {
                drop_connection(handle); /* the next address gets a socket of its own */
            }
        }
        // Refused goes to the next pass. With addresses but no client, the create error is printed
        // and 1001 returned. With zero addresses the pass is simply repeated, so four empty
        // answers end in the timed-out messages.
        if (refused || handle->client == nullptr) {
            if (!refused && handle->addr_count > 0) {
                ks_clnt_pcreateerror("ks_clnttcp_create_sockaddr");
                return {TBS_ST_FAILED, false};
            }
            continue;
        }
        // Makes the later call() time-outs 15 seconds until accept_contact raises them. The
        // contact call uses its own constant anyway.
        handle->timeout_seconds = kContactTimeout;
        if (!authenticate(handle, host)) {
            return {TBS_ST_FAILED, false};
        }
        // Stored before contact(), which copies it from the handle into the request.
        handle->replica_uuid = *replica_uuid;
        hvfs_contact_reply_t reply{};
        if (const int rpc = contact(handle, &reply); rpc != KS_RPC_SUCCESS) {
            // The connection is dropped so the next pass opens a fresh socket. A final failure
            // here prints the client error but leaves last_rpc_error at 0, unlike
            // hvfs_get_handle_addr.
            if (not_ready(handle->client, rpc)) {
                drop_connection(handle);
                continue;
            }
            ks_clnt_perror(handle->client, "hvfs_contact call failed");
            return {TBS_ST_FAILED, false};
        }
        // Every status accept_contact gives, including the server's refusal and 1007, comes back
        // with timed_out false.
        return {accept_contact(handle, reply, host), false};
    }
    // Reached only after the passes are used up without a final answer.
    imsg_print(IMSG_ERROR, _hvfs_hvfs_msg_table_adr(), MSG_TIMED_OUT_STARTING, host);
    imsg_print(IMSG_ERROR, _hvfs_hvfs_msg_table_adr(), MSG_SEE_LOGS, host);
    return {TBS_ST_FAILED, true};
}

/* The failure message of both connect operations. */
void report_unable_to_contact(tbs_status_t status, int quiet, const char *host) {
    // quiet silences the message only for 1002 and 1007. Every other failure status still prints
    // it.
    if (!(quiet && (status == TBS_ST_NOT_FOUND || status == TBS_ST_VERSION_MISMATCH))) {
        imsg_print(IMSG_ERROR, _hvfs_hvfs_msg_table_adr(), MSG_UNABLE_TO_CONTACT, host);
    }
}

}  // namespace

// *out is cleared before the remaining argument checks, so every later failure leaves it null. A
// host for which the client is disabled gives 1002 without contacting the broker.
extern "C" tbs_status_t hvfs_get_handle_flags(const char *host, const tbs_uuid_t *replica_uuid, const char *stg_pname,
                                              int flags, int quiet, hvfs_h_t **out) {
    if (out == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    *out = nullptr;
    if (host == nullptr || replica_uuid == nullptr || stg_pname == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    int enabled = 0;
    if (const tbs_status_t status = hvfs_access_enabled(host, replica_uuid, &enabled); status != TBS_ST_OK) {
        return status;
    }
    if (!enabled) {
        return TBS_ST_NOT_FOUND;
    }
    // Unshared is asked for only when both the caller's flag and the process setting are set.
    // Otherwise the shared program is looked up.
    const bool unshared = (flags & HVFS_FLAG_UNSHARED) != 0 && settings().use_unshared_servers != 0;
    // new_handle has already logged the lack of memory, so only 1001 is returned.
    hvfs_h_t *handle = new_handle(__LINE__);
    if (handle == nullptr) {
        return TBS_ST_FAILED;
    }
    locd_handle_t broker = nullptr;
    Outcome outcome{TBS_ST_OK, false};
    // The body runs inside pfm::barrier_rethrow. Its second lambda releases the handle and the
    // broker, the same two objects released after it on the normal path.
    pfm::barrier_rethrow(
        [&] {
            // Failing to reach the broker gives 1002 after MSG_NO_LOCD. Because timed_out is
            // false, the unable-to-contact message follows unless quiet.
            if (locd_get_handle_prim(host, 0, &broker) != TBS_ST_OK) {
                imsg_print(IMSG_ERROR, _hvfs_hvfs_msg_table_adr(), MSG_NO_LOCD);
                outcome = {TBS_ST_NOT_FOUND, false};
                return;
            }
            outcome = connect_through_broker(handle, broker, host, replica_uuid, stg_pname, unshared, quiet);
        },
        [&](tbs_status_t) {
            hvfs_free_handle(handle);
            locd_free_handle(broker);
        });
    // The broker is released whatever the outcome. The handle is kept only on success, with its
    // connection and authentication in place.
    locd_free_handle(broker);
    if (outcome.status != TBS_ST_OK) {
        if (!outcome.timed_out) {
            report_unable_to_contact(outcome.status, quiet, host);
        }
        hvfs_free_handle(handle);
        return outcome.status;
    }
    *out = handle;
    return TBS_ST_OK;
}

// With flags 0, only the shared program is looked up.
extern "C" tbs_status_t hvfs_get_handle(const char *host, const tbs_uuid_t *replica_uuid, const char *stg_pname,
                                        int quiet, hvfs_h_t **out) {
    return hvfs_get_handle_flags(host, replica_uuid, stg_pname, 0, quiet, out);
}

// One attempt to one address with the shared program: no broker, no access check and no retry. A
// refused or reset connection, or a contact that was not ready, gives 1002. Other call failures
// are recorded in last_rpc_error and mapped by library_status.
extern "C" tbs_status_t hvfs_get_handle_addr(const ks_sockaddr_storage_t *address, const char *host,
                                             const tbs_uuid_t *replica_uuid, int quiet, hvfs_h_t **out) {
    if (out == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    *out = nullptr;
    if (address == nullptr || host == nullptr || replica_uuid == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    hvfs_h_t *handle = new_handle(__LINE__);
    if (handle == nullptr) {
        return TBS_ST_FAILED;
    }
    const auto attempt = [&]() -> tbs_status_t {
        sysutl_copy_sockaddr(&handle->addrs[0], address);
        handle->addr_count = 1;
        handle->addr_index = 0;
        if (const int error = connect_slot(handle, 0); error != 0) {
            // ECONNREFUSED and ECONNRESET become 1002. Every other socket error is converted from
            // its errno.
            return error == ECONNREFUSED || error == ECONNRESET ? TBS_ST_NOT_FOUND : tbs_errno2status(error);
        }
        if (!make_client(handle, 0, HVFS_PROGRAM_SHARED)) {
            ks_clnt_pcreateerror("ks_clnttcp_create_sockaddr");
            return TBS_ST_FAILED;
        }
        handle->timeout_seconds = kContactTimeout;
        if (!authenticate(handle, host)) {
            return TBS_ST_FAILED;
        }
        handle->replica_uuid = *replica_uuid;
        hvfs_contact_reply_t reply{};
        if (const int rpc = contact(handle, &reply); rpc != KS_RPC_SUCCESS) {
            if (not_ready(handle->client, rpc)) {
                return TBS_ST_NOT_FOUND;
            }
            // Recorded so that hvfs_geterror on the handle reflects it, although the handle is
            // freed below on this path.
            handle->last_rpc_error = rpc;
            return library_status(rpc);
        }
        return accept_contact(handle, reply, host);
    };
    tbs_status_t status = TBS_ST_OK;
    // Same arrangement as the broker path: the second lambda frees the handle, and the code after
    // it handles the normal return.
    pfm::barrier_rethrow([&] { status = attempt(); }, [&](tbs_status_t) { hvfs_free_handle(handle); });
    if (status != TBS_ST_OK) {
        // Unlike the broker path, every failure here goes through report_unable_to_contact.
        report_unable_to_contact(status, quiet, host);
        hvfs_free_handle(handle);
        return status;
    }
    *out = handle;
    return TBS_ST_OK;
}

// Maps the handle's last failed call status through library_status. A 0 there gives OK.
extern "C" tbs_status_t hvfs_geterror(const hvfs_h_t *handle) {
    return handle != nullptr ? library_status(handle->last_rpc_error) : TBS_ST_INVALID_ARG;
}

// Refuses while a failed call is recorded. call() clears last_rpc_error on success, so a later
// successful call makes the attributes readable again.
extern "C" tbs_status_t hvfs_get_attribute(const hvfs_h_t *handle, u_int *attributes) {
    if (handle == nullptr || attributes == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    if (handle->last_rpc_error != 0) {
        return TBS_ST_FAILED;
    }
    *attributes = handle->attributes;
    return TBS_ST_OK;
}

// The address is cleared first, so every failure after the null checks leaves it zeroed. An
// unshared server, or a slot index outside the kept addresses, gives 1072 before the failed-call
// check is made.
extern "C" tbs_status_t hvfs_get_addr(const hvfs_h_t *handle, ks_sockaddr_storage_t *address) {
    if (handle == nullptr || address == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    std::memset(address, 0, sizeof *address);
    if ((handle->attributes & HVFS_ATTR_UNSHARED) != 0 || handle->addr_count == 0 ||
        handle->addr_index >= handle->addr_count) {
        return TBS_ST_INVALID_ARG;
    }
    if (handle->last_rpc_error != 0) {
        return TBS_ST_FAILED;
    }
    sysutl_copy_sockaddr(address, &handle->addrs[handle->addr_index]);
    return TBS_ST_OK;
}

// drop_connection takes its own inhibited scope first. The host and the handle are then freed
// under a second one. host is still null when contact was never accepted.
extern "C" void hvfs_free_handle(hvfs_h_t *handle) {
    if (handle == nullptr) {
        return;
    }
    drop_connection(handle);
    Inhibited inhibited;
    stg_free(handle->host);
    stg_free(handle);
}

// Requires a connected client. The identities are mapped for handle->host, which accept_contact
// set. On failure the trace shows the user and group identifiers, and each buffer starts as "?".
extern "C" tbs_status_t hvfs_handle_set_credentials(hvfs_h_t *handle, const credutl_sid_credentials_t *credentials) {
    if (handle == nullptr || credentials == nullptr || handle->client == nullptr) return TBS_ST_INVALID_ARG;
    AUTH *auth = credmap_auth_create(handle->host, credentials);
    if (auth == nullptr) {
        char user[CREDUTL_SID_STR_SIZE] = "?";
        char group[CREDUTL_SID_STR_SIZE] = "?";
        (void)credutl_sid_to_str(&credentials->user, user, sizeof user);
        (void)credutl_sid_to_str(&credentials->group, group, sizeof group);
        HVFS_TRACE(2, "hvfs_handle_set_credentials(%s,%s) failed\n", user, group);
        return TBS_ST_NO_PERMISSION;
    }
    ks_clnt_set_auth(handle->client, auth);
    return TBS_ST_OK;
}

namespace {

/* One call of procedure on the handle with its call time-out; a failed call prints the
 * client's error with label, is kept as the handle's last error and gives its status. */
template <class Request, class Reply>
tbs_status_t call(hvfs_h_t *handle, u_int procedure, bool_t (*encode)(XDR *, Request *), Request *request,
                  bool_t (*decode)(XDR *, Reply *), Reply *reply, const char *label) {
    // client_id is forced to 0 and the counter post-incremented, as in contact(). The time-out is
    // 15 seconds until contact is accepted and 300 after. Success clears last_rpc_error, and
    // failure prints with label and records the call status.
    request->hdr.client_id = 0;
    request->hdr.counter = handle->counter++;
    const struct timeval timeout {static_cast<time_t>(handle->timeout_seconds), 0};
    const int rpc = ks_clnt_call(handle->client, procedure, reinterpret_cast<xdrproc_t>(encode), request,
                                 reinterpret_cast<xdrproc_t>(decode), reply, timeout);
    if (rpc != KS_RPC_SUCCESS) {
        ks_clnt_perror(handle->client, label);
        handle->last_rpc_error = rpc;
        return library_status(rpc);
    }
    handle->last_rpc_error = 0; /* the handle works again */
    return TBS_ST_OK;
}

/* The bytes of a store or retrieve after its reply, through the transfer driver on the
 * handle's socket. An unshared server takes the configured buffer size, a shared one 1460.
 * After a failure (the driver closed the socket) or an end-of-stream transfer (the socket
 * half-closed; closed here so that it does not outlive the flag) the connection carries no
 * more calls and the handle is good only for release. */
tbs_status_t move_bytes(hvfs_h_t *handle, const char *local_pname, bool sending, const tbs_fstat_db_t &fstat) {
    // An unshared server gets the configured buffer size. A shared one gets 0, which
    // hvfs_xfer_file reads as 1460. The receiving side asks for the handshake, matching the
    // protocol in which a retrieve's client sends the marker first.
    const int buffer_size = (handle->attributes & HVFS_ATTR_UNSHARED) != 0 ? settings().transfer_buffer_size : 0;
    struct Result {
        bool reported = false;
        tbs_status_t status = TBS_ST_FAILED;
    } result;
    // The callback stores the final status in result. hvfs_xfer_file returns 1072 without calling
    // it for a bad argument, and result.reported then stays false.
    const tbs_status_t status = hvfs_xfer_file(
        handle->socket, local_pname, sending ? 1 : 0, sending ? 0 : 1, &fstat, buffer_size, settings().data_timeout,
        [](tbs_status_t done, u_int, u_int, void *user) { *static_cast<Result *>(user) = {true, done}; }, &result);
    // In that case the driver's status is used and the socket is closed here, because the driver
    // did not close it.
    if (!result.reported) {
        /* Refused before it began: the server waits for a stream that will not come. */
        result.status = status;
        if (handle->socket_open) close(handle->socket);
    }
    // Socket fields are changed inside an inhibited scope, as in drop_connection.
    Inhibited inhibited;
    // After any failure the socket is already closed, either by the driver or just above, so only
    // the fields are reset. This keeps hvfs_free_handle from closing the descriptor a second time.
    if (result.status != TBS_ST_OK) {
        handle->socket_open = 0;
        handle->socket = -1;
    } else if (fstat.type == 0 && handle->socket_open) {
        close(handle->socket);
        handle->socket_open = 0;
        handle->socket = -1;
    }
    return result.status;
}

// Prefix that makes the traces read "unshared" or "shared".
const char *shared_word(const hvfs_h_t *handle) { return (handle->attributes & HVFS_ATTR_UNSHARED) != 0 ? "un" : ""; }

}  // namespace

// Goes through contact(), so the request counter advances and the wait is always 15 seconds. A
// call that got through clears the last error even when the server refuses. The attributes are
// stored before the level check: for example, a version of 2 with attributes 3 keeps 3 and returns
// 1007.
extern "C" tbs_status_t hvfs_contact(hvfs_h_t *handle, int quiet) {
    if (handle == nullptr) return TBS_ST_INVALID_ARG;
    hvfs_contact_reply_t reply{};
    if (const int rpc = contact(handle, &reply); rpc != KS_RPC_SUCCESS) {
        if (!quiet) ks_clnt_perror(handle->client, "hvfs_contact call failed");
        handle->last_rpc_error = rpc;
        return library_status(rpc);
    }
    handle->last_rpc_error = 0;
    if (reply.hdr.status != TBS_ST_OK) return reply.hdr.status;
    handle->attributes = reply.server_version != 1 ? reply.attributes : 0;
    return reply.server_version == HVFS_PROTOCOL_LEVEL ? TBS_ST_OK : TBS_ST_VERSION_MISMATCH;
}

// A failed call gives its mapped status. Otherwise the server's status in the reply is returned.
extern "C" tbs_status_t hvfs_exit(hvfs_h_t *handle) {
    if (handle == nullptr) return TBS_ST_INVALID_ARG;
    hvfs_null_req_t request{};
    hvfs_null_reply_t reply{};
    if (const tbs_status_t status = call(handle, HVFS_PROC_exit, xdr_hvfs_null_req_t, &request, xdr_hvfs_null_reply_t,
                                         &reply, "hvfs_exit call failed");
        status != TBS_ST_OK) {
        return status;
    }
    return reply.hdr.status;
}

// The pathname is cast only because the request record holds a non-const pointer. The reply
// carries the file status only when its status is 0. The owner and group mapping for the handle's
// host decides the final result.
extern "C" tbs_status_t hvfs_get_fstat(hvfs_h_t *handle, const char *server_pname, int flag, tbs_fstat_db_t *fstat) {
    if (handle == nullptr || server_pname == nullptr || fstat == nullptr) return TBS_ST_INVALID_ARG;
    hvfs_get_fstat_req_t request{};
    request.flag = flag;
    request.pname = const_cast<char *>(server_pname);
    hvfs_get_fstat_reply_t reply{};
    if (const tbs_status_t status = call(handle, HVFS_PROC_get_fstat, xdr_hvfs_get_fstat_req_t, &request,
                                         xdr_hvfs_get_fstat_reply_t, &reply, "hvfs_get_fstat_file call failed");
        status != TBS_ST_OK) {
        return status;
    }
    if (reply.hdr.status != TBS_ST_OK) return reply.hdr.status;
    *fstat = reply.fstat;
    return credmap_fstat_db_remote_to_local(handle->host, fstat);
}

// An empty local pathname is rejected, as is any null argument. A failed call is traced at level 1
// and returned. A refusal by the server falls through to the level-2 trace below.
extern "C" tbs_status_t hvfs_retrieve_file(hvfs_h_t *handle, const char *server_pname, const char *local_pname,
                                           tbs_fstat_db_t *fstat) {
    if (handle == nullptr || server_pname == nullptr || local_pname == nullptr || local_pname[0] == '\0' ||
        fstat == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    hvfs_retrieve_req_t request{};
    request.pname = const_cast<char *>(server_pname);
    hvfs_retrieve_reply_t reply{};
    tbs_status_t status = call(handle, HVFS_PROC_retrieve, xdr_hvfs_retrieve_req_t, &request,
                               xdr_hvfs_retrieve_reply_t, &reply, "hvfs_retrieve_file call failed");
    if (status != TBS_ST_OK) {
        HVFS_TRACE(1, "Failed to copy %s:%s to %s\n", handle->host, server_pname, local_pname);
        return status;
    }
    status = reply.hdr.status;
    if (status == TBS_ST_OK) {
        *fstat = reply.fstat;
        HVFS_TRACE(4, "(hvfs_retrieve_file) %sshared %s:%s (%llu bytes) -> %s\n", shared_word(handle), handle->host,
                   server_pname, static_cast<unsigned long long>(reply.fstat.size), local_pname);
        // Receives with the handshake. fstat.type 0 means reading until the server half-closes,
        // and fstat.size is the size expected otherwise.
        status = move_bytes(handle, local_pname, false, reply.fstat);
        if (status == TBS_ST_OK) status = credmap_fstat_db_remote_to_local(handle->host, fstat);
    }
    // Covers both a refusal by the server and a failed transfer or mapping. time_text fills the
    // 32-byte buffer with the time shown.
    if (status != TBS_ST_OK) {
        char now[32];
        HVFS_TRACE(2, "Failed to copy %s:%s (%llu bytes) to %s: %s at %s\n", handle->host, server_pname,
                   static_cast<unsigned long long>(reply.fstat.size), local_pname, tbs_strerror(status),
                   time_text(now));
    }
    return status;
}

// The caller's status is copied and mapped to the server's form before any call. A mapping failure
// returns without using the connection or advancing the counter.
extern "C" tbs_status_t hvfs_store_file(hvfs_h_t *handle, const char *local_pname, const char *server_pname,
                                        const tbs_fstat_db_t *fstat) {
    if (handle == nullptr || server_pname == nullptr || local_pname == nullptr || local_pname[0] == '\0' ||
        fstat == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    hvfs_store_req_t request{};
    request.pname = const_cast<char *>(server_pname);
    request.fstat = *fstat;
    if (const tbs_status_t status = credmap_fstat_db_local_to_remote(handle->host, &request.fstat);
        status != TBS_ST_OK) {
        return status;
    }
    hvfs_store_reply_t reply{};
    tbs_status_t status = call(handle, HVFS_PROC_store, xdr_hvfs_store_req_t, &request, xdr_hvfs_store_reply_t,
                               &reply, "hvfs_store_file call failed");
    if (status != TBS_ST_OK) {
        HVFS_TRACE(1, "Failed to copy %s to %s:%s\n", local_pname, handle->host, server_pname);
        return status;
    }
    status = reply.hdr.status;
    if (status == TBS_ST_OK) {
        HVFS_TRACE(4, "(hvfs_store_file) %s (%llu bytes) -> %sshared %s:%s\n", local_pname,
                   static_cast<unsigned long long>(fstat->size), shared_word(handle), handle->host, server_pname);
        // Sends without waiting for a handshake. The driver is given the caller's unmapped status,
        // from which it reads the type and size.
        status = move_bytes(handle, local_pname, true, *fstat);
    }
    if (status != TBS_ST_OK) {
        char now[32];
        HVFS_TRACE(2, "Failed to copy %s (%llu bytes) to %s:%s: %s at %s\n", local_pname,
                   static_cast<unsigned long long>(fstat->size), handle->host, server_pname, tbs_strerror(status),
                   time_text(now));
    }
    return status;
}
