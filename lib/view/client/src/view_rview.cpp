// View records as self-contained XDR byte strings.
#include "viewclilib/view_rview.h"

#include "kssvclib/stg.h"
#include "tbssvclib/tbs_xdr.h"
#include "view_xdr.h"
#include "viewclilib/view_protocol.h"

namespace {

// Encodes one record into a new stg_malloc buffer of exactly size bytes. On success the caller
// owns the buffer and length holds the bytes actually written. When proc fails, the buffer is
// freed and TBS_ST_NO_MEMORY is returned, so nothing is handed out.
template <class Record>
tbs_status_t encode(bool_t (*proc)(XDR *, Record *), const Record *record, u_int size, u_int *length,
                    char **buffer) {
    if (record == nullptr || length == nullptr || buffer == nullptr) return TBS_ST_INVALID_ARG;
    char *bytes = static_cast<char *>(stg_malloc(size));
    if (bytes == nullptr) return TBS_ST_NO_MEMORY;
    XDR *x = ks_xdr_new();
    if (x == nullptr) {
        stg_free(bytes);
        return TBS_ST_NO_MEMORY;
    }
    ks_xdrmem_create(x, bytes, size, KS_XDR_ENCODE);
    // XDR procs take a non-const record because the same proc serves both encoding and decoding.
    const bool ok = proc(x, const_cast<Record *>(record)) != 0;
    // The position is read before the stream is destroyed. It is the encoded length, which can be
    // less than size.
    const u_int written = ks_xdr_getpos(x);
    ks_xdr_destroy(x);
    ks_xdr_delete(x);
    if (!ok) {
        stg_free(bytes);
        return TBS_ST_NO_MEMORY;
    }
    *length = written;
    *buffer = bytes;
    return TBS_ST_OK;
}

// Decodes length bytes into the caller's record. A null bytes pointer is accepted only when length
// is 0. A failing proc gives TBS_ST_FAILED, and the record may then be partly filled.
template <class Record>
tbs_status_t decode(bool_t (*proc)(XDR *, Record *), u_int length, const char *bytes, Record *record) {
    if (record == nullptr || (bytes == nullptr && length != 0)) return TBS_ST_INVALID_ARG;
    XDR *x = ks_xdr_new();
    if (x == nullptr) return TBS_ST_NO_MEMORY;
    ks_xdrmem_create(x, const_cast<char *>(bytes), length, KS_XDR_DECODE);
    const bool ok = proc(x, record) != 0;
    ks_xdr_destroy(x);
    ks_xdr_delete(x);
    return ok ? TBS_ST_OK : TBS_ST_FAILED;
}

// Adapts xdr_tbs_uuid_t to the local name used in the field chains below.
bool_t uuid(XDR *x, tbs_uuid_t *value) { return xdr_tbs_uuid_t(x, value); }

}  // namespace

extern "C" {

// The order of the calls is the wire format. Encoding and decoding share this one proc, so both
// sides stay in step when a field is added.
bool_t do_xdr_rview_vstat_t(XDR *x, rview_vstat_t *r) {
    return xdr_view_vstat_t(x, &r->vstat) && xdr_bool(x, &r->flag) && viewx::chars(x, r->pname, sizeof r->pname);
}

// The name travels as a length, then that many opaque bytes. When decoding, the length is checked
// against RVIEW_NAME_ROOM before xdr_opaque writes into name, so an oversized length fails instead
// of writing past the field. A zero length writes no name bytes.
bool_t do_xdr_rview_dirent_t(XDR *x, rview_dirent_t *r) {
    u_int length = r->name_length;
    if (!xdr_u_int(x, &length) || length > RVIEW_NAME_ROOM) return 0;  // refused before copying
    r->name_length = static_cast<uint16_t>(length);
    if (length > 0 && !xdr_opaque(x, r->name, length)) return 0;
    // The && chain stops at the first field that fails, and the whole record then reports failure.
    return xdr_u_int(x, &r->inode) && xdr_ks_off32_t(x, &r->offset) && xdr_view_name_state_t(x, &r->name_state) &&
           xdr_u_int(x, &r->word) && uuid(x, &r->uuid) && xdr_enum(x, &r->kind) && uuid(x, &r->second_uuid) &&
           xdr_enum(x, &r->second_kind) && xdr_bool(x, &r->flag);
}

bool_t do_xdr_rview_scope_t(XDR *x, rview_scope_t *r) {
    return uuid(x, &r->uuid) && uuid(x, &r->second_uuid) && viewx::chars(x, r->scope, sizeof r->scope) &&
           xdr_u_int(x, &r->value);
}

bool_t do_xdr_rview_synceleminfo_t(XDR *x, rview_synceleminfo_t *r) {
    return viewx::chars(x, r->pname, sizeof r->pname) && uuid(x, &r->uuid) && uuid(x, &r->second_uuid) &&
           uuid(x, &r->third_uuid) && viewx::chars(x, r->second_pname, sizeof r->second_pname) &&
           viewx::chars(x, r->third_pname, sizeof r->third_pname);
}

// Each record type gets one fixed buffer size. If fields are added to a record, its size must
// still hold the whole encoding.
tbs_status_t rview_vstat_encode(const rview_vstat_t *record, u_int *length, char **buffer) {
    return encode(do_xdr_rview_vstat_t, record, 1368, length, buffer);
}
tbs_status_t rview_dirent_encode(const rview_dirent_t *record, u_int *length, char **buffer) {
    return encode(do_xdr_rview_dirent_t, record, 444, length, buffer);
}
tbs_status_t rview_scope_encode(const rview_scope_t *record, u_int *length, char **buffer) {
    return encode(do_xdr_rview_scope_t, record, 1188, length, buffer);
}
tbs_status_t rview_synceleminfo_encode(const rview_synceleminfo_t *record, u_int *length, char **buffer) {
    return encode(do_xdr_rview_synceleminfo_t, record, 3248, length, buffer);
}

// The decoders take a byte string as the matching encoder produced it, length included.
tbs_status_t rview_vstat_decode(u_int length, const char *bytes, rview_vstat_t *record) {
    return decode(do_xdr_rview_vstat_t, length, bytes, record);
}
tbs_status_t rview_dirent_decode(u_int length, const char *bytes, rview_dirent_t *record) {
    return decode(do_xdr_rview_dirent_t, length, bytes, record);
}
tbs_status_t rview_scope_decode(u_int length, const char *bytes, rview_scope_t *record) {
    return decode(do_xdr_rview_scope_t, length, bytes, record);
}
tbs_status_t rview_synceleminfo_decode(u_int length, const char *bytes, rview_synceleminfo_t *record) {
    return decode(do_xdr_rview_synceleminfo_t, length, bytes, record);
}

}  // extern "C"
