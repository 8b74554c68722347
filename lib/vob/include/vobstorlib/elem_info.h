/* The element info record: an element's branches, versions and containers in memory, for
 * the element writes to compare and rewrite an element.
 *
 * The record and everything it points to live in one storage area of its own; branches and
 * versions are found by dbid through one object table, containers through a container table. */
#ifndef VOBSTORLIB_ELEM_INFO_H
#define VOBSTORLIB_ELEM_INFO_H

#include "kssvclib/hash.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_fstat.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ver.h"

/* Option bits of the record. */
enum {
    ELEM_INFO_NO_BRANCH_OIDS = 0x1,
    ELEM_INFO_NO_BRANCH_LINKS = 0x2, /* versions are not linked to their branch records */
    ELEM_INFO_NO_VER_OIDS = 0x4,
    ELEM_INFO_NO_VER_NUMS = 0x8
};

/* What an object-table record is. */
enum { ELEM_INFO_BRANCH = 1, ELEM_INFO_VERSION = 2 };

/* The leading fields of branch and version records; kind says which it is. */
typedef struct elem_info_obj {
    int kind;
    tbs_dbid_t dbid;
    tbs_oid_t oid; /* zero when not read */
} elem_info_obj_t;

typedef struct elem_info_branch {
    elem_info_obj_t obj;
} elem_info_branch_t;

struct elem_info_cont;

typedef struct elem_info_ver {
    elem_info_obj_t obj;
    vob_ver_num_t ver_num;              /* zero when not read */
    elem_info_branch_t *branch;         /* null when not linked or not in the record */
    struct elem_info_cont *cont;        /* null when the version has no container */
    struct elem_info_cont *new_cont;    /* null when built; for the element writes */
} elem_info_ver_t;

typedef struct elem_info_cont {
    tbs_dbid_t dbid;
    char *pname;
    elem_info_ver_t **vers; /* growable array */
    int ver_count;
    char *new_pname; /* null when built; for the element writes */
    void *spare[2];
} elem_info_cont_t;

typedef struct elem_info {
    stg_area_t area;
    hash_table_t *objects;    /* dbid -> elem_info_obj_t * */
    hash_table_t *containers; /* dbid -> elem_info_cont_t * */
    vob_vob_h_t vobh;
    tbs_dbid_t element;
    tbs_oid_t element_oid;
    tbs_dbid_t eltype;
    tbs_dbid_t source_pool;
    tbs_fstat_db_t fstat;
    elem_info_branch_t **branches; /* growable arrays, in the order added */
    int branch_count;
    elem_info_ver_t **vers;
    int ver_count;
    elem_info_cont_t **conts;
    int cont_count;
    unsigned options;
} elem_info_t;

#ifdef __cplusplus
extern "C" {
#endif

/* A new record of the element with the given branches and versions (and, with recurse, what
 * grows from them: a branch's versions, a version's sub-branches; with ckouts, the checked-out
 * versions on each branch added). Freed with elem_info_free. Nothing is handed out on failure;
 * a table that cannot be made is an error and 1062. */
tbs_status_t elem_get_elem_info_ckouts(vob_vob_h_t vobh, tbs_dbid_t element, unsigned options,
                                       const tbs_dbid_t *branches, int branch_count, const tbs_dbid_t *versions,
                                       int version_count, int recurse, int ckouts, elem_info_t **info);
tbs_status_t elem_get_elem_info(vob_vob_h_t vobh, tbs_dbid_t element, unsigned options, const tbs_dbid_t *branches,
                                int branch_count, const tbs_dbid_t *versions, int version_count, int recurse,
                                elem_info_t **info);
/* The branch or version record of the dbid (either kind, by the object table); 1002 when the
 * record has none. */
tbs_status_t elem_info_get_branch(const elem_info_t *info, tbs_dbid_t dbid, elem_info_obj_t **record);
tbs_status_t elem_info_get_ver(const elem_info_t *info, tbs_dbid_t dbid, elem_info_obj_t **record);
/* The container record of the dbid; 1002 when absent. */
tbs_status_t elem_info_get_cont(const elem_info_t *info, tbs_dbid_t dbid, elem_info_cont_t **cont);
/* 0 when the two records have the same element type, source pool and containers (dbids and
 * path names, in order); else 1. */
int elem_info_equal(const elem_info_t *first, const elem_info_t *second);
/* Frees the record (null accepted) and nulls the pointer; always 0. */
tbs_status_t elem_info_free(elem_info_t **info);

#ifdef __cplusplus
}
#endif

#endif
