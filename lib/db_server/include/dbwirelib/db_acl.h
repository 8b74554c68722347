/* ACL records of the database protocol: the ACLs of a policy or an object's effective ACLs,
 * a role map's policy and ACL, and the question of an effective-ACL read, with their
 * encoders.
 *
 * Decoding allocates what the records point to (entries, ACL handles, optional cells) from
 * stg_malloc; the free operation releases it and clears the pointers. */
#ifndef DBWIRELIB_DB_ACL_H
#define DBWIRELIB_DB_ACL_H

#include "dbwirelib/db_types.h"
#include "kssvclib/credutl.h"
#include "tbssvclib/tbs_acl.h"

/* Meta types of the records an ACL belongs to. */
#define DB_MTYPE_POLICY 43
#define DB_MTYPE_ROLEMAP 44

/* The ACL of one kind of object. */
typedef struct db_policy_acl {
    vob_mtype_t mtype;
    tbs_sid_acl_h_t acl;
} db_policy_acl_t;

/* The ACLs of a policy, one per kind of object, or an object's effective ACLs. On the wire
 * the count travels first, then the entries with their own count (at most count). */
typedef struct db_policy_info {
    db_policy_acl_t *entries;
    u_int count;
} db_policy_info_t;

/* The policy a role map implements and the role map's ACL. */
typedef struct db_rolemap_info {
    tbs_dbid_t policy;
    tbs_rolemap_acl_h_t acl;
} db_rolemap_info_t;

/* The question of an effective-ACL read; a null field is not part of it. */
typedef struct db_eacl_query {
    credutl_sid_credentials_t *caller;
    vob_mtype_t *mtype;
    tbs_acl_permission_set_t *permissions;
} db_eacl_query_t;

typedef struct db_eacl_query_whole {
    credutl_whole_credentials_t *caller;
    vob_mtype_t *mtype;
    tbs_acl_permission_set_t *permissions;
} db_eacl_query_whole_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Encoders of the records above, used by the procedures' encoders; not exported. */
bool_t xdr_db_policy_acl_t(XDR *xdrs, db_policy_acl_t *value);
/* Encoding fails for entries that are null while the count is not 0. */
bool_t xdr_db_policy_info_t(XDR *xdrs, db_policy_info_t *value);
bool_t xdr_db_rolemap_info_t(XDR *xdrs, db_rolemap_info_t *value);
bool_t xdr_db_eacl_query_t(XDR *xdrs, db_eacl_query_t *value);
bool_t xdr_db_eacl_query_whole_t(XDR *xdrs, db_eacl_query_whole_t *value);

#ifdef __cplusplus
}
#endif

#endif
