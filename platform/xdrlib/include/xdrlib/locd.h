/* The location broker: hosts, registered servers, services started on demand and knobs,
 * kept as files under $HELVANE_HOME/locd/ behind an advisory lock, so that separate
 * processes see one another. No broker process. */
#ifndef XDRLIB_LOCD_H
#define XDRLIB_LOCD_H

#include <sys/types.h>

#include "kssvclib/ks_sockaddr.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"

typedef struct locd_handle_s *locd_handle_t;

enum { LOCD_TRANSPORT_UDP = 1, LOCD_TRANSPORT_TCP = 2 };
#define LOCD_MAX_ADDRS 2
/* "Any path" in locd_list_matching_servers (null means the same). */
#define LOCD_ANY_PATH ((const char *)-1)

typedef struct locd_server_spec {
    u_int program;
    u_int version;
    u_int transport; /* LOCD_TRANSPORT_* */
} locd_server_spec_t;

typedef struct locd_server_addrs {
    u_int count;
    ks_sockaddr_storage_t addrs[LOCD_MAX_ADDRS];
} locd_server_addrs_t;

/* One registration of locd/servers. */
typedef struct locd_server_entry {
    char host[64];
    u_int program;
    u_int version;
    u_int transport;
    tbs_uuid_t uuid; /* replica or view uuid; null for none */
    char path[1024]; /* storage path; empty for none */
    char service[64];
    u_int addr_count;
    ks_sockaddr_storage_t addrs[LOCD_MAX_ADDRS];
    int pid;
} locd_server_entry_t;

typedef struct locd_server_node {
    struct locd_server_node *next;
    locd_server_entry_t entry;
} locd_server_node_t;

typedef struct locd_server_list {
    locd_server_node_t *head;
    u_int count;
} locd_server_list_t;

/* One line of locd/hosts. */
typedef struct locd_host_info {
    char host[64];
    char os_name[32];       /* "Linux", "Windows NT", "Windows 95" or empty */
    char registry_host[64];
    int heterogeneous;
    int reachable;
    int broker_running;
    int protocol_too_old;
} locd_host_info_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Handle on a host's broker: 1002 when the host is unknown, 1004 when its broker is down. */
tbs_status_t locd_get_handle(const char *host, locd_handle_t *handle);
tbs_status_t locd_get_handle_prim(const char *host, int unused, locd_handle_t *handle);
void locd_free_handle(locd_handle_t handle);
void locd_free_cached_handles(void);
const char *locd_handle_host(locd_handle_t handle);

/* Servers of the host matching the spec; a null uuid and an empty (or null) path match any.
 * The addresses of the newest registration come first. 1002 when none is registered. */
tbs_status_t locd_find_server(locd_handle_t handle, const locd_server_spec_t *spec, const tbs_uuid_t *uuid,
                              const char *path, locd_server_addrs_t *out);

/* Registrations of the host filtered by program, version, transport (-1 = any), uuid (null =
 * any) and path (null or LOCD_ANY_PATH = any). The list is empty, not an error, when none
 * match. Free it with locd_destroy_server_entry_list. */
tbs_status_t locd_list_matching_servers(locd_handle_t handle, int program, int version, int transport,
                                        int unused1, const tbs_uuid_t *uuid, const char *path, int unused2,
                                        locd_server_list_t *out);
tbs_status_t locd_list_servers(locd_handle_t handle, locd_server_list_t *out);
/* Copy of the node's entry in the area (area 1: free with stg_free); null on exhaustion. */
locd_server_entry_t *locd_get_server_entry(locd_handle_t handle, const locd_server_node_t *node, stg_area_t area);
void locd_destroy_server_entry_list(locd_server_list_t *list);

/* Host facts: 0; 1002 unknown; 1004 broker down; 1007 protocol too old. */
tbs_status_t locd_hostinfo(const char *host, locd_host_info_t *out);
/* locd_hostinfo with a time-out in seconds (the table is local: the time-out never ends
 * the call early). */
tbs_status_t locd_hostinfo_timeout(const char *host, int seconds, locd_host_info_t *out);
/* Clears a host-info record (it owns nothing). Null accepted. */
void locd_hostinfo_free(locd_host_info_t *info);
/* Non-zero when the host is of another kind of system; a negative status on failure. */
int locd_is_hetero_server(const char *host);
/* Resolves a host through the host table: every known host is on loopback. */
tbs_status_t locd_host_address(const char *host, ks_sockaddr_storage_t *out);

/* Registration by servers: adds the entry (pid is taken from the caller when 0) and
 * replaces an earlier registration of the same host, program, version, transport, uuid and
 * path made by the same pid; another live process's registration of that key stays. */
tbs_status_t locd_register_server(const locd_server_entry_t *entry);
/* Removes the calling process's registration of the entry's key; another process's
 * registration of it is left alone (1002 when the caller has none). */
tbs_status_t locd_unregister_server(const locd_server_entry_t *entry);
/* The count entries registered as locd_register_server registers one, in one rewrite of
 * the table: all of them, or none and 1072 when one is malformed or count is 0. */
tbs_status_t locd_register_servers(const locd_server_entry_t *entries, u_int count);
/* Removes the calling process's registrations of the count entries' keys in one rewrite of
 * the table (1002 when the caller has none of them). */
tbs_status_t locd_unregister_servers(const locd_server_entry_t *entries, u_int count);
/* Removes every registration of a process. */
tbs_status_t locd_unregister_pid(int pid);

/* Host table administration (test fixtures, the demo): adds or replaces a host line. */
tbs_status_t locd_set_host(const locd_host_info_t *info);
tbs_status_t locd_remove_host(const char *host);

#ifdef __cplusplus
}
#endif

/* A connection to a server found through the broker. The caller sets socket to -1 and its
 * two settings before connecting (they are kept as given); locd_connect_to_server fills the
 * rest. */
struct __rpc_client;
typedef struct locd_connection {
    ks_sockaddr_storage_t addr;  /* the server's address */
    int socket;                  /* -1 while no connection is open */
    int flag;                    /* caller's setting */
    int stream;                  /* caller's setting: non-zero for the connection-oriented transport */
    struct __rpc_client *client; /* RPC client of the program; null while none is open */
    locd_handle_t broker;        /* the host's broker handle used; release with locd_free_handle */
} locd_connection_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Connects to the server of host for spec serving uuid (null: any) at host_path (null or
 * empty: any). When none is registered and locd/services names service, the service is
 * started (once, whoever else asks at the same time) and its registration awaited on the
 * process clock for at most 60 seconds. Fills the client (created for spec's program,
 * version and transport), its socket, the address and the broker handle; the caller
 * destroys the client and releases the handle with locd_free_handle. 0; 1002 unknown host,
 * or no server and none started; 1004 broker down, or no registered address answers;
 * 1072 for missing arguments. On failure nothing is left to release.
 *
 * locd/services: one line per service, its name then the program and its arguments, each
 * word percent-escaped as in the other tables. */
tbs_status_t locd_connect_to_server(const char *host, const locd_server_spec_t *spec, locd_connection_t *connection,
                                    const tbs_uuid_t *uuid, const char *host_path, const char *service);

#ifdef __cplusplus
}
#endif

/* Registration of a server by its socket vector: the loopback addresses it listens on. */
typedef locd_server_addrs_t locd_sockvec_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the addresses of sockvec (1 or 2, IPv4 or IPv6) for spec under host (null: this
 * host's short name), with the replica or view uuid (null for none) and storage path (null
 * for none), for the calling process. *registered (when not null) receives the entry as
 * registered, for locd_unregister_server. 1072 for a malformed vector, spec or name; else
 * the status of locd_register_server. */
tbs_status_t locd_register_server_sockvec(const locd_sockvec_t *sockvec, const locd_server_spec_t *spec,
                                          const char *host, locd_server_entry_t *registered,
                                          const tbs_uuid_t *uuid, const char *path);

/* count (at least 1) TCP sockets bound to the loopback address at port (0: an ephemeral
 * one each), not yet listening, into *sockets (free with stg_free), their number into
 * *made. flags is not used. 0; 1072 for a bad argument; the status of the socket error. */
tbs_status_t locd_alloc_sockets(int count, int port, int flags, int **sockets, int *made);
/* Prints the socket's local address as "address:port" (a plain line). */
void locd_print_socket_info(int socket);

#ifdef __cplusplus
}
#endif

#endif
