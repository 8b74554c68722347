/* The administration client: client and service handles for a host's administration
 * server, location-broker pass-throughs, the transport opener, the calling discipline's
 * settings, the message catalogs and the version line.
 *
 * Statuses: 0; 1001 failure already reported; 1002 no location broker (or nothing found);
 * 1004 remote call failed; 1007 the server lacks the procedure; 1062 no memory; 1072 bad
 * argument; 1084 a reply that does not fit the caller's buffer. No call is thread-safe against
 * another that changes the process-wide time-out or last-opened client. */
#ifndef ADMPROPLIB_ADM_H
#define ADMPROPLIB_ADM_H

#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>

#include "admproplib/adm_handle.h"
#include "kssvclib/imsg.h"
#include "tbs_status.h"
#include "xdrlib/locd.h"
#include "xdrlib/locd_clnt.h"

/* The program the administration server serves. */
#define ADM_SERVER_PROGRAM 390523
#define ADM_SERVER_VERSION 1

/* Catalog indexes this library prints ("adm" catalog). */
enum {
    ADM_MSG_NO_MEMORY = 15,
    ADM_MSG_PROBLEM_STARTING = 17,
    ADM_MSG_SEE_LOGS = 18,
    ADM_MSG_ENTERING = 19,
    ADM_MSG_CANT_VERIFY_HOSTNAME = 45,
    ADM_MSG_CANT_BIND = 57,
    ADM_MSG_OPERATION_FAILED = 61,
    ADM_MSG_COUNT = 77
};
#define STGLOC_MSG_COUNT 16

#ifdef __cplusplus
extern "C" {
#endif

/* Binds a client to the administration server of host: the broker's addresses for
 * {390523, 1, TCP} are tried in order, the first that connects is kept, and the client
 * authenticates as credmap_auth_create_default (host) makes it. 0 with *handle set; on
 * failure *handle is null: 1002 when host has no reachable location broker (nothing
 * printed), the broker's status when it knows no server (catalog indexes 17 and 18
 * printed), 1001 when no address connects (the client-creation error printed) or the
 * authenticator cannot be made, 1072 for a null argument. */
tbs_status_t adm_get_handle(const char *host, adm_handle_t **handle);
/* Destroys the client's authenticator and client and frees the handle; clears *handle. A
 * null pointer or handle is accepted. Always 0. */
tbs_status_t adm_free_handle(adm_handle_t **handle);

/* A service handle for host: in-process for an empty (or null) host or this host, with
 * *unreachable cleared; otherwise as adm_get_direct_svch. 1062 when the record cannot be
 * made. Free with adm_free_svch. */
tbs_status_t adm_get_svch(const char *host, adm_svch_t **svch, int *unreachable);
/* A direct service handle (an empty host means this host's server). When no client handle
 * can be bound: *unreachable = 1, *svch untouched, result 0. 1062 when the record cannot be
 * made (the client handle freed). */
tbs_status_t adm_get_direct_svch(const char *host, adm_svch_t **svch, int *unreachable);
/* An in-process service handle; 1062 when it cannot be made. */
tbs_status_t adm_get_inproc_svch(adm_svch_t **svch);
/* Copies the handle's kind, client handle and host (each out may be null). Always 0. */
tbs_status_t adm_get_svch_info(const adm_svch_t *svch, int *kind, adm_handle_t **handle, const char **host);
/* Clears *svch, then frees the host copy, the client handle and the record. Null accepted.
 * Always 0. */
tbs_status_t adm_free_svch(adm_svch_t **svch);
/* Does name denote the service handle's host? *mismatch: 1 when it does not. In-process: 1
 * for a non-empty name that is not this host, else 0, result 0. Direct: asks the server
 * (adm_vrfy_hostname_r); a failure other than 1007 prints indexes 45 and 18 and is
 * returned; 1007 is returned silently. */
tbs_status_t adm_vrfy_hostname(const adm_svch_t *svch, const char *name, int *mismatch);

/* The location broker's client list of host (selector as locd_clnt_list_get takes it),
 * fetched in batches of 1024 and deep-copied into one array (malloc'd; free with
 * adm_clnt_list_free). 1002 without a broker; the broker's status otherwise, with *count 0
 * and *array null. */
tbs_status_t adm_clnt_list_get(const char *host, int selector, uint32_t *count, locd_clnt_list_elem_t **array);
/* Frees the ten strings of each element and the array; clears *array. */
void adm_clnt_list_free(uint32_t count, locd_clnt_list_elem_t **array);
/* One element of host's client list by its key, deep-copied into *element (free with
 * adm_clnt_list_lookup_free). 1002 without a broker; the broker's status otherwise. */
tbs_status_t adm_clnt_list_lookup(const char *host, const char *key, locd_clnt_list_elem_t *element);
void adm_clnt_list_lookup_free(locd_clnt_list_elem_t *element);
/* locd_hostinfo unchanged; the free call clears the record (it owns nothing). */
tbs_status_t adm_hostinfo(const char *host, locd_host_info_t *info);
void adm_hostinfo_free(locd_host_info_t *info);
/* Records a registry configuration change with host's broker (level 3): 1002 without a
 * broker, else the broker's status. */
tbs_status_t adm_rgy_svr_conf_change(const char *host, int code);
tbs_status_t adm_rgy_clnt_conf_change(const char *host, int code, const char *value);

/* A client of program (0: 390523) version (0: 1) on server over TCP, else UDP; remembered as
 * the last-opened client. Null on failure: a null server prints
 * "admin_open_transport(): servername (nil)!" on standard error, a failed creation the
 * client-creation error for "ADMIN". */
CLIENT *admin_open_transport(const char *server, u_int program, u_int version);
/* The same, reporting instead of printing: *status 0 on success, -1 on failure with the
 * client-creation error for "ADMIN" written into error_text (size bytes, cut to fit). */
CLIENT *admin_open_transport_err(const char *server, u_int program, u_int version, char *error_text, size_t size,
                                 int *status);
/* Destroys a client (its authenticator first); clears the last-opened client when it is
 * that one. Null accepted. */
void admin_destroy_client(CLIENT *client);
/* Stores the process-wide call time-out (default 300 s) and sets it on client (control 1);
 * the retry form sets client's retry time-out (control 4). Null client: only the store. */
void admin_set_timeout(CLIENT *client, struct timeval timeout);
void admin_set_retry_timeout(CLIENT *client, struct timeval timeout);

/* The error routine of the procedures that are never repeated: stores 1007 for RPC status
 * 10 and 1004 for any other in *status, and returns -1. */
int adm_rpc_no_retry(CLIENT *client, u_int procedure, tbs_status_t *status, int flags);

/* The "adm" and "stgloc" catalogs. */
const imsg_msg_table_t *_adm_adm_msg_table_adr(void);
const imsg_msg_table_t *_stgloc_adm_msg_table_adr(void);

/* Prints the library's version line. */
void admproplib_print_verid(void);

#ifdef __cplusplus
}
#endif

#endif
