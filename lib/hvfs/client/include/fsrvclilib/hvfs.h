/* fsrvclilib: the file-server client. The records of the file-server protocol
 * (hvfs_protocol.h), the client handle hvfs_h_t, the settings that decide whether a file
 * server may be used, and the calls that connect a handle and read what its contact gave. */
#ifndef FSRVCLILIB_HVFS_H
#define FSRVCLILIB_HVFS_H

#include <stdint.h>

#include "fsrvclilib/hvfs_protocol.h"
#include "kssvclib/imsg.h"
#include "kssvclib/ks_sockaddr.h"
#include "kssvclib/ks_xdr.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_fstat.h"

struct __rpc_client;

typedef u_int hvfs_u32_t;
typedef int hvfs_i32_t;
typedef tbs_uuid_t hvfs_uuid_t;
typedef ks_canon_pname_p_t hvfs_pname_t;
typedef tbs_fstat_db_t hvfs_fstat_t;

typedef struct hvfs_hdr_req {
    int64_t client_id; /* always 0 */
    u_int counter;     /* the handle's request counter before the call */
} hvfs_hdr_req_t;

typedef struct hvfs_hdr_reply {
    u_int reply_word;
    int status;
} hvfs_hdr_reply_t;

#define HVFS_FIELD_DECL(type, name) hvfs_##type##_t name;
#define HVFS_WHEN_FIELD_DECL(condition, type, name) hvfs_##type##_t name;
#define HVFS_REQ_STRUCT(record)                                    \
    typedef struct hvfs_##record##_req {                           \
        hvfs_hdr_req_t hdr;                                        \
        HVFS_REQ_##record(HVFS_FIELD_DECL, HVFS_WHEN_FIELD_DECL)   \
    } hvfs_##record##_req_t;
#define HVFS_REPLY_STRUCT(record)                                  \
    typedef struct hvfs_##record##_reply {                         \
        hvfs_hdr_reply_t hdr;                                      \
        HVFS_REPLY_##record(HVFS_FIELD_DECL, HVFS_WHEN_FIELD_DECL) \
    } hvfs_##record##_reply_t;
HVFS_REQUESTS(HVFS_REQ_STRUCT)
HVFS_REPLIES(HVFS_REPLY_STRUCT)
#undef HVFS_REQ_STRUCT
#undef HVFS_REPLY_STRUCT

/* Procedure numbers: HVFS_PROC_<name>. */
#define HVFS_PROC_ENUM(number, name, request, reply) HVFS_PROC_##name = number,
enum { HVFS_PROCEDURES(HVFS_PROC_ENUM) };
#undef HVFS_PROC_ENUM

/* Server attribute bits of the contact reply. */
enum {
    HVFS_ATTR_UNSHARED_OFFERED = 1, /* the host also offers unshared servers */
    HVFS_ATTR_UNSHARED = 2          /* this server is an unshared one */
};
/* Option bits of hvfs_get_handle_flags. */
enum { HVFS_FLAG_UNSHARED = 2 };

#define HVFS_MAX_ADDRS 2

/* One connection to one file server. */
typedef struct hvfs_h {
    u_int timeout_seconds;  /* 15 during contact, 300 after */
    u_int timeout_fraction; /* always 0 */
    u_int addr_count;
    ks_sockaddr_storage_t addrs[HVFS_MAX_ADDRS];
    int socket;
    struct __rpc_client *client;
    u_int addr_index;   /* the slot in use */
    u_int counter;      /* request counter */
    int socket_open;    /* hvfs_free_handle closes the socket only while set */
    u_int server_version;
    u_int attributes;   /* HVFS_ATTR_* */
    int last_rpc_error; /* call status of the last failed call (KS_RPC_*), 0 after contact */
    tbs_uuid_t replica_uuid;
    char *host;
} hvfs_h_t;

#ifdef __cplusplus
extern "C" {
#endif

#define HVFS_XDR_DECL(record) \
    bool_t xdr_hvfs_##record##_req_t(XDR *xdrs, hvfs_##record##_req_t *record_);
#define HVFS_XDR_REPLY_DECL(record) \
    bool_t xdr_hvfs_##record##_reply_t(XDR *xdrs, hvfs_##record##_reply_t *record_);
bool_t xdr_hvfs_hdr_req_t(XDR *xdrs, hvfs_hdr_req_t *header);
bool_t xdr_hvfs_hdr_reply_t(XDR *xdrs, hvfs_hdr_reply_t *header);
HVFS_REQUESTS(HVFS_XDR_DECL)
HVFS_REPLIES(HVFS_XDR_REPLY_DECL)
#undef HVFS_XDR_DECL
#undef HVFS_XDR_REPLY_DECL

/* Loads the settings once per process (numbered parameters 30, 34, 35, 43; environment
 * variables "HELVANE_HVFS_SERVER_TYPE" and "HELVANE_HVFS_XFER_BUFSIZE"), then sets *enabled
 * to 1 when a file server may be used for host, by the allowed server types against the
 * operating-system name the location broker reports for it, else 0. 0, or the broker's
 * status when the host information cannot be read. replica_uuid is not used. */
tbs_status_t hvfs_access_enabled(const char *host, const tbs_uuid_t *replica_uuid, int *enabled);

/* A connected handle to the file server of the storage at stg_pname on host, found through
 * the host's location broker. HVFS_FLAG_UNSHARED in flags asks for an unshared server (only
 * when the unshared-server setting is on; an unregistered one falls back to the shared
 * program). 0 with *handle set; 1002 when the client is disabled for the host or no server
 * is registered; 1007 when the server speaks another protocol level; the server's refusal
 * status; 1001 after four passes of refused, reset or timed-out connections, or another
 * failure. quiet suppresses the messages of 1002 and 1007. *handle is null on failure. The
 * caller frees the handle with hvfs_free_handle. */
tbs_status_t hvfs_get_handle_flags(const char *host, const tbs_uuid_t *replica_uuid, const char *stg_pname,
                                   int flags, int quiet, hvfs_h_t **handle);
/* hvfs_get_handle_flags with flags 0. */
tbs_status_t hvfs_get_handle(const char *host, const tbs_uuid_t *replica_uuid, const char *stg_pname, int quiet,
                             hvfs_h_t **handle);
/* A handle to the shared file server at a known address (one kept from an earlier handle),
 * without the location broker. 0; 1002 when the connection is refused or reset or the
 * contact timed out; 1007 for another protocol level; the server's refusal status; the
 * status of a socket error or of a failed contact call. *handle is null on failure. */
tbs_status_t hvfs_get_handle_addr(const ks_sockaddr_storage_t *address, const char *host,
                                  const tbs_uuid_t *replica_uuid, int quiet, hvfs_h_t **handle);

/* The library status of the handle's last failed call: 0, 1004 timed out, 1063
 * authentication error, 1001 otherwise; 1072 for a null handle. */
tbs_status_t hvfs_geterror(const hvfs_h_t *handle);
/* The server's attribute bits (HVFS_ATTR_*) as received at contact. 1072 for a null handle
 * or out; 1001 when the handle has recorded a failed call. */
tbs_status_t hvfs_get_attribute(const hvfs_h_t *handle, u_int *attributes);
/* Clears *address, then copies the address of the server in use into it. 1072 for a null
 * handle or out, or a handle to an unshared server (whose address cannot be reused); 1001
 * when the handle has recorded a failed call. */
tbs_status_t hvfs_get_addr(const hvfs_h_t *handle, ks_sockaddr_storage_t *address);
/* Destroys the RPC client and its authentication, closes the socket while it is open and
 * frees the handle with its host copy. Null is ignored. */
void hvfs_free_handle(hvfs_h_t *handle);

/* The contact exchange again on an open handle (15 seconds), to learn whether it still
 * works: 0; the server's refusal; 1007 for another protocol level (the attribute bits kept
 * first); 1004, 1063 or 1001 for a failed call (printed unless quiet). 1072 for null. */
tbs_status_t hvfs_contact(hvfs_h_t *handle, int quiet);
/* The status of the file at the server pathname (relative to the VOB storage the handle
 * serves) into *fstat, owner and group in this client's form; flag goes to the server's
 * lookup (1 for containers). 0; the server's refusal (1052 no such file, 1063 no
 * permission, 1033 busy, ...); 1004, 1063 or 1001 for a failed call (its error printed and
 * kept in the handle); 1072 for a null argument. */
tbs_status_t hvfs_get_fstat(hvfs_h_t *handle, const char *server_pname, int flag, tbs_fstat_db_t *fstat);
/* Copies the file at the server pathname into local_pname (created or truncated), its status
 * into *fstat (owner and group in this client's form). Results as hvfs_get_fstat, or the
 * status of a failed transfer. After a failed transfer, or one of a file of type 0 (sent
 * until the server half-closes), the handle is good only for hvfs_free_handle. */
tbs_status_t hvfs_retrieve_file(hvfs_h_t *handle, const char *server_pname, const char *local_pname,
                                tbs_fstat_db_t *fstat);
/* Copies local_pname to the server pathname with the status *fstat (a file type of 0 sends
 * until this client half-closes). Results and the handle afterwards as hvfs_retrieve_file. */
tbs_status_t hvfs_store_file(hvfs_h_t *handle, const char *local_pname, const char *server_pname,
                             const tbs_fstat_db_t *fstat);

/* The library's catalog ("hvfs_lib", module "hvfs", facility 23, numbers 2 to 47). */
const imsg_msg_table_t *_hvfs_hvfs_msg_table_adr(void);

/* A TCP socket connected to address, with keep-alive and no-delay; -1 with *error set to
 * the socket error on failure (22 for an address of another family). Failures other than
 * a bad address print catalog messages. */
int hvfs_sockutl_connect(const ks_sockaddr_storage_t *address, int *error);

/* The bulk stream of one file over a connected blocking socket: the marker "HVFS", the
 * file's bytes, then an 80-byte acknowledgement from the receiver carrying the size it
 * wrote (low and high 32 bits, each in network order, then the marker, then zeros).
 * Both return 0 or a system error number (22 for a broken stream) after printing why, and
 * the bytes moved (marker excluded) into *count. A failure leaves the socket to reset the
 * connection when closed, unless the peer reset it. */
/* Sends the file at local_pname; with wait_handshake first reads the receiver's marker;
 * with half_close shuts down sending after the last byte (the receiver reads until the
 * end) and receiving after the acknowledgement, which must carry the file's size. */
int hvfs_sockutl_sendfile(int socket, const char *local_pname, int half_close, int wait_handshake,
                          ks_uint64_t *count);
/* Receives into local_pname (created or truncated): until the sender half-closes with
 * until_end (and then half-closes after the acknowledgement), else exactly expected bytes
 * (surplus bytes are not read); with send_handshake sends the marker first. */
int hvfs_sockutl_recvfile(int socket, const char *local_pname, int until_end, ks_uint64_t expected,
                          int send_handshake, ks_uint64_t *count);

#ifdef __cplusplus
}
#endif

#endif
