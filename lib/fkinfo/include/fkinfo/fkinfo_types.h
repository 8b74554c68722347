/* Records of replication bookkeeping: selectors, epoch rows, sync status, packet information,
 * job identifiers, settings and messages. Their encoders are in fkinfo/fkinfo_xdr.h.
 *
 * Enumerations are 32-bit integers with named values. Names, host names and the identifier
 * texts of selectors live in fixed buffers of the record; every other string and array is a
 * heap block owned by the record (stg_malloc, kssvclib/stg.h). */
#ifndef FKINFO_FKINFO_TYPES_H
#define FKINFO_FKINFO_TYPES_H

#include <stdint.h>
#include <sys/time.h>
#include <sys/types.h>

#include "kssvclib/ks_xdr.h"
#include <tbs_ids.h>

/* Buffer sizes, terminator included. */
#define FKINFO_NAME_SIZE 256     /* names (a name on the wire has at most 255 bytes) */
#define FKINFO_HOSTNAME_SIZE 64  /* host names */
#define FKINFO_UUID_STR_SIZE 51  /* identifier texts of replica sets */
#define FKINFO_TEXT_SIZE 768     /* text results of the selector calls */

/* Caps that encoding and decoding enforce on data from other sites. */
#define FKINFO_REPLICA_NAME_MAX 255 /* replica names carried as strings */
#define FKINFO_PATH_MAX 1024        /* packet pathnames */
#define FKINFO_STRING_MAX 32768     /* every other string */
#define FKINFO_COUNT_MAX 4096       /* elements of any one array */

/* Replication file types. */
typedef int32_t fkinfo_file_type_t;
enum {
    FKINFO_FILE_TYPE_SHIPPING_ORDER = 1,
    FKINFO_FILE_TYPE_REPLICA_CREATION = 2,
    FKINFO_FILE_TYPE_UPDATE = 3,
    FKINFO_FILE_TYPE_OTHER = 8
};

/* Kind of replica a selector names. */
typedef int32_t fkinfo_component_type_t;
enum { FKINFO_COMPONENT_NULL = 0, FKINFO_COMPONENT_VOB = 1, FKINFO_COMPONENT_BB = 2 };

typedef int32_t fkinfo_sync_direction_t;
enum { FKINFO_SYNC_EXPORT = 1, FKINFO_SYNC_IMPORT = 2 };

typedef int32_t fkinfo_sync_status_value_t;

typedef int32_t fkinfo_packet_type_t;
enum { FKINFO_PACKET_REPLICA_CREATION = 1, FKINFO_PACKET_UPDATE = 2 };

/* Setting value kinds: 0 and 3 unsigned, 1 signed, 2 string. */
typedef int32_t fkinfo_setting_type_t;
enum { FKINFO_SETTING_UINT = 0, FKINFO_SETTING_INT = 1, FKINFO_SETTING_STRING = 2, FKINFO_SETTING_UINT2 = 3 };

/* Values assigned by the replication tools. */
typedef int32_t fkinfo_settings_level_t;
typedef int32_t fkinfo_sync_transport_t;
typedef int32_t fkinfo_st_progress_t;
/* Kind fields of the operation-log descriptor and of the packet header. */
typedef int32_t fkinfo_hv_oplog_kind_t;

typedef uint32_t fkinfo_epoch_num_t;
typedef uint32_t fkinfo_sync_job_id_t;

typedef struct fkinfo_nvpair {
    char *name;
    char *value;
} fkinfo_nvpair_t;

typedef struct fkinfo_msg {
    char *text;
    u_int length;
    int msg_kind;
    struct timeval time;
} fkinfo_msg_t;

typedef struct fkinfo_msg_list {
    u_int count;
    fkinfo_msg_t *msgs;
} fkinfo_msg_list_t;

typedef struct fkinfo_selector_vob {
    tbs_oid_t vob_oid;
    tbs_oid_t replica_oid;
} fkinfo_selector_vob_t;

typedef struct fkinfo_selector_bb {
    char family[FKINFO_NAME_SIZE];
    char clan[FKINFO_NAME_SIZE];
    char replica_set[FKINFO_NAME_SIZE];
    char replica_set_uuid[FKINFO_UUID_STR_SIZE];
} fkinfo_selector_bb_t;

/* Names one replica; fixed size, held and copied by value. type 0 is the null selector. */
typedef struct fkinfo_selector {
    fkinfo_component_type_t type;
    union {
        fkinfo_selector_vob_t vob;
        fkinfo_selector_bb_t bb;
    } u;
} fkinfo_selector_t;

typedef struct fkinfo_replica_set_selector {
    char clan[FKINFO_NAME_SIZE];
    char replica_set[FKINFO_NAME_SIZE];
    char replica_set_uuid[FKINFO_UUID_STR_SIZE];
} fkinfo_replica_set_selector_t;

typedef struct fkinfo_rep_info_pair {
    fkinfo_selector_t selector1;
    fkinfo_selector_t selector2;
} fkinfo_rep_info_pair_t;

typedef struct fkinfo_setting_val {
    fkinfo_setting_type_t type;
    union {
        u_int uint_value;   /* types 0 and 3 */
        int int_value;      /* type 1 */
        char *string_value; /* type 2 */
    } value;
} fkinfo_setting_val_t;

typedef struct fkinfo_replica_info {
    fkinfo_selector_t selector;
    char *name1;
    char *name2;
} fkinfo_replica_info_t;

typedef struct fkinfo_sync_attempt_data {
    int64_t time;
    fkinfo_sync_direction_t direction;
    int32_t attempt_enum;
    int counter1;
    int counter2;
    u_int replica_count;
    fkinfo_replica_info_t *replicas; /* the partner replicas */
} fkinfo_sync_attempt_data_t;

typedef struct fkinfo_replica_sync_status {
    char name[FKINFO_NAME_SIZE];
    char host[FKINFO_HOSTNAME_SIZE];
    fkinfo_selector_t selector;
    ks_uint32_t status_uint;
    int32_t status_enum;
    int attempt_count;
    fkinfo_sync_attempt_data_t *attempts;
    int last_status;
    fkinfo_sync_status_value_t sync_status;
} fkinfo_replica_sync_status_t;

typedef struct fkinfo_family_sync_status {
    int64_t time;
    int replica_count;
    fkinfo_replica_sync_status_t *replicas;
} fkinfo_family_sync_status_t;

typedef struct fkinfo_replica_epoch_status {
    char name[FKINFO_NAME_SIZE];
    fkinfo_selector_t selector;
    char host[FKINFO_HOSTNAME_SIZE];
    int epoch_count;             /* elements of both arrays */
    int64_t *epoch_values;
    fkinfo_epoch_num_t *epochs;
    int epoch_int;
} fkinfo_replica_epoch_status_t;

typedef struct fkinfo_family_epoch_status {
    int64_t time;
    int replica_count;
    fkinfo_replica_epoch_status_t *replicas;
} fkinfo_family_epoch_status_t;

typedef struct fkinfo_epoch_row_entry {
    fkinfo_epoch_num_t epoch;
    int64_t entry_int64;
    fkinfo_selector_t selector;
} fkinfo_epoch_row_entry_t;

typedef struct fkinfo_epoch_row {
    char name[FKINFO_NAME_SIZE];
    char host[FKINFO_HOSTNAME_SIZE];
    int entry_count;
    fkinfo_epoch_row_entry_t *entries;
    int row_int1;
    int row_int2;
} fkinfo_epoch_row_t;

typedef struct fkinfo_dep_info {
    ks_uint32_t dep_uint1;
    ks_uint32_t dep_uint2;
    fkinfo_selector_t selector;
} fkinfo_dep_info_t;

typedef struct fkinfo_dep_info_list {
    u_int count;
    fkinfo_dep_info_t *deps;
} fkinfo_dep_info_list_t;

typedef struct fkinfo_sync_status_summary {
    fkinfo_selector_t selector;
    int32_t sync_status;
    int64_t time;
} fkinfo_sync_status_summary_t;

typedef struct fkinfo_st_sleep_points {
    u_int count;
    int *points;
} fkinfo_st_sleep_points_t;

typedef struct fkinfo_replica_reference {
    fkinfo_selector_t selector;
    int64_t aux_int64;
    ks_uint32_t epoch;
    ks_uint32_t epoch2;
} fkinfo_replica_reference_t;

typedef struct fkinfo_packet_reference {
    u_int count;
    fkinfo_replica_reference_t *replicas;
    int reference_int;
    char *reference_name;
} fkinfo_packet_reference_t;

typedef struct fkinfo_packet_source_info {
    fkinfo_packet_type_t packet_type;
    fkinfo_selector_t selector;
    fkinfo_packet_reference_t reference;
} fkinfo_packet_source_info_t;

#define FKINFO_PACKET_SOURCES 2

typedef struct fkinfo_packet_info {
    char *path;
    int32_t info_kind;
    int status;
    int64_t size;
    int caller_tag;
    int major_version;
    int minor_version;
    u_int source_count; /* sources used, at most FKINFO_PACKET_SOURCES */
    fkinfo_packet_source_info_t sources[FKINFO_PACKET_SOURCES];
    int aux_int;
    u_int target_count;
    fkinfo_replica_info_t *targets;
    char *aux_string;
    tbs_uuid_t log_pkt_uuid;
    tbs_oid_t aux_oid2;
    u_int packet_seq;
    u_int aux_uint1;
    tbs_oid_t aux_oid1;
    fkinfo_hv_oplog_kind_t aux_enum1;
    u_int aux_uint2;
    u_int aux_uint3;
    int aux_int2;
    int32_t aux_enum3;
} fkinfo_packet_info_t;

typedef struct fkinfo_sync_job_id_pair {
    tbs_uuid_t job_uuid;
    fkinfo_sync_job_id_t local_job_id;
    int32_t id_kind;
} fkinfo_sync_job_id_pair_t;

typedef struct fkinfo_sync_job_id_pair_list {
    u_int count;
    fkinfo_sync_job_id_pair_t *pairs;
} fkinfo_sync_job_id_pair_list_t;

typedef struct fkinfo_hv_oplog_desc {
    fkinfo_hv_oplog_kind_t desc_enum1;
    unsigned long desc_ulong1; /* 32 bits on the wire */
    unsigned long desc_ulong2;
    fkinfo_hv_oplog_kind_t desc_enum2;
    ks_off64_t desc_offset1;
    ks_off64_t desc_offset2;
} fkinfo_hv_oplog_desc_t;

#endif
