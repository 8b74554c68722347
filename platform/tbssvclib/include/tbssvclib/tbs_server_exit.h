/* The records of a server's exit request and its reply, with their encoders (the same rules
 * as tbssvclib/tbs_xdr.h). */
#ifndef TBSSVCLIB_TBS_SERVER_EXIT_H
#define TBSSVCLIB_TBS_SERVER_EXIT_H

#include "tbssvclib/tbs_xdr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Request {client id (hyper), call counter (u_int)}; reply {xid (u_int), status (int)}. */
typedef struct server_exit_req {
    int64_t client_id;
    xid_t counter;
} server_exit_req_t;
typedef struct server_exit_reply {
    xid_t xid;
    tbs_status_t status;
} server_exit_reply_t;

bool_t xdr_server_exit_req(XDR *xdrs, server_exit_req_t *request);
bool_t xdr_server_exit_reply(XDR *xdrs, server_exit_reply_t *reply);

#ifdef __cplusplus
}
#endif

#endif
