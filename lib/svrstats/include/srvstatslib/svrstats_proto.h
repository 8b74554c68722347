/* Statistics protocol, program 390525 version 1 (standard XDR over TCP), declared once.
 * The records, their encoders, the service procedures and the dispatch are all made from
 * the lists below.
 *
 *   0  null             void                         -> void
 *   1  contact_call     unsigned long client version -> svrstats_contact_reply_t
 *   2  get_stats        void -> svrstats_reply_t of unsigned int (the server's counters)
 *   3  get_db_stats     void -> svrstats_reply_t of svrstats_db_stats_t
 *   4  get_connections  void -> svrstats_reply_t of svrstats_client_t
 *   5  get_all_clients  void -> svrstats_reply_t of svrstats_client_t
 *   6  get_db_debug     void -> svrstats_reply_t of svrstats_db_debug_t
 *
 * A reply record travels as int status, then an array (u_int count, the elements). Strings
 * and arrays carry no bound on the wire; decoders cap each at 16 MiB. */
#ifndef SRVSTATSLIB_SVRSTATS_PROTO_H
#define SRVSTATSLIB_SVRSTATS_PROTO_H

#include <sys/types.h>

#include "kssvclib/ks_sockaddr.h"
#include "kssvclib/ks_xdr.h"
#include "tbs_ids.h"
#include "tbs_status.h"

#define SVRSTATS_PROGRAM 390525u
#define SVRSTATS_VERSION 1u
#define SVRSTATS_NULL_PROC 0u
#define SVRSTATS_CONTACT_CALL_PROC 1u
#define SVRSTATS_DB_STATS_SETS 12

/* Procedures answering a reply record: R(number, name, element type). The name gives the
 * service procedure svrstats_<name>_1_svc, the reply encoder xdr_svrstats_<name>_reply and
 * the getter <name> of svrstats_callbacks_t. */
#define SVRSTATS_REPLY_PROCEDURES(R)            \
    R(2, get_stats, u_int)                      \
    R(3, get_db_stats, svrstats_db_stats_t)     \
    R(4, get_connections, svrstats_client_t)    \
    R(5, get_all_clients, svrstats_client_t)    \
    R(6, get_db_debug, svrstats_db_debug_t)

/* Records, each field in wire order as F(form, C type, field, elements):
 *   ONE     one value: u_int (unsigned int), int, unsigned long (32 bits on the wire),
 *           double, char * (a string), tbs_uuid_t (opaque 16), ks_sockaddr_storage_t (its
 *           28-byte form) or a record of this list
 *   VECTOR  `elements` records, without a count on the wire */
#define SVRSTATS_FIELDS_num_stats_d_t(F)                \
    F(ONE, u_int, count, 1)                             \
    F(ONE, double, sum_of_squares, 1)                   \
    F(ONE, double, sum, 1)                              \
    F(ONE, double, minimum, 1)                          \
    F(ONE, double, maximum, 1)

/* The integer sums wrap around in 32 bits. */
#define SVRSTATS_FIELDS_num_stats_i_t(F)                \
    F(ONE, u_int, count, 1)                             \
    F(ONE, u_int, sum_of_squares, 1)                    \
    F(ONE, int, sum, 1)                                 \
    F(ONE, int, minimum, 1)                             \
    F(ONE, int, maximum, 1)

#define SVRSTATS_FIELDS_svrstats_db_stats_t(F)                          \
    F(ONE, char *, text_1, 1)                                           \
    F(ONE, char *, text_2, 1)                                           \
    F(ONE, int, value, 1)                                               \
    F(ONE, num_stats_i_t, int_stats, 1)                                 \
    F(ONE, num_stats_d_t, double_stats_1, 1)                            \
    F(ONE, num_stats_d_t, double_stats_2, 1)                            \
    F(VECTOR, num_stats_d_t, double_stats_set, SVRSTATS_DB_STATS_SETS)

#define SVRSTATS_FIELDS_svrstats_client_t(F)            \
    F(ONE, tbs_uuid_t, client_id, 1)                    \
    F(ONE, char *, text, 1)                             \
    F(ONE, ks_sockaddr_storage_t, address_1, 1)         \
    F(ONE, ks_sockaddr_storage_t, address_2, 1)         \
    F(ONE, int, value, 1)

#define SVRSTATS_FIELDS_svrstats_db_debug_t(F)          \
    F(ONE, char *, text_1, 1)                           \
    F(ONE, char *, text_2, 1)

#define SVRSTATS_FIELDS_svrstats_contact_reply_t(F)     \
    F(ONE, tbs_status_t, status, 1)                     \
    F(ONE, unsigned long, server_version, 1)

/* Every record above, in dependency order. */
#define SVRSTATS_RECORDS(X)         \
    X(num_stats_d_t)                \
    X(num_stats_i_t)                \
    X(svrstats_db_stats_t)          \
    X(svrstats_client_t)            \
    X(svrstats_db_debug_t)          \
    X(svrstats_contact_reply_t)

/* ---- what the lists make -------------------------------------------------------------- */

#define SVRSTATS_MEMBER_ONE(type, field, elements) type field;
#define SVRSTATS_MEMBER_VECTOR(type, field, elements) type field[elements];
#define SVRSTATS_MEMBER(form, type, field, elements) SVRSTATS_MEMBER_##form(type, field, elements)
#define SVRSTATS_DECLARE_RECORD(name) \
    typedef struct name {             \
        SVRSTATS_FIELDS_##name(SVRSTATS_MEMBER) \
    } name;

SVRSTATS_RECORDS(SVRSTATS_DECLARE_RECORD)

/* Reply of procedures 2 to 6: elements points at count elements of the procedure's type. */
typedef struct svrstats_reply {
    tbs_status_t status;
    u_int count;
    void *elements;
} svrstats_reply_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Encoders: non-zero on success. Decoding allocates strings and arrays (malloc); the free
 * operation (xdr_free, ks_clnt_freeres) releases them. Encoding refuses a null string and a
 * reply whose count is not 0 with no elements. */
#define SVRSTATS_DECLARE_ENCODER(name) bool_t xdr_##name(XDR *xdrs, name *record);
SVRSTATS_RECORDS(SVRSTATS_DECLARE_ENCODER)
#define SVRSTATS_DECLARE_REPLY_ENCODER(number, name, type) \
    bool_t xdr_svrstats_##name##_reply(XDR *xdrs, svrstats_reply_t *reply);
SVRSTATS_REPLY_PROCEDURES(SVRSTATS_DECLARE_REPLY_ENCODER)
#undef SVRSTATS_DECLARE_ENCODER
#undef SVRSTATS_DECLARE_REPLY_ENCODER

#ifdef __cplusplus
}
#endif

#endif
