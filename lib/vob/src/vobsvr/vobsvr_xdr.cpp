// Encoders of the VOB-server records, made from the protocol declaration.
#include "kssvclib/credutl.h"
#include "tbssvclib/tbs_xdr.h"
#include "vobstorlib/vobsvr.h"

namespace {

// Each overload forwards to the XDR routine for its field type, and overload resolution on the
// field's type picks it from the macros below. The XDR stream's operation decides whether one call
// encodes, decodes or frees.
bool_t encode_item(XDR *xdrs, vobsvr_u32_t *value) { return xdr_u_int(xdrs, value); }
bool_t encode_item(XDR *xdrs, vobsvr_i32_t *value) { return xdr_int(xdrs, value); }
// Marked maybe_unused so no warning arises when no record field has the hyper type.
[[maybe_unused]] bool_t encode_item(XDR *xdrs, vobsvr_hyper_t *value) { return xdr_hyper(xdrs, value); }
bool_t encode_item(XDR *xdrs, vobsvr_uuid_t *value) { return xdr_tbs_uuid_t(xdrs, value); }
bool_t encode_item(XDR *xdrs, vobsvr_sid_creds_t *value) { return xdr_credutl_sid_credentials_t(xdrs, value); }
bool_t encode_item(XDR *xdrs, vobsvr_timeval_t *value) { return xdr_timeval(xdrs, value); }
bool_t encode_item(XDR *xdrs, vobsvr_pname_t *value) { return xdr_ks_canon_pname_p_t(xdrs, value); }
bool_t encode_item(XDR *xdrs, vobsvr_uint64_t *value) { return xdr_ks_uint64_t(xdrs, value); }
bool_t encode_item(XDR *xdrs, vobsvr_sid_t *value) { return xdr_credutl_sid_t(xdrs, value); }
bool_t encode_item(XDR *xdrs, vobsvr_fstat_t *value) { return xdr_tbs_fstat_t(xdrs, value); }
// Texts and short texts share the pointer type: the limit goes with the field's type name.
bool_t encode_text(XDR *xdrs, char **value, u_int limit) {
    // Encoding a null text sends the empty one.
    if (ks_xdr_getop(xdrs) == KS_XDR_ENCODE && *value == nullptr) {
        // The literal is cast to non-const only because xdr_string takes char **; encoding only
        // reads it. The substitute is local, so the caller's record keeps its null pointer.
        char *empty = const_cast<char *>("");
        return xdr_string(xdrs, &empty, limit);
    }
    // Strings longer than the limit fail in either direction.
    return xdr_string(xdrs, value, limit);
}
// The ACL record: its kind as an enum, the SID-ACL handle, the permission set.
bool_t encode_item(XDR *xdrs, vobsvr_eacl_t *value) {
    // The enum goes through an int because xdr_int needs an int *. On decode the value read is
    // written back, and on encode the write-back stores the same value.
    int kind = static_cast<int>(value->kind);
    if (!xdr_int(xdrs, &kind)) return 0;
    value->kind = static_cast<vob_mtype_t>(kind);
    // The && chain stops at the first failure, so the permission set is not touched once the
    // handle fails.
    return xdr_tbs_sid_acl_h_t(xdrs, &value->acl) && xdr_tbs_acl_permission_set_t(xdrs, &value->rights);
}

// The count, then that many pathnames; more than VOBSVR_PROTECT_LIST_MAX neither encode nor
// decode. Decoding allocates the array, freeing releases it after its pathnames.
bool_t encode_item(XDR *xdrs, vobsvr_pname_list_t *value) {
    // The element routine is cast to xdrproc_t and applied to each of the count pathnames.
    return xdr_array(xdrs, reinterpret_cast<char **>(&value->pathnames), &value->count, VOBSVR_PROTECT_LIST_MAX,
                     sizeof(ks_canon_pname_p_t), reinterpret_cast<xdrproc_t>(xdr_ks_canon_pname_p_t));
}

// The reply encoder pastes its rule argument onto kTailAlways_. ON_OK replies carry their fields
// only when the header status is 0; ALWAYS replies carry them whatever the status.
constexpr bool kTailAlways_ON_OK = false;
constexpr bool kTailAlways_ALWAYS = true;

}  // namespace

// Exported with C linkage as the zero-initialized value of the type.
extern "C" const vob_eacl_obj_mappable_t vob_eacl_obj_mappable_t_NULL = {0, nullptr, 0};

// Maps each field-type tag used in the record lists to its encoder. These macros name xdrs and
// record_, so they expand only inside the generated encoders, where both are in scope. Text and
// text255 differ only in the length limit.
#define VOBSVR_ENCODE_text(name) encode_text(xdrs, &record_->name, VOBSVR_TEXT_MAX)
#define VOBSVR_ENCODE_text255(name) encode_text(xdrs, &record_->name, VOBSVR_TEXT255_MAX)
#define VOBSVR_ENCODE_u32(name) encode_item(xdrs, &record_->name)
#define VOBSVR_ENCODE_i32(name) encode_item(xdrs, &record_->name)
#define VOBSVR_ENCODE_hyper(name) encode_item(xdrs, &record_->name)
#define VOBSVR_ENCODE_uint64(name) encode_item(xdrs, &record_->name)
#define VOBSVR_ENCODE_uuid(name) encode_item(xdrs, &record_->name)
#define VOBSVR_ENCODE_sid_creds(name) encode_item(xdrs, &record_->name)
#define VOBSVR_ENCODE_sid(name) encode_item(xdrs, &record_->name)
// Bool fields go straight to xdr_bool, with no overload.
#define VOBSVR_ENCODE_bool(name) xdr_bool(xdrs, &record_->name)
#define VOBSVR_ENCODE_timeval(name) encode_item(xdrs, &record_->name)
#define VOBSVR_ENCODE_pname(name) encode_item(xdrs, &record_->name)
#define VOBSVR_ENCODE_eacl(name) encode_item(xdrs, &record_->name)
#define VOBSVR_ENCODE_pname_list(name) encode_item(xdrs, &record_->name)
#define VOBSVR_ENCODE_fstat(name) encode_item(xdrs, &record_->name)
// Expands to "&& encoder call", so a record's field list becomes a chain appended to the header
// call. For example, fields (u32, a) and (text, b) give "... && encode_item(xdrs, &record_->a) &&
// encode_text(xdrs, &record_->b, VOBSVR_TEXT_MAX)". The record fails at its first failing field.
#define VOBSVR_ENCODE_ITEM(type, name) &&VOBSVR_ENCODE_##type(name)

// Wire order: the port uniquifier as a hyper, then the sequence, then the replica UUID.
extern "C" bool_t xdr_vobsvr_hdr_req_t(XDR *xdrs, vobsvr_hdr_req_t *header) {
    return xdr_hyper(xdrs, &header->port_uniquifier) && xdr_u_int(xdrs, &header->sequence) &&
           xdr_tbs_uuid_t(xdrs, &header->replica_uuid);
}

// The status decoded here is what the ON_OK rule checks, so it is valid when decoding too.
extern "C" bool_t xdr_vobsvr_hdr_reply_t(XDR *xdrs, vobsvr_hdr_reply_t *header) {
    return xdr_u_int(xdrs, &header->reply_word) && xdr_int(xdrs, &header->status);
}

// Defines xdr_vobsvr_<record>_req_t: the request header, then the fields listed by
// VOBSVR_REQ_<record>.
#define VOBSVR_REQ_ENCODER(record)                                                               \
    extern "C" bool_t xdr_vobsvr_##record##_req_t(XDR *xdrs, vobsvr_##record##_req_t *record_) { \
        return xdr_vobsvr_hdr_req_t(xdrs, &record_->hdr) VOBSVR_REQ_##record(VOBSVR_ENCODE_ITEM);  \
    }
// A failed header fails the record. With ON_OK and a nonzero status, the record succeeds after the
// header alone, and its fields are neither sent, read nor freed. Otherwise the literal 1 starts
// the && chain of fields.
#define VOBSVR_REPLY_ENCODER(record, rule)                                                           \
    extern "C" bool_t xdr_vobsvr_##record##_reply_t(XDR *xdrs, vobsvr_##record##_reply_t *record_) { \
        if (!xdr_vobsvr_hdr_reply_t(xdrs, &record_->hdr)) {                                          \
            return 0;                                                                                \
        }                                                                                            \
        if (!kTailAlways_##rule && record_->hdr.status != 0) {                                      \
            return 1;                                                                                \
        }                                                                                            \
        return 1 VOBSVR_REPLY_##record(VOBSVR_ENCODE_ITEM);                                          \
    }

// Each list macro applies the encoder macro to every record it names, which generates the extern
// "C" encoders.
VOBSVR_REQUESTS(VOBSVR_REQ_ENCODER)
VOBSVR_REPLIES(VOBSVR_REPLY_ENCODER)
VOBSVR_EXPORTED_REQUESTS(VOBSVR_REQ_ENCODER)
VOBSVR_EXPORTED_REPLIES(VOBSVR_REPLY_ENCODER)
