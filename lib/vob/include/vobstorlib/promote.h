/* The promote-server client: the records of the promote protocol (promote_protocol.h) and
 * their encoders, the handle on one view's promote server, and its calls. The "promote"
 * catalog is shared with the server. */
#ifndef VOBSTORLIB_PROMOTE_H
#define VOBSTORLIB_PROMOTE_H

#include <stdint.h>

#include "kssvclib/imsg.h"
#include "kssvclib/ks_xdr.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/promote_protocol.h"
#include "xdrlib/locd.h"

typedef u_int promote_u32_t;
typedef tbs_uuid_t promote_uuid_t;
typedef ks_canon_pname_p_t promote_pname_t;
typedef char *promote_host_t;

typedef struct promote_hdr_req {
    int64_t client_id; /* always 0 */
    u_int counter;     /* the handle's call counter before the call */
} promote_hdr_req_t;

typedef struct promote_hdr_reply {
    u_int xid;
    int status;
} promote_hdr_reply_t;

#define PROMOTE_FIELD_DECL(type, name) promote_##type##_t name;
#define PROMOTE_REQ_STRUCT(record)                          \
    typedef struct promote_##record##_req {                 \
        promote_hdr_req_t hdr;                              \
        PROMOTE_REQ_##record(PROMOTE_FIELD_DECL)            \
    } promote_##record##_req_t;
#define PROMOTE_REPLY_STRUCT(record)                        \
    typedef struct promote_##record##_reply {               \
        promote_hdr_reply_t hdr;                            \
        PROMOTE_REPLY_##record(PROMOTE_FIELD_DECL)          \
    } promote_##record##_reply_t;
PROMOTE_REQUESTS(PROMOTE_REQ_STRUCT)
PROMOTE_REPLIES(PROMOTE_REPLY_STRUCT)
#undef PROMOTE_REQ_STRUCT
#undef PROMOTE_REPLY_STRUCT

/* Procedure numbers: PROMOTE_PROC_<name>. */
#define PROMOTE_PROC_ENUM(number, name, request, reply) PROMOTE_PROC_##name = number,
enum { PROMOTE_PROCEDURES(PROMOTE_PROC_ENUM) };
#undef PROMOTE_PROC_ENUM

/* One connection to one view's promote server, used by one caller at a time. */
typedef struct promote_h {
    int timeout_seconds;           /* 15 while contacting, 3600 after */
    int timeout_fraction;          /* always 0 */
    locd_connection_t connection;  /* filled by the broker; its client moves to client */
    struct __rpc_client *client;   /* owned, with the nobody credential */
    u_int counter;                 /* taken and incremented by every request */
    char *host;                    /* the view host, for messages */
} promote_h_t;

/* Indexes of the "promote" catalog that the client prints. */
enum {
    PROMOTE_MSG_WRONG_VIEW = 23,
    PROMOTE_MSG_UNABLE_TO_CONTACT = 24,
    PROMOTE_MSG_SEE_LOGS = 25,
    PROMOTE_MSG_TIMED_OUT = 26,
    PROMOTE_MSG_OPERATION_FAILED = 35
};

#ifdef __cplusplus
extern "C" {
#endif

#define PROMOTE_XDR_REQ_DECL(record) \
    bool_t xdr_promote_##record##_req_t(XDR *xdrs, promote_##record##_req_t *record_);
#define PROMOTE_XDR_REPLY_DECL(record) \
    bool_t xdr_promote_##record##_reply_t(XDR *xdrs, promote_##record##_reply_t *record_);
bool_t xdr_promote_hdr_req_t(XDR *xdrs, promote_hdr_req_t *header);
bool_t xdr_promote_hdr_reply_t(XDR *xdrs, promote_hdr_reply_t *header);
PROMOTE_REQUESTS(PROMOTE_XDR_REQ_DECL)
PROMOTE_REPLIES(PROMOTE_XDR_REPLY_DECL)
#undef PROMOTE_XDR_REQ_DECL
#undef PROMOTE_XDR_REPLY_DECL

/* The "promote" catalog (facility 42, 36 texts, message numbers 1 to 37 without 12). */
const imsg_msg_table_t *_promote_vob_msg_table_adr(void);

/* Finds the promote server of the view (the broker starts the service "promote_server" when
 * none runs) and contacts it, offering level 4. A server that times out or resets the
 * connection is tried again, four attempts in all; then messages 26 and 25 and 1001. The
 * broker's status without a message; after message 24: the server's refusal status, 1007
 * for another level, 1001 for a reply naming another view (message 23 first) or another
 * failure of the call. 1072 for a missing argument. *handle is null on failure; release a
 * handle with promote_free_handle. */
tbs_status_t promote_get_handle(const char *view_host, const tbs_uuid_t *view_uuid, const char *view_stg,
                                promote_h_t **handle);
/* Asks the server to copy the DO's data at source (as the view sees it) to dest, relative
 * to the VOB storage vob_stg on vob_host, of the VOB replica replica_uuid. 0 when written
 * in full; 1004 when the call fails (the RPC error printed); the server's status after
 * message 35. */
tbs_status_t promote_copy_do(promote_h_t *handle, const char *source, const char *vob_host, const char *vob_stg,
                             const tbs_uuid_t *replica_uuid, const char *dest);
/* Asks the server to exit: 0 once the call completed, 1004 when it failed. */
tbs_status_t promote_exit(promote_h_t *handle);
/* Releases the connection and the handle; null is ignored. */
tbs_status_t promote_free_handle(promote_h_t *handle);

#ifdef __cplusplus
}
#endif

#endif
