/* The database protocol client: connections shared per server host, database sessions,
 * the calls that need no open database, the default client and call time-out, the hooks of
 * the call frame, the "dbrpc" catalog and the release calls.
 *
 * Statuses are db_status_t values unless said otherwise.
 *
 * Threads: every call of this library may be made from several threads at once. The
 * process-wide state (the connection list with each connection's use count, the default
 * client, the call time-out) is guarded by one lock inside the library. Calls on one
 * connection from several threads are sent one after the other. A session handle, and what
 * a call hands back, belong to the caller: two threads that share a handle serialise their
 * use of it themselves, and closing it (db_close_db) must not race with a call on it. */
#ifndef DBWIRELIB_DBRPC_H
#define DBWIRELIB_DBRPC_H

#include "dbwirelib/db_connection_procs.h"
#include "dbwirelib/db_types.h"
#include "kssvclib/imsg.h"

/* Indexes of the catalog that the client prints. */
enum {
    DBRPC_MSG_NO_LOCD = 9,       /* host */
    DBRPC_MSG_NO_DB_SERVER = 10, /* host */
    DBRPC_MSG_CALL_FAILED = 11,  /* call name, host, status */
    DBRPC_MSG_MAP_LOCAL = 23,    /* status text */
    DBRPC_MSG_MAP_REMOTE = 25    /* status text */
};

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* The "dbrpc" catalog (static storage), shared with the database server. */
const imsg_msg_table_t *_dbrpc_db_server_msg_table_adr(void);

/* Prints "dbwirelib", the version and the build date as one plain line. */
void dbwirelib_print_verid(void);

/* Default client. dbrpc_open_transport makes a client for the host (program 0: 390515,
 * version 0: 3) over TCP, else UDP, makes it the default client (an earlier default client
 * is left alone) and returns it; null with a message when host is null or no client can be
 * made. dbrpc_close_transport destroys the client (null: the default client) and forgets it
 * when it was the default. */
CLIENT *dbrpc_open_transport(const char *host, u_int program, u_int version);
void dbrpc_close_transport(CLIENT *client);
/* Runs the client's (null: the default client's) free-result operation. */
bool_t dbrpc_free_result(CLIENT *client, xdrproc_t decoder, void *result);
/* Sets the call time-out of every later call, and applies it to the client (null: the
 * default client, if any). Returns 1. */
int dbrpc_change_timeout(CLIENT *client, long seconds, long microseconds);
/* Applies a retry time-out to the client (null: the default client, if any); the call
 * time-out stays. Returns 1. */
int dbrpc_change_retry_timeout(CLIENT *client, long seconds, long microseconds);

/* Hooks of the call frame; every generated call runs them, nothing else should.
 * exit_before inhibits interrupts and returns 0. exit_after enables them again and maps
 * the identities in the results (args and result may be null); 0, or 1 after setting
 * *status to 1 when a mapping failed. exit_error sets *status to 12 for a procedure the
 * server lacks (RPC status 10) and otherwise marks every connection of the client broken
 * and sets 13; returns -1. */
int dbrpc_c_stub_exit_before(u_int procedure, void *args, void *result, db_status_t *status);
int dbrpc_c_stub_exit_after(u_int procedure, void *args, void *result, db_status_t *status);
int dbrpc_c_stub_exit_error(CLIENT *client, u_int procedure, int rpc_status, db_status_t *status);
/* Prints text and the client's last call error. Without a client, through the default
 * client, else perror. Nothing for RPC status 10 or a procedure that is never printed.
 * Returns 1. */
int dbrpc_clnt_perror(u_int procedure, int rpc_status, CLIENT *client, const char *text);

/* A connection to the database server of host, shared with earlier users while the server
 * allows (procedure 221); else a new one found through the host's location broker and opened
 * with the contact call (levels 11, 10, 9). *connection is null unless the status is 0.
 * 1: no host name, no memory, no broker or no server registered (with a message); 4: no TCP
 * connection; 12: no level agreed; 13: the contact call failed; the status of a failed 221. */
db_status_t db_connect_db(const char *host, db_connection_t **connection);
/* Releases one use; the last one closes the connection. Returns 0. */
db_status_t db_disconnect_db(db_connection_t *connection);

/* Opens a database session (procedure 337) with the client description
 * "<host>,pid==<pid>,euid==<sid>, <command>" (at most 529 characters: the command is cut).
 * *dbh is the new handle, released by db_close_db. A failure releases the connection. */
db_status_t db_open_db(const char *host, const char *db_pathname, db_intent_t intent,
                       vob_feature_level_t feature_level, db_db_h_t *dbh);
/* Closes the session (procedure 4, unless its connection is broken), releases the
 * connection and frees the handle. 1 for a handle without connection. */
db_status_t db_close_db(db_db_h_t dbh);

/* Calls that need no open database: each connects to the host, runs its procedure and
 * releases the connection. */
db_status_t db_create_db(const char *host, const char *db_pathname, int32_t creation_kind);
/* Level 9 servers take schema 54 only (procedure 219, the schema is not sent); levels 10
 * and 11 any (procedure 374); 12 otherwise, with nothing sent. */
db_status_t db_create_db_schema(const char *host, const char *db_pathname, int32_t creation_kind,
                                long schema_version);
db_status_t db_delete_db(const char *host, const char *db_pathname);
db_status_t db_delete_db_log(const char *host, const char *db_pathname, const char *login);
db_status_t db_get_schema_version(const char *host, const char *db_pathname, long *schema_version,
                                  long *second_version);
/* Sends the host name's first character only. versions (room for most_wanted entries) is
 * filled only when given; the number of versions is handed over either way. */
db_status_t db_get_schema_versions(const char *host, long schema_version, tbs_boolean_t *supported,
                                   int most_wanted, long *versions, int *version_count, int *further);
/* Asks every database server registered on host to let go of the VOB (procedure 351); a
 * refusal prints a warning and the loop goes on. Always 0. */
db_status_t db_detach_from_vob(const char *host, const char *vob_storage);
/* Prints the last call error of the handle's client after text; nothing without a client. */
void db_report_error(db_db_h_t dbh, const char *text);

/* Runs procedure 86 asking only for what the out-parameters want: (directories, names,
 * count), shared, location, pool, config record. The catalog arrays are handed over:
 * release them with db_do_free_info. */
db_status_t db_do_get_info(db_db_h_t dbh, ks_uint32_t object, db_dbid_t **directories, ks_char_ptr_t **names,
                           int *count, tbs_boolean_t *shared, db_dbid_t *location, db_dbid_t *pool,
                           db_dbid_t *config_record);
/* Releases what procedure 86 handed over (count entries of each array). Returns 0. */
db_status_t db_do_free_info(db_db_h_t dbh, db_dbid_t *directories, ks_char_ptr_t *names, int count);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
