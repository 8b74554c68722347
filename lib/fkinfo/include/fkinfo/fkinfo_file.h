/* Classification of replication files, packet information, packet targets, epoch rows built
 * from packets, the dependency order of update packets, and name tables.
 *
 * Every call traces its entry and exit under the tag "fkinfo" at level 3; classification
 * details at level 4. */
#ifndef FKINFO_FKINFO_FILE_H
#define FKINFO_FKINFO_FILE_H

#include "fkinfo/fkinfo_hv_pkt.h"
#include "fkinfo/fkinfo_types.h"
#include "kssvclib/stg.h"
#include "tbs_status.h"

/* packet information kinds (info_kind). */
enum { FKINFO_INFO_NOT_PACKET = 0, FKINFO_INFO_SYNC_PACKET = 1, FKINFO_INFO_OTHER_PACKET = 2 };

/* An entry of a name table; a table ends with an entry whose name is empty. */
typedef struct fkinfo_int_id_name {
    int value;
    const char *name;
} fkinfo_int_id_name_t;

#ifdef __cplusplus
extern "C" {
#endif

/* The file-type names: 1 "shorder", 2 "hvcreate", 3 "hvupdate", 8 "other" (static). */
const fkinfo_int_id_name_t *fkinfo_file_type_table(void);

/* Classifies the file at path into *type: 3 update packet, 2 replica-creation packet, 1
 * shipping order, else 8. A file that is neither a packet nor a well-formed order is type 8 with
 * status 0 (the order reader may have printed why). 0; the status of a path that cannot be
 * reached; 1002 for a path that is not a regular file; 1001 for a file that cannot be opened;
 * 1072 for a packet of an unknown sync type or a null type (all printed). */
tbs_status_t fkinfo_get_file_type(const char *path, fkinfo_file_type_t *type);

/* Fills *info for the file at path; strings and arrays are allocated in area. The outcome for
 * the file is info->status. 0; 1072 for a null or empty path, area 0 or 1, or a null info; 1062
 * when the path cannot be copied. */
tbs_status_t fkinfo_get_packet_info(const char *path, stg_area_t area, int caller_tag, fkinfo_packet_info_t *info);

/* *included = 1 when some target of info has the selector, else 0. 0; 1072 for a null argument. */
tbs_status_t fkinfo_packet_targets_include_selector(const fkinfo_packet_info_t *info,
                                                    const fkinfo_selector_t *selector, int *included);

/* Sets the entries of *row (stg_malloc; the caller frees them, e.g. with
 * fkinfo_free_new_epoch_row_entry) from source 0's replica references; the names are not
 * touched. 0; 1072 unless info describes a sync packet that is not a replica-creation packet;
 * 1062 when memory runs out. */
tbs_status_t fkinfo_hv_packet_info_to_epoch_row(const fkinfo_packet_info_t *info, fkinfo_epoch_row_t *row);

/* Sets the entries of *row (stg_malloc) from the header's epoch rows, and its name to the
 * replica_name of the target that local names (empty without local or a matching target). 0;
 * 1072 for a null header or row; 1062 when memory runs out; 1001 when the name does not fit. */
tbs_status_t fkinfo_hv_pkt_header_to_epoch_row(const fkinfo_hv_pkt_header_t *header, const fkinfo_selector_t *local,
                                               fkinfo_epoch_row_t *row);

/* Orders two update packets of one kind: by their epoch rows (behind -1, ahead 1), then
 * log_pkt_uuid, then packet_seq. 0 for equal packets, anything that is not such a pair, or a
 * failed comparison. */
int fkinfo_compare_pkt_dependencies(const fkinfo_packet_info_t *info1, const fkinfo_packet_info_t *info2);

/* Looks text up in table (case-insensitive collation). 0 with *value; 1002 when absent; 1072
 * (printed) for a null argument or an empty text. */
tbs_status_t fkinfo_str_to_int_id(const fkinfo_int_id_name_t *table, const char *text, int *value);
/* fkinfo_str_to_int_id over the file-type names; 1002 also prints "Invalid file_type! ". */
tbs_status_t fkinfo_str_to_ship_filetype(const char *text, fkinfo_file_type_t *value);

#ifdef __cplusplus
}
#endif

#endif
