/* fsrvclilib: the file-server client. The records of the file-server protocol
 * (hvfs_protocol.h), the client handle hvfs_h_t, the settings that decide whether a file
 * server may be used, and the calls that connect a handle and read what its contact gave. */
#ifndef FSRVCLILIB_HVFS_H
#define FSRVCLILIB_HVFS_H

#include <stdint.h>

#include "fsrvclilib/hvfs_protocol.h"
#include "kssvclib/credutl.h"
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
/* Makes later calls on the handle run as the user and primary group of credentials (further
 * groups go along), mapped to the handle's host. 0; 1063 when no authentication can be
 * built for them (an identity the host does not map): the handle's calls would otherwise
 * run as this process's own user, so callers must not go on with it; 1072 for null. */
tbs_status_t hvfs_handle_set_credentials(hvfs_h_t *handle, const credutl_sid_credentials_t *credentials);

/* The contact exchange again on an open handle (15 seconds), to learn whether it still
 * works: 0; the server's refusal; 1007 for another protocol level (the attribute bits kept
 * first); 1004, 1063 or 1001 for a failed call (printed unless quiet). 1072 for null. */
tbs_status_t hvfs_contact(hvfs_h_t *handle, int quiet);
/* Ends the server's service of this client (procedure 2): the reply's status, or 1004, 1063
 * or 1001 for a failed call. 1072 for null. */
tbs_status_t hvfs_exit(hvfs_h_t *handle);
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

/* ---- sockets ---- */

#define HVFS_SOCKUTL_INVALID_SOCKET (-1)

/* A TCP socket connected to address from an explicit local port (49152 to 65535, taken in
 * turn from a process-wide counter; ports in use are skipped), buffers of at least 32768
 * bytes, keep-alive and no-delay; -1 with *error set to the socket error on failure (22 for
 * an address of another family). Failures other than a bad address print catalog
 * messages. */
int hvfs_sockutl_connect(const ks_sockaddr_storage_t *address, int *error);
/* A connection accepted on listening, with keep-alive and no-delay; the peer's address into
 * *peer (cleared first; an IPv4 one without padding bytes). -1 with *error set on failure. */
int hvfs_sockutl_accept(int listening, ks_sockaddr_storage_t *peer, int *error);
/* Listening sockets on ephemeral loopback ports (buffers of at least 32768), *count of them
 * in *sockets (free with stg_free). 0; 1001 with *error set when they cannot be made or one
 * cannot listen (every socket then closed). */
tbs_status_t hvfs_sockutl_listen(int **sockets, int *count, int *error);
/* Raises the send (SO_SNDBUF) or receive (SO_RCVBUF) buffer of socket to wanted, and to at
 * least 32768; a buffer that is already as large is left. Failures are warnings. */
void hvfs_sockutl_set_bufsize(int socket, int option, int wanted);
/* 0, or the socket error after its message. */
int hvfs_sockutl_set_nonblocking(int socket);
/* Closes socket; a failure is printed. */
void hvfs_sockutl_close(int socket);
/* Sets the socket's linger time: with 0 the close that follows resets the connection. */
void hvfs_sockutl_hard_close(int socket, int linger_seconds);

/* Step machines of a connect and an accept on non-blocking sockets. Each step sets *event to
 * the state after it and *socket to the socket (-1 before there is one) and returns 0 or the
 * status of a failure (the state then failed). Free the objects with their _free calls. */
enum {
    HVFS_SOCKUTL_CONN_START = 1,
    HVFS_SOCKUTL_CONN_PENDING = 2, /* wait until the socket is writable (connect) or the
                                      listening socket readable (accept), then step again */
    HVFS_SOCKUTL_CONN_DONE = 3,
    HVFS_SOCKUTL_CONN_FAILED = 4
};
typedef struct hvfs_sockutl_connect hvfs_sockutl_connect_t;
typedef struct hvfs_sockutl_accept hvfs_sockutl_accept_t;
/* 1072 unless address is IPv4 or IPv6 with a specified address and a non-zero port; 1062
 * without memory. */
tbs_status_t hvfs_sockutl_connect_allocate(const ks_sockaddr_storage_t *address, hvfs_sockutl_connect_t **state);
tbs_status_t hvfs_sockutl_connect_nonblock(hvfs_sockutl_connect_t *state, int *event, int *socket);
tbs_status_t hvfs_sockutl_connect_free(hvfs_sockutl_connect_t *state);
tbs_status_t hvfs_sockutl_accept_allocate(int listening, hvfs_sockutl_accept_t **state);
tbs_status_t hvfs_sockutl_accept_nonblock(hvfs_sockutl_accept_t *state, int *event, int *socket);
/* The peer of the accepted connection; null before one was accepted. */
const ks_sockaddr_storage_t *hvfs_sockutl_accept_peer(const hvfs_sockutl_accept_t *state);
tbs_status_t hvfs_sockutl_accept_free(hvfs_sockutl_accept_t *state);

/* ---- the bulk stream ----
 * The file's bytes over a connected socket after a store or retrieve call: the marker
 * "HVFS", the file's bytes, then an 80-byte acknowledgement from the receiver carrying the
 * size it wrote (low and high 32 bits, each in network order, then the marker, then zeros).
 * A handshake, when used, is the receiver's marker sent first. In end-of-stream mode the
 * sender half-closes after its last byte; otherwise the receiver takes exactly the size
 * announced. A failure leaves the socket to reset the connection when it is closed, unless
 * the peer reset it. */

/* States of a transfer, and the events its steps report. */
enum {
    HVFS_XFER_START = 1,
    HVFS_XFER_HANDSHAKE = 2, /* the sender waits until readable, the receiver until writable */
    HVFS_XFER_RECEIVING = 3, /* wait until readable */
    HVFS_XFER_SENDING = 4,   /* wait until writable */
    HVFS_XFER_DONE = 5,
    HVFS_XFER_FAILED = 6
};
#define HVFS_XFER_BUFSIZE_MIN 536

typedef struct hvfs_sockutl_xfer hvfs_sockutl_xfer_t;

/* A transfer over socket of the file at local_pname (borrowed): until_end selects
 * end-of-stream mode; nonblocking lets a step go on until the socket would block (clear: one
 * socket operation per step); handshake as above; to_receive the receiver's expected size.
 * 1072 for a buffer below 536 bytes, 1062 without memory. Free with hvfs_sockutl_xfer_free. */
tbs_status_t hvfs_sockutl_xfer_allocate(int socket, const char *local_pname, int until_end, int nonblocking,
                                        int handshake, ks_uint64_t to_receive, int buffer_size,
                                        hvfs_sockutl_xfer_t **xfer);
/* Closes the file when open and frees the object; null is accepted. 0. */
tbs_status_t hvfs_sockutl_xfer_free(hvfs_sockutl_xfer_t *xfer);
/* The state (HVFS_XFER_*), the bytes moved so far (marker excluded) into *count; null gives
 * HVFS_XFER_FAILED and 0. */
int hvfs_sockutl_xfer_get_state(const hvfs_sockutl_xfer_t *xfer, ks_uint64_t *count);
/* Another socket before the first step; 1072 later or for null. */
tbs_status_t hvfs_sockutl_xfer_set_socket(hvfs_sockutl_xfer_t *xfer, int socket);
/* One step of the sender or the receiver: *event the state after it, *count the bytes moved.
 * 0 while the transfer goes on or has finished; the status of a failure (event 6; a stream
 * of the wrong size gives 0 with event 6); 1072 for a bad object or a step after the end,
 * 1001 for a step after a failure. */
tbs_status_t hvfs_sockutl_sendfile_nonblock(hvfs_sockutl_xfer_t *xfer, int *event, ks_uint64_t *count);
tbs_status_t hvfs_sockutl_recvfile_nonblock(hvfs_sockutl_xfer_t *xfer, int *event, ks_uint64_t *count);

/* The whole stream in one call on a blocking socket, 32768 bytes at a time; 0 or a system
 * error number (22 for a broken stream) after printing why, the bytes moved into *count. */
/* Sends the file at local_pname; with wait_handshake first reads the receiver's marker;
 * with half_close shuts down sending after the last byte (the receiver reads until the
 * end) and receiving after the acknowledgement, which must carry the file's size. */
int hvfs_sockutl_sendfile(int socket, const char *local_pname, int half_close, int wait_handshake,
                          ks_uint64_t *count);
/* Receives into local_pname (created or truncated, mode 0666 less the umask): until the
 * sender half-closes with until_end (and then half-closes after the acknowledgement), else
 * exactly expected bytes (surplus bytes are not read); with send_handshake sends the marker
 * first. */
int hvfs_sockutl_recvfile(int socket, const char *local_pname, int until_end, ks_uint64_t expected,
                          int send_handshake, ks_uint64_t *count);

/* ---- the transfer driver ---- */

struct pollfd;
/* One wait on the descriptors (poll events, any descriptor numbers), run with interrupts
 * inhibited (one level taken when none is held; the caller's nesting as it was afterwards);
 * timeout in seconds. 0 when one is ready; 1004 after the time-out; the status of an
 * interrupted or failed wait. */
tbs_status_t hvfs_xfer_select_inhibited(struct pollfd *fds, unsigned count, int64_t timeout_seconds);

/* Called once at the end of a transfer with its status and the bytes moved. */
typedef void (*hvfs_xfer_callback_t)(tbs_status_t status, u_int count_low, u_int count_high, void *user_data);

/* Moves one file over socket (blocking), sending (send non-zero) local_pname or receiving
 * into it, as fstat says (type 0: end-of-stream mode; the size to receive), each wait
 * bounded by timeout seconds; buffer_size 0 or less means 1460. The socket is closed after
 * a failure, left open after success. Returns the status the callback got; 1072 without
 * calling it for a bad argument. */
tbs_status_t hvfs_xfer_file(int socket, const char *local_pname, int send, int handshake, const tbs_fstat_db_t *fstat,
                            int buffer_size, int64_t timeout, hvfs_xfer_callback_t callback, void *user_data);
/* As hvfs_xfer_file over a new non-blocking connection to address (made within
 * connect_timeout seconds), without handshake, closed at the end; buffer_size 0 or less
 * means 32768. */
tbs_status_t hvfs_xfer_file_connect(const ks_sockaddr_storage_t *address, const char *local_pname, int send,
                                    const tbs_fstat_db_t *fstat, int buffer_size, int64_t connect_timeout,
                                    int64_t transfer_timeout, hvfs_xfer_callback_t callback, void *user_data);
/* As hvfs_xfer_file_connect over one connection accepted on listening within
 * accept_timeout seconds from the host of peer (connections from other addresses are
 * closed and waited past). */
tbs_status_t hvfs_xfer_file_accept(int listening, const ks_sockaddr_storage_t *peer, const char *local_pname,
                                   int send, const tbs_fstat_db_t *fstat, int buffer_size, int64_t accept_timeout,
                                   int64_t transfer_timeout, hvfs_xfer_callback_t callback, void *user_data);

#ifdef __cplusplus
}
#endif

#endif
