// One call of a view-server procedure through a view handle: the steps every call shares.
//
// A call's wrapper fills the request body, sends it with call<N> (or call_current<N> for a
// call with a version-8 form), turns the outcome into its status with Outcome::status, and
// copies the results out, mapping returned identities with map_vstat where its call does.
#ifndef VIEWCLILIB_VIEW_CALL_H
#define VIEWCLILIB_VIEW_CALL_H

#include <sys/time.h>

#include <type_traits>
#include <utility>

#include "kssvclib/imsg.h"
#include "kssvclib/ks_rpc.h"
#include "tbs_status.h"
#include "view_handle_cache.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_msg.h"
#include "viewclilib/view_proc_table.h"
#include "viewclilib/view_vstat.h"

namespace view_call {

// The waits of the calls (tests shorten them): the contact, and a handle's calls with the
// transport flag set (stream) and clear (datagram). Procedures the declaration gives a wait of
// their own (view_timeout<N>: recover, dump, load) wait that long.
struct Timeouts {
    struct timeval contact{5, 0};
    struct timeval stream{305, 0};
    struct timeval datagram{65, 0};
};
Timeouts &timeouts();

// The wait of view_cltxt: HELVANE_VIEW_CLTXT_TIMEOUT seconds, 600 when unset, not a number or
// below 1, at most 1200.
struct timeval cltxt_timeout();

// Fills a request header from the handle, taking the next value of the call counter.
void fill_header(view_clnt_h_t *view, view_hdr_req_t *header);

// After a transport failure: a connection that can no longer send or receive (status 3 or 4
// on the connection-oriented transport with a reset or broken pipe) is marked broken and
// taken out of the tables.
void void_if_broken(view_clnt_h_t *view);

// Takes a shared handle out of the tables, so that no lookup finds it again; destroys it when
// no handle refers to it.
void void_shared(view_shared_h_t *shared);

// Whether the transport failure of a call means the server lacks the procedure.
enum class Unavailable { is_failure, is_1007 };

// What a call came to: the RPC status (KS_RPC_SUCCESS when the reply arrived) or, before
// anything was sent, the local refusal.
struct Outcome {
    tbs_status_t local = TBS_ST_OK;  // 1004 broken connection, 1007 server too old: nothing sent
    int rpc = KS_RPC_SUCCESS;
    bool arrived() const { return local == TBS_ST_OK && rpc == KS_RPC_SUCCESS; }
    // The call's status: the local refusal; 1004 after a transport failure (1007 for a missing
    // procedure where the call says so); else the reply's status.
    template <class Reply>
    tbs_status_t status(const Reply &reply, Unavailable unavailable = Unavailable::is_failure) const {
        if (local != TBS_ST_OK) return local;
        if (rpc == KS_RPC_PROCUNAVAIL && unavailable == Unavailable::is_1007) return TBS_ST_VERSION_MISMATCH;
        return rpc == KS_RPC_SUCCESS ? reply.hdr.status : TBS_ST_COMM_FAILURE;
    }
};

int send(view_clnt_h_t *view, u_int procedure, xdrproc_t encode, void *request, xdrproc_t decode, void *reply,
         const struct timeval &timeout);
void report(view_clnt_h_t *view, const char *prefix);

// Which transports a call may go over.
enum class Transport { any, stream_only };

// The first steps of procedure N: refused without a counter value for a server older than the
// procedure (1007), a datagram connection when the call needs a stream (1089) or a broken
// connection (1004), in that order; else the request's header is filled, taking a counter
// value.
template <u_int N>
Outcome begin(view_clnt_h_t *view, view_hdr_req_t &header, Transport transport = Transport::any) {
    Outcome outcome;
    if (view == nullptr || view->shared == nullptr) {
        outcome.local = TBS_ST_COMM_FAILURE;
        return outcome;
    }
    if (view_procedure<N>::version > 0 && view->shared->server_version < view_procedure<N>::version) {
        outcome.local = TBS_ST_VERSION_MISMATCH;
        return outcome;
    }
    if (transport == Transport::stream_only && view->shared->transport == 0) {
        outcome.local = TBS_ST_NOT_SUPPORTED_ON_TRANSPORT;
        return outcome;
    }
    if (view->shared->broken.load()) {
        outcome.local = TBS_ST_COMM_FAILURE;
        return outcome;
    }
    fill_header(view, &header);
    return outcome;
}

// The wait of procedure N: the one given, else the procedure's own, else the handle's.
template <u_int N>
struct timeval wait_of(const view_clnt_h_t *view, const struct timeval *timeout) {
    if (timeout != nullptr) return *timeout;
    if (view_timeout<N>::seconds > 0) return timeval{view_timeout<N>::seconds, 0};
    return timeval{static_cast<time_t>(view->timeout_seconds), static_cast<suseconds_t>(view->timeout_useconds)};
}

// Sends procedure N whose header begin<N> filled, without reporting a transport failure.
template <u_int N>
int send_quietly(view_clnt_h_t *view, typename view_procedure<N>::request &request,
                 typename view_procedure<N>::reply &reply, const struct timeval *timeout = nullptr) {
    using P = view_procedure<N>;
    return send(view, N, reinterpret_cast<xdrproc_t>(P::encode_request), &request,
                reinterpret_cast<xdrproc_t>(P::encode_reply), &reply, wait_of<N>(view, timeout));
}

// Sends procedure N whose header begin<N> filled; after a transport failure the RPC error with
// the procedure's prefix and void_if_broken.
template <u_int N>
Outcome finish(view_clnt_h_t *view, typename view_procedure<N>::request &request,
               typename view_procedure<N>::reply &reply, const struct timeval *timeout = nullptr) {
    Outcome outcome;
    outcome.rpc = send_quietly<N>(view, request, reply, timeout);
    if (outcome.rpc != KS_RPC_SUCCESS) report(view, view_procedure<N>::prefix);
    return outcome;
}

// Procedure N through the handle with its time-out (or the procedure's own, or the one
// given): begin<N>, then finish<N>.
template <u_int N>
Outcome call(view_clnt_h_t *view, typename view_procedure<N>::request &request,
             typename view_procedure<N>::reply &reply, const struct timeval *timeout = nullptr,
             Transport transport = Transport::any) {
    const Outcome outcome = begin<N>(view, request.hdr, transport);
    if (outcome.local != TBS_ST_OK) return outcome;
    return finish<N>(view, request, reply, timeout);
}

template <u_int N, class = void>
struct has_v8_form : std::false_type {};
template <u_int N>
struct has_v8_form<N, std::void_t<decltype(view_v8_form<N>::number)>> : std::true_type {};

// The current form N of a call: to a server of version 8 the call's version-8 form is sent
// instead (when it has one) and its reply moved into the current record, the fields version
// 8 lacks left as the caller set them (the status record's last oid null and its time 0).
template <u_int N>
Outcome call_current(view_clnt_h_t *view, typename view_procedure<N>::request &request,
                     typename view_procedure<N>::reply &reply, const struct timeval *timeout = nullptr) {
    if constexpr (has_v8_form<N>::value) {
        constexpr u_int kOld = view_v8_form<N>::number;
        using OldReply = typename view_procedure<kOld>::reply;
        if (view != nullptr && view->shared != nullptr && view->shared->server_version < 9) {
            if constexpr (std::is_same_v<OldReply, typename view_procedure<N>::reply>) {
                return call<kOld>(view, request, reply, timeout);
            } else {
                OldReply old{};
                view_v8_preset(reply, old);
                const Outcome outcome = call<kOld>(view, request, old, timeout);
                if (outcome.arrived()) view_v8_convert(old, reply);
                return outcome;
            }
        }
    }
    return call<N>(view, request, reply, timeout);
}

// Whether the view is an automatic view (view property 14, cached per connection): the calls
// with an automatic-view form ask it first and return its failure.
tbs_status_t is_automatic(view_clnt_h_t *view, bool *automatic);

// Maps the owner and group of a returned status record from the server's form to this host's.
void map_vstat(view_clnt_h_t *view, view_vstat_t &vstat);

// Prints message 198 naming the server host's view log.
inline void see_view_log(view_clnt_h_t *view) {
    imsg_print(IMSG_ERROR, _view_view_msg_table_adr(), VIEW_MSG_SEE_VIEW_LOG, view->shared->host);
}

// Prints a failed snapshot-view or freeze-state call's message (view catalog index, with its
// arguments), then message 198.
template <class... Args>
void report_with_log(view_clnt_h_t *view, int index, Args &&...args) {
    imsg_print(IMSG_ERROR, _view_view_msg_table_adr(), index, std::forward<Args>(args)...);
    see_view_log(view);
}

// Releases what decoding a reply allocated, through the handle's RPC client (the encoder in
// its free direction when the handle has none); nonzero when freed.
template <u_int N>
int free_reply(view_clnt_h_t *view, typename view_procedure<N>::reply &reply) {
    const xdrproc_t encoder = reinterpret_cast<xdrproc_t>(view_procedure<N>::encode_reply);
    if (view == nullptr || view->shared == nullptr || view->shared->connection.client == nullptr) {
        xdr_free(encoder, reinterpret_cast<char *>(&reply));
        return 1;
    }
    return ks_clnt_freeres(view->shared->connection.client, encoder, &reply);
}

}  // namespace view_call

#endif
