// The calls of view-server procedures through a view handle, and the parts of the common call
// sequence that are not templates.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "credmaplib/credmap.h"
#include "kssvclib/stg.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "view_call.h"
#include "view_call_args.h"
#include "viewclilib/view_clnt.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_ws.h"

namespace {

// Tag under which view_create_container logs its out-of-memory message.
constexpr const char *kTag = "view";
// Seconds used by cltxt_timeout when the environment gives no usable value; kCltxtMost caps any
// value it does give.
constexpr time_t kCltxtDefault = 600;
constexpr time_t kCltxtMost = 1200;

using view_call::Unavailable;

// A call whose request is the header alone and whose reply is the status alone.
template <u_int N>
tbs_status_t header_only(view_clnt_h_t *view) {
    view_null_req_t request{};
    view_null_reply_t reply{};
    return view_call::call<N>(view, request, reply).status(reply);
}

// A container call whose reply is the status alone; 1007 for a server without it.
template <u_int N>
tbs_status_t container_call(view_clnt_h_t *view, typename view_procedure<N>::request &request) {
    view_null_reply_t reply{};
    return view_call::call<N>(view, request, reply).status(reply, Unavailable::is_1007);
}

// view_server_exit and view_server_exit_rmtag: the connection is given up before the call.
template <u_int N>
tbs_status_t server_exit(view_clnt_h_t *view) {
    // Without a shared part there is no connection to end, so the call fails as a communication
    // failure before anything is voided.
    if (view == nullptr || view->shared == nullptr) return TBS_ST_COMM_FAILURE;
    view_call::void_shared(view->shared);
    // The client is checked only after void_shared, so a handle that has no client at this point
    // returns a communication failure without sending.
    if (view->shared->connection.client == nullptr) return TBS_ST_COMM_FAILURE;
    view_null_req_t request{};
    view_null_reply_t reply{};
    view_call::fill_header(view, &request.hdr);
    // The request goes straight through send rather than call<N>, with the handle's own timeout
    // split into seconds and microseconds.
    const int rpc = view_call::send(view, N, reinterpret_cast<xdrproc_t>(xdr_view_null_req_t), &request,
                                    reinterpret_cast<xdrproc_t>(xdr_view_null_reply_t), &reply,
                                    timeval{static_cast<time_t>(view->timeout_seconds),
                                            static_cast<suseconds_t>(view->timeout_useconds)});
    // Any RPC result other than success is reported under the procedure's prefix and becomes
    // TBS_ST_COMM_FAILURE; otherwise the server's header status is the result.
    if (rpc != KS_RPC_SUCCESS) {
        view_call::report(view, view_procedure<N>::prefix);
        return TBS_ST_COMM_FAILURE;
    }
    return reply.hdr.status;
}

// The identities of a container request in the server host's form.
tbs_status_t remote_owner(view_clnt_h_t *view, const credutl_sid_credentials_t *owner,
                          credutl_sid_credentials_t *remote) {
    // A null owner has no remote form, so container calls that need one fail before any request is
    // made.
    if (owner == nullptr) return TBS_ST_FAILED;
    // Any status from the mapper other than TBS_ST_OK is folded into TBS_ST_FAILED, so callers
    // never see the mapper's own code.
    return credmap_local_to_remote_sid(owner, view->shared->host, remote) == TBS_ST_OK ? TBS_ST_OK : TBS_ST_FAILED;
}

}  // namespace

namespace view_call {

// Reads HELVANE_VIEW_CLTXT_TIMEOUT: the whole text must be a base-10 number of at least 1, and
// larger values are cut to kCltxtMost. For example "2000" gives 1200 seconds, while "0", "-3",
// "30s" or an out-of-range number all leave 600.
struct timeval cltxt_timeout() {
    time_t seconds = kCltxtDefault;
    if (const char *text = std::getenv("HELVANE_VIEW_CLTXT_TIMEOUT"); text != nullptr) {
        char *end = nullptr;
        // errno is cleared first because strtoll sets it only on overflow, so a stale value would
        // otherwise reject a valid number.
        errno = 0;
        const long long value = std::strtoll(text, &end, 10);
        if (end != text && *end == '\0' && errno == 0 && value >= 1) {
            seconds = value > kCltxtMost ? kCltxtMost : static_cast<time_t>(value);
        }
    }
    return timeval{seconds, 0};
}

// Turns view_ws_is_automatic_view's int flag into a bool; *automatic is written whatever the
// status, since that function always sets its flag.
tbs_status_t is_automatic(view_clnt_h_t *view, bool *automatic) {
    int flag = 0;
    const tbs_status_t status = view_ws_is_automatic_view(view, &flag);
    *automatic = flag != 0;
    return status;
}

// Rewrites the fstat part of the attributes in place, from the server host's form to the local
// one, using the host kept in the shared part.
void map_vstat(view_clnt_h_t *view, view_vstat_t &vstat) { credmap_fstat_db_remote_to_local(view->shared->host, &vstat.fstat); }

}  // namespace view_call

// Both bhandle accessors copy the record by value and expect non-null pointers; the name cache
// uses the getter to key its entries.
extern "C" void view_get_bhandle(view_clnt_h_t *view, view_bhandle_t *out) { *out = view->bhandle; }

extern "C" void view_set_bhandle(view_clnt_h_t *view, const view_bhandle_t *bhandle) { view->bhandle = *bhandle; }

extern "C" tbs_status_t view_get_text_mode(view_clnt_h_t *view, tbs_text_mode_t *mode) {
    view_null_req_t request{};
    view_get_text_mode_reply_t reply{};
    // The request is the header alone; *mode is left untouched unless the status is TBS_ST_OK.
    const tbs_status_t status = view_call::call<47>(view, request, reply).status(reply);
    if (status == TBS_ST_OK) *mode = reply.text_mode;
    return status;
}

extern "C" tbs_status_t view_getprop(view_clnt_h_t *view, int property, u_int *value) {
    // A handle marked broken fails at once, without reading the cache or sending anything.
    if (view == nullptr || view->shared == nullptr || view->shared->broken.load()) return TBS_ST_COMM_FAILURE;
    view_shared_h_t *shared = view->shared;
    // Only VIEW_PROP_AUTOMATIC is cached; every other property goes to the server on each call.
    if (property == VIEW_PROP_AUTOMATIC && shared->automatic_cached.load()) {
        // The cached answer still takes a counter value, as the call would.
        view_hdr_req_t header{};
        view_call::fill_header(view, &header);
        *value = shared->automatic.load();
        return TBS_ST_OK;
    }
    view_getprop_req_t request{};
    request.prop = property;
    view_getprop_reply_t reply{};
    const view_call::Outcome outcome = view_call::call<54>(view, request, reply);
    const tbs_status_t status = outcome.status(reply, Unavailable::is_1007);
    // The answer is cached when the server gave it and also when the procedure is missing; other
    // failures leave the cache unset, so a later call asks again. Example: an old server answers
    // KS_RPC_PROCUNAVAIL, 0 is stored, and later calls return TBS_ST_OK with 0 and send nothing.
    if (property == VIEW_PROP_AUTOMATIC && (status == TBS_ST_OK || outcome.rpc == KS_RPC_PROCUNAVAIL)) {
        // A server without the procedure has no automatic views.
        shared->automatic.store(status == TBS_ST_OK ? reply.value : 0);
        shared->automatic_cached.store(true);
    }
    if (status == TBS_ST_OK) *value = reply.value;
    return status;
}

extern "C" tbs_status_t view_setprop(view_clnt_h_t *view, int property, u_int value) {
    view_setprop_req_t request{};
    request.prop = property;
    request.value = value;
    view_setprop_reply_t reply{};
    return view_call::call<55>(view, request, reply).status(reply, Unavailable::is_1007);
}

extern "C" tbs_status_t view_ws_is_automatic_view(view_clnt_h_t *view, int *automatic) {
    u_int value = 0;
    const tbs_status_t status = view_getprop(view, VIEW_PROP_AUTOMATIC, &value);
    *automatic = status == TBS_ST_OK && value != 0 ? 1 : 0;
    // TBS_ST_VERSION_MISMATCH and TBS_ST_INVALID_ARG are read as "not automatic" and become
    // TBS_ST_OK with *automatic 0; *automatic is 1 only for an OK status with a nonzero value.
    return status == TBS_ST_VERSION_MISMATCH || status == TBS_ST_INVALID_ARG ? TBS_ST_OK : status;
}

extern "C" tbs_status_t view_reload_spec(view_clnt_h_t *view) { return header_only<30>(view); }

extern "C" tbs_status_t view_reload_spec_ext(view_clnt_h_t *view, u_int flag) {
    view_reload_spec_ext_req_t request{};
    request.flag = flag;
    view_null_reply_t reply{};
    return view_call::call<84>(view, request, reply).status(reply);
}

extern "C" tbs_status_t view_invalidate(view_clnt_h_t *view, int kind, const tbs_oid_t *oid,
                                       const tbs_oid_t *second_oid, const char *name) {
    view_invalidate_req_t request{};
    request.kind = kind;
    // Null identifiers go out as TBS_OID_NULL and a null name as "", so any of the three may be
    // omitted.
    tbs_oid_to_uuid(oid != nullptr ? oid : &TBS_OID_NULL, &request.oid);
    tbs_oid_to_uuid(second_oid != nullptr ? second_oid : &TBS_OID_NULL, &request.second_oid);
    request.name = view_args::text(name);
    view_null_reply_t reply{};
    return view_call::call<19>(view, request, reply).status(reply);
}

extern "C" tbs_status_t view_server_exit(view_clnt_h_t *view) { return server_exit<2>(view); }

extern "C" tbs_status_t view_server_exit_rmtag(view_clnt_h_t *view) { return server_exit<59>(view); }

extern "C" tbs_status_t view_get_config_spec(view_clnt_h_t *view, const char *text_path, const char *compiled_path) {
    // An empty compiled path counts as none, so only the text form is asked for and written.
    const bool compiled = compiled_path != nullptr && compiled_path[0] != '\0';
    view_get_config_spec_req_t request{};
    request.compiled = compiled ? 1 : 0;
    view_get_config_spec_reply_t reply{};
    const view_call::Outcome outcome = view_call::call<94>(view, request, reply);
    tbs_status_t status = outcome.status(reply, Unavailable::is_1007);
    // Without an arrived reply there is nothing decoded to free, so the status is returned at
    // once.
    if (!outcome.arrived()) return status;
    // Writing happens only on TBS_ST_OK; a failed write turns errno into the status, and the
    // compiled file is then skipped.
    if (status == TBS_ST_OK && strutl_write(text_path, view_args::text(reply.text)) != 0) status = tbs_errno2status(errno);
    if (status == TBS_ST_OK && compiled && strutl_write(compiled_path, view_args::text(reply.compiled)) != 0) {
        status = tbs_errno2status(errno);
    }
    // The decoded reply is freed on every path after arrival, including server errors and failed
    // writes.
    view_call::free_reply<94>(view, reply);
    return status;
}

extern "C" tbs_status_t view_set_config_spec(view_clnt_h_t *view, const char *text_path, const char *compiled_path,
                                            u_int flag) {
    char *text = nullptr;
    char *compiled = nullptr;
    tbs_status_t status = TBS_ST_OK;
    // A failed read of either file stops the call before any request, with the failing read's
    // errno as the status; the compiled file is optional and an empty path means none.
    if (strutl_read(text_path, &text) != 0 ||
        (compiled_path != nullptr && compiled_path[0] != '\0' && strutl_read(compiled_path, &compiled) != 0)) {
        status = tbs_errno2status(errno);
    }
    if (status == TBS_ST_OK) {
        view_set_config_spec_req_t request{};
        request.text = text;
        // A missing compiled text is sent as "".
        request.compiled = view_args::text(compiled);
        request.flag = flag;
        view_null_reply_t reply{};
        status = view_call::call<95>(view, request, reply).status(reply, Unavailable::is_1007);
    }
    // Both buffers are released on every path, including the failed-read ones.
    stg_free(text);
    stg_free(compiled);
    return status;
}

extern "C" tbs_status_t view_create_container(view_clnt_h_t *view, const char *path, int flag,
                                             const credutl_sid_credentials_t *owner, u_int value,
                                             u_int second_value, char **out_path) {
    view_create_container_req_t request{};
    // The owner is translated first, so a null or unmappable owner fails with TBS_ST_FAILED and
    // sends nothing.
    if (remote_owner(view, owner, &request.credentials) != TBS_ST_OK) return TBS_ST_FAILED;
    request.pname = view_args::text(path);
    // Any nonzero flag is sent as 1.
    request.flag = flag != 0;
    request.value = value;
    request.second_value = second_value;
    view_create_container_reply_t reply{};
    const view_call::Outcome outcome = view_call::call<25>(view, request, reply);
    tbs_status_t status = outcome.status(reply, Unavailable::is_1007);
    if (!outcome.arrived()) return status;
    if (status == TBS_ST_OK && out_path != nullptr) {
        *out_path = strdup(view_args::text(reply.pname));
        if (*out_path == nullptr) {
            // When the copy fails, the server's success is replaced by TBS_ST_NO_MEMORY after the
            // message is logged.
            tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY, __FILE__, __LINE__, 0);
            status = TBS_ST_NO_MEMORY;
        }
    }
    view_call::free_reply<25>(view, reply);
    return status;
}

extern "C" tbs_status_t view_remove_container(view_clnt_h_t *view, const char *path) {
    view_remove_container_req_t request{};
    request.pname = view_args::text(path);
    return container_call<26>(view, request);
}

extern "C" tbs_status_t view_rename_container(view_clnt_h_t *view, const char *path, const char *new_path) {
    view_rename_container_req_t request{};
    request.pname = view_args::text(path);
    request.new_pname = view_args::text(new_path);
    return container_call<27>(view, request);
}

extern "C" tbs_status_t view_replace_container(view_clnt_h_t *view, const char *path, const char *replacement) {
    view_replace_container_req_t request{};
    request.pname = view_args::text(path);
    request.new_pname = view_args::text(replacement);
    return container_call<96>(view, request);
}

extern "C" tbs_status_t view_protect_container(view_clnt_h_t *view, const char *path,
                                              const credutl_sid_credentials_t *owner, u_int mode) {
    view_protect_container_req_t request{};
    if (remote_owner(view, owner, &request.credentials) != TBS_ST_OK) return TBS_ST_FAILED;
    request.pname = view_args::text(path);
    request.mode = mode;
    return container_call<97>(view, request);
}

extern "C" tbs_status_t view_fstat_container(view_clnt_h_t *view, const char *path, tbs_fstat_db_t *status_out) {
    view_remove_container_req_t request{};
    request.pname = view_args::text(path);
    view_fstat_container_reply_t reply{};
    const tbs_status_t status = view_call::call<98>(view, request, reply).status(reply, Unavailable::is_1007);
    if (status != TBS_ST_OK) return status;
    // The attributes are mapped from the server host's form before being copied out; *status_out
    // is untouched on any failure.
    credmap_fstat_db_remote_to_local(view->shared->host, &reply.fstat);
    *status_out = reply.fstat;
    return TBS_ST_OK;
}
