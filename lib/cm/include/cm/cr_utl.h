/* Config-record utilities: object iterators, dependency-hash arrays, build scripts and small
 * path and VOB-list routines. */
#ifndef CM_CR_UTL_H
#define CM_CR_UTL_H

#include <stdint.h>

#include "kssvclib/imsg.h"
#include "kssvclib/list.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_cr.h"
#include "vobstorlib/map.h"

/* Texts of the "cm/cr_utl" catalog named by this library's calls. */
enum {
    CR_UTL_MSG_VOB_PN_UNKNOWN = 2,
    CR_UTL_MSG_PARENT_UNKNOWN = 3,
    CR_UTL_MSG_MANY_REPLICAS_MOUNTED = 23,
    CR_UTL_MSG_WD_VIEW_NOT_SET_VIEW = 41,
    CR_UTL_MSG_WILL_SET_VIEW = 42,
    CR_UTL_MSG_INDEX_OUT_OF_BOUNDS = 49,
    CR_UTL_MSG_COUNT = 51
};

/* Kinds of a dependency-hash description. */
enum { CR_UTL_DEP_ELEM_VERSION = 0, CR_UTL_DEP_DO = 1 };

typedef struct cr_utl_dep_desc {
    uint32_t kind;
    char *name;
    vob_vob_h_t vobh;
    tbs_oid_t elem_oid; /* null for a derived object */
    tbs_oid_t ver_oid;  /* a derived object's own oid */
} cr_utl_dep_desc_t;

/* A growable array of dependency hashes with one description per pair. */
typedef struct cr_utl_dep_hash_array {
    stg_area_t area;
    uint32_t max_num_deps;
    uint32_t num_deps;
    tbs_cr_dep_hash_t *dep_hashes;
    cr_utl_dep_desc_t *descs;
} cr_utl_dep_hash_array_t;

#ifdef __cplusplus
extern "C" {
#endif

const imsg_msg_table_t *_cr_utl_cm_msg_table_adr(void);

/* Iterators over the versioned-file-system objects of a record: new derived objects (flag
 * 0x20) and referenced ones (0x40). skip_text passes over objects of file type 5. *index
 * receives the object's index; *cursor ends just after it ("first" starts at 0). Null at
 * the end. */
cr_obj_t *cr_utl_first_new_do_in_cr(const cr_t *cr, int skip_text, uint32_t *index, uint32_t *cursor);
cr_obj_t *cr_utl_next_new_do_in_cr(const cr_t *cr, int skip_text, uint32_t *index, uint32_t *cursor);
cr_obj_t *cr_utl_first_referenced_do_in_cr(const cr_t *cr, int skip_text, uint32_t *index, uint32_t *cursor);
cr_obj_t *cr_utl_next_referenced_do_in_cr(const cr_t *cr, int skip_text, uint32_t *index, uint32_t *cursor);

/* A new dependency-hash array of capacity (at least 1) in area; null (internal error 39
 * logged) when memory runs out. */
cr_utl_dep_hash_array_t *cr_utl_new_dep_hash_array(uint32_t capacity, stg_area_t area);
/* A copy of the same capacity and area, names copied anew; null when memory runs out. */
cr_utl_dep_hash_array_t *cr_utl_clone_dep_hash_array(const cr_utl_dep_hash_array_t *array);
/* Appends {hash of elem_oid, hash of ver_oid} with a description of kind 0. 0, or 1001
 * (internal error 39 logged, the array as it was) when the array cannot grow. */
tbs_status_t cr_utl_add_dep_hash(cr_utl_dep_hash_array_t *array, vob_vob_h_t vobh, const char *name,
                                 const tbs_oid_t *elem_oid, const tbs_oid_t *ver_oid);
/* Appends {hash of the name, hash of do_oid} with a description of kind 1; as above. */
tbs_status_t cr_utl_add_do_dep_hash(cr_utl_dep_hash_array_t *array, vob_vob_h_t vobh, const char *name,
                                    const tbs_oid_t *do_oid);
/* The pairs (owned by the array) and their count. */
tbs_cr_dep_hash_t *cr_utl_get_dep_hash_array(const cr_utl_dep_hash_array_t *array, uint32_t *count);
/* Frees an array of area 1 and everything in it; an array of another area goes with the
 * area. Null does nothing. */
void cr_utl_destroy_dep_hash_array(cr_utl_dep_hash_array_t *array);

/* Splits a view hint "host:path" at its first ":" into two strings of area; without ":"
 * the host is "" and the path the whole hint. An output that cannot be allocated stays null
 * (internal error 39 logged). */
void cr_utl_burst_view_hint_pn(const char *view_hint_pn, stg_area_t area, char **host_name_p,
                               char **local_path_p);
/* Turns every "/" into "\" in place; null or empty is left alone. */
void cr_utl_ppn_decanon(char *pname);
/* The first versioned-file-system object with ver_oid and its index; null and 10000000 when
 * there is none. */
cr_obj_t *cr_utl_find_objdesc(const cr_t *cr, const tbs_oid_t *ver_oid, uint32_t *index);

/* Build scripts. A script list is a list of scripts, each a list of its lines (heap strings
 * without their newline). */
/* Splits each script at its newlines (text after the last newline is not taken). 0, or 1062
 * (tbs message 39 printed, nothing left allocated) when memory runs out. Destroy the list
 * with cr_utl_destroy_bs_list. */
tbs_status_t cr_utl_get_bs_list_from_bs_array(uint32_t count, char *const *scripts, list_t **bs_list);
tbs_status_t cr_utl_destroy_bs_list(list_t *bs_list);
/* Joins each script's lines back, each followed by a newline, into heap strings; 0 or 1062
 * as above. Destroy with cr_utl_destroy_bs_array. */
tbs_status_t cr_utl_get_bs_array_from_bs_list(list_t *bs_list, uint32_t *count, char ***scripts);
tbs_status_t cr_utl_destroy_bs_array(uint32_t count, char **scripts);
/* The build-script hash of a script list (the VOB compares it with stored records' hashes);
 * a null list leaves *hash unset. 0. */
tbs_status_t cr_utl_build_scripts_hash(list_t *bs_list, uint32_t *hash);
/* Joins continuation lines (a backslash, optional blanks, a newline) with one blank.
 * strip_blanks also drops the blanks before the backslash; keep_blank_lines writes one more
 * blank for each following line holding only a continuation. When the line changes,
 * *changed is 1 and *canonical_line a heap block (stg_free); otherwise *changed is 0 and
 * *canonical_line is source_line itself. 0, or 1001 when the result cannot be converted back
 * (tbs message 39 printed, *canonical_line null). */
tbs_status_t cr_utl_canonicalize_line(const char *source_line, int strip_blanks, int keep_blank_lines,
                                      int *changed, char **canonical_line);

/* The handles of the record's VOBs, one slot per VOB (null where the lookup fails), made
 * when *vobhs is null (a heap block, stg_free); an existing array is kept. 0, or 1001 when
 * memory runs out. */
tbs_status_t cr_utl_require_cr_voblist(const cr_t *cr, vob_vob_h_t **vobhs);
/* 1 when any non-null handle's VOB is locked, else 0. */
int cr_utl_any_locked_voblist(const vob_vob_h_t *vobhs, uint32_t count);

/* A file-system object as compared by cr_utl_compare_fs_objs. */
typedef struct cr_utl_fs_obj_desc {
    const uint32_t *key;
    int64_t value64;
    uint32_t value32;
} cr_utl_fs_obj_desc_t;
/* 0 when both values are equal; else the larger key first, then the 32-bit and the 64-bit
 * values ascending. */
int cr_utl_compare_fs_objs(cr_utl_fs_obj_desc_t a, cr_utl_fs_obj_desc_t b);

#ifdef __cplusplus
}
#endif

#endif
