// One call of a view-server procedure through a view handle: the steps every call shares.
#ifndef VIEWCLILIB_VIEW_CALL_H
#define VIEWCLILIB_VIEW_CALL_H

#include <sys/time.h>

#include "kssvclib/ks_rpc.h"
#include "tbs_status.h"
#include "view_handle_cache.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_proc_table.h"

namespace view_call {

// Fills a request header from the handle, taking the next value of the call counter.
void fill_header(view_clnt_h_t *view, view_hdr_req_t *header);

// After a transport failure: a connection that can no longer send or receive (status 3 or 4
// on the connection-oriented transport with a reset or broken pipe) is marked broken and
// taken out of the uuid table.
void void_if_broken(view_clnt_h_t *view);

// Takes a shared handle out of the uuid table, so that no lookup finds it again; destroys
// it when no handle refers to it.
void void_shared(view_shared_h_t *shared);

// What a call came to: the RPC status (KS_RPC_SUCCESS when the reply arrived) or, before
// anything was sent, the local refusal.
struct Outcome {
    tbs_status_t local = TBS_ST_OK;  // 1004 for a broken connection: nothing sent
    int rpc = KS_RPC_SUCCESS;
    bool arrived() const { return local == TBS_ST_OK && rpc == KS_RPC_SUCCESS; }
    // The call's status for the common cases: 1004 unless the reply arrived, else its status.
    template <class Reply>
    tbs_status_t status(const Reply &reply) const {
        return arrived() ? reply.hdr.status : TBS_ST_COMM_FAILURE;
    }
};

int send(view_clnt_h_t *view, u_int procedure, xdrproc_t encode, void *request, xdrproc_t decode, void *reply,
         const struct timeval &timeout);
void report(view_clnt_h_t *view, const char *prefix);

// Procedure N through the handle with its time-out (or the one given): header, call, and
// after a transport failure the RPC error with the procedure's prefix and void_if_broken.
template <u_int N>
Outcome call(view_clnt_h_t *view, typename view_procedure<N>::request &request,
             typename view_procedure<N>::reply &reply, const struct timeval *timeout = nullptr) {
    using P = view_procedure<N>;
    Outcome outcome;
    if (view == nullptr || view->shared == nullptr || view->shared->broken) {
        outcome.local = TBS_ST_COMM_FAILURE;
        return outcome;
    }
    fill_header(view, &request.hdr);
    const struct timeval wait = timeout != nullptr ? *timeout
                                                   : timeval{static_cast<time_t>(view->timeout_seconds),
                                                             static_cast<suseconds_t>(view->timeout_useconds)};
    outcome.rpc = send(view, N, reinterpret_cast<xdrproc_t>(P::encode_request), &request,
                       reinterpret_cast<xdrproc_t>(P::encode_reply), &reply, wait);
    if (outcome.rpc != KS_RPC_SUCCESS) report(view, P::prefix);
    return outcome;
}

// Releases what decoding a reply allocated.
template <u_int N>
void free_reply(view_clnt_h_t *view, typename view_procedure<N>::reply &reply) {
    ks_clnt_freeres(view->shared->client, reinterpret_cast<xdrproc_t>(view_procedure<N>::encode_reply), &reply);
}

}  // namespace view_call

#endif
