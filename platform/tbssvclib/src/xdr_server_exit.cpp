/*
 * Encodes, decodes and frees the server-exit request and reply for XDR, each as two fields in a
 * fixed order that both ends must share.
 */
#include "tbssvclib/tbs_server_exit.h"

extern "C" bool_t xdr_server_exit_req(XDR *xdrs, server_exit_req_t *request) {
    return xdr_hyper(xdrs, &request->client_id) && xdr_xid_t(xdrs, &request->counter);
}

extern "C" bool_t xdr_server_exit_reply(XDR *xdrs, server_exit_reply_t *reply) {
    return xdr_xid_t(xdrs, &reply->xid) && xdr_tbs_status_t(xdrs, &reply->status);
}
