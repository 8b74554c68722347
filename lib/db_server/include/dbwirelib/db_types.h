/* Wire types of the database protocol (program 390515, version 3): base types, statuses,
 * the database handle, the connection record and the shared records, with their encoders.
 *
 * Every encoder takes the XDR stream and the field, follows the stream's operation (encode,
 * decode, free) and returns non-zero on success. `long` and `u_long` fields are 32 bits on
 * the wire and natural size in memory. */
#ifndef DBWIRELIB_DB_TYPES_H
#define DBWIRELIB_DB_TYPES_H

#include <stdint.h>
#include <sys/time.h>
#include <sys/types.h>

#include "kssvclib/ks_rpc.h"
#include "kssvclib/ks_xdr.h"
#include "tbs_ids.h"
#include "vob_types.h"

#define DB_PROGRAM 390515u
#define DB_VERSION 3u

/* Protocol levels of the contact call, offered from the highest down. */
#define DB_PROTOCOL_LEVEL_HIGH 11u
#define DB_PROTOCOL_LEVEL_LOW 9u

/* The client description of procedure 337: at most 529 characters and its terminator. */
#define DB_CLIENT_INFO_SIZE 530

typedef ks_uint32_t db_dbid_t;
typedef unsigned long db_h_t;
typedef unsigned long db_tid_t;
typedef unsigned long db_rcursor_h_t; /* 0: none, or the end of a listing */
typedef unsigned long db_dump_h_t;
typedef unsigned long db_load_h_t;
typedef unsigned long db_attr_value_h_t;
typedef char *ks_char_ptr_t;

typedef enum db_status {
    DB_OK = 0,
    DB_ERROR = 1,
    DB_NOT_FOUND = 2,
    DB_DEADLOCK = 3,
    DB_TIMED_OUT = 4,
    DB_FORMAT_TOO_OLD = 5,
    DB_FORMAT_TOO_NEW = 6,
    DB_TRANS_INCOMPLETE = 7,
    DB_DBID_NOT_FOUND = 8,
    DB_NEEDS_RECOVERY = 9,
    DB_NO_RECOVERY_NEEDED = 10,
    DB_WRITE_LOCKED = 11,
    DB_INCOMPATIBLE = 12,  /* also: no such procedure, no agreed protocol level */
    DB_COMM_FAILURE = 13,  /* the connection is marked broken */
    DB_NAME_TOO_LONG = 14, /* a reply does not fit the caller's buffer */
    DB_IN_USE = 15,
    DB_EXISTS = 16,
    DB_NO_PERMISSION = 17,
    DB_STATUS_LIMIT = 0x7fffffff /* a server may answer any status: every one must be representable */
} db_status_t;

typedef int32_t db_size_t;
typedef enum db_intent { DB_INTENT_READ = 1, DB_INTENT_WRITE = 2 } db_intent_t;
typedef enum db_area { DB_AREA_MAIN = 1, DB_AREA_DO_LINKS = 2 } db_area_t;
typedef enum db_bound_kind { DB_BOUND_NONE = 1, DB_BOUND_EXCLUSIVE = 2, DB_BOUND_INCLUSIVE = 3 } db_bound_kind_t;
typedef enum db_valid_kind { DB_VALID_ANY = 1, DB_VALID_ENUM = 2, DB_VALID_BOUNDS = 3 } db_valid_kind_t;

/* One TCP connection to the database server of a host, shared by the sessions and
 * handle-less calls made to that host. */
typedef struct db_connection {
    CLIENT *client;      /* owned; destroyed with the record */
    char *server;        /* host name the connection was made for */
    int max_connections; /* users the server allows; 0 until asked, -1 when it allows no sharing */
    int ref_count;       /* open sessions plus handle-less calls in progress */
    int broken;          /* a call failed at the RPC level; never handed out again */
    ks_uint32_t server_level; /* protocol level agreed in the contact call */
    struct db_connection *next;
} db_connection_t;

/* Database handle: the connection of the session and the server's database index. On the
 * wire only the index travels, -1 for a null handle. */
typedef struct db_db_h_rec {
    db_connection_t *connection;
    int index;
} db_db_h_rec_t;
typedef db_db_h_rec_t *db_db_h_t;

/* Client text of a transaction start: kind 1 carries the command text, kind 0 an absent
 * single character. */
typedef enum db_trans_text_kind { DB_TRANS_TEXT_NONE = 0, DB_TRANS_TEXT_COMMAND = 1 } db_trans_text_kind_t;
typedef struct db_trans_text {
    int32_t kind;
    union {
        char *command;  /* kind 1; never null */
        char *nothing;  /* kind 0; sent absent */
    } u;
} db_trans_text_t;

/* An attribute value; the attribute type's value type says which field holds it. */
typedef struct db_attr_value {
    int32_t int_value;
    double real_value;
    struct timeval time_value;
    db_attr_value_h_t value_handle;
} db_attr_value_t;

/* An inherited hyperlink. */
typedef struct db_hlink_info {
    ks_uint32_t from;
    ks_uint32_t to;
    tbs_oid_t hlink_oid;
    int32_t flags;
} db_hlink_info_t;

/* A stored replication log entry. */
typedef struct db_oplog_entry {
    ks_uint32_t replica;
    vob_oplog_id_t id;
    int64_t op_time;
    ks_uint32_t op_code;
    int32_t event_count;
    u_int events_len;
    db_dbid_t *events; /* event_count entries */
    uint64_t body_length;
    u_int body_len;
    char *body; /* body_length bytes */
    int64_t second_time;
    vob_oplog_order_t order;
} db_oplog_entry_t;

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

bool_t xdr_db_dbid_t(XDR *xdrs, db_dbid_t *value);
bool_t xdr_db_h_t(XDR *xdrs, db_h_t *value);
bool_t xdr_db_tid_t(XDR *xdrs, db_tid_t *value);
bool_t xdr_db_rcursor_h_t(XDR *xdrs, db_rcursor_h_t *value);
bool_t xdr_db_dump_h_t(XDR *xdrs, db_dump_h_t *value);
bool_t xdr_db_load_h_t(XDR *xdrs, db_load_h_t *value);
bool_t xdr_db_attr_value_h_t(XDR *xdrs, db_attr_value_h_t *value);
bool_t xdr_db_status_t(XDR *xdrs, db_status_t *value);
bool_t xdr_db_size_t(XDR *xdrs, db_size_t *value);
bool_t xdr_db_intent_t(XDR *xdrs, db_intent_t *value);
bool_t xdr_db_area_t(XDR *xdrs, db_area_t *value);
bool_t xdr_db_bound_kind_t(XDR *xdrs, db_bound_kind_t *value);
bool_t xdr_db_valid_kind_t(XDR *xdrs, db_valid_kind_t *value);
bool_t xdr_db_attr_value_t(XDR *xdrs, db_attr_value_t *value);
bool_t xdr_db_hlink_info_t(XDR *xdrs, db_hlink_info_t *value);
/* The event count travels before the events, which carry it again as their count. */
bool_t xdr_db_oplog_entry_t(XDR *xdrs, db_oplog_entry_t *value);
/* A string that may be null, with no bound of its own (16 MiB at most). */
bool_t xdr_ks_char_ptr_t(XDR *xdrs, ks_char_ptr_t *value);

/* The index as an int; a null handle encodes as -1. Decoding a negative index gives a null
 * handle, any other a new record (stg_malloc) with that index and no connection. The free
 * operation releases a record that has no connection (a decoded one nobody took) and leaves
 * a session's record alone: that belongs to db_open_db / db_close_db. */
bool_t xdr_db_db_h_t(XDR *xdrs, db_db_h_t *value);

#pragma GCC visibility pop

/* Not exported: only the procedures' encoders use the two below.
 * Kind 0 or 1; kind 1 with a null command, or any other kind, fails to encode. */
bool_t xdr_db_trans_text_t(XDR *xdrs, db_trans_text_t *value);
/* The leading word of every argument record: sent as 0; a decode refuses a word whose
 * low-order byte is not 0. */
bool_t xdr_db_reserved(XDR *xdrs, long *value);

#ifdef __cplusplus
}
#endif

#endif
