/*
 * XDR routines for the shared scalar and record types of the service library. Fixed-size
 * identifiers travel as opaque bytes with no count, while enumerations, ids and modes travel as
 * 32-bit words. Each routine serves encode, decode and free through the XDR primitives. Composite
 * routines chain their fields with &&, so the first failing field stops the rest.
 */
#include "tbssvclib/tbs_xdr.h"

extern "C" bool_t xdr_tbs_oid_t(XDR *xdrs, tbs_oid_t *oid) {
    // The array's sizeof fixes the length, so no count goes on the wire and both ends must agree
    // on the identifier size.
    return xdr_opaque(xdrs, reinterpret_cast<char *>(oid->bytes), sizeof oid->bytes);
}

extern "C" bool_t xdr_tbs_uuid_t(XDR *xdrs, tbs_uuid_t *uuid) {
    return xdr_opaque(xdrs, reinterpret_cast<char *>(uuid->bytes), sizeof uuid->bytes);
}

extern "C" bool_t xdr_tbs_boolean_t(XDR *xdrs, tbs_boolean_t *value) { return xdr_bool(xdrs, value); }

// Status codes go as signed words, unlike the unsigned ids, modes and transaction ids.
extern "C" bool_t xdr_tbs_status_t(XDR *xdrs, tbs_status_t *status) { return xdr_int(xdrs, status); }

extern "C" bool_t xdr_tbs_dbid_t(XDR *xdrs, tbs_dbid_t *dbid) { return xdr_u_int(xdrs, dbid); }

extern "C" bool_t xdr_tbs_fmode_t(XDR *xdrs, tbs_fmode_t *mode) { return xdr_u_int(xdrs, mode); }

extern "C" bool_t xdr_tbs_text_mode_t(XDR *xdrs, tbs_text_mode_t *mode) { return xdr_u_int(xdrs, mode); }

extern "C" bool_t xdr_xid_t(XDR *xdrs, xid_t *xid) { return xdr_u_int(xdrs, xid); }

extern "C" bool_t xdr_pid_t(XDR *xdrs, pid_t *pid) { return xdr_int(xdrs, pid); }

// A signed 64-bit value in XDR's eight-byte hyper form.
extern "C" bool_t ostrel_xdr_int64(XDR *xdrs, int64_t *value) { return xdr_hyper(xdrs, value); }

// Field order here is the wire order. size is a 32-bit word in this form, where the db form below
// carries it as an unsigned hyper.
extern "C" bool_t xdr_tbs_fstat_t(XDR *xdrs, tbs_fstat_t *status) {
    return xdr_u_int(xdrs, &status->type) && xdr_tbs_fmode_t(xdrs, &status->mode) &&
           xdr_u_int(xdrs, &status->nlink) && xdr_int(xdrs, &status->uid) && xdr_int(xdrs, &status->gid) &&
           xdr_u_int(xdrs, &status->size) && xdr_timeval(xdrs, &status->atime) &&
           xdr_timeval(xdrs, &status->mtime) && xdr_timeval(xdrs, &status->ctime);
}

// The spare words and first_time_word hold fixed wire positions, so removing or moving one shifts
// every later field for the other end. Owner and group travel as credutl sids rather than integer
// ids.
extern "C" bool_t xdr_tbs_fstat_db_t(XDR *xdrs, tbs_fstat_db_t *status) {
    return xdr_u_int(xdrs, &status->type) && xdr_tbs_fmode_t(xdrs, &status->mode) &&
           xdr_u_int(xdrs, &status->nlink) && xdr_u_int(xdrs, &status->spare1) &&
           xdr_credutl_sid_t(xdrs, &status->owner) && xdr_credutl_sid_t(xdrs, &status->group) &&
           xdr_u_int(xdrs, &status->spare2) && xdr_u_hyper(xdrs, &status->size) &&
           xdr_u_int(xdrs, &status->first_time_word) && xdr_timeval(xdrs, &status->first_time) &&
           xdr_u_int(xdrs, &status->spare3) && xdr_u_int(xdrs, &status->spare4) &&
           xdr_timeval(xdrs, &status->atime) && xdr_timeval(xdrs, &status->mtime) &&
           xdr_timeval(xdrs, &status->ctime);
}

extern "C" bool_t xdr_tbs_cr_compressed_t(XDR *xdrs, tbs_cr_compressed_t *record) {
    // xdr_bytes puts the byte count before the data, with KS_XDR_UNBOUNDED_CAP as the largest
    // length it accepts.
    return xdr_u_int(xdrs, &record->format) &&
           xdr_bytes(xdrs, &record->bytes, &record->length, KS_XDR_UNBOUNDED_CAP);
}

extern "C" bool_t xdr_tbs_cr_dep_hash_t(XDR *xdrs, tbs_cr_dep_hash_t *hash) {
    return xdr_u_int(xdrs, &hash->elem_hash) && xdr_u_int(xdrs, &hash->ver_hash);
}

namespace {

// A bounded XDR string; a null string is refused here rather than handed to the primitive.
bool_t bounded_string(XDR *xdrs, char **text, u_int bound) {
    // Only encoding refuses a null string. On decode, xdr_string allocates the string when *text
    // is null.
    if (ks_xdr_getop(xdrs) == KS_XDR_ENCODE && *text == nullptr) return 0;
    return xdr_string(xdrs, text, bound);
}

}  // namespace

// Each name kind has its own bound, and a string over it fails to encode or decode.
extern "C" bool_t xdr_tbs_name_t(XDR *xdrs, tbs_name_t *name) { return bounded_string(xdrs, name, TBS_NAME_MAX); }

extern "C" bool_t xdr_tbs_pname_t(XDR *xdrs, tbs_pname_t *name) { return bounded_string(xdrs, name, TBS_PNAME_MAX); }

extern "C" bool_t xdr_tbs_hostname_t(XDR *xdrs, tbs_hostname_t *name) {
    return bounded_string(xdrs, name, TBS_HOSTNAME_MAX);
}
