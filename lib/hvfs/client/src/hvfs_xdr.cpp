// Encoders of the file-server records, made from the protocol declaration.
#include "fsrvclilib/hvfs.h"
#include "tbssvclib/tbs_xdr.h"

namespace {

// Overload resolution on the field's declared type picks the XDR routine, so the record field
// lists only have to name each field and never its encoder.
bool_t encode_item(XDR *xdrs, hvfs_u32_t *value) { return xdr_u_int(xdrs, value); }
bool_t encode_item(XDR *xdrs, hvfs_uuid_t *value) { return xdr_tbs_uuid_t(xdrs, value); }
bool_t encode_item(XDR *xdrs, hvfs_i32_t *value) { return xdr_int(xdrs, value); }
bool_t encode_item(XDR *xdrs, hvfs_pname_t *value) { return xdr_ks_canon_pname_p_t(xdrs, value); }
bool_t encode_item(XDR *xdrs, hvfs_fstat_t *value) { return xdr_tbs_fstat_db_t(xdrs, value); }

}  // namespace

// Each field becomes one more `&&` term after the header's encoding, so the work stops at the
// first routine that returns false and that false is the result.
#define HVFS_ENCODE_ITEM(type, name) &&encode_item(xdrs, &record_->name)
// When the condition member is zero the term is true and the field is neither read nor written.
// When decoding, the condition member must come earlier in the same list, so that it is already
// filled in when this term is evaluated.
#define HVFS_ENCODE_WHEN(condition, type, name) &&(!(record_->condition) || encode_item(xdrs, &record_->name))

extern "C" bool_t xdr_hvfs_hdr_req_t(XDR *xdrs, hvfs_hdr_req_t *header) {
    // The wire order is the 64-bit client id, then the 32-bit counter. The same function encodes
    // or decodes, following the direction set in xdrs.
    return ostrel_xdr_int64(xdrs, &header->client_id) && xdr_u_int(xdrs, &header->counter);
}

extern "C" bool_t xdr_hvfs_hdr_reply_t(XDR *xdrs, hvfs_hdr_reply_t *header) {
    return xdr_u_int(xdrs, &header->reply_word) && xdr_int(xdrs, &header->status);
}

// Defines xdr_hvfs_<record>_req_t for one record: the request header first, then that record's
// field list expanded through the two item macros above.
#define HVFS_REQ_ENCODER(record)                                                                        \
    extern "C" bool_t xdr_hvfs_##record##_req_t(XDR *xdrs, hvfs_##record##_req_t *record_) {            \
        return xdr_hvfs_hdr_req_t(xdrs, &record_->hdr) HVFS_REQ_##record(HVFS_ENCODE_ITEM, HVFS_ENCODE_WHEN); \
    }
#define HVFS_REPLY_ENCODER(record)                                                                       \
    extern "C" bool_t xdr_hvfs_##record##_reply_t(XDR *xdrs, hvfs_##record##_reply_t *record_) {         \
        return xdr_hvfs_hdr_reply_t(xdrs, &record_->hdr)                                                 \
            HVFS_REPLY_##record(HVFS_ENCODE_ITEM, HVFS_ENCODE_WHEN);                                     \
    }

// X-macro expansion: one request encoder for each record that HVFS_REQUESTS names, and one reply
// encoder for each record that HVFS_REPLIES names.
HVFS_REQUESTS(HVFS_REQ_ENCODER)
HVFS_REPLIES(HVFS_REPLY_ENCODER)
