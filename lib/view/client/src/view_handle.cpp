// View handles: obtaining one for a view whose location is known, contacting its server,
// releasing it, and the steps every call through a handle shares.
#include <sys/time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "credmaplib/credmap_auth.h"
#include "kssvclib/credutl.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "view_call.h"
#include "view_handle_cache.h"
#include "viewclilib/view_handle.h"
#include "xdrlib/locd.h"

namespace {

constexpr const char *kTag = "view";
constexpr u_int kClientVersion = 10;
constexpr int kContactSeconds = 5;
constexpr int kContactAttempts = 36;
constexpr u_int kStreamTimeout = 305;
constexpr u_int kDatagramTimeout = 65;
constexpr const char *kNoGpath = "<no-gpath>";
constexpr const char *kRestricted = "<restricted use view handle - no gpath specified>";

using view_handle_cache::Inhibit;
using view_handle_cache::now_seconds;

bool tracing() { return imsg_should_trace(kTag, 2) != 0; }

credutl_sid_t current_user() {
    credutl_sid_t sid{};
    credutl_getusid(5, 0, &sid);
    return sid;
}

view_clnt_h_t *new_handle(view_shared_h_t *shared, int transport) {
    auto *view = new (std::nothrow) view_clnt_h_t;
    if (view == nullptr) return nullptr;
    view->shared = shared;
    view->timeout_seconds = transport != 0 ? kStreamTimeout : kDatagramTimeout;
    ++shared->ref_count;
    if (tracing()) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "handle %p on vsh %p refcount %d\n",
                          static_cast<void *>(view), static_cast<void *>(shared), shared->ref_count);
    }
    return view;
}

// The local path a shared handle keeps: the first one given, a real one over the markers.
void set_local_path(view_shared_h_t *shared, const char *gpath) {
    const bool given = gpath != nullptr && gpath[0] != '\0';
    const char *current = shared->local_path;
    const bool replace = current == nullptr || (std::strcmp(current, kRestricted) == 0 && given) ||
                         (std::strcmp(current, kNoGpath) == 0 && given && std::strcmp(gpath, kNoGpath) != 0);
    if (!replace) return;
    char *copy = strdup(given ? gpath : kRestricted);
    if (copy == nullptr) return;
    std::free(shared->local_path);
    shared->local_path = copy;
}

void close_client(view_shared_h_t *shared) {
    if (shared->client == nullptr) return;
    ks_clnt_auth_destroy(shared->client);
    ks_clnt_destroy(shared->client);
    shared->client = nullptr;
    shared->socket = -1;
}

// Finds the view's server through the location broker and opens a client to it.
tbs_status_t connect_shared(view_shared_h_t *shared) {
    locd_handle_t broker = nullptr;
    if (const tbs_status_t status = locd_get_handle(shared->host, &broker); status != TBS_ST_OK) return status;
    const locd_server_spec_t spec{VIEW_PROGRAM, VIEW_VERSION,
                                  static_cast<u_int>(shared->transport != 0 ? LOCD_TRANSPORT_TCP : LOCD_TRANSPORT_UDP)};
    locd_server_addrs_t addrs{};
    tbs_status_t status = locd_find_server(broker, &spec, &shared->uuid, shared->host_path, &addrs);
    locd_free_handle(broker);
    if (status != TBS_ST_OK) return status;
    for (u_int i = 0; i < addrs.count && i < LOCD_MAX_ADDRS && shared->client == nullptr; ++i) {
        shared->client = shared->transport != 0 ? sysutl_clnttcp_create(&addrs.addrs[i], VIEW_PROGRAM, VIEW_VERSION)
                                                : ks_clntudp_create(&addrs.addrs[i], VIEW_PROGRAM, VIEW_VERSION);
    }
    if (shared->client == nullptr) return TBS_ST_COMM_FAILURE;
    AUTH *auth = credmap_auth_create_default(shared->host);
    if (auth == nullptr) {
        close_client(shared);
        return TBS_ST_FAILED;
    }
    ks_clnt_set_auth(shared->client, auth);
    shared->socket = ks_clnt_socket(shared->client);
    sysutl_set_cloexec_other(shared->socket, 1);
    shared->client_id = sysutl_sock_port_uniquifier();
    shared->xid = 0;
    shared->contact_time = 0;
    if (tracing()) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "new connection for vsh %p\n",
                          static_cast<void *>(shared));
    }
    return TBS_ST_OK;
}

// A broken transport on the connection-oriented transport: reset or broken pipe.
bool broken_transport(const view_shared_h_t *shared, const ks_rpc_err_t &error) {
    return (error.status == KS_RPC_CANTSEND || error.status == KS_RPC_CANTRECV) && shared->transport != 0 &&
           (error.error_number == ESHUTDOWN || error.error_number == EPIPE);
}

// Opens the conversation: the server must speak version 8 to 10 and serve the handle's view.
tbs_status_t view_contact(view_clnt_h_t *view) {
    view_shared_h_t *shared = view->shared;
    if (shared->client == nullptr) return TBS_ST_COMM_FAILURE;
    const int64_t started = now_seconds();
    view_contact_req_t request{};
    request.version = kClientVersion;
    view_contact_reply_t reply{};
    view_call::fill_header(view, &request.hdr);
    const int rpc = view_call::send(view, 1, reinterpret_cast<xdrproc_t>(xdr_view_contact_req_t), &request,
                                    reinterpret_cast<xdrproc_t>(xdr_view_contact_reply_t), &reply,
                                    timeval{kContactSeconds, 0});
    if (rpc != KS_RPC_SUCCESS) {
        ks_rpc_err_t error{};
        ks_clnt_geterr(shared->client, &error);
        if (error.status == KS_RPC_TIMEDOUT || broken_transport(shared, error)) {
            view_call::void_shared(shared);
            return TBS_ST_COMM_FAILURE;
        }
        ks_clnt_perror(shared->client, view_procedure<1>::prefix);
        // A failure without a system error is still a failure of the contact.
        const tbs_status_t status = tbs_errno2status(error.error_number);
        return status != TBS_ST_OK ? status : TBS_ST_COMM_FAILURE;
    }
    if (reply.hdr.status != TBS_ST_OK && reply.hdr.status != TBS_ST_VERSION_MISMATCH) return reply.hdr.status;
    if (reply.version < 8 || reply.version > 10) return TBS_ST_VERSION_MISMATCH;
    shared->server_version = static_cast<int>(reply.version);
    if (!tbs_uuid_eq(&reply.view_uuid, &shared->uuid)) return TBS_ST_FAILED;
    shared->contact_time = started;
    return TBS_ST_OK;
}

// Drops a handle whose making failed: its shared handle goes with it unless another holds it.
void discard(view_clnt_h_t *view) {
    if (view == nullptr) return;
    view_call::void_shared(view->shared);
    view_free_handle(view);
}

}  // namespace

namespace view_call {

void fill_header(view_clnt_h_t *view, view_hdr_req_t *header) {
    view_shared_h_t *shared = view->shared;
    header->client_id = shared->client_id;
    header->xid = shared->xid++;
    header->view_uuid = shared->uuid;
    header->bhandle = view->bhandle;
}

int send(view_clnt_h_t *view, u_int procedure, xdrproc_t encode, void *request, xdrproc_t decode, void *reply,
         const struct timeval &timeout) {
    return ks_clnt_call(view->shared->client, procedure, encode, request, decode, reply, timeout);
}

void report(view_clnt_h_t *view, const char *prefix) {
    ks_clnt_perror(view->shared->client, prefix);
    void_if_broken(view);
}

void void_if_broken(view_clnt_h_t *view) {
    view_shared_h_t *shared = view->shared;
    if (shared == nullptr || shared->client == nullptr) return;
    ks_rpc_err_t error{};
    ks_clnt_geterr(shared->client, &error);
    if (!broken_transport(shared, error)) return;
    shared->broken = true;
    void_shared(shared);
}

void void_shared(view_shared_h_t *shared) {
    if (shared == nullptr) return;
    if (tracing()) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "voiding vsh %p\n", static_cast<void *>(shared));
    }
    Inhibit inhibit;
    view_handle_cache::remove(shared);
    if (shared->ref_count <= 0) {
        view_handle_cache::unpark(shared);
        view_handle_cache::destroy(shared);
    }
}

}  // namespace view_call

extern "C" tbs_status_t view_get_handle_config(const char *gpath, const char *host, const char *host_path,
                                               const tbs_uuid_t *uuid, int transport, view_clnt_h_t **out) {
    *out = nullptr;
    if (host == nullptr || host[0] == '\0' || host_path == nullptr || host_path[0] == '\0' || uuid == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    const credutl_sid_t user = current_user();
    view_clnt_h_t *view = nullptr;
    bool reused = false;
    {
        Inhibit inhibit;
        if (view_shared_h_t *found = view_handle_cache::find(*uuid, transport, user); found != nullptr) {
            view = new_handle(found, transport);
            if (view != nullptr) view_handle_cache::unpark(found);
            if (view != nullptr && !fileutl_hostnames_equal(found->host, host)) {
                discard(view);
                view = nullptr;
            } else {
                reused = view != nullptr;
            }
        }
    }
    for (;;) {
        if (view == nullptr) {
            auto *shared = new (std::nothrow) view_shared_h_t;
            if (shared == nullptr) return TBS_ST_NO_MEMORY;
            shared->uuid = *uuid;
            shared->transport = transport;
            shared->host = strdup(host);
            view = shared->host != nullptr ? new_handle(shared, transport) : nullptr;
            if (view == nullptr) {
                view_handle_cache::destroy(shared);
                return TBS_ST_NO_MEMORY;
            }
        }
        set_local_path(view->shared, gpath);
        if (view->shared->host_path == nullptr) view->shared->host_path = strdup(host_path);
        if (view->shared->host_path == nullptr || view->shared->local_path == nullptr) {
            discard(view);
            return TBS_ST_NO_MEMORY;
        }

        tbs_status_t status = TBS_ST_COMM_FAILURE;
        for (int attempt = 0; attempt < kContactAttempts && status == TBS_ST_COMM_FAILURE; ++attempt) {
            if (view->shared->client == nullptr) {
                if (const tbs_status_t connected = connect_shared(view->shared); connected != TBS_ST_OK) {
                    discard(view);
                    return connected;
                }
            }
            status = view_contact(view);
            if (status != TBS_ST_OK && reused) break;
        }
        if (status == TBS_ST_OK) {
            Inhibit inhibit;
            if (view->shared->bucket < 0) {
                view->shared->user_sid = user;
                view_handle_cache::enter(view->shared);
            }
            *out = view;
            return TBS_ST_OK;
        }
        discard(view);
        view = nullptr;
        if (!reused) return status == TBS_ST_COMM_FAILURE ? TBS_ST_FAILED : status;
        // A cached connection that no longer answers: once more with a fresh one.
        reused = false;
    }
}

extern "C" void view_free_handle(view_clnt_h_t *view) {
    if (view == nullptr) return;
    Inhibit inhibit;
    view_shared_h_t *shared = view->shared;
    if (shared != nullptr && --shared->ref_count == 0) {
        if (shared->bucket < 0) {
            view_handle_cache::destroy(shared);
        } else {
            view_handle_cache::park(shared);
        }
    }
    delete view;
}
