// View handles: obtaining one by location, by tag, by uuid or as a copy, contacting the
// server, releasing it, voiding broken connections, the accessors, and the steps every call
// through a handle shares.
#include <sys/time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "credmaplib/credmap_auth.h"
#include "kssvclib/credutl.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/imsg.h"
#include "kssvclib/pfm.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "view_call.h"
#include "view_handle_cache.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_msg.h"
#include "viewclilib/view_rgy.h"
#include "xdrlib/locd.h"
#include "xdrlib/rgy.h"

namespace {

// Hands out view handles that share one cached connection per view uuid, transport and user. Each
// view_clnt_h_t points at a reference-counted view_shared_h_t, which holds the host, paths, uuid
// and RPC client. The cache lock guards the counts, the tables and local_path, while a per-shared
// mutex serialises connecting. Every getter ends in view_get_handle_config: it reuses or makes a
// shared handle, connects through the location broker, and contacts the server before entering the
// handle in the table. An unreferenced shared handle is parked for reuse; a voided one leaves the
// tables and is destroyed once unreferenced.
constexpr const char *kTag = "view";
constexpr u_int kClientVersion = 10;
// Number of connect-and-contact rounds a new handle gets while contact fails only with
// communication failures.
constexpr int kContactAttempts = 36;
constexpr const char *kService = "view_server";
// Markers stored in local_path. view_get_path and view_is_restricted_handle treat kRestricted as
// having no path, and set_local_path lets a real path replace either marker.
constexpr const char *kNoGpath = "<no-gpath>";
constexpr const char *kRestricted = "<restricted use view handle - no gpath specified>";
constexpr size_t kHostSize = 64;
constexpr size_t kPathSize = 1024;

using view_handle_cache::Guard;
using view_handle_cache::now_seconds;

std::mutex &cache_lock() { return view_handle_cache::lock(); }

bool tracing() { return imsg_should_trace(kTag, 2) != 0; }

const imsg_msg_table_t *catalog() { return _view_view_msg_table_adr(); }

void log_no_memory(int line) { tbs_log_int_error(kTag, catalog(), VIEW_MSG_NO_MEMORY, __FILE__, line, 0); }

// The caller's sid is part of every cache lookup, so a connection is reused only by the user who
// opened it.
credutl_sid_t current_user() {
    credutl_sid_t sid{};
    credutl_getusid(5, 0, &sid);
    return sid;
}

std::string uuid_text(const tbs_uuid_t &uuid) {
    char text[TBS_ID_STR_SIZE];
    return tbs_uuid_to_str(&uuid, text);
}

// A new handle on shared, taking it off the idle list when it was there. Lock held.
view_clnt_h_t *take(view_shared_h_t *shared, int transport) {
    // Returns null before touching the count when allocation fails.
    auto *view = new (std::nothrow) view_clnt_h_t;
    if (view == nullptr) return nullptr;
    view->shared = shared;
    // The timeouts come from the shared Timeouts: stream for a nonzero transport, datagram for
    // zero.
    const struct timeval &wait = transport != 0 ? view_call::timeouts().stream : view_call::timeouts().datagram;
    view->timeout_seconds = static_cast<u_int>(wait.tv_sec);
    view->timeout_useconds = static_cast<u_int>(wait.tv_usec);
    // The first reference, a count going from 0 to 1, takes a parked shared handle back off the
    // idle list.
    if (++shared->ref_count == 1) view_handle_cache::unpark(shared);
    if (tracing()) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "handle %p on vsh %p refcount %d\n",
                          static_cast<void *>(view), static_cast<void *>(shared), shared->ref_count);
    }
    return view;
}

// Releases a handle: a shared handle left without references is destroyed when voided, else
// parked. Lock held.
void release(view_clnt_h_t *view) {
    view_shared_h_t *shared = view->shared;
    if (shared != nullptr) {
        if (tracing()) {
            imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "shared handle %p decrementing refcount %d\n",
                              static_cast<void *>(shared), shared->ref_count);
        }
        // A negative bucket, the state checked before enter, means the handle is in no table, so
        // the last release destroys it; otherwise it is parked.
        if (--shared->ref_count == 0) {
            if (shared->bucket < 0) {
                view_handle_cache::destroy(shared);
            } else {
                view_handle_cache::park(shared);
            }
        }
    }
    delete view;
}

// Out of both tables; destroyed when nothing refers to it. Lock held.
void void_locked(view_shared_h_t *shared) {
    if (tracing()) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "voiding vsh %p\n", static_cast<void *>(shared));
    }
    view_handle_cache::remove(shared);
    // An unreferenced handle sits on the idle list, so it is unparked before it is destroyed; a
    // referenced one lives until its last release.
    if (shared->ref_count <= 0) {
        view_handle_cache::unpark(shared);
        view_handle_cache::destroy(shared);
    }
}

// Drops a handle whose making failed: its shared handle goes with it unless another holds it.
void discard(view_clnt_h_t *view) {
    if (view == nullptr) return;
    // Voiding first makes the release below destroy the shared handle when this was its only
    // reference, instead of parking it.
    Guard guard(cache_lock());
    void_locked(view->shared);
    release(view);
}

// The local path a shared handle keeps: the first one given, a real one over the markers.
// Lock held.
bool set_local_path(view_shared_h_t *shared, const char *gpath) {
    // With local_path null and gpath null, the result is kRestricted. kNoGpath is replaced by
    // "/views/x", and a real path already stored is kept. Returns false only when the copy fails.
    const bool given = gpath != nullptr && gpath[0] != '\0';
    const char *current = shared->local_path;
    const bool replace = current == nullptr || (std::strcmp(current, kRestricted) == 0 && given) ||
                         (std::strcmp(current, kNoGpath) == 0 && given && std::strcmp(gpath, kNoGpath) != 0);
    if (!replace) return true;
    char *copy = strdup(given ? gpath : kRestricted);
    if (copy == nullptr) return false;
    std::free(shared->local_path);
    shared->local_path = copy;
    return true;
}

// Finds the view's server through the location broker and opens a client to it, unless one
// is open.
tbs_status_t connect_shared(view_shared_h_t *shared) {
    // Only one thread connects; threads arriving later find the client open and return.
    std::lock_guard connecting(shared->connecting);
    if (shared->connection.client != nullptr) return TBS_ST_OK;
    locd_connection_t &connection = shared->connection;
    connection.socket = -1;
    connection.flag = 3;
    connection.stream = shared->transport;
    const locd_server_spec_t spec{VIEW_PROGRAM, VIEW_VERSION,
                                  static_cast<u_int>(shared->transport != 0 ? LOCD_TRANSPORT_TCP : LOCD_TRANSPORT_UDP)};
    const tbs_status_t status =
        locd_connect_to_server(shared->host, &spec, &connection, &shared->uuid, shared->host_path, kService);
    if (status != TBS_ST_OK) return status;
    AUTH *auth = credmap_auth_create_default(shared->host);
    // Without an authenticator, the fresh connection is closed under the cache lock and the call
    // fails.
    if (auth == nullptr) {
        Guard guard(cache_lock());
        view_handle_cache::close_connection(shared);
        return TBS_ST_FAILED;
    }
    ks_clnt_set_auth(connection.client, auth);
    sysutl_set_cloexec_other(connection.socket, 1);
    // A new connection gets a new client id and restarts request ids at 0; contact_time stays 0
    // until view_contact succeeds.
    shared->client_id = sysutl_sock_port_uniquifier();
    shared->xid.store(0);
    shared->contact_time = 0;
    if (tracing()) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "new connection for vsh %p\n",
                          static_cast<void *>(shared));
    }
    return TBS_ST_OK;
}

// A broken transport on the connection-oriented transport: connection reset or broken pipe.
bool broken_transport(const view_shared_h_t *shared, const ks_rpc_err_t &error) {
    // Only a stream transport counts: a send or receive failure with ECONNRESET or EPIPE. Datagram
    // failures never count.
    return (error.status == KS_RPC_CANTSEND || error.status == KS_RPC_CANTRECV) && shared->transport != 0 &&
           (error.error_number == ECONNRESET || error.error_number == EPIPE);
}

// Opens the conversation: the server must speak version 8 to 10 and serve the handle's view.
tbs_status_t view_contact(view_clnt_h_t *view) {
    view_shared_h_t *shared = view->shared;
    if (shared->connection.client == nullptr) return TBS_ST_COMM_FAILURE;
    // Taken before the call, so contact_time records when the contact began.
    const int64_t started = now_seconds();
    view_contact_req_t request{};
    request.version = kClientVersion;
    view_contact_reply_t reply{};
    view_call::fill_header(view, &request.hdr);
    const int rpc = view_call::send(view, 1, reinterpret_cast<xdrproc_t>(xdr_view_contact_req_t), &request,
                                    reinterpret_cast<xdrproc_t>(xdr_view_contact_reply_t), &reply,
                                    view_call::timeouts().contact);
    if (rpc != KS_RPC_SUCCESS) {
        ks_rpc_err_t error{};
        ks_clnt_geterr(shared->connection.client, &error);
        // A timeout or broken stream voids the shared handle and returns COMM_FAILURE, the one
        // status get_handle_config retries.
        if (error.status == KS_RPC_TIMEDOUT || broken_transport(shared, error)) {
            view_call::void_shared(shared);
            return TBS_ST_COMM_FAILURE;
        }
        ks_clnt_perror(shared->connection.client, view_procedure<1>::prefix);
        // A failure without a system error is still a failure of the contact.
        const tbs_status_t status = tbs_errno2status(error.error_number);
        return status != TBS_ST_OK ? status : TBS_ST_COMM_FAILURE;
    }
    // A VERSION_MISMATCH reply still reaches the version check. A server answering 9 is accepted,
    // while 7 or 11 yields VERSION_MISMATCH.
    if (reply.hdr.status != TBS_ST_OK && reply.hdr.status != TBS_ST_VERSION_MISMATCH) return reply.hdr.status;
    if (reply.version < 8 || reply.version > 10) return TBS_ST_VERSION_MISMATCH;
    shared->server_version = static_cast<int>(reply.version);
    // A server at that address that serves another uuid is rejected, and its uuid is printed.
    if (!tbs_uuid_eq(&reply.view_uuid, &shared->uuid)) {
        imsg_print(IMSG_ERROR, catalog(), VIEW_MSG_WRONG_SERVER, uuid_text(reply.view_uuid).c_str());
        return TBS_ST_FAILED;
    }
    shared->contact_time = started;
    return TBS_ST_OK;
}

// A fresh shared handle for the view with one handle on it; null when memory runs out.
view_clnt_h_t *make_handle(const char *host, const tbs_uuid_t &uuid, int transport) {
    // The new shared handle is in no table yet. If the host copy or the handle allocation fails,
    // it is destroyed and null is returned.
    auto *shared = new (std::nothrow) view_shared_h_t;
    if (shared == nullptr) return nullptr;
    shared->uuid = uuid;
    shared->transport = transport;
    shared->host = strdup(host);
    Guard guard(cache_lock());
    view_clnt_h_t *view = shared->host != nullptr ? take(shared, transport) : nullptr;
    if (view == nullptr) view_handle_cache::destroy(shared);
    return view;
}

// The steps of view_get_handle_config after the arguments are checked; *out is the handle
// being made, which the caller discards on failure.
tbs_status_t get_handle_config(const char *gpath, const char *host, const char *host_path, const tbs_uuid_t &uuid,
                               int transport, view_clnt_h_t **out) {
    const credutl_sid_t user = current_user();
    bool reused = false;
    {
        Guard guard(cache_lock());
        // A cached shared handle is reused only when its host matches the one requested. Otherwise
        // it is voided and the reference just taken is released, so a fresh one is made below.
        if (view_shared_h_t *found = view_handle_cache::find(uuid, transport, user); found != nullptr) {
            view_clnt_h_t *view = take(found, transport);
            if (view != nullptr && !fileutl_hostnames_equal(found->host, host)) {
                void_locked(found);
                release(view);
            } else if (view != nullptr) {
                *out = view;
                reused = true;
            }
        }
    }
    for (;;) {
        if (*out == nullptr) {
            *out = make_handle(host, uuid, transport);
            if (*out == nullptr) {
                log_no_memory(__LINE__);
                return TBS_ST_NO_MEMORY;
            }
        }
        view_shared_h_t *shared = (*out)->shared;
        {
            Guard guard(cache_lock());
            // The local path, and host_path on first use, are filled under the cache lock; a
            // reused handle keeps its host_path.
            if (!set_local_path(shared, gpath) ||
                (shared->host_path == nullptr && (shared->host_path = strdup(host_path)) == nullptr)) {
                log_no_memory(__LINE__);
                return TBS_ST_NO_MEMORY;
            }
        }
        tbs_status_t status = TBS_ST_COMM_FAILURE;
        // A connect failure returns at once. A successful contact enters a new shared handle under
        // the caller's sid. On a new handle, COMM_FAILURE tries again, up to kContactAttempts
        // rounds.
        for (int attempt = 0; attempt < kContactAttempts; ++attempt) {
            status = connect_shared(shared);
            if (status != TBS_ST_OK) return status;
            status = view_contact(*out);
            if (status == TBS_ST_OK) {
                Guard guard(cache_lock());
                if (shared->bucket < 0) {
                    shared->user_sid = user;
                    view_handle_cache::enter(shared);
                }
                return TBS_ST_OK;
            }
            // A reused handle gets a single contact; a failure of any status leads to the restart
            // below.
            if (reused) break;
            if (status != TBS_ST_COMM_FAILURE) {
                imsg_print(IMSG_ERROR, catalog(), VIEW_MSG_CONTACT_ERROR, host, host_path, imsg_strerror(status));
                return status;
            }
        }
        if (!reused) {
            imsg_print(IMSG_ERROR, catalog(), VIEW_MSG_START_TIMED_OUT, host, host_path);
            imsg_print(IMSG_ERROR, catalog(), VIEW_MSG_SEE_SERVER_LOG, host);
            return TBS_ST_FAILED;
        }
        // A cached connection that no longer answers: once more with a fresh one.
        discard(*out);
        *out = nullptr;
        // With reused cleared, the fresh handle gets the full number of attempts, and this restart
        // happens at most once.
        reused = false;
    }
}

// Tries a handle taken from a table: contacted, it is the caller's; else it is released.
bool contacted(view_clnt_h_t *view) {
    // On failure only the taken reference is dropped; the shared handle stays cached unless
    // view_contact voided it.
    if (view_contact(view) == TBS_ST_OK) return true;
    Guard guard(cache_lock());
    release(view);
    return false;
}

}  // namespace

namespace view_call {

Timeouts &timeouts() {
    static Timeouts instance;
    return instance;
}

void fill_header(view_clnt_h_t *view, view_hdr_req_t *header) {
    view_shared_h_t *shared = view->shared;
    header->client_id = shared->client_id;
    // fetch_add gives each request on a connection its own xid, 0, 1, 2 and on after
    // connect_shared resets it, even across threads.
    header->xid = shared->xid.fetch_add(1);
    header->view_uuid = shared->uuid;
    header->bhandle = view->bhandle;
}

int send(view_clnt_h_t *view, u_int procedure, xdrproc_t encode, void *request, xdrproc_t decode, void *reply,
         const struct timeval &timeout) {
    // Called without the cache lock, on the client that connect_shared opened.
    return ks_clnt_call(view->shared->connection.client, procedure, encode, request, decode, reply, timeout);
}

void report(view_clnt_h_t *view, const char *prefix) {
    ks_clnt_perror(view->shared->connection.client, prefix);
    void_if_broken(view);
}

// A reset or broken pipe on a stream marks the shared handle broken and voids it, so the next
// getter opens a new connection.
void void_if_broken(view_clnt_h_t *view) {
    view_shared_h_t *shared = view->shared;
    if (shared == nullptr || shared->connection.client == nullptr) return;
    ks_rpc_err_t error{};
    ks_clnt_geterr(shared->connection.client, &error);
    if (!broken_transport(shared, error)) return;
    shared->broken.store(true);
    void_shared(shared);
}

void void_shared(view_shared_h_t *shared) {
    if (shared == nullptr) return;
    Guard guard(cache_lock());
    void_locked(shared);
}

}  // namespace view_call

extern "C" tbs_status_t view_get_handle_config(const char *gpath, const char *host, const char *host_path,
                                               const tbs_uuid_t *uuid, int transport, view_clnt_h_t **out) {
    // Cleared before the other checks, so *out is null on every failure.
    if (out == nullptr) return TBS_ST_INVALID_ARG;
    *out = nullptr;
    if (host == nullptr || host[0] == '\0' || host_path == nullptr || host_path[0] == '\0' || uuid == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    // Every failure, raised ones too, leaves nothing half-made behind.
    const tbs_status_t status = pfm::barrier_rethrow(
        [&] { return get_handle_config(gpath, host, host_path, *uuid, transport, out); },
        [&](tbs_status_t) {
            discard(*out);
            *out = nullptr;
        });
    // A failure returned normally is cleaned up here; a raised one is cleaned up by the second
    // lambda.
    if (status != TBS_ST_OK) {
        discard(*out);
        *out = nullptr;
    }
    return status;
}

extern "C" tbs_status_t view_get_handle(const char *stg_path, int transport, view_clnt_h_t **out) {
    if (out == nullptr) return TBS_ST_INVALID_ARG;
    *out = nullptr;
    tbs_uuid_t uuid{};
    char host[kHostSize] = "";
    char host_path[kPathSize] = "";
    // The uuid, host and storage path come from the .view file and the registry, and stg_path
    // becomes the local path.
    const tbs_status_t status = view_read_config(stg_path, &uuid, sizeof host, host, sizeof host_path, host_path);
    if (status != TBS_ST_OK) return status;
    return view_get_handle_config(stg_path, host, host_path, &uuid, transport, out);
}

extern "C" tbs_status_t view_get_handle_by_tag(const char *tag, int transport, view_clnt_h_t **out) {
    if (out == nullptr) return TBS_ST_INVALID_ARG;
    *out = nullptr;
    // A null tag returns TBS_ST_FAILED, not INVALID_ARG.
    if (tag == nullptr) return TBS_ST_FAILED;
    const credutl_sid_t user = current_user();
    view_clnt_h_t *view = nullptr;
    {
        Guard guard(cache_lock());
        // The user is compared too: the connection carries the authenticator of whoever opened it.
        if (view_shared_h_t *found = view_handle_cache::find_tag(tag, transport, user); found != nullptr) {
            view = take(found, transport);
            if (view == nullptr) return TBS_ST_NO_MEMORY;
        }
    }
    // A cached handle that fails contact is released, and the tag is looked up in the registry
    // afresh.
    if (view != nullptr && contacted(view)) {
        *out = view;
        return TBS_ST_OK;
    }
    char region[RGY_REGION_LEN];
    tbs_status_t status = rgy_get_default_region(sizeof region, region);
    if (status != TBS_ST_OK) return status;
    tbs_uuid_t uuid{};
    char host[kHostSize] = "";
    char host_path[kPathSize] = "";
    char gpath[kPathSize] = "";
    status = view_rgy_getinfo(tag, region, 0, &uuid, sizeof host, host, sizeof host_path, host_path, sizeof gpath,
                              gpath);
    // Any registry failure is printed and becomes TBS_ST_FAILED.
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog(), VIEW_MSG_TAG, tag, imsg_strerror(status));
        return TBS_ST_FAILED;
    }
    status = view_get_handle_config(gpath, host, host_path, &uuid, transport, out);
    if (status != TBS_ST_OK) return status;
    Guard guard(cache_lock());
    view_shared_h_t *shared = (*out)->shared;
    // The tag is recorded only for a shared handle that is in the uuid table but not yet in the
    // tag table. A failed copy is logged, and the handle is still returned.
    if (shared->tag_bucket < 0 && shared->bucket >= 0) {
        char *copy = strdup(tag);
        if (copy == nullptr) {
            log_no_memory(__LINE__);
        } else {
            std::free(shared->tag);
            shared->tag = copy;
            view_handle_cache::enter_tag(shared);
        }
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t view_get_handle_by_uuid(const tbs_uuid_t *uuid, const char *last_host, const char *last_path,
                                                int transport, view_clnt_h_t **out) {
    if (out == nullptr || uuid == nullptr) return TBS_ST_INVALID_ARG;
    *out = nullptr;
    const credutl_sid_t user = current_user();
    view_clnt_h_t *view = nullptr;
    {
        Guard guard(cache_lock());
        if (view_shared_h_t *found = view_handle_cache::find(*uuid, transport, user); found != nullptr) {
            view = take(found, transport);
        }
    }
    if (view != nullptr && contacted(view)) {
        *out = view;
        return TBS_ST_OK;
    }
    char region[RGY_REGION_LEN];
    tbs_status_t status = rgy_get_default_region(sizeof region, region);
    if (status != TBS_ST_OK) return status;
    char host[kHostSize] = "";
    char gpath[kPathSize] = "";
    char host_path[kPathSize] = "";
    // The tag entry gives the host and global path, and the object entry gives the storage path.
    // last_host and last_path only feed the not-found message.
    status = rgy_getinfo_by_uuid(RGY_CLASS_VIEW_TAG, region, 0, RGY_ITEM_VIEW_UUID, uuid, sizeof host, host,
                                 sizeof gpath, gpath, 0, nullptr, 0, nullptr);
    if (status == TBS_ST_OK) {
        status = rgy_getinfo_by_uuid(RGY_CLASS_VIEW_OBJECT, region, 0, RGY_ITEM_VIEW_UUID, uuid, 0, nullptr,
                                     sizeof host_path, host_path, 0, nullptr, 0, nullptr);
    }
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog(), VIEW_MSG_UUID_NOT_FOUND, uuid_text(*uuid).c_str(),
                   last_host != nullptr ? last_host : "", last_path != nullptr ? last_path : "");
        return status;
    }
    // On the view's own host the storage path, such as "/stg/v1", serves as local path; elsewhere
    // the registry's global path does.
    const char *local = host[0] != '\0' && fileutl_is_localhost(host) != 0 ? host_path : gpath;
    return view_get_handle_config(local, host, host_path, uuid, transport, out);
}

// Shares the shared handle and copies the timeouts without contacting the server; the reference is
// counted under the cache lock.
extern "C" tbs_status_t view_dup_handle(view_clnt_h_t *view, view_clnt_h_t **out) {
    if (out == nullptr) return TBS_ST_INVALID_ARG;
    *out = nullptr;
    if (view == nullptr || view->shared == nullptr) return TBS_ST_INVALID_ARG;
    Guard guard(cache_lock());
    auto *copy = new (std::nothrow) view_clnt_h_t;
    if (copy == nullptr) return TBS_ST_NO_MEMORY;
    copy->shared = view->shared;
    copy->timeout_seconds = view->timeout_seconds;
    copy->timeout_useconds = view->timeout_useconds;
    ++view->shared->ref_count;
    *out = copy;
    return TBS_ST_OK;
}

extern "C" void view_free_handle(view_clnt_h_t *view) {
    if (view == nullptr) return;
    Guard guard(cache_lock());
    release(view);
}

extern "C" void view_handle_void_if_broken(view_clnt_h_t *view) {
    if (view != nullptr) view_call::void_if_broken(view);
}

// These accessors read the shared handle without the lock and need a non-null handle.
extern "C" tbs_uuid_t view_get_uuid(view_clnt_h_t *view) { return view->shared->uuid; }

extern "C" const char *view_get_host(view_clnt_h_t *view) { return view->shared->host; }

extern "C" const char *view_get_host_path(view_clnt_h_t *view) { return view->shared->host_path; }

// Any local_path other than empty or kRestricted is returned as it is. Otherwise a path is built
// and stored: the storage path on the local host, or else the registry's global path. On a
// too-long path, a registry failure or no memory, the current local_path is returned, which may be
// null or a marker.
extern "C" const char *view_get_path(view_clnt_h_t *view) {
    view_shared_h_t *shared = view->shared;
    {
        Guard guard(cache_lock());
        if (shared->local_path != nullptr && shared->local_path[0] != '\0' &&
            std::strcmp(shared->local_path, kRestricted) != 0) {
            return shared->local_path;
        }
    }
    char candidate[kPathSize] = "";
    if (shared->host[0] != '\0' && fileutl_is_localhost(shared->host) != 0) {
        if (std::strlen(shared->host_path) >= sizeof candidate) return shared->local_path;
        std::strcpy(candidate, shared->host_path);
    } else {
        char region[RGY_REGION_LEN];
        tbs_status_t status = rgy_get_default_region(sizeof region, region);
        if (status == TBS_ST_OK) {
            status = rgy_getinfo_by_uuid(RGY_CLASS_VIEW_TAG, region, 0, RGY_ITEM_VIEW_UUID, &shared->uuid, 0, nullptr,
                                         sizeof candidate, candidate, 0, nullptr, 0, nullptr);
        }
        if (status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, catalog(), VIEW_MSG_TAG_RGY_INFO, uuid_text(shared->uuid).c_str(),
                       imsg_strerror(status));
            return shared->local_path;
        }
    }
    Guard guard(cache_lock());
    char *copy = strdup(candidate);
    if (copy == nullptr) {
        log_no_memory(__LINE__);
        return shared->local_path;
    }
    std::free(shared->local_path);
    shared->local_path = copy;
    return copy;
}

extern "C" int view_is_restricted_handle(view_clnt_h_t *view) {
    Guard guard(cache_lock());
    const char *path = view->shared->local_path;
    // Restricted means no local path, an empty one, or the kRestricted marker.
    return path == nullptr || path[0] == '\0' || std::strcmp(path, kRestricted) == 0 ? 1 : 0;
}

extern "C" void view_get_addr(view_clnt_h_t *view, ks_sockaddr_storage_t *addr) {
    const ks_sockaddr_storage_t &from = view->shared->connection.addr;
    // Only IPv4 and IPv6 addresses are copied; any other family is reported and *addr is left
    // unchanged.
    if (from.sa.sa_family != AF_INET && from.sa.sa_family != AF_INET6) {
        imsg_print(IMSG_ERROR, catalog(), VIEW_MSG_SOCKET, imsg_strerror(EAFNOSUPPORT),
                   static_cast<int>(from.sa.sa_family));
        return;
    }
    sysutl_copy_sockaddr(addr, &from);
}

// Voids under the cache lock; handles still held keep the shared handle alive until they are
// released.
extern "C" void view_shared_handle_void(view_shared_h_t *shared) { view_call::void_shared(shared); }
