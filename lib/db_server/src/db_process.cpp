// Encoders of the records of the process-guidance procedures.
#include "dbwirelib/db_process.h"

extern "C" {

// Kinds travel as a plain enumeration word, and the same routine encodes, decodes or frees,
// depending on the stream's operation.
bool_t xdr_db_process_app_action_kind_t(XDR *xdrs, db_process_app_action_kind_t *value) {
    return xdr_enum(xdrs, value);
}

// Fields go in the order object, procdef, number, kind. The && chain stops at the first field that
// fails and returns false, so later fields are not touched.
bool_t xdr_db_process_app_rule_t(XDR *xdrs, db_process_app_rule_t *value) {
    return xdr_ks_uint32_t(xdrs, &value->object) && xdr_tbs_uuid_t(xdrs, &value->procdef) &&
           xdr_u_int(xdrs, &value->number) && xdr_enum(xdrs, &value->kind);
}

// Same leading pair as the rule record, then the two numbers, the nested action record and the
// kind, in that order.
bool_t xdr_db_process_app_action_t(XDR *xdrs, db_process_app_action_t *value) {
    return xdr_ks_uint32_t(xdrs, &value->object) && xdr_tbs_uuid_t(xdrs, &value->procdef) &&
           xdr_u_int(xdrs, &value->first_number) && xdr_u_int(xdrs, &value->second_number) &&
           xdr_vob_procdef_action_t(xdrs, &value->action) && xdr_db_process_app_action_kind_t(xdrs, &value->kind);
}

}  // extern "C"
