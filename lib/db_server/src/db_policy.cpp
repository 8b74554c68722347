// Encoders of the ACL records, and the release calls of the policy, role-map, effective-ACL
// and security-principal results.
#include "dbwirelib/db_acl.h"
#include "dbwirelib/db_credmap.h"
#include "db_release.h"
#include "tbssvclib/tbs_xdr.h"

extern "C" {

bool_t xdr_db_policy_acl_t(XDR *xdrs, db_policy_acl_t *value) {
    return xdr_vob_mtype_t(xdrs, &value->mtype) && xdr_tbs_sid_acl_h_t(xdrs, &value->acl);
}

bool_t xdr_db_policy_info_t(XDR *xdrs, db_policy_info_t *value) {
    const int op = ks_xdr_getop(xdrs);
    if (op == KS_XDR_ENCODE && value->count > 0 && value->entries == nullptr) {
        return 0;
    }
    u_int count = value->count;
    if (!xdr_u_int(xdrs, &count)) {
        return 0;
    }
    // The entries carry their own count, at most the one sent before them; in memory the
    // count is always the number of entries held.
    u_int length = op == KS_XDR_DECODE ? 0 : value->count;
    const bool_t done = dbx::array(xdrs, &value->entries, &length, count, xdr_db_policy_acl_t);
    value->count = op == KS_XDR_FREE ? 0 : length;
    return done;
}

bool_t xdr_db_rolemap_info_t(XDR *xdrs, db_rolemap_info_t *value) {
    return xdr_tbs_dbid_t(xdrs, &value->policy) && xdr_tbs_rolemap_acl_h_t(xdrs, &value->acl);
}

bool_t xdr_db_eacl_query_t(XDR *xdrs, db_eacl_query_t *value) {
    return dbx::optional(xdrs, &value->caller, xdr_credutl_sid_credentials_t) &&
           dbx::optional(xdrs, &value->mtype, xdr_vob_mtype_t) &&
           dbx::optional(xdrs, &value->permissions, xdr_tbs_acl_permission_set_t);
}

bool_t xdr_db_eacl_query_whole_t(XDR *xdrs, db_eacl_query_whole_t *value) {
    return dbx::optional(xdrs, &value->caller, xdr_credutl_whole_credentials_t) &&
           dbx::optional(xdrs, &value->mtype, xdr_vob_mtype_t) &&
           dbx::optional(xdrs, &value->permissions, xdr_tbs_acl_permission_set_t);
}

db_status_t db_policy_free_data(db_db_h_t, db_policy_info_t *info) {
    return dbx::release_info_record(info, xdr_db_policy_info_t);
}

db_status_t db_effective_acl_free_data(db_db_h_t dbh, db_policy_info_t *info) { return db_policy_free_data(dbh, info); }

db_status_t db_rolemap_free_data(db_db_h_t, db_rolemap_info_t *info) {
    return dbx::release_info_record(info, xdr_db_rolemap_info_t);
}

db_status_t db_security_principal_free_list(db_db_h_t dbh, db_dbid_t *list, int count) {
    // Procedures 484 to 497 share one result form.
    db_security_principal_get_policies_V3_back back{};
    dbx::release_handed_list(dbh, &back, &back.count, &back.policies_len, &back.policies, count, list,
                             xdr_db_security_principal_get_policies_V3_back);
    return DB_OK;
}

}  // extern "C"
