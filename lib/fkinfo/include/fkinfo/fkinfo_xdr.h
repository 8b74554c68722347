/* Encoders of the replication records of fkinfo/fkinfo_types.h.
 *
 * Each routine encodes, decodes or frees as the stream's operation says and returns 1 on
 * success, 0 on failure (stopping at the first failing field). Fields go in record order; a
 * count field precedes its array, and the array itself travels as a u_int count and the
 * elements (xdr_ez_parray) whose count must equal the count field. Identifiers are opaque[16],
 * names string<256> and host names string<64> (tbssvclib), other strings xdr_ez_string8.
 *
 * Decoding expects a cleared record. It allocates strings and arrays on the heap and refuses
 * what passes the caps of fkinfo_types.h: a name longer than its buffer holds, a string over
 * its cap, a count above FKINFO_COUNT_MAX or a count field that disagrees with its array. The
 * free operation (xdr_ez_free with the routine) releases them; after a failed decode the
 * record must still be freed that way. Encoding refuses the same values, so that nothing is
 * written that a peer would refuse.
 *
 * The area argument is the storage-area selector of the system's encoders; memory always
 * comes from the heap, so it is ignored (pass 0). */
#ifndef FKINFO_FKINFO_XDR_H
#define FKINFO_FKINFO_XDR_H

#include "fkinfo/fkinfo_types.h"

#ifdef __cplusplus
extern "C" {
#endif

bool_t xdr_fkinfo_nvpair_t(XDR *xdrs, fkinfo_nvpair_t *record);
bool_t xdr_fkinfo_msg_t(XDR *xdrs, fkinfo_msg_t *record);
bool_t xdr_fkinfo_msg_list_t(XDR *xdrs, fkinfo_msg_list_t *record, int area);

bool_t xdr_fkinfo_file_type_t(XDR *xdrs, fkinfo_file_type_t *value);
bool_t xdr_fkinfo_settings_level_t(XDR *xdrs, fkinfo_settings_level_t *value);
bool_t xdr_fkinfo_sync_direction_t(XDR *xdrs, fkinfo_sync_direction_t *value);
bool_t xdr_fkinfo_sync_transport_t(XDR *xdrs, fkinfo_sync_transport_t *value);
bool_t xdr_fkinfo_component_type_t(XDR *xdrs, fkinfo_component_type_t *value);
bool_t xdr_fkinfo_epoch_num_t(XDR *xdrs, fkinfo_epoch_num_t *value);
bool_t xdr_fkinfo_sync_status_value_t(XDR *xdrs, fkinfo_sync_status_value_t *value);
bool_t xdr_fkinfo_setting_type_t(XDR *xdrs, fkinfo_setting_type_t *value);
bool_t xdr_fkinfo_st_progress_t(XDR *xdrs, fkinfo_st_progress_t *value);
bool_t xdr_fkinfo_packet_type_t(XDR *xdrs, fkinfo_packet_type_t *value);
bool_t xdr_fkinfo_sync_job_id_t(XDR *xdrs, fkinfo_sync_job_id_t *value);

/* The identifier text travels as an xdr_ez_string8 of at most FKINFO_UUID_STR_SIZE - 1
 * bytes from and into the record's buffer; the free operation has nothing to release. */
bool_t xdr_fkinfo_replica_set_selector_t(XDR *xdrs, fkinfo_replica_set_selector_t *record);
bool_t xdr_fkinfo_selector_bb_t(XDR *xdrs, fkinfo_selector_bb_t *record);
bool_t xdr_fkinfo_selector_vob_t(XDR *xdrs, fkinfo_selector_vob_t *record, int area);
/* The type, then the VOB form for type 1, the bb form for type 2 and nothing for any other
 * type; decoding clears the rest of the record. */
bool_t xdr_fkinfo_selector_t(XDR *xdrs, fkinfo_selector_t *record, int area);
bool_t xdr_fkinfo_rep_info_pair_t(XDR *xdrs, fkinfo_rep_info_pair_t *record, int area);
/* The type, then an unsigned (0, 3), signed (1) or string (2) value; any other type fails. */
bool_t xdr_fkinfo_setting_val_t(XDR *xdrs, fkinfo_setting_val_t *record);

bool_t xdr_fkinfo_replica_info_t(XDR *xdrs, fkinfo_replica_info_t *record, int area);
bool_t xdr_fkinfo_sync_attempt_data_t(XDR *xdrs, fkinfo_sync_attempt_data_t *record, int area);
bool_t xdr_fkinfo_replica_sync_status_t(XDR *xdrs, fkinfo_replica_sync_status_t *record, int area);
bool_t xdr_fkinfo_family_sync_status_t(XDR *xdrs, fkinfo_family_sync_status_t *record, int area);
/* Both arrays carry epoch_count elements. */
bool_t xdr_fkinfo_replica_epoch_status_t(XDR *xdrs, fkinfo_replica_epoch_status_t *record, int area);
bool_t xdr_fkinfo_family_epoch_status_t(XDR *xdrs, fkinfo_family_epoch_status_t *record, int area);
bool_t xdr_fkinfo_epoch_row_entry_t(XDR *xdrs, fkinfo_epoch_row_entry_t *record, int area);
bool_t xdr_fkinfo_epoch_row_t(XDR *xdrs, fkinfo_epoch_row_t *record, int area);
bool_t xdr_fkinfo_dep_info_t(XDR *xdrs, fkinfo_dep_info_t *record, int area);
bool_t xdr_fkinfo_dep_info_list_t(XDR *xdrs, fkinfo_dep_info_list_t *record, int area);
bool_t xdr_fkinfo_sync_status_summary_t(XDR *xdrs, fkinfo_sync_status_summary_t *record, int area);
bool_t xdr_fkinfo_st_sleep_points_t(XDR *xdrs, fkinfo_st_sleep_points_t *record, int area);
bool_t xdr_fkinfo_replica_reference_t(XDR *xdrs, fkinfo_replica_reference_t *record, int area);
bool_t xdr_fkinfo_packet_reference_t(XDR *xdrs, fkinfo_packet_reference_t *record, int area);
bool_t xdr_fkinfo_packet_source_info_t(XDR *xdrs, fkinfo_packet_source_info_t *record, int area);
/* sources is a fixed vector of two elements without a count; source_count above two fails. */
bool_t xdr_fkinfo_packet_info_t(XDR *xdrs, fkinfo_packet_info_t *record, int area);
bool_t xdr_fkinfo_sync_job_id_pair_t(XDR *xdrs, fkinfo_sync_job_id_pair_t *record, int area);
bool_t xdr_fkinfo_sync_job_id_pair_list_t(XDR *xdrs, fkinfo_sync_job_id_pair_list_t *record, int area);
/* The two unsigned longs are 32-bit words; the offsets 64-bit hypers. */
bool_t xdr_fkinfo_hv_oplog_desc_t(XDR *xdrs, fkinfo_hv_oplog_desc_t *record);

#ifdef __cplusplus
}
#endif

#endif
