// The promote-server client: the protocol's encoders, the "promote" catalog, and the handle
// on a view's promote server with its calls.
#include <array>
#include <cerrno>
#include <cstring>

#include "credmaplib/credmap.h"
#include "kssvclib/imsg.h"
#include "kssvclib/ks_rpc.h"
#include "kssvclib/pfm.h"
#include "kssvclib/stg.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_xdr.h"
#include "vobstorlib/promote.h"

namespace {

// Tag given with the shared prints of the time-out messages.
constexpr const char *kTag = "promote/clnt";
constexpr const char *kService = "promote_server";
// Seconds allowed for the contact call; kCallTimeout replaces it once the server is ready.
constexpr int kContactTimeout = 15;
constexpr int kCallTimeout = 3600;
// Number of contact attempts while the server answers not ready, before giving up.
constexpr int kAttempts = 4;

// Number of texts in the catalog, and also of their message numbers.
constexpr int kCount = 36;
// Shared with the server, which prints most of them; numbers skip 12.
constexpr const char *kTexts[kCount] = {
    "Bad VOB OID in vob %s\n",
    "Unable to find VOB OID %s\n",
    "%s is not a VOB\n",
    "Pathname for DO copy must be view_relative: %s\n",
    "Unable to unwhere pathname %s\n",
    "Destination path %s for DO copy must exist\n",
    "Overwrite of destination DO %s disallowed\n",
    "Error copying %s to %s\n",
    "----------calls--c/s--rt/call\n",
    "%-10s %4d %5.2f %4.3f %3.0f%%\n",
    "Totals     %4d %5.2f       %3.0f%%\n",
    "usage:%s <view_path>\n",
    "%s is not a view\n",
    "View %s, on host: %s\n",
    "Exiting, status = %d\n",
    "unable to free arguments.\n",
    "can't register vob_server service\n",
    "socket: %s",
    "bind: %s",
    "getsockname: %s",
    "can't create a socket\n",
    "Unable to find locd\n",
    "Problem starting promote_server for view %s:%s\n",
    "Connected to wrong view_server '%s'\n",
    "Unable to contact promote svr %s:%s\n",
    "See locd or promote error logs on host %s\n",
    "Timed out trying to start promote_server for view %s:%s\n",
    "Unable to get VOB object registry information for vob uuid \"%s\": %s\n",
    "Unable to get VOB tag registry information for replica uuid \"%s\": %s\n",
    "More than one replica found for vob %s\n",
    "Accept failed: %s\n",
    "cannot create fd service.\n",
    "unable to register promote server interface.\n",
    "Listen failed: %s\n",
    "rt_handle_fd failed\n",
    ("Promote server operation \"%s\" failed.\n           Additional information may be available in the "
     "promote_log on host \"%s\"\n"),
};

// Message numbers by text index, computed at compile time. Indexes 0 to 10 get 1 to 11, and later
// ones jump past 12: index 11, the usage text, gets 13, and the last, index 35, gets 37.
constexpr auto kNumbers = [] {
    std::array<unsigned short, kCount> numbers{};
    for (int i = 0; i < kCount; ++i) numbers[i] = static_cast<unsigned short>(i < 11 ? i + 1 : i + 2);
    return numbers;
}();

// The catalog used by every print, with its texts and numbers in the same order.
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "promote", 42, kCount, kTexts, kNumbers.data()};

// By the declaration's type names: a host and a pathname are both C strings.
bool_t encode_u32(XDR *xdrs, promote_u32_t *value) { return xdr_u_int(xdrs, value); }
// These per-type wrappers let PROMOTE_ENCODE_ITEM choose the codec from a field's type name.
bool_t encode_uuid(XDR *xdrs, promote_uuid_t *value) { return xdr_tbs_uuid_t(xdrs, value); }
bool_t encode_pname(XDR *xdrs, promote_pname_t *value) { return xdr_ks_canon_pname_p_t(xdrs, value); }
// A host may take at most PROMOTE_HOST_MAX bytes on the wire.
bool_t encode_host(XDR *xdrs, promote_host_t *value) { return xdr_string(xdrs, value, PROMOTE_HOST_MAX); }

}  // namespace

// Each field expands to a further && encode_<type>(xdrs, &record_->name). A record's fields
// therefore follow its header in declaration order, and encoding stops at the first one that
// fails.
#define PROMOTE_ENCODE_ITEM(type, name) &&encode_##type(xdrs, &record_->name)

// Request header: the 64-bit client id first, then the counter.
extern "C" bool_t xdr_promote_hdr_req_t(XDR *xdrs, promote_hdr_req_t *header) {
    return ostrel_xdr_int64(xdrs, &header->client_id) && xdr_u_int(xdrs, &header->counter);
}

extern "C" bool_t xdr_promote_hdr_reply_t(XDR *xdrs, promote_hdr_reply_t *header) {
    return xdr_u_int(xdrs, &header->xid) && xdr_int(xdrs, &header->status);
}

// Defines xdr_promote_<record>_req_t; as with any XDR routine, the same function encodes or
// decodes according to the stream's direction.
#define PROMOTE_REQ_ENCODER(record)                                                                   \
    extern "C" bool_t xdr_promote_##record##_req_t(XDR *xdrs, promote_##record##_req_t *record_) {    \
        return xdr_promote_hdr_req_t(xdrs, &record_->hdr) PROMOTE_REQ_##record(PROMOTE_ENCODE_ITEM);  \
    }
#define PROMOTE_REPLY_ENCODER(record)                                                                  \
    extern "C" bool_t xdr_promote_##record##_reply_t(XDR *xdrs, promote_##record##_reply_t *record_) { \
        return xdr_promote_hdr_reply_t(xdrs, &record_->hdr) PROMOTE_REPLY_##record(PROMOTE_ENCODE_ITEM); \
    }
// Emits one routine for each listed request and reply; the helper macros are undefined afterwards.
PROMOTE_REQUESTS(PROMOTE_REQ_ENCODER)
PROMOTE_REPLIES(PROMOTE_REPLY_ENCODER)
#undef PROMOTE_REQ_ENCODER
#undef PROMOTE_REPLY_ENCODER
#undef PROMOTE_ENCODE_ITEM

extern "C" const imsg_msg_table_t *_promote_vob_msg_table_adr(void) { return &kCatalog; }

namespace {

// Prints catalog message index at error level with the given format arguments.
void print(int index, auto... args) { imsg_print(IMSG_ERROR, &kCatalog, index, args...); }

// Destroys the client with its credential and lets the broker handle go.
void drop_connection(promote_h_t *handle) {
    pfm::Inhibited inhibited;
    // The credential is destroyed before the client, and the pointer is then cleared so the client
    // is never destroyed twice.
    if (handle->client != nullptr) {
        ks_clnt_auth_destroy(handle->client);
        ks_clnt_destroy(handle->client);
        handle->client = nullptr;
    }
    // Resetting the connection fields, with socket back to -1, readies the handle for the next
    // contact attempt or for freeing.
    locd_free_handle(handle->connection.broker);
    handle->connection.broker = nullptr;
    handle->connection.client = nullptr;
    handle->connection.socket = -1;
}

// One call of procedure with the handle's time-out and the next counter value; the RPC
// status.
template <class Request, class Reply>
int call(promote_h_t *handle, u_int procedure, bool_t (*encode)(XDR *, Request *), Request *request,
         bool_t (*decode)(XDR *, Reply *), Reply *reply) {
    // Each call stamps client id 0 and the next counter value, so requests on a zeroed handle
    // carry counters 0, 1, 2 and so on.
    request->hdr.client_id = 0;
    request->hdr.counter = handle->counter++;
    // The deadline comes from the handle: kContactTimeout during contact and kCallTimeout
    // afterwards.
    const struct timeval timeout {static_cast<time_t>(handle->timeout_seconds), handle->timeout_fraction};
    return ks_clnt_call(handle->client, procedure, reinterpret_cast<xdrproc_t>(encode), request,
                        reinterpret_cast<xdrproc_t>(decode), reply, timeout);
}

// A contact that did not go through because the server was not ready: timed out, or could
// not send or receive on a reset connection.
bool not_ready(CLIENT *client, int rpc_status) {
    // Example: KS_RPC_CANTRECV with ECONNRESET counts as not ready and is retried, while
    // KS_RPC_CANTRECV with another error is a real failure.
    ks_rpc_err_t error{};
    ks_clnt_geterr(client, &error);
    return rpc_status == KS_RPC_TIMEDOUT ||
           ((rpc_status == KS_RPC_CANTSEND || rpc_status == KS_RPC_CANTRECV) && error.error_number == ECONNRESET);
}

enum class Outcome { ready, refused, not_answering };

// The attempts of promote_get_handle on a zeroed handle: a ready handle, a refusal to report
// with message 24, a server that never answered (its messages printed), or the broker's
// status.
Outcome contact_server(promote_h_t *handle, const char *view_host, const tbs_uuid_t *view_uuid, const char *view_stg,
                       tbs_status_t *status) {
    // Each attempt starts from a reset connection and goes through the broker again.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        handle->connection.socket = -1;
        handle->connection.flag = 1;
        handle->connection.stream = 1;
        const locd_server_spec_t spec{PROMOTE_PROGRAM, PROMOTE_VERSION, LOCD_TRANSPORT_TCP};
        *status = locd_connect_to_server(view_host, &spec, &handle->connection, view_uuid, view_stg, kService);
        // client is still null at this point, since the handle was zeroed or dropped, which is how
        // promote_get_handle knows to skip message 24.
        if (*status != TBS_ST_OK) return Outcome::refused;
        handle->client = handle->connection.client;
        handle->timeout_seconds = kContactTimeout;
        // Calls go out with a nobody credential, which drop_connection destroys together with the
        // client.
        AUTH *nobody = credmap_authunix_create_nobody();
        if (nobody == nullptr) {
            *status = TBS_ST_FAILED;
            return Outcome::refused;
        }
        ks_clnt_set_auth(handle->client, nobody);
        // The contact carries the protocol level, and the reply must echo that same level.
        promote_contact_req_t request{};
        request.version = PROMOTE_PROTOCOL_LEVEL;
        promote_contact_reply_t reply{};
        const int rpc = call(handle, PROMOTE_PROC_contact, xdr_promote_contact_req_t, &request,
                             xdr_promote_contact_reply_t, &reply);
        if (rpc != KS_RPC_SUCCESS) {
            // Only a not-ready failure drops this connection and retries; any other RPC error is
            // printed and ends the contact.
            if (not_ready(handle->client, rpc)) {
                drop_connection(handle);
                continue;
            }
            ks_clnt_perror(handle->client, "promote_contact call failed");
            *status = TBS_ST_FAILED;
            return Outcome::refused;
        }
        // An answer is accepted only with OK status, the same protocol level and the requested
        // view's uuid. Otherwise the connection stays open and promote_get_handle frees it.
        if (reply.hdr.status != TBS_ST_OK) {
            *status = reply.hdr.status;
        } else if (reply.version != PROMOTE_PROTOCOL_LEVEL) {
            *status = TBS_ST_VERSION_MISMATCH;
        } else if (!tbs_uuid_eq(&reply.view_uuid, view_uuid)) {
            char text[TBS_ID_STR_SIZE];
            print(PROMOTE_MSG_WRONG_VIEW, tbs_uuid_to_str(&reply.view_uuid, text));
            *status = TBS_ST_FAILED;
        } else {
            *status = TBS_ST_OK;
            return Outcome::ready;
        }
        return Outcome::refused;
    }
    // Reached only when every attempt found the server not ready.
    imsg_print_shared(IMSG_ERROR, kTag, &kCatalog, PROMOTE_MSG_TIMED_OUT, view_host, view_stg);
    imsg_print_shared(IMSG_ERROR, kTag, &kCatalog, PROMOTE_MSG_SEE_LOGS, view_host);
    *status = TBS_ST_FAILED;
    return Outcome::not_answering;
}

}  // namespace

extern "C" tbs_status_t promote_get_handle(const char *view_host, const tbs_uuid_t *view_uuid, const char *view_stg,
                                           promote_h_t **out) {
    // out is cleared first, so every failure leaves the caller with null.
    if (out == nullptr) return TBS_ST_INVALID_ARG;
    *out = nullptr;
    if (view_host == nullptr || view_uuid == nullptr || view_stg == nullptr) return TBS_ST_INVALID_ARG;
    promote_h_t *handle = nullptr;
    {
        pfm::Inhibited inhibited;
        // The handle is zeroed straight after allocation, so promote_free_handle can run on it at
        // any later point.
        handle = static_cast<promote_h_t *>(stg_malloc(sizeof(promote_h_t)));
        if (handle != nullptr) std::memset(handle, 0, sizeof *handle);
    }
    if (handle == nullptr) return TBS_ST_FAILED;
    // Socket -1 marks that there is no connection yet.
    handle->connection.socket = -1;
    tbs_status_t status = TBS_ST_OK;
    const Outcome outcome = pfm::barrier_rethrow(
        [&] { return contact_server(handle, view_host, view_uuid, view_stg, &status); },
        [&](tbs_status_t) { promote_free_handle(handle); });
    // A ready server gets the long call time-out and a copy of the host for later messages. If the
    // copy fails, the handle is freed and TBS_ST_FAILED returned.
    if (outcome == Outcome::ready) {
        handle->timeout_seconds = kCallTimeout;
        pfm::Inhibited inhibited;
        handle->host = stg_strdup(view_host);
        if (handle->host != nullptr) {
            *out = handle;
            return TBS_ST_OK;
        }
        status = TBS_ST_FAILED;
    }
    // The broker's failures are its own to report.
    if (outcome == Outcome::refused && handle->client != nullptr) {
        // Printed only when a connection was made; not_answering has already printed its own
        // messages.
        print(PROMOTE_MSG_UNABLE_TO_CONTACT, view_host, view_stg);
    }
    // Every outcome except success ends here, freeing the handle with its connection.
    promote_free_handle(handle);
    return status;
}

extern "C" tbs_status_t promote_copy_do(promote_h_t *handle, const char *source, const char *vob_host,
                                        const char *vob_stg, const tbs_uuid_t *replica_uuid, const char *dest) {
    // A handle without a client, one that never became ready, is rejected.
    if (handle == nullptr || handle->client == nullptr || source == nullptr || vob_host == nullptr ||
        vob_stg == nullptr || replica_uuid == nullptr || dest == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    promote_copy_do_req_t request{};
    // The request borrows the caller's strings; const_cast only matches the field types.
    request.source = const_cast<char *>(source);
    request.vob_host = const_cast<char *>(vob_host);
    request.vob_stg = const_cast<char *>(vob_stg);
    request.replica_uuid = *replica_uuid;
    request.dest = const_cast<char *>(dest);
    promote_null_reply_t reply{};
    // An RPC failure becomes TBS_ST_COMM_FAILURE. A server-side failure is printed naming the
    // handle's host, and the server's own status is returned.
    if (call(handle, PROMOTE_PROC_copy_do, xdr_promote_copy_do_req_t, &request, xdr_promote_null_reply_t, &reply) !=
        KS_RPC_SUCCESS) {
        ks_clnt_perror(handle->client, "promote_copy_do call failed");
        return TBS_ST_COMM_FAILURE;
    }
    if (reply.hdr.status != TBS_ST_OK) {
        print(PROMOTE_MSG_OPERATION_FAILED, "copy DO", handle->host);
        return reply.hdr.status;
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t promote_exit(promote_h_t *handle) {
    if (handle == nullptr || handle->client == nullptr) return TBS_ST_INVALID_ARG;
    // Asks the server to exit; the handle stays allocated and still needs promote_free_handle.
    promote_null_req_t request{};
    promote_null_reply_t reply{};
    if (call(handle, PROMOTE_PROC_exit, xdr_promote_null_req_t, &request, xdr_promote_null_reply_t, &reply) !=
        KS_RPC_SUCCESS) {
        ks_clnt_perror(handle->client, "promote_exit call failed");
        return TBS_ST_COMM_FAILURE;
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t promote_free_handle(promote_h_t *handle) {
    // A null handle is accepted as a no-op.
    if (handle == nullptr) return TBS_ST_OK;
    // The connection is dropped before the memory holding it is freed.
    drop_connection(handle);
    pfm::Inhibited inhibited;
    stg_free(handle->host);
    stg_free(handle);
    return TBS_ST_OK;
}
