// Encoders of the four sync-packet header layouts.
#include "fkinfo/fkinfo_hv_pkt.h"
#include "fkinfo_xdr_internal.h"
#include "tbssvclib/tbs_xdr.h"

using fkinfo::counted_array;
using fkinfo::routine;

namespace {

// Codes the replica oid, then a name bounded by FKINFO_REPLICA_NAME_MAX.
bool_t target(XDR *xdrs, fkinfo_hv_pkt_target_t *element) {
    return xdr_tbs_oid_t(xdrs, &element->replica_oid) &&
           xdr_ez_string8(xdrs, &element->replica_name, FKINFO_REPLICA_NAME_MAX);
}

// The row of layouts 4 and 3: oid, epoch, epoch2, then a 64-bit value. Both layouts use this same
// routine, which lets Layout pass layout 3 rows through unchanged.
bool_t epoch_row(XDR *xdrs, fkinfo_hv_pkt_epoch_row_t *element) {
    return xdr_tbs_oid_t(xdrs, &element->replica_oid) && xdr_ks_uint32_t(xdrs, &element->epoch) &&
           xdr_ks_uint32_t(xdrs, &element->epoch2) && ostrel_xdr_int64(xdrs, &element->aux_int64);
}

// Layout 2's row has no epoch2.
bool_t epoch_row_2(XDR *xdrs, fkinfo_hv_pkt_epoch_row_2_t *element) {
    return xdr_tbs_oid_t(xdrs, &element->replica_oid) && xdr_ks_uint32_t(xdrs, &element->epoch) &&
           ostrel_xdr_int64(xdrs, &element->aux_int64);
}

// Layout 0's row carries only the oid and epoch.
bool_t epoch_row_0(XDR *xdrs, fkinfo_hv_pkt_epoch_row_0_t *element) {
    return xdr_tbs_oid_t(xdrs, &element->replica_oid) && xdr_ks_uint32_t(xdrs, &element->epoch);
}

// The six fields every layout begins with.
template <typename Header>
bool_t leading_fields(XDR *xdrs, Header *record) {
    // This order is the wire format. Every routine here both encodes and decodes, so reordering
    // breaks reading of existing packets.
    return xdr_int(xdrs, &record->minor_version) && xdr_tbs_oid_t(xdrs, &record->replica_oid) &&
           xdr_tbs_oid_t(xdrs, &record->vob_oid) && xdr_int(xdrs, &record->target_count) &&
           xdr_int(xdrs, &record->sync_type) && xdr_int(xdrs, &record->aux_int);
}

// Fields 7 to 15 of layouts 3 and 4.
template <typename Header>
bool_t middle_fields(XDR *xdrs, Header *record) {
    return xdr_u_int(xdrs, &record->packet_seq) && xdr_u_int(xdrs, &record->aux_uint1) &&
           xdr_tbs_oid_t(xdrs, &record->aux_oid1) && xdr_tbs_uuid_t(xdrs, &record->log_pkt_uuid) &&
           xdr_tbs_oid_t(xdrs, &record->aux_oid2) && xdr_enum(xdrs, &record->aux_enum1) &&
           xdr_u_int(xdrs, &record->aux_uint2) && xdr_u_int(xdrs, &record->aux_uint3) &&
           xdr_enum(xdrs, &record->aux_enum2);
}

// The target count comes from the leading fields coded earlier, while the row count is coded just
// before the rows.
template <typename Header, typename Row>
bool_t targets_and_rows(XDR *xdrs, Header *record, bool_t (*row)(XDR *, Row *)) {
    return counted_array(xdrs, &record->targets, record->target_count, routine(target)) &&
           xdr_int(xdrs, &record->epoch_row_count) &&
           counted_array(xdrs, &record->epoch_rows, record->epoch_row_count, routine(row));
}

}  // namespace

extern "C" {

// Layout 4 is layout 3 plus aux_enum3, coded between the middle fields and the targets. The
// trailing int parameter is unused.
bool_t xdr_fkinfo_hv_pkt_header_t(XDR *xdrs, fkinfo_hv_pkt_header_t *record, int) {
    return leading_fields(xdrs, record) && middle_fields(xdrs, record) && xdr_enum(xdrs, &record->aux_enum3) &&
           targets_and_rows(xdrs, record, epoch_row) && xdr_int(xdrs, &record->aux_int2) &&
           xdr_ez_string8(xdrs, &record->aux_string, FKINFO_STRING_MAX);
}

bool_t xdr_fkinfo_hv_pkt_header_3_t(XDR *xdrs, fkinfo_hv_pkt_header_3_t *record, int) {
    return leading_fields(xdrs, record) && middle_fields(xdrs, record) && targets_and_rows(xdrs, record, epoch_row) &&
           xdr_int(xdrs, &record->aux_int2) && xdr_ez_string8(xdrs, &record->aux_string, FKINFO_STRING_MAX);
}

// Layout 2 has no middle fields and no aux_int2.
bool_t xdr_fkinfo_hv_pkt_header_2_t(XDR *xdrs, fkinfo_hv_pkt_header_2_t *record, int) {
    return leading_fields(xdrs, record) && targets_and_rows(xdrs, record, epoch_row_2) &&
           xdr_ez_string8(xdrs, &record->aux_string, FKINFO_STRING_MAX);
}

// Layout 0 ends after its rows, with no aux_string.
bool_t xdr_fkinfo_hv_pkt_header_0_t(XDR *xdrs, fkinfo_hv_pkt_header_0_t *record, int) {
    return leading_fields(xdrs, record) && targets_and_rows(xdrs, record, epoch_row_0);
}

}  // extern "C"
