/* ONC RPC client handles over libtirpc. */
#ifndef KSSVCLIB_KS_RPC_H
#define KSSVCLIB_KS_RPC_H

#include <sys/time.h>
#include <sys/types.h>

#include "kssvclib/ks_sockaddr.h"
#include "kssvclib/ks_xdr.h"

struct __rpc_client;
typedef struct __rpc_client CLIENT;
struct __auth;
typedef struct __auth AUTH;

/* RPC call statuses (the values of libtirpc's enum clnt_stat). */
enum {
    KS_RPC_SUCCESS = 0,
    KS_RPC_CANTENCODEARGS = 1,
    KS_RPC_CANTDECODERES = 2,
    KS_RPC_CANTSEND = 3,
    KS_RPC_CANTRECV = 4,
    KS_RPC_TIMEDOUT = 5,
    KS_RPC_VERSMISMATCH = 6,
    KS_RPC_AUTHERROR = 7,
    KS_RPC_PROGUNAVAIL = 8,
    KS_RPC_PROGVERSMISMATCH = 9,
    KS_RPC_PROCUNAVAIL = 10,
    KS_RPC_CANTDECODEARGS = 11,
    KS_RPC_SYSTEMERROR = 12
};

/* Control codes. */
enum { KS_CLSET_TIMEOUT = 1, KS_CLSET_RETRY_TIMEOUT = 4 };

typedef struct ks_rpc_err {
    int status;      /* KS_RPC_* */
    int error_number; /* errno of a transport failure (ECONNRESET is "connection reset") */
} ks_rpc_err_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Client for host/program/version over "tcp" or "udp"; null on failure (see
 * ks_clnt_pcreateerror). The installed server resolver (the location broker's) is asked
 * first; its address is used as it is. Without a resolver or an answer from it, libtirpc's
 * clnt_create looks the program up on the host. */
CLIENT *ks_clnt_create(const char *host, u_int program, u_int version, const char *transport);
/* TCP client to addr (IPv4 or IPv6). *sock of -1 makes and connects a socket and returns it
 * in *sock; the client then closes it when destroyed. A socket the caller gives must be
 * connected and is left open. send_size / recv_size: 0 for the defaults. Null on failure
 * (see ks_clnt_spcreateerror). */
CLIENT *sysutl_clnttcp_create_ext(const ks_sockaddr_storage_t *addr, u_int program, u_int version,
                                  int *sock, u_int send_size, u_int recv_size);
CLIENT *sysutl_clnttcp_create(const ks_sockaddr_storage_t *addr, u_int program, u_int version);
/* UDP client to addr; retransmits every 3 seconds within the call's time-out. */
CLIENT *sysutl_clntudp_create(const ks_sockaddr_storage_t *addr, u_int program, u_int version);
CLIENT *ks_clnttcp_create(const ks_sockaddr_storage_t *addr, u_int program, u_int version, int *sock,
                          u_int send_size, u_int recv_size);
CLIENT *ks_clnttcp_create_sockaddr(const ks_sockaddr_storage_t *addr, u_int program, u_int version,
                                   int *sock, u_int send_size, u_int recv_size);

/* One call; returns a KS_RPC_* status (KS_RPC_SYSTEMERROR for a null client). */
int ks_clnt_call(CLIENT *client, u_int procedure, xdrproc_t in_proc, void *in, xdrproc_t out_proc, void *out,
                 struct timeval timeout);
/* Runs out_proc in free mode over the record. */
bool_t ks_clnt_freeres(CLIENT *client, xdrproc_t out_proc, void *out);
/* Code 1 sets the call time-out, 4 the retry time-out; info points at a struct timeval.
 * Other codes go to libtirpc's control as they are. */
bool_t ks_clnt_control(CLIENT *client, u_int code, void *info);
/* Status of the last call; error_number is set for KS_RPC_CANTSEND, KS_RPC_CANTRECV and
 * KS_RPC_SYSTEMERROR, else 0. */
void ks_clnt_geterr(CLIENT *client, ks_rpc_err_t *err);
/* "tcp" or "udp" (from the client's socket); null when it cannot be told. */
const char *ks_clnt_transport(CLIENT *client);
/* Destroys the client's authenticator; the client keeps a null one for later calls. */
void ks_clnt_auth_destroy(CLIENT *client);
void ks_clnt_destroy(CLIENT *client);

/* Prints the last call error of the client after the prefix, as an error message (kind 6):
 * "<prefix>: <status text>[; errno = <text>]". */
void ks_clnt_perror(CLIENT *client, const char *prefix);
/* The last client-creation error of this thread, printed (kind 6) / as text (per-thread
 * storage, valid until the next call). */
void ks_clnt_pcreateerror(const char *prefix);
const char *ks_clnt_spcreateerror(const char *prefix);
/* Text of a call status. */
const char *ks_clnt_sperrno(int status);

/* How ks_clnt_create finds the address of a program on a host (the stand-ins register with
 * the location broker, not with a port mapper). xdrlib installs its broker lookup; returns 0
 * and fills out on success. */
typedef int (*ks_server_resolver_t)(const char *host, u_int program, u_int version, int tcp,
                                    ks_sockaddr_storage_t *out);
void ks_set_server_resolver(ks_server_resolver_t resolver);

/* Socket not inherited by child processes. */
void sysutl_set_cloexec_other(int sock, int on);
/* Process-unique 64-bit client identifier: (pid << 32) ^ process start time in µs. */
int64_t sysutl_sock_port_uniquifier(void);


/* UDP client to addr, as sysutl_clntudp_create (the name the VOB-server client uses). */
CLIENT *ks_clntudp_create(const ks_sockaddr_storage_t *addr, u_int program, u_int version);
/* AUTH_UNIX authenticator for the ids on this machine's name; null on failure. Destroy it
 * with ks_auth_destroy unless a client took it over (ks_clnt_set_auth). */
AUTH *ks_authunix_create(uid_t uid, gid_t gid, int group_count, const gid_t *groups);
void ks_auth_destroy(AUTH *auth);
/* Gives the client a new authenticator (the old one is destroyed); the client destroys it
 * with ks_clnt_auth_destroy. */
void ks_clnt_set_auth(CLIENT *client, AUTH *auth);
/* The client's socket, or -1. */
int ks_clnt_socket(CLIENT *client);

#ifdef __cplusplus
}
#endif

#endif
