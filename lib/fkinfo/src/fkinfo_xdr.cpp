// Encoders of the replication records.
#include "fkinfo/fkinfo_xdr.h"

#include <cstring>

#include "fkinfo_xdr_internal.h"
#include "kssvclib/stg.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_xdr.h"

namespace fkinfo {

namespace {

// Lets a string encoder that works through a char pointer code a fixed char array held inside a
// record. Freeing returns success at once because the array lives inside the record and owns no
// heap block. Encoding first requires a terminator within size bytes: with size 8 and eight
// non-NUL bytes, strnlen returns 8 and the call fails before any bytes are written.
bool_t fixed_string(XDR *xdrs, char *buffer, std::size_t size, bool_t (*encoder)(XDR *, char **)) {
    if (is_free(xdrs)) {
        return 1;
    }
    if (is_encode(xdrs)) {
        if (strnlen(buffer, size) >= size) {
            return 0;
        }
        char *text = buffer;
        return encoder(xdrs, &text);
    }
    // Any operation other than free, encode or decode fails here.
    if (!is_decode(xdrs)) {
        return 0;
    }
    // Room for the longest string either encoder accepts and its terminator.
    char text[TBS_NAME_MAX + 1];
    char *into = text;
    if (!encoder(xdrs, &into)) {
        return 0;
    }
    return strutl_cpy_buf(size, buffer, text) == 0;
}

// Walks count elements of size bytes each, releasing each element's contents with routine and then
// the block itself with stg_free. The offset is widened to std::size_t before multiplying so that
// a large index times size is not computed in u_int.
void release_elements(char *array, u_int count, u_int size, xdrproc_t routine) {
    for (u_int i = 0; i < count; ++i) {
        xdr_free(routine, array + static_cast<std::size_t>(i) * size);
    }
    stg_free(array);
}

}  // namespace

// Codes a fixed name array with xdr_tbs_name_t, which fits the TBS_NAME_MAX + 1 decode buffer in
// fixed_string.
bool_t fixed_name(XDR *xdrs, char *buffer, std::size_t size) { return fixed_string(xdrs, buffer, size, xdr_tbs_name_t); }

bool_t fixed_hostname(XDR *xdrs, char *buffer, std::size_t size) {
    // Fails the build if a hostname could ever be longer than the decode buffer in fixed_string,
    // which is sized for names.
    static_assert(TBS_HOSTNAME_MAX <= TBS_NAME_MAX);
    return fixed_string(xdrs, buffer, size, xdr_tbs_hostname_t);
}

// Codes a fixed char array with xdr_ez_string8 instead of a stack buffer. The bound is one less
// than the array so that a terminator still fits: an array of 37 bytes accepts at most 36
// characters.
bool_t fixed_ez_string(XDR *xdrs, char *buffer, std::size_t size) {
    const int bound = static_cast<int>(size) - 1;
    if (is_free(xdrs)) {
        return 1;
    }
    if (is_encode(xdrs)) {
        if (strnlen(buffer, size) >= size) {
            return 0;
        }
        char *text = buffer;
        return xdr_ez_string8(xdrs, &text, bound);
    }
    // Starting from a null pointer lets xdr_ez_string8 supply the string's storage, which is
    // released with stg_free after the copy.
    char *text = nullptr;
    if (!xdr_ez_string8(xdrs, &text, bound)) {
        return 0;
    }
    // A null result is copied as an empty string. The copy's result is kept so that the buffer is
    // freed before the outcome is returned.
    const int failed = strutl_cpy_buf(size, buffer, text != nullptr ? text : "");
    stg_free(text);
    return failed == 0;
}

// Codes a variable array whose length has already been coded as a separate record field, and makes
// that field agree with the array's own length on the wire. The field must be coded before this
// call so that count holds the decoded value.
bool_t counted_array(XDR *xdrs, char **array, u_int count, u_int size, xdrproc_t routine) {
    u_int wire_count = count;
    if (is_free(xdrs)) {
        // Freeing skips the size limit, so a record whose count exceeds FKINFO_COUNT_MAX can still
        // release its array.
        return xdr_ez_parray(xdrs, array, &wire_count, count, size, routine, 0);
    }
    // Encode and decode both refuse more than FKINFO_COUNT_MAX elements.
    if (count > FKINFO_COUNT_MAX) {
        return 0;
    }
    if (is_encode(xdrs)) {
        return xdr_ez_parray(xdrs, array, &wire_count, count, size, routine, 0);
    }
    // Decodes into a local pointer so that *array is set only once the whole array has been
    // accepted.
    char *decoded = nullptr;
    if (!xdr_ez_parray(xdrs, &decoded, &wire_count, count, size, routine, 0)) {
        return 0;
    }
    // If the array's wire length differs from the count field, for example a count of 3 with 2
    // elements sent, the decoded elements are released and the record is rejected.
    if (wire_count != count) {
        release_elements(decoded, wire_count, size, routine);
        return 0;
    }
    *array = decoded;
    return 1;
}

// Overload for records that keep their count as a signed int. A count of -1 fails on encode or
// decode.
bool_t counted_array(XDR *xdrs, char **array, int count, u_int size, xdrproc_t routine) {
    if (count < 0) {
        // While freeing, a negative count gives no element count to walk, so only the block is
        // released and the pointer is cleared.
        if (is_free(xdrs)) {
            // The element count is unknown: release the block alone.
            stg_free(*array);
            *array = nullptr;
            return 1;
        }
        return 0;
    }
    return counted_array(xdrs, array, static_cast<u_int>(count), size, routine);
}

}  // namespace fkinfo

using fkinfo::counted_array;
using fkinfo::element_routine;
using fkinfo::fixed_ez_string;
using fkinfo::fixed_hostname;
using fkinfo::fixed_name;
using fkinfo::routine;

namespace {

// Wraps ostrel_xdr_int64 in the form of an element routine so that an array of int64_t values can
// go through counted_array.
bool_t int64_field(XDR *xdrs, int64_t *value) { return ostrel_xdr_int64(xdrs, value); }

}  // namespace

extern "C" {

// Fields go on the wire in the order they are coded, and XDR carries no tags, so reordering any &&
// chain in this block breaks compatibility with existing peers. The chain stops at the first field
// that fails.
bool_t xdr_fkinfo_nvpair_t(XDR *xdrs, fkinfo_nvpair_t *record) {
    return xdr_ez_string8(xdrs, &record->name, FKINFO_STRING_MAX) &&
           xdr_ez_string8(xdrs, &record->value, FKINFO_STRING_MAX);
}

bool_t xdr_fkinfo_msg_t(XDR *xdrs, fkinfo_msg_t *record) {
    return xdr_ez_string8(xdrs, &record->text, FKINFO_STRING_MAX) && xdr_u_int(xdrs, &record->length) &&
           xdr_int(xdrs, &record->msg_kind) && xdr_timeval(xdrs, &record->time);
}

bool_t xdr_fkinfo_msg_list_t(XDR *xdrs, fkinfo_msg_list_t *record, int) {
    // The count goes first so that, on decode, counted_array receives the value just read.
    return xdr_u_int(xdrs, &record->count) &&
           counted_array(xdrs, &record->msgs, record->count, routine(xdr_fkinfo_msg_t));
}

// One adapter per wire type. Enumerations go through xdr_enum, and epoch numbers and job ids go as
// 32-bit unsigned values.
bool_t xdr_fkinfo_file_type_t(XDR *xdrs, fkinfo_file_type_t *value) { return xdr_enum(xdrs, value); }
bool_t xdr_fkinfo_settings_level_t(XDR *xdrs, fkinfo_settings_level_t *value) { return xdr_enum(xdrs, value); }
bool_t xdr_fkinfo_sync_direction_t(XDR *xdrs, fkinfo_sync_direction_t *value) { return xdr_enum(xdrs, value); }
bool_t xdr_fkinfo_sync_transport_t(XDR *xdrs, fkinfo_sync_transport_t *value) { return xdr_enum(xdrs, value); }
bool_t xdr_fkinfo_component_type_t(XDR *xdrs, fkinfo_component_type_t *value) { return xdr_enum(xdrs, value); }
bool_t xdr_fkinfo_epoch_num_t(XDR *xdrs, fkinfo_epoch_num_t *value) { return xdr_ks_uint32_t(xdrs, value); }
bool_t xdr_fkinfo_sync_status_value_t(XDR *xdrs, fkinfo_sync_status_value_t *value) {
    return xdr_enum(xdrs, value);
}
bool_t xdr_fkinfo_setting_type_t(XDR *xdrs, fkinfo_setting_type_t *value) { return xdr_enum(xdrs, value); }
bool_t xdr_fkinfo_st_progress_t(XDR *xdrs, fkinfo_st_progress_t *value) { return xdr_enum(xdrs, value); }
bool_t xdr_fkinfo_packet_type_t(XDR *xdrs, fkinfo_packet_type_t *value) { return xdr_enum(xdrs, value); }
bool_t xdr_fkinfo_sync_job_id_t(XDR *xdrs, fkinfo_sync_job_id_t *value) { return xdr_ks_uint32_t(xdrs, value); }

// The clan and replica set names are coded in place as fixed arrays, and the UUID text is limited
// to the size of its array less one.
bool_t xdr_fkinfo_replica_set_selector_t(XDR *xdrs, fkinfo_replica_set_selector_t *record) {
    return fixed_name(xdrs, record->clan, sizeof record->clan) &&
           fixed_name(xdrs, record->replica_set, sizeof record->replica_set) &&
           fixed_ez_string(xdrs, record->replica_set_uuid, sizeof record->replica_set_uuid);
}

bool_t xdr_fkinfo_selector_bb_t(XDR *xdrs, fkinfo_selector_bb_t *record) {
    return fixed_name(xdrs, record->family, sizeof record->family) &&
           fixed_name(xdrs, record->clan, sizeof record->clan) &&
           fixed_name(xdrs, record->replica_set, sizeof record->replica_set) &&
           fixed_ez_string(xdrs, record->replica_set_uuid, sizeof record->replica_set_uuid);
}

// The trailing int is unused here and is accepted only to match the callers' signature.
bool_t xdr_fkinfo_selector_vob_t(XDR *xdrs, fkinfo_selector_vob_t *record, int) {
    return xdr_tbs_oid_t(xdrs, &record->vob_oid) && xdr_tbs_oid_t(xdrs, &record->replica_oid);
}

// The component type is coded first and chooses which union arm follows. Types other than VOB and
// BB carry nothing after the type and succeed.
bool_t xdr_fkinfo_selector_t(XDR *xdrs, fkinfo_selector_t *record, int area) {
    if (!xdr_fkinfo_component_type_t(xdrs, &record->type)) {
        return 0;
    }
    // On decode the union starts zeroed, so an unknown type, or an arm that fills only part of the
    // union, leaves zeros instead of leftover bytes.
    if (fkinfo::is_decode(xdrs)) {
        std::memset(&record->u, 0, sizeof record->u);
    }
    switch (record->type) {
    case FKINFO_COMPONENT_VOB:
        return xdr_fkinfo_selector_vob_t(xdrs, &record->u.vob, area);
    case FKINFO_COMPONENT_BB:
        return xdr_fkinfo_selector_bb_t(xdrs, &record->u.bb);
    default:
        return 1;
    }
}

bool_t xdr_fkinfo_rep_info_pair_t(XDR *xdrs, fkinfo_rep_info_pair_t *record, int area) {
    return xdr_fkinfo_selector_t(xdrs, &record->selector1, area) &&
           xdr_fkinfo_selector_t(xdrs, &record->selector2, area);
}

// The setting type chooses the value arm. UINT and UINT2 share the unsigned arm.
bool_t xdr_fkinfo_setting_val_t(XDR *xdrs, fkinfo_setting_val_t *record) {
    if (!xdr_fkinfo_setting_type_t(xdrs, &record->type)) {
        return 0;
    }
    // Zeroing before decoding means string_value starts null for the STRING arm.
    if (fkinfo::is_decode(xdrs)) {
        std::memset(&record->value, 0, sizeof record->value);
    }
    switch (record->type) {
    case FKINFO_SETTING_UINT:
    case FKINFO_SETTING_UINT2:
        return xdr_u_int(xdrs, &record->value.uint_value);
    case FKINFO_SETTING_INT:
        return xdr_int(xdrs, &record->value.int_value);
    case FKINFO_SETTING_STRING:
        return xdr_ez_string8(xdrs, &record->value.string_value, FKINFO_STRING_MAX);
    default:
        // An unknown setting type fails on encode and decode. While freeing there is nothing to
        // release, so it succeeds.
        return fkinfo::is_free(xdrs) ? 1 : 0;
    }
}

bool_t xdr_fkinfo_replica_info_t(XDR *xdrs, fkinfo_replica_info_t *record, int area) {
    return xdr_fkinfo_selector_t(xdrs, &record->selector, area) &&
           xdr_ez_string8(xdrs, &record->name1, FKINFO_STRING_MAX) &&
           xdr_ez_string8(xdrs, &record->name2, FKINFO_STRING_MAX);
}

// replica_count is coded just before the replicas array, so it sizes that array on decode and is
// checked against the array's wire length.
bool_t xdr_fkinfo_sync_attempt_data_t(XDR *xdrs, fkinfo_sync_attempt_data_t *record, int) {
    return ostrel_xdr_int64(xdrs, &record->time) && xdr_enum(xdrs, &record->direction) &&
           xdr_enum(xdrs, &record->attempt_enum) && xdr_int(xdrs, &record->counter1) &&
           xdr_int(xdrs, &record->counter2) && xdr_u_int(xdrs, &record->replica_count) &&
           counted_array(xdrs, &record->replicas, record->replica_count,
                         element_routine<fkinfo_replica_info_t, xdr_fkinfo_replica_info_t>());
}

// attempt_count is signed, so a negative value makes encode and decode fail at the attempts array.
// While freeing, a negative value releases only the block.
bool_t xdr_fkinfo_replica_sync_status_t(XDR *xdrs, fkinfo_replica_sync_status_t *record, int area) {
    return fixed_name(xdrs, record->name, sizeof record->name) &&
           fixed_hostname(xdrs, record->host, sizeof record->host) &&
           xdr_fkinfo_selector_t(xdrs, &record->selector, area) && xdr_ks_uint32_t(xdrs, &record->status_uint) &&
           xdr_enum(xdrs, &record->status_enum) && xdr_int(xdrs, &record->attempt_count) &&
           counted_array(xdrs, &record->attempts, record->attempt_count,
                         element_routine<fkinfo_sync_attempt_data_t, xdr_fkinfo_sync_attempt_data_t>()) &&
           xdr_int(xdrs, &record->last_status) && xdr_fkinfo_sync_status_value_t(xdrs, &record->sync_status);
}

bool_t xdr_fkinfo_family_sync_status_t(XDR *xdrs, fkinfo_family_sync_status_t *record, int) {
    return ostrel_xdr_int64(xdrs, &record->time) && xdr_int(xdrs, &record->replica_count) &&
           counted_array(xdrs, &record->replicas, record->replica_count,
                         element_routine<fkinfo_replica_sync_status_t, xdr_fkinfo_replica_sync_status_t>());
}

// epoch_count sizes both epoch_values and epochs, so on decode each array must carry exactly that
// many elements on the wire.
bool_t xdr_fkinfo_replica_epoch_status_t(XDR *xdrs, fkinfo_replica_epoch_status_t *record, int area) {
    return fixed_name(xdrs, record->name, sizeof record->name) &&
           xdr_fkinfo_selector_t(xdrs, &record->selector, area) &&
           fixed_hostname(xdrs, record->host, sizeof record->host) && xdr_int(xdrs, &record->epoch_count) &&
           counted_array(xdrs, &record->epoch_values, record->epoch_count, routine(int64_field)) &&
           counted_array(xdrs, &record->epochs, record->epoch_count, routine(xdr_fkinfo_epoch_num_t)) &&
           xdr_int(xdrs, &record->epoch_int);
}

// The time stamp and replica count come first, and replica_count then sizes the replicas array.
bool_t xdr_fkinfo_family_epoch_status_t(XDR *xdrs, fkinfo_family_epoch_status_t *record, int) {
    return ostrel_xdr_int64(xdrs, &record->time) && xdr_int(xdrs, &record->replica_count) &&
           counted_array(xdrs, &record->replicas, record->replica_count,
                         element_routine<fkinfo_replica_epoch_status_t, xdr_fkinfo_replica_epoch_status_t>());
}

bool_t xdr_fkinfo_epoch_row_entry_t(XDR *xdrs, fkinfo_epoch_row_entry_t *record, int area) {
    return xdr_fkinfo_epoch_num_t(xdrs, &record->epoch) && ostrel_xdr_int64(xdrs, &record->entry_int64) &&
           xdr_fkinfo_selector_t(xdrs, &record->selector, area);
}

// entry_count sizes entries, and the two row ints follow the array.
bool_t xdr_fkinfo_epoch_row_t(XDR *xdrs, fkinfo_epoch_row_t *record, int) {
    return fixed_name(xdrs, record->name, sizeof record->name) &&
           fixed_hostname(xdrs, record->host, sizeof record->host) && xdr_int(xdrs, &record->entry_count) &&
           counted_array(xdrs, &record->entries, record->entry_count,
                         element_routine<fkinfo_epoch_row_entry_t, xdr_fkinfo_epoch_row_entry_t>()) &&
           xdr_int(xdrs, &record->row_int1) && xdr_int(xdrs, &record->row_int2);
}

bool_t xdr_fkinfo_dep_info_t(XDR *xdrs, fkinfo_dep_info_t *record, int area) {
    return xdr_ks_uint32_t(xdrs, &record->dep_uint1) && xdr_ks_uint32_t(xdrs, &record->dep_uint2) &&
           xdr_fkinfo_selector_t(xdrs, &record->selector, area);
}

// count is coded before deps so that the decoded value sizes the array.
bool_t xdr_fkinfo_dep_info_list_t(XDR *xdrs, fkinfo_dep_info_list_t *record, int) {
    return xdr_u_int(xdrs, &record->count) &&
           counted_array(xdrs, &record->deps, record->count,
                         element_routine<fkinfo_dep_info_t, xdr_fkinfo_dep_info_t>());
}

bool_t xdr_fkinfo_sync_status_summary_t(XDR *xdrs, fkinfo_sync_status_summary_t *record, int area) {
    return xdr_fkinfo_selector_t(xdrs, &record->selector, area) && xdr_enum(xdrs, &record->sync_status) &&
           ostrel_xdr_int64(xdrs, &record->time);
}

bool_t xdr_fkinfo_st_sleep_points_t(XDR *xdrs, fkinfo_st_sleep_points_t *record, int) {
    // Sleep points are plain ints, coded with xdr_int as the element routine.
    return xdr_u_int(xdrs, &record->count) && counted_array(xdrs, &record->points, record->count, routine(xdr_int));
}

bool_t xdr_fkinfo_replica_reference_t(XDR *xdrs, fkinfo_replica_reference_t *record, int area) {
    return xdr_fkinfo_selector_t(xdrs, &record->selector, area) && ostrel_xdr_int64(xdrs, &record->aux_int64) &&
           xdr_ks_uint32_t(xdrs, &record->epoch) && xdr_ks_uint32_t(xdrs, &record->epoch2);
}

// The replica references array is sized by count, and the reference int and name follow it.
bool_t xdr_fkinfo_packet_reference_t(XDR *xdrs, fkinfo_packet_reference_t *record, int) {
    return xdr_u_int(xdrs, &record->count) &&
           counted_array(xdrs, &record->replicas, record->count,
                         element_routine<fkinfo_replica_reference_t, xdr_fkinfo_replica_reference_t>()) &&
           xdr_int(xdrs, &record->reference_int) &&
           xdr_ez_string8(xdrs, &record->reference_name, FKINFO_STRING_MAX);
}

// Codes the packet type, then the selector, then the reference, passing area through to both.
bool_t xdr_fkinfo_packet_source_info_t(XDR *xdrs, fkinfo_packet_source_info_t *record, int area) {
    return xdr_fkinfo_packet_type_t(xdrs, &record->packet_type) &&
           xdr_fkinfo_selector_t(xdrs, &record->selector, area) &&
           xdr_fkinfo_packet_reference_t(xdrs, &record->reference, area);
}

// The leading scalar fields are coded first because source_count must be known before the sources
// are checked.
bool_t xdr_fkinfo_packet_info_t(XDR *xdrs, fkinfo_packet_info_t *record, int) {
    if (!(xdr_ez_string8(xdrs, &record->path, FKINFO_PATH_MAX) && xdr_enum(xdrs, &record->info_kind) &&
          xdr_int(xdrs, &record->status) && ostrel_xdr_int64(xdrs, &record->size) &&
          xdr_int(xdrs, &record->caller_tag) && xdr_int(xdrs, &record->major_version) &&
          xdr_int(xdrs, &record->minor_version) && xdr_u_int(xdrs, &record->source_count))) {
        return 0;
    }
    // The sources live in a fixed array of FKINFO_PACKET_SOURCES slots, so a larger source_count
    // is rejected except while freeing.
    if (record->source_count > FKINFO_PACKET_SOURCES && !fkinfo::is_free(xdrs)) {
        return 0;
    }
    // Every one of the FKINFO_PACKET_SOURCES slots is coded, whatever source_count holds. The
    // targets array then follows its own target_count.
    return xdr_ez_vector(xdrs, reinterpret_cast<char *>(record->sources), FKINFO_PACKET_SOURCES,
                         sizeof record->sources[0],
                         element_routine<fkinfo_packet_source_info_t, xdr_fkinfo_packet_source_info_t>()) &&
           xdr_int(xdrs, &record->aux_int) && xdr_u_int(xdrs, &record->target_count) &&
           counted_array(xdrs, &record->targets, record->target_count,
                         element_routine<fkinfo_replica_info_t, xdr_fkinfo_replica_info_t>()) &&
           xdr_ez_string8(xdrs, &record->aux_string, FKINFO_STRING_MAX) &&
           xdr_tbs_uuid_t(xdrs, &record->log_pkt_uuid) && xdr_tbs_oid_t(xdrs, &record->aux_oid2) &&
           xdr_u_int(xdrs, &record->packet_seq) && xdr_u_int(xdrs, &record->aux_uint1) &&
           xdr_tbs_oid_t(xdrs, &record->aux_oid1) && xdr_enum(xdrs, &record->aux_enum1) &&
           xdr_u_int(xdrs, &record->aux_uint2) && xdr_u_int(xdrs, &record->aux_uint3) &&
           xdr_int(xdrs, &record->aux_int2) && xdr_enum(xdrs, &record->aux_enum3);
}

// The job UUID comes first, then the local job id, then the id kind.
bool_t xdr_fkinfo_sync_job_id_pair_t(XDR *xdrs, fkinfo_sync_job_id_pair_t *record, int) {
    return xdr_tbs_uuid_t(xdrs, &record->job_uuid) && xdr_fkinfo_sync_job_id_t(xdrs, &record->local_job_id) &&
           xdr_enum(xdrs, &record->id_kind);
}

// count is coded first and sizes the pairs array.
bool_t xdr_fkinfo_sync_job_id_pair_list_t(XDR *xdrs, fkinfo_sync_job_id_pair_list_t *record, int) {
    return xdr_u_int(xdrs, &record->count) &&
           counted_array(xdrs, &record->pairs, record->count,
                         element_routine<fkinfo_sync_job_id_pair_t, xdr_fkinfo_sync_job_id_pair_t>());
}

// The two long fields go through ks_xdr_u_long and the two offsets through xdr_ks_off64_t, with
// the two enums placed between and before them.
bool_t xdr_fkinfo_hv_oplog_desc_t(XDR *xdrs, fkinfo_hv_oplog_desc_t *record) {
    return xdr_enum(xdrs, &record->desc_enum1) && ks_xdr_u_long(xdrs, &record->desc_ulong1) &&
           ks_xdr_u_long(xdrs, &record->desc_ulong2) && xdr_enum(xdrs, &record->desc_enum2) &&
           xdr_ks_off64_t(xdrs, &record->desc_offset1) && xdr_ks_off64_t(xdrs, &record->desc_offset2);
}

}  // extern "C"
