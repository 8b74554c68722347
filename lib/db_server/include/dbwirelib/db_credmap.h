/* Calls of the procedures that carry identities, and the releases of the ACL results.
 *
 * Callers pass and receive local identities. Each call maps the credentials, ACLs, file
 * status or principal it is given to the form of the server host of the handle's
 * connection (its own copy: the caller's records are never changed), then runs the
 * procedure with the parameters of its declaration. Statuses, besides the procedure's own:
 * 1 with message 23 ("Unable to map the local credentials to the remote credentials") when
 * an identity cannot be mapped, nothing then being sent; for the whole-credential calls, 12
 * with no message and nothing sent when the host takes no whole credentials (repeat the
 * request with the SID twin). Identities in replies are mapped back before they are handed
 * over; an ACL or owner that cannot be mapped back makes the call return 1 with message 25
 * and hand nothing over. */
#ifndef DBWIRELIB_DB_CREDMAP_H
#define DBWIRELIB_DB_CREDMAP_H

#include "dbwirelib/db_acl.h"
#include "dbwirelib/db_procs.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* ---- the VOB owner ---- */

/* Procedure 416: stores owner (null: sent absent) as the VOB's owner. */
db_status_t db_vob_set_vob_owner(db_db_h_t dbh, const credutl_sid_credentials_t *owner);

/* ---- policies and role maps ---- */

/* Procedure 363: replaces the policy's ACLs by acls (null: sent absent). 1 with no message
 * when memory for the mapped copy runs out. *fits false: an element effective ACL made for a
 * role map of the policy is too large; *rolemap then names one such role map. */
db_status_t db_policy_set_info(db_db_h_t dbh, ks_uint32_t policy, const db_policy_info_t *acls, tbs_boolean_t *fits,
                               db_dbid_t *rolemap);
/* Procedure 365: replaces the role map's policy and ACL (info null: sent absent). */
db_status_t db_rolemap_set_info(db_db_h_t dbh, ks_uint32_t rolemap, const db_rolemap_info_t *info,
                                tbs_boolean_t *fits);

/* ---- permissions ---- */

/* Procedures 371 / 489: *granted true when caller holds permissions on the object for op. */
db_status_t db_obj_check_permission(db_db_h_t dbh, ks_uint32_t object, vob_op_t op,
                                    const credutl_sid_credentials_t *caller, tbs_acl_permission_set_t permissions,
                                    tbs_boolean_t *granted);
db_status_t db_obj_check_permission_whole(db_db_h_t dbh, ks_uint32_t object, vob_op_t op,
                                          const credutl_whole_credentials_t *caller,
                                          tbs_acl_permission_set_t permissions, tbs_boolean_t *granted);
/* Procedures 483 / 490: the permission set caller holds on the object. */
db_status_t db_obj_get_permission(db_db_h_t dbh, ks_uint32_t object, const credutl_sid_credentials_t *caller,
                                  tbs_acl_permission_set_t *permissions);
db_status_t db_obj_get_permission_whole(db_db_h_t dbh, ks_uint32_t object, const credutl_whole_credentials_t *caller,
                                        tbs_acl_permission_set_t *permissions);

/* ---- creation with a role map ---- */

/* Procedure 367: creates an object governed by rolemap; fstat null is sent absent and maps
 * nothing. */
db_status_t db_obj_create_with_security(db_db_h_t dbh, const tbs_oid_t *oid, vob_mtype_t mtype, const char *name,
                                        db_dbid_t first_object, db_dbid_t second_object, const tbs_fstat_db_t *fstat,
                                        db_dbid_t rolemap, db_dbid_t *object);

/* ---- visible objects ---- */

/* Procedures 372 / 495: batch readers over the objects of mtype on which caller holds
 * permissions; *cursor 0 starts, a returned 0 ends. objects has room for most_wanted
 * entries; *object_count is their number. */
db_status_t db_next_objs_visible(db_db_h_t dbh, vob_mtype_t mtype, db_rcursor_h_t *cursor, int most_wanted,
                                 const credutl_sid_credentials_t *caller, tbs_acl_permission_set_t permissions,
                                 db_dbid_t *objects, int *object_count);
db_status_t db_next_objs_visible_whole(db_db_h_t dbh, vob_mtype_t mtype, db_rcursor_h_t *cursor, int most_wanted,
                                       const credutl_whole_credentials_t *caller,
                                       tbs_acl_permission_set_t permissions, db_dbid_t *objects, int *object_count);

/* ---- effective ACLs ---- */

/* Procedures 366 / 498: at most most_wanted entries (-1 all) of the object's effective ACLs
 * for question (null, or a null field: not part of the question); a non-zero cursor holds
 * the rest. Release the entries with db_effective_acl_free_data. */
db_status_t db_effective_acl_get_info(db_db_h_t dbh, ks_uint32_t object, db_rcursor_h_t *cursor,
                                      db_policy_info_t *acls, int most_wanted, const db_eacl_query_t *question);
db_status_t db_effective_acl_get_info_whole(db_db_h_t dbh, ks_uint32_t object, db_rcursor_h_t *cursor,
                                            db_policy_info_t *acls, int most_wanted,
                                            const db_eacl_query_whole_t *question);

/* ---- security principals ---- */

/* Procedures 484 / 496 (policies) and 485 / 497 (role maps): those whose ACLs name principal;
 * with check, only those on which caller holds permissions. The list (null when empty) is
 * handed over: release it with db_security_principal_free_list. */
db_status_t db_security_principal_get_policies(db_db_h_t dbh, tbs_sid_acl_id_t principal,
                                               const credutl_sid_credentials_t *caller,
                                               tbs_acl_permission_set_t permissions, tbs_boolean_t check,
                                               db_dbid_t **policies, int *count);
db_status_t db_security_principal_get_policies_whole(db_db_h_t dbh, tbs_sid_acl_id_t principal,
                                                     const credutl_whole_credentials_t *caller,
                                                     tbs_acl_permission_set_t permissions, tbs_boolean_t check,
                                                     db_dbid_t **policies, int *count);
db_status_t db_security_principal_get_rolemaps(db_db_h_t dbh, tbs_sid_acl_id_t principal,
                                               const credutl_sid_credentials_t *caller,
                                               tbs_acl_permission_set_t permissions, tbs_boolean_t check,
                                               db_dbid_t **rolemaps, int *count);
db_status_t db_security_principal_get_rolemaps_whole(db_db_h_t dbh, tbs_sid_acl_id_t principal,
                                                     const credutl_whole_credentials_t *caller,
                                                     tbs_acl_permission_set_t permissions, tbs_boolean_t check,
                                                     db_dbid_t **rolemaps, int *count);

/* ---- objects, file status and events (fields as their procedures declare them) ---- */

/* Procedure 334: fstat null is sent absent and maps nothing. */
db_status_t db_obj_create(db_db_h_t dbh, const tbs_oid_t *oid, vob_mtype_t mtype, const char *name, db_dbid_t type,
                          db_dbid_t second, const tbs_fstat_db_t *fstat, db_dbid_t *object);
/* Procedure 333: fstat is required (1 with message 23 when null). */
db_status_t db_obj_set_fstat_db(db_db_h_t dbh, ks_uint32_t object, const tbs_fstat_db_t *fstat);
/* Procedures 479 / 492. */
db_status_t db_obj_resolve_name_cred(db_db_h_t dbh, vob_mtype_t mtype, const char *name,
                                     const credutl_sid_credentials_t *caller, tbs_acl_permission_set_t permissions,
                                     db_dbid_t *object);
db_status_t db_obj_resolve_name_whole_cred(db_db_h_t dbh, vob_mtype_t mtype, const char *name,
                                           const credutl_whole_credentials_t *caller,
                                           tbs_acl_permission_set_t permissions, db_dbid_t *object);
/* Procedures 477 / 493 and the quick forms 478 / 494: name is a buffer of buffer_size
 * bytes. */
db_status_t db_obj_get_name_cred(db_db_h_t dbh, ks_uint32_t object, ks_uint32_t element, long buffer_size,
                                 const credutl_sid_credentials_t *caller, tbs_acl_permission_set_t permissions,
                                 char *name);
db_status_t db_obj_get_name_whole_cred(db_db_h_t dbh, ks_uint32_t object, ks_uint32_t element, long buffer_size,
                                       const credutl_whole_credentials_t *caller,
                                       tbs_acl_permission_set_t permissions, char *name);
db_status_t db_obj_get_name_cred_quick(db_db_h_t dbh, ks_uint32_t object, ks_uint32_t element, long buffer_size,
                                       const credutl_sid_credentials_t *caller, tbs_acl_permission_set_t permissions,
                                       char *name);
db_status_t db_obj_get_name_whole_cred_quick(db_db_h_t dbh, ks_uint32_t object, ks_uint32_t element,
                                             long buffer_size, const credutl_whole_credentials_t *caller,
                                             tbs_acl_permission_set_t permissions, char *name);
/* Procedures 480 / 491. The returned owner and group are local; one that has no local
 * identity is handed over as the nobody identity, with status 0. */
db_status_t db_obj_get_fstat_db_cred(db_db_h_t dbh, ks_uint32_t object, ks_uint32_t element,
                                     const credutl_sid_credentials_t *caller, tbs_acl_permission_set_t permissions,
                                     tbs_fstat_db_t *fstat);
db_status_t db_obj_get_fstat_db_whole_cred(db_db_h_t dbh, ks_uint32_t object, ks_uint32_t element,
                                           const credutl_whole_credentials_t *caller,
                                           tbs_acl_permission_set_t permissions, tbs_fstat_db_t *fstat);
/* Procedure 487: batch reader; events has room for most_wanted entries. */
db_status_t db_next_lh_events_visible(db_db_h_t dbh, db_rcursor_h_t *cursor, int most_wanted,
                                      const credutl_sid_credentials_t *caller,
                                      tbs_acl_permission_set_t first_permissions,
                                      tbs_acl_permission_set_t second_permissions, vob_event_long_info_t *events,
                                      int *event_count);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
