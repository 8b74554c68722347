// The operation-log entry body: the union routine, which walks the descriptor table row of the
// body's code (oplog_table.cpp), and the encode, decode and release calls.
#include <cstring>

#include "kssvclib/pfm.h"
#include "oplog_table.h"
#include "rpcrtlib/xdr_ez.h"
#include "tbssvclib/tbs_msg.h"
#include "tbssvclib/tbs_xdr.h"
#include "vobstorlib/oplog.h"

namespace {

// A counted array: the count field (encoded before it), then the array with its own count,
// which must equal the first. An array decoded short is released at once, so that the release
// of the record, which goes by the count field, never walks past what came.
struct array_slot {
    const oplog_field_desc *field;
    char **elements;
    u_int count;
};

bool_t release_array(XDR *xdrs, array_slot *slot) {
    return xdr_ez_parray(xdrs, slot->elements, &slot->count, slot->count, slot->field->size,
                         reinterpret_cast<xdrproc_t>(slot->field->routine), 0);
}

bool_t run_array(XDR *xdrs, char *record, const oplog_field_desc &field) {
    auto **elements = reinterpret_cast<char **>(record + field.offset);
    int32_t announced = 0;
    std::memcpy(&announced, record + field.count_offset, sizeof announced);
    const int op = ks_xdr_getop(xdrs);
    if (op == KS_XDR_FREE) {
        // Arrays not reached by a failed decoding are still null.
        if (*elements == nullptr || announced <= 0) return 1;
    } else if (announced < 0) {
        return 0;
    }
    u_int served = static_cast<u_int>(announced);
    if (!xdr_ez_parray(xdrs, elements, &served, static_cast<u_int>(announced), field.size,
                       reinterpret_cast<xdrproc_t>(field.routine), 0)) {
        return 0;
    }
    if (op != KS_XDR_DECODE || served == static_cast<u_int>(announced)) return 1;
    array_slot slot{&field, elements, served};
    xdr_ez_free(reinterpret_cast<xdrproc_t>(release_array), &slot, 0);
    return 0;
}

bool_t run_field(XDR *xdrs, char *record, const oplog_field_desc &field) {
    char *at = record + field.offset;
    switch (field.kind) {
    case oplog_field_kind::value:
    case oplog_field_kind::string:
        return field.routine(xdrs, at);
    case oplog_field_kind::optional:
        return xdr_ez_ppointer(xdrs, reinterpret_cast<char **>(at), field.size,
                               reinterpret_cast<xdrproc_t>(field.routine), 0);
    case oplog_field_kind::array:
        return run_array(xdrs, record, field);
    }
    return 0;
}

constexpr const char *kTag = "vob/oplog";

tbs_status_t routine_failed(const char *routine) {
    imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, routine, tbs_strerror(TBS_ST_FAILED));
    if (imsg_should_trace(kTag, 1)) {
        imsg_print_shared(IMSG_TRACE, kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, routine,
                          tbs_strerror(TBS_ST_FAILED));
    }
    return TBS_ST_FAILED;
}

void release(vob_oplog_data_t *data) {
    pfm_inhibit();
    xdr_ez_free(reinterpret_cast<xdrproc_t>(xdr_vob_oplog_data_t), data, 0);
    pfm_enable();
}

}  // namespace

extern "C" {

bool_t xdr_vob_oplog_data_body(XDR *xdrs, void *record, vob_oplog_op_t op, int /*flags*/) {
    const oplog_record_desc *desc = oplog_record_of(op);
    if (desc == nullptr || desc->fields == nullptr) return 0;
    auto *base = static_cast<char *>(record);
    // The release goes through every field; encoding and decoding stop at the first failure.
    const bool releasing = ks_xdr_getop(xdrs) == KS_XDR_FREE;
    bool_t ok = 1;
    for (uint32_t i = 0; i < desc->field_count; ++i) {
        if (!run_field(xdrs, base, desc->fields[i])) {
            ok = 0;
            if (!releasing) break;
        }
    }
    return ok;
}

bool_t xdr_vob_oplog_data_t(XDR *xdrs, vob_oplog_data_t *data, int flags) {
    return xdr_vob_oplog_op_t(xdrs, &data->op) && xdr_vob_oplog_data_body(xdrs, &data->body, data->op, flags);
}

tbs_status_t oplog_encode_data(const vob_oplog_data_t *data, char **buffer, u_int *length, XDR **stream) {
    *stream = nullptr;
    XDR *xdrs = ks_xdr_new();
    if (xdrs != nullptr) xdrstg_create(xdrs, 1024);
    if (!ks_xdr_is_open(xdrs)) {
        ks_xdr_delete(xdrs);
        return routine_failed("xdrstg_create");
    }
    // Encoding only reads the record.
    if (!xdr_vob_oplog_data_t(xdrs, const_cast<vob_oplog_data_t *>(data), 0)) {
        ks_xdr_destroy(xdrs);
        ks_xdr_delete(xdrs);
        return routine_failed("xdr_vob_oplog_data_t (encode)");
    }
    *buffer = const_cast<char *>(xdrstg_bytes(xdrs, length));
    *stream = xdrs;
    return TBS_ST_OK;
}

tbs_status_t oplog_encode_free(XDR **stream) {
    if (stream == nullptr || *stream == nullptr) return TBS_ST_OK;
    pfm_inhibit();
    ks_xdr_destroy(*stream);
    ks_xdr_delete(*stream);
    *stream = nullptr;
    pfm_enable();
    return TBS_ST_OK;
}

tbs_status_t oplog_decode_data(const char *buffer, u_int length, vob_oplog_data_t *data, vob_oplog_data_t **out) {
    *out = nullptr;
    XDR *xdrs = ks_xdr_new();
    if (xdrs != nullptr) xdrstg_create_decode_buf(xdrs, buffer, length);
    if (!ks_xdr_is_open(xdrs)) {
        ks_xdr_delete(xdrs);
        return routine_failed("xdrstg_create_decode_buf");
    }
    std::memset(data, 0, sizeof *data);
    const bool_t decoded = xdr_vob_oplog_data_t(xdrs, data, 0);
    ks_xdr_destroy(xdrs);
    ks_xdr_delete(xdrs);
    if (!decoded) {
        // What the record got before the bytes ran out is released here.
        release(data);
        std::memset(data, 0, sizeof *data);
        return routine_failed("xdr_vob_oplog_data_t (decode)");
    }
    *out = data;
    return TBS_ST_OK;
}

tbs_status_t oplog_decode_free(vob_oplog_data_t **out) {
    if (out == nullptr || *out == nullptr) return TBS_ST_OK;
    release(*out);
    *out = nullptr;
    return TBS_ST_OK;
}

}  // extern "C"
