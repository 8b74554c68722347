/* The statistics service: a server program registers program 390525 version 1 on its
 * transport and with the location broker, and supplies the data through a table of
 * callbacks; the library decodes requests, calls the callbacks, sends the replies and
 * releases what they used. */
#ifndef SRVSTATSLIB_SVRSTATS_H
#define SRVSTATSLIB_SVRSTATS_H

#include "kssvclib/imsg.h"
#include "kssvclib/ks_svc.h"
#include "kssvclib/stg.h"
#include "srvstatslib/num_stats.h"
#include "srvstatslib/svrstats_proto.h"
#include "xdrlib/locd.h"

#define SVRSTATS_CALLBACKS_VERSION 3u
/* Initial size of each serving thread's storage area. */
#define SVRSTATS_AREA_SIZE 1024

/* Getters fill *count and *elements (allocated in area, which the library empties once the
 * reply is sent) and return the status the client receives. They may run on several
 * threads at once. */
typedef tbs_status_t (*svrstats_get_stats_t)(stg_area_t area, u_int *count, u_int **elements);
typedef tbs_status_t (*svrstats_get_db_stats_t)(stg_area_t area, u_int *count, svrstats_db_stats_t **elements);
typedef tbs_status_t (*svrstats_get_clients_t)(stg_area_t area, u_int *count, svrstats_client_t **elements);
typedef tbs_status_t (*svrstats_get_db_debug_t)(stg_area_t area, u_int *count, svrstats_db_debug_t **elements);
/* Called with the request and the transport before each request is dispatched. */
typedef void (*svrstats_pre_dispatch_t)(ks_svc_req_t *request, ks_svc_xprt_t *xprt);

/* The server's table, kept (not copied) by svrstats_init_transp for the life of the
 * process. Only get_stats is required. */
typedef struct svrstats_callbacks {
    u_int version; /* SVRSTATS_CALLBACKS_VERSION */
    svrstats_get_stats_t get_stats;
    svrstats_get_db_stats_t get_db_stats;
    svrstats_get_clients_t get_connections;
    svrstats_pre_dispatch_t pre_dispatch;
    svrstats_get_clients_t get_all_clients;
    svrstats_get_db_debug_t get_db_debug;
} svrstats_callbacks_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Registers {390525, 1, TCP} with the location broker for the addresses of sockvec, under
 * host (null: this host), with the uuid and storage path (null for none); the library keeps
 * the registration. Returns the broker's status; a failure is also printed as an error
 * naming "locd_register_server". */
tbs_status_t svrstats_register_sockvec(const locd_sockvec_t *sockvec, const tbs_uuid_t *uuid, const char *path,
                                       const char *host);

/* Keeps callbacks (replacing an earlier table) and registers program 390525 version 1 on
 * server. 0; 1007 for a table version other than 3 (nothing is registered); 1072 for a null
 * table or a table without get_stats; 1001 when the transport refuses the program (printed
 * as an error naming "ks_svc_register"). */
tbs_status_t svrstats_init_transp(ks_svc_server_t *server, const svrstats_callbacks_t *callbacks);

/* The request callback given to the transport: serves one request on the calling thread in
 * the thread's storage area (made on its first request, deleted when the thread ends),
 * calling the table's pre-dispatch hook first, and empties the area afterwards. A thread
 * whose record or area cannot be made gets the system error, the failure is printed, and
 * the server goes on serving. */
void svrstats_transp_callback(ks_svc_req_t *request, ks_svc_xprt_t *xprt);

/* Answers one request: procedure 0 an empty reply, 1 to 6 their results, any other number
 * the no-such-procedure error; an argument that does not decode gets the decoding error, a
 * result that cannot be made or sent the system error. */
void svrstats_dispatch(ks_svc_req_t *request, ks_svc_xprt_t *xprt);

/* The procedures. Each builds its reply in the calling thread's storage area (valid until
 * the thread's current request ends) and returns it; null when no area or memory is to be
 * had (printed). Contact: status 0 for client version 1, else 1007; server version 1. The
 * others: the getter's status and elements; 1002 and no elements when the table has no such
 * getter or no table was given. */
svrstats_contact_reply_t *svrstats_contact_call_1_svc(unsigned long *client_version, ks_svc_req_t *request);
#define SVRSTATS_DECLARE_SVC(number, name, type) \
    svrstats_reply_t *svrstats_##name##_1_svc(ks_svc_req_t *request);
SVRSTATS_REPLY_PROCEDURES(SVRSTATS_DECLARE_SVC)
#undef SVRSTATS_DECLARE_SVC

/* The library's catalog: library "svrstats_lib", module "svrstats". */
const imsg_msg_table_t *_svrstats_svrstats_msg_table_adr(void);
enum { SVRSTATS_MSG_OPERATION_FAILED = 0, SVRSTATS_MSG_NO_MEMORY = 1 };

/* Prints the library's version line. */
void srvstatslib_print_verid(void);

#ifdef __cplusplus
}
#endif

#endif
