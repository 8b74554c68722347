/* Sync-packet header: its layouts, encoders, and the calls that write, read and check it.
 *
 * On the wire: the magic FKINFO_HV_PKT_MAGIC (u_long), the major version (int), the header
 * record in the layout the major version selects, and, except for major version 0, a
 * checksum (u_long). The checksum is the CRC-32 of IEEE 802.3 (reflected, polynomial
 * 0xEDB88320, initial value 0 and final complement as fileutl_crc_buffer computes it) over the
 * encoded magic, major version and record. A whole header takes at most
 * FKINFO_HV_PKT_HEADER_MAX bytes; its arrays at most FKINFO_COUNT_MAX elements, target names
 * at most FKINFO_REPLICA_NAME_MAX bytes and aux_string at most FKINFO_STRING_MAX. */
#ifndef FKINFO_FKINFO_HV_PKT_H
#define FKINFO_FKINFO_HV_PKT_H

#include <stdint.h>
#include <stdio.h>

#include "fkinfo/fkinfo_types.h"
#include "kssvclib/imsg.h"
#include "tbs_status.h"

#define FKINFO_HV_PKT_MAGIC 0x14823516u
#define FKINFO_HV_PKT_HEADER_MAX 32768
/* The software's protocol version. */
#define FKINFO_HV_PKT_MAJOR_VERSION 10
#define FKINFO_HV_PKT_MINOR_VERSION 0

/* Header layouts (no major version selects type 1). */
enum {
    FKINFO_HV_PKT_HEADER_TYPE_0 = 0,
    FKINFO_HV_PKT_HEADER_TYPE_2 = 2,
    FKINFO_HV_PKT_HEADER_TYPE_3 = 3,
    FKINFO_HV_PKT_HEADER_TYPE_4 = 4
};

/* Sync types. */
enum { FKINFO_HV_PKT_SYNC_UPDATE = 1, FKINFO_HV_PKT_SYNC_REPLICA_CREATION = 2 };

/* Catalog indexes of the module (library "fkinfo_lib", tag "fkinfo_hv_pkt", facility 3). */
enum {
    FKINFO_HV_PKT_MSG_BAD_MAGIC = 0,
    FKINFO_HV_PKT_MSG_UNKNOWN_VERSION = 1, /* major */
    FKINFO_HV_PKT_MSG_BAD_CHECKSUM = 2,    /* computed, stored */
    FKINFO_HV_PKT_MSG_VERSION_MISMATCH = 3, /* software major, minor, packet major, minor */
    FKINFO_HV_PKT_MSG_DECODE_FAILED = 4,   /* item */
    FKINFO_HV_PKT_MSG_ENCODE_FAILED = 5,   /* item */
    FKINFO_HV_PKT_MSG_NO_VERSION_FOR_FLEVEL = 6 /* feature level */
};

typedef struct fkinfo_hv_pkt_target {
    tbs_oid_t replica_oid;
    char *replica_name;
} fkinfo_hv_pkt_target_t;

/* Epoch row of layouts 3 and 4. */
typedef struct fkinfo_hv_pkt_epoch_row {
    tbs_oid_t replica_oid;
    fkinfo_epoch_num_t epoch;
    fkinfo_epoch_num_t epoch2;
    int64_t aux_int64;
} fkinfo_hv_pkt_epoch_row_t;

typedef struct fkinfo_hv_pkt_epoch_row_2 {
    tbs_oid_t replica_oid;
    fkinfo_epoch_num_t epoch;
    int64_t aux_int64;
} fkinfo_hv_pkt_epoch_row_2_t;

typedef struct fkinfo_hv_pkt_epoch_row_0 {
    tbs_oid_t replica_oid;
    fkinfo_epoch_num_t epoch;
} fkinfo_hv_pkt_epoch_row_0_t;

/* The header as every caller holds it (layout type 4). Its strings and arrays are heap blocks
 * (stg_malloc) owned by the record and released by fkinfo_free_hv_pkt_hdr. */
typedef struct fkinfo_hv_pkt_header {
    int minor_version;
    tbs_oid_t replica_oid;        /* the exporting replica */
    tbs_oid_t vob_oid;            /* the VOB (replica family) */
    int target_count;             /* elements of targets */
    int sync_type;                /* FKINFO_HV_PKT_SYNC_* */
    int aux_int;
    u_int packet_seq;
    u_int aux_uint1;
    tbs_oid_t aux_oid1;
    tbs_uuid_t log_pkt_uuid;
    tbs_oid_t aux_oid2;
    fkinfo_hv_oplog_kind_t aux_enum1;
    u_int aux_uint2;
    u_int aux_uint3;
    int32_t aux_enum2;
    int32_t aux_enum3;
    fkinfo_hv_pkt_target_t *targets;
    int epoch_row_count;          /* elements of epoch_rows */
    fkinfo_hv_pkt_epoch_row_t *epoch_rows;
    int aux_int2;
    char *aux_string;
} fkinfo_hv_pkt_header_t;

/* Layout type 3: type 4 without aux_enum3. */
typedef struct fkinfo_hv_pkt_header_3 {
    int minor_version;
    tbs_oid_t replica_oid;
    tbs_oid_t vob_oid;
    int target_count;
    int sync_type;
    int aux_int;
    u_int packet_seq;
    u_int aux_uint1;
    tbs_oid_t aux_oid1;
    tbs_uuid_t log_pkt_uuid;
    tbs_oid_t aux_oid2;
    fkinfo_hv_oplog_kind_t aux_enum1;
    u_int aux_uint2;
    u_int aux_uint3;
    int32_t aux_enum2;
    fkinfo_hv_pkt_target_t *targets;
    int epoch_row_count;
    fkinfo_hv_pkt_epoch_row_t *epoch_rows;
    int aux_int2;
    char *aux_string;
} fkinfo_hv_pkt_header_3_t;

typedef struct fkinfo_hv_pkt_header_2 {
    int minor_version;
    tbs_oid_t replica_oid;
    tbs_oid_t vob_oid;
    int target_count;
    int sync_type;
    int aux_int;
    fkinfo_hv_pkt_target_t *targets;
    int epoch_row_count;
    fkinfo_hv_pkt_epoch_row_2_t *epoch_rows;
    char *aux_string;
} fkinfo_hv_pkt_header_2_t;

typedef struct fkinfo_hv_pkt_header_0 {
    int minor_version;
    tbs_oid_t replica_oid;
    tbs_oid_t vob_oid;
    int target_count;
    int sync_type;
    int aux_int;
    fkinfo_hv_pkt_target_t *targets;
    int epoch_row_count;
    fkinfo_hv_pkt_epoch_row_0_t *epoch_rows;
} fkinfo_hv_pkt_header_0_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Record encoders, with the conventions of fkinfo/fkinfo_xdr.h (area ignored). */
bool_t xdr_fkinfo_hv_pkt_header_t(XDR *xdrs, fkinfo_hv_pkt_header_t *record, int area);
bool_t xdr_fkinfo_hv_pkt_header_3_t(XDR *xdrs, fkinfo_hv_pkt_header_3_t *record, int area);
bool_t xdr_fkinfo_hv_pkt_header_2_t(XDR *xdrs, fkinfo_hv_pkt_header_2_t *record, int area);
bool_t xdr_fkinfo_hv_pkt_header_0_t(XDR *xdrs, fkinfo_hv_pkt_header_0_t *record, int area);

/* Major and minor version a writer puts in a packet of a VOB of the feature level: 0 -> 0.1,
 * 1 -> 1.2, 2..9 -> level+1 .0. *minor is set to 0 first. A level outside 0..9 is logged as an
 * internal error, leaves *major as it was and returns 1072; otherwise 0. */
tbs_status_t fkinfo_map_flevel_to_protocol_versions(int feature_level, int *major, int *minor);

/* Header layout of the major version: 0 -> 0, 1..5 -> 2, 6..7 -> 3, 8..10 -> 4. 0; 1001 for a
 * major version outside 0..10 (printed, unless quiet); 1072 for a null output. */
tbs_status_t fkinfo_hv_pkt_major_version_to_header_type(int major, int quiet, int *type);

/* Writes the header in the layout of the major version into stream, an encode stream, and sets
 * *length to the bytes written. 0; 1072 for a null argument or a stream not in encode mode;
 * 1001 (printed) for an unknown major version or a failed encode, also when the header would
 * pass FKINFO_HV_PKT_HEADER_MAX bytes or a cap; 1062 when memory runs out. */
tbs_status_t fkinfo_hv_pkt_write_header(const fkinfo_hv_pkt_header_t *header, int major, XDR *stream, u_int *length);

/* Reads a header from file through stream (storage from ks_xdr_new), which it creates over
 * the file in decode mode; the caller destroys the stream afterwards (ks_xdr_destroy). On success
 * *header holds the header in layout 4 (free it with fkinfo_free_hv_pkt_hdr) and the file is
 * positioned after it; a header of major 10 with another minor version is read with a
 * warning. On failure *header is cleared. 0; 1072 for a null argument; 1001 for a failed
 * decode, a bad magic, an unknown major version or a checksum mismatch; 1062 when memory runs
 * out. With quiet set nothing is printed. */
tbs_status_t fkinfo_hv_pkt_read_header(FILE *file, XDR *stream, int quiet, int *major, fkinfo_hv_pkt_header_t *header);

/* fkinfo_hv_pkt_read_header with a stream of its own; the file is set back to its beginning. */
tbs_status_t fkinfo_hv_pkt_read_import_header_no_xdr(FILE *file, int quiet, int *major, fkinfo_hv_pkt_header_t *header);
/* Frees the header (fkinfo_free_hv_pkt_hdr); file is not touched. Returns 0. */
tbs_status_t fkinfo_hv_pkt_finish_import_header_no_xdr(FILE *file, fkinfo_hv_pkt_header_t *header);

/* Frees the header's strings and arrays and clears it; null does nothing. */
void fkinfo_free_hv_pkt_hdr(fkinfo_hv_pkt_header_t *header);

/* fwrite and fread. */
size_t fkinfo_hv_pkt_fwrite(const void *data, size_t size, size_t count, FILE *file);
size_t fkinfo_hv_pkt_fread(void *buffer, size_t size, size_t count, FILE *file);
/* Moves the position by offset from the current one; the distance moved, or -1 on failure. */
long fkinfo_hv_pkt_fseek(long offset, FILE *file);

/* Sync type 1 -> file type 3, 2 -> 2, other -> 8. */
fkinfo_file_type_t fkinfo_hv_pkt_sync_type_to_file_type(int sync_type);
/* File type 2 -> sync type 2, 3 -> 1, other -> 0. */
int fkinfo_hv_pkt_file_type_to_sync_type(fkinfo_file_type_t file_type);

/* The module's catalog (static). */
const imsg_msg_table_t *_fkinfo_hv_pkt_fkinfo_msg_table_adr(void);

#ifdef __cplusplus
}
#endif

#endif
