/* Server side of ONC RPC over TCP on loopback, for services the system hosts and for the
 * stand-in servers. One thread accepts; each connection is served by a thread of its own,
 * so a slow procedure delays only its own connection. A connection's thread is joined as
 * soon as it ends. */
#ifndef KSSVCLIB_KS_SVC_H
#define KSSVCLIB_KS_SVC_H

#include "kssvclib/ks_sockaddr.h"
#include "kssvclib/ks_xdr.h"

/* Largest request record (all fragments together) a connection accepts; a peer that
 * announces more is disconnected. Buffers grow only as bytes arrive. */
#define KS_SVC_MAX_RECORD (64u * 1024u * 1024u)

typedef struct ks_svc_server ks_svc_server_t; /* a listening transport */
typedef struct ks_svc_xprt ks_svc_xprt_t;     /* one accepted connection */

typedef struct ks_svc_req {
    u_int rq_prog;
    u_int rq_vers;
    u_int rq_proc;
    ks_svc_xprt_t *rq_xprt;
    void *rq_context; /* the context given to ks_svc_register */
} ks_svc_req_t;

/* Called once per request on the connection's thread; must answer with exactly one of
 * ks_svc_sendreply, ks_svcerr_* or ks_svc_drop before it returns (no answer counts as a
 * drop). Credentials of flavors AUTH_NONE and AUTH_SYS are accepted after parsing; other
 * flavors are refused before dispatch. */
typedef void (*ks_svc_dispatch_t)(ks_svc_req_t *request, ks_svc_xprt_t *xprt);

#ifdef __cplusplus
extern "C" {
#endif

/* Listens on host:port (null host = 127.0.0.1; port 0 = ephemeral); null on failure. */
ks_svc_server_t *ks_svc_tcp_create(const char *host, int port);
int ks_svc_port(const ks_svc_server_t *server);
/* The bound address. */
void ks_svc_address(const ks_svc_server_t *server, ks_sockaddr_storage_t *out);
/* Adds program/version to the transport; non-zero on success. Requests for an unknown
 * program or version get the RPC program errors. */
int ks_svc_register(ks_svc_server_t *server, u_int program, u_int version, ks_svc_dispatch_t dispatch,
                    void *context);
/* Starts serving on background threads; non-zero on success. */
int ks_svc_start(ks_svc_server_t *server);
/* Stops accepting, closes every connection, waits for the threads and frees the server.
 * A dispatch in progress is waited for; not to be called from a dispatch. */
void ks_svc_destroy(ks_svc_server_t *server);
/* Connections accepted so far. */
unsigned long ks_svc_accept_count(const ks_svc_server_t *server);

/* Limits. A new server takes "svc_max_connections=" and "svc_idle_timeout=" (seconds) of
 * $HELVANE_HOME/config/host when they are set. */
#define KS_SVC_DEFAULT_MAX_CONNECTIONS 256
/* Most connections served at once; one beyond it is accepted and closed at once (counted
 * as refused). 0 or less: the default, 256. */
void ks_svc_set_max_connections(ks_svc_server_t *server, int max_connections);
/* Closes a connection from which nothing has arrived for seconds on the process clock
 * (clock.h), between requests or inside one; 0 or less (the default): never. A request
 * being dispatched does not count as idle. */
void ks_svc_set_idle_timeout(ks_svc_server_t *server, long seconds);

typedef struct ks_svc_stats {
    unsigned long accepted;        /* connections served (ks_svc_accept_count) */
    unsigned long refused;         /* accepted and closed at once: over the limit */
    unsigned long accept_failures; /* failed accepts (out of descriptors...); each one is
                                      followed by a short back-off on the process clock */
    unsigned long idle_closed;     /* connections closed by the idle time-out */
    unsigned long live;            /* connections whose descriptor is open now (served, or
                                      ended and about to be reaped) */
} ks_svc_stats_t;
/* The server's counters; zeros for a null server. */
void ks_svc_get_stats(ks_svc_server_t *server, ks_svc_stats_t *out);

/* Called once for each connection that ends (peer gone, dropped, idle, or closed by
 * ks_svc_destroy), on the connection's thread, after its last answer and before its
 * descriptor is closed. Set before ks_svc_start (refused after). */
typedef void (*ks_svc_close_hook_t)(unsigned long connection, void *context);
void ks_svc_on_close(ks_svc_server_t *server, ks_svc_close_hook_t hook, void *context);
/* The connection's number: 1, 2, ... in accept order, never reused within a server; 0 for
 * null. A dispatch uses it to tie state to the connection that made it. */
unsigned long ks_svc_connection(const ks_svc_xprt_t *xprt);
/* The connection's TCP socket, for a dispatch that moves raw bytes on it after its answer
 * (the connection reads exactly one request at a time, so nothing of those bytes has been
 * read ahead); -1 for a UDP request or null. Valid only inside the dispatch. */
int ks_svc_socket(const ks_svc_xprt_t *xprt);

/* Decodes the request's arguments (again from their start on each call); zero when they do
 * not decode. Valid only inside the dispatch. */
bool_t ks_svc_getargs(ks_svc_xprt_t *xprt, xdrproc_t in_proc, void *in);
bool_t ks_svc_freeargs(ks_svc_xprt_t *xprt, xdrproc_t in_proc, void *in);
/* Sends a successful reply with the encoded result (null out_proc: no result). Zero when the
 * result does not encode (nothing is sent, another answer may follow) or the connection is
 * gone. A second answer to one request is refused. */
bool_t ks_svc_sendreply(ks_svc_xprt_t *xprt, xdrproc_t out_proc, void *out);
void ks_svcerr_noproc(ks_svc_xprt_t *xprt);
void ks_svcerr_decode(ks_svc_xprt_t *xprt);
void ks_svcerr_systemerr(ks_svc_xprt_t *xprt);
/* Closes the connection without answering; the client sees a receive failure. */
void ks_svc_drop(ks_svc_xprt_t *xprt);
/* The peer's address. */
void ks_svc_peer(const ks_svc_xprt_t *xprt, ks_sockaddr_storage_t *out);

/* Non-zero while the TCP connection of xprt is open (its peer has not closed it). xprt may
 * be a connection that has ended already; it is only compared, never followed, then. */
int ks_svc_xprt_is_open(ks_svc_server_t *server, const ks_svc_xprt_t *xprt);

/* UDP transport serving the programs registered on a TCP server: each datagram is one
 * request, answered to its sender with one datagram (ks_svc_sendreply as over TCP; a drop
 * sends nothing). Requests are served one at a time on the transport's thread. */
typedef struct ks_svc_udp ks_svc_udp_t;
/* Binds host:port (null host = 127.0.0.1; port 0 = ephemeral) for server's programs; null
 * on failure. */
ks_svc_udp_t *ks_svc_udp_create(ks_svc_server_t *server, const char *host, int port);
int ks_svc_udp_port(const ks_svc_udp_t *udp);
void ks_svc_udp_address(const ks_svc_udp_t *udp, ks_sockaddr_storage_t *out);
/* Starts serving; non-zero on success. */
int ks_svc_udp_start(ks_svc_udp_t *udp);
/* Stops serving and frees the transport; destroy it before its server. */
void ks_svc_udp_destroy(ks_svc_udp_t *udp);
/* Serves one datagram request received from peer on fd (used by the UDP transport). */
void ks_svc_serve_datagram(ks_svc_server_t *server, int fd, const ks_sockaddr_storage_t *peer, const char *bytes,
                           size_t length);

#ifdef __cplusplus
}
#endif

#endif
