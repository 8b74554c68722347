/* Config records in their stored (compressed) form and their dependency hashes. */
#ifndef TBSSVCLIB_TBS_CR_H
#define TBSSVCLIB_TBS_CR_H

#include <stdint.h>

#include "kssvclib/stg.h"
#include <tbs_ids.h>
#include <tbs_status.h>

/* A config record as stored: a format number and the record's bytes. Decoding
 * allocates bytes; free it with xdr_free(xdr_tbs_cr_compressed_t, record). */
typedef struct tbs_cr_compressed {
    uint32_t format;
    uint32_t length;
    char *bytes;
} tbs_cr_compressed_t;

/* Hashes of a config record's element and version dependencies. */
typedef struct tbs_cr_dep_hash {
    uint32_t elem_hash;
    uint32_t ver_hash;
} tbs_cr_dep_hash_t;

/* Object flags of cr_obj_t and cr_nonvvfs_obj_t. */
enum {
    CR_OBJ_IN_MAKEFILE = 0x1,
    CR_OBJ_ACCESSED = 0x2,
    CR_OBJ_READ = 0x4,
    CR_OBJ_WRITTEN = 0x8,
    CR_OBJ_IN_INITIAL_WD_PATH = 0x10,
    CR_OBJ_NEW_DO = 0x20,
    CR_OBJ_REFERENCED_DO = 0x40,
    CR_OBJ_CREATED = 0x80,
    CR_OBJ_NONCRITICAL = 0x100,
    CR_OBJ_INCR_REPOSITORY = 0x200,
    CR_OBJ_VERSION_EXTENDED = 0x400,
    CR_OBJ_INCR_TARGET = 0x800,
    CR_OBJ_PRIMARY_DEP = 0x1000,
    CR_OBJ_MERGED = 0x2000,
    CR_OBJ_OVERWRITTEN_BY_RENAME = 0x4000
};

/* A VOB a config record refers to; objects name it by its index in cr_t.vobs. */
typedef struct cr_vob {
    char *name;
    tbs_oid_t vob_oid;
    tbs_oid_t root_dir_ver_oid;
} cr_vob_t;

#define CR_VOB_INDEX_NONE 0xFFFF

/* An object of a VOB, or view-private, that a build step used or made. */
typedef struct cr_obj {
    tbs_oid_t ver_oid;        /* a derived object's own oid */
    int64_t mtime;
    tbs_oid_t parent_dir_ver_oid; /* null when the parent is the VOB root */
    uint16_t vob_index;       /* CR_VOB_INDEX_NONE: none */
    uint32_t flags;
    uint8_t ftype;
    uint8_t mtype;
    tbs_oid_t elem_oid;       /* null for an object that is no element version */
    char *name;
} cr_obj_t;

/* A file outside the VOBs. */
typedef struct cr_nonvvfs_obj {
    char *name;
    char *vpath_name;
    uint32_t flags;
    uint8_t ftype;
    int64_t size;
    uint32_t checksum;
    int64_t coordinator_time;
    int64_t builder_time;
} cr_nonvvfs_obj_t;

/* A predefined dependency in the versioned file system. */
typedef struct cr_vvfs_dep {
    char *name;
    char *vpath_name;
    uint32_t index;
} cr_vvfs_dep_t;

/* A text recorded for an object of file type 5, found by the object's index. */
typedef struct cr_obj_text {
    char *text;
    uint32_t obj_index;
} cr_obj_text_t;

/* The expanded config record. Strings are never null once expanded (an absent string
 * compresses as an empty one). The record and everything it points to live in one
 * storage area. */
typedef struct cr {
    int32_t format;
    int64_t build_time;
    uint32_t uid;
    uint32_t gid;
    char *user_name;
    char *group_name;
    char *host_name;
    char *init_dir;
    tbs_oid_t init_dir_oid;
    tbs_uuid_t view_uuid;
    char *view_hint;          /* "host:storage path" */
    int32_t ref_time;
    char *target;
    uint32_t flags;
    uint32_t num_scripts;
    char **scripts;
    uint32_t num_vvfs_deps;
    cr_vvfs_dep_t **vvfs_deps;
    uint32_t num_nonvvfs_objs;
    cr_nonvvfs_obj_t **nonvvfs_objs;
    uint32_t num_vars;
    char **vars;
    uint32_t num_vobs;
    cr_vob_t **vobs;
    uint32_t num_objs;
    cr_obj_t **objs;
    uint32_t num_obj_texts;
    cr_obj_text_t **obj_texts;
    /* The library's own: the private area of a record made for area 1. */
    stg_area_t own_area;
} cr_t;

/* The one format this library reads and writes: the XDR encoding of cr_t, uncompressed. */
#define TBS_CR_FORMAT 1

/* Limits of a record, checked on both roads; beyond them 1001. */
#define TBS_CR_MAX_COUNT 1000000u
#define TBS_CR_MAX_STRING (32u * 1024u)
#define TBS_CR_MAX_SCRIPTS (16u * 1024u * 1024u)

#ifdef __cplusplus
extern "C" {
#endif

/* Expands a stored record into area (area 1: the record owns a private area and is
 * released with tbs_cr_free_cr_xdr). Every count and length is checked against the
 * bytes and the limits above: 1001 on a short, oversized or malformed record, nothing
 * read past its end; an unsupported format prints message 48 of the common catalog. */
tbs_status_t tbs_cr_compressed_to_cr(const tbs_cr_compressed_t *in, stg_area_t area, cr_t **out);
/* Compresses a record into one block of area (area 1: release it with
 * tbs_cr_free_compressed_stg). 1001 when the record breaks a limit. */
tbs_status_t tbs_cr_to_compressed(const cr_t *cr, stg_area_t area, tbs_cr_compressed_t **out);
/* Deep copy of a record into area; the copy lives with the area (area 1: as above). */
tbs_status_t tbs_cr_copy_cr(const cr_t *cr, stg_area_t area, cr_t **out);
/* Releases a record expanded or copied for area 1; a record of another area goes with
 * its area, and this does nothing for it. Null does nothing. */
void tbs_cr_free_cr_xdr(cr_t *cr);
/* Releases a compressed record that tbs_cr_to_compressed made in area 1; nothing for
 * another area or null. */
void tbs_cr_free_compressed_stg(stg_area_t area, tbs_cr_compressed_t *record);
/* Non-zero for a format this library expands (TBS_CR_FORMAT only). */
int tbs_cr_is_supported_fmt(uint32_t format);

#ifdef __cplusplus
}
#endif

#endif
