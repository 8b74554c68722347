// Encoders of the ACL records.
#include "dbwirelib/db_acl.h"
#include "dbx_frame.h"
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

}  // extern "C"
