// The operation-log entry body: one record routine per record layout, the union routine that
// selects it by operation code, and the encode, decode and release calls.
#include <array>
#include <cstring>

#include "kssvclib/pfm.h"
#include "rpcrtlib/xdr_ez.h"
#include "tbssvclib/tbs_msg.h"
#include "tbssvclib/tbs_xdr.h"
#include "vobstorlib/oplog.h"

namespace {

bool_t string(XDR *xdrs, char **text) { return xdr_ez_string8(xdrs, text, XDR_EZ_NO_BOUND); }

// Records, each field in its wire order.

bool_t mkdomain_v3(XDR *xdrs, vob_oplog_mkdomain_v3_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->domain_oid) && string(xdrs, &record->name_p) &&
           string(xdrs, &record->domain_id_p) && xdr_tbs_fstat_t(xdrs, &record->obj_fstat);
}

bool_t mkdomain(XDR *xdrs, vob_oplog_mkdomain_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->domain_oid) && string(xdrs, &record->name_p) &&
           string(xdrs, &record->domain_id_p) && xdr_tbs_fstat_db_t(xdrs, &record->obj_fstat);
}

bool_t moddomain(XDR *xdrs, vob_oplog_moddomain_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->domain_oid) && string(xdrs, &record->domain_id_p);
}

bool_t rmdomain(XDR *xdrs, vob_oplog_rmdomain_t *record) { return xdr_tbs_oid_t(xdrs, &record->domain_oid); }

bool_t set_wk_obj(XDR *xdrs, vob_oplog_set_wk_obj_t *record) {
    return xdr_u_int(xdrs, &record->wkobj) && xdr_tbs_oid_t(xdrs, &record->obj_oid);
}

bool_t setrolemap(XDR *xdrs, vob_oplog_setrolemap_t *record) {
    return xdr_tbs_oid_t(xdrs, &record->object_oid) && xdr_tbs_oid_t(xdrs, &record->rolemap_oid) &&
           xdr_u_int(xdrs, &record->preserve_mode);
}

using RecordRoutine = bool_t (*)(XDR *, void *);

template <class Record, bool_t (*routine)(XDR *, Record *)>
bool_t run(XDR *xdrs, void *record) {
    return routine(xdrs, static_cast<Record *>(record));
}

struct Arm {
    vob_oplog_op_t op;
    RecordRoutine routine;
};

// The codes that have a record; a new layout is one more line here and its arm in oplog.h.
constexpr Arm kArms[] = {
    {VOB_OPLOG_OP_MKDOMAIN_V3, run<vob_oplog_mkdomain_v3_t, mkdomain_v3>},
    {VOB_OPLOG_OP_MODDOMAIN, run<vob_oplog_moddomain_t, moddomain>},
    {VOB_OPLOG_OP_RMDOMAIN, run<vob_oplog_rmdomain_t, rmdomain>},
    {VOB_OPLOG_OP_SET_WK_OBJ, run<vob_oplog_set_wk_obj_t, set_wk_obj>},
    {VOB_OPLOG_OP_MKDOMAIN, run<vob_oplog_mkdomain_t, mkdomain>},
    {VOB_OPLOG_OP_SETROLEMAP, run<vob_oplog_setrolemap_t, setrolemap>},
};

constexpr auto kRoutines = [] {
    std::array<RecordRoutine, VOB_OPLOG_OP_MAX + 1> routines{};
    for (const Arm &arm : kArms) routines[arm.op] = arm.routine;
    return routines;
}();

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
    if (op < VOB_OPLOG_OP_MIN || op > VOB_OPLOG_OP_MAX || kRoutines[op] == nullptr) return 0;
    return kRoutines[op](xdrs, record);
}

bool_t xdr_vob_oplog_data_t(XDR *xdrs, vob_oplog_data_t *data, int flags) {
    return xdr_vob_oplog_op_t(xdrs, &data->op) && xdr_vob_oplog_data_body(xdrs, &data->body, data->op, flags);
}

tbs_status_t oplog_encode_data(const vob_oplog_data_t *data, char **buffer, u_int *length, XDR **stream) {
    *stream = nullptr;
    XDR *xdrs = ks_xdr_new();
    xdrstg_create(xdrs, 1024);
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
    xdrstg_create_decode_buf(xdrs, buffer, length);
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
