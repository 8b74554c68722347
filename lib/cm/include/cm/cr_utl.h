/* Config-record utilities: object iterators, dependency-hash arrays, build scripts and small
 * path and VOB-list routines. */
#ifndef CM_CR_UTL_H
#define CM_CR_UTL_H

#include <stdint.h>

#include "kssvclib/hash.h"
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
    CR_UTL_MSG_WORD_IN_MAKEFILE = 4,
    CR_UTL_MSG_WORD_DIR_IN_MAKEFILE = 5,
    CR_UTL_MSG_WORD_ACCESSED = 6,
    CR_UTL_MSG_WORD_READ = 7,
    CR_UTL_MSG_WORD_WRITTEN = 8,
    CR_UTL_MSG_WORD_IN_INITIAL_WD = 9,
    CR_UTL_MSG_WORD_NEW_DO = 10,
    CR_UTL_MSG_WORD_REFERENCED_DO = 11,
    CR_UTL_MSG_BAD_SUBDO_PATTERN = 12,
    CR_UTL_MSG_SUBDO_NOT_FOUND = 13,
    CR_UTL_MSG_MULTIPLE_VERSIONS = 14,
    CR_UTL_MSG_VERSION_SKIPPED = 15,
    CR_UTL_MSG_VERSION_USED = 16,
    CR_UTL_MSG_OBJECT_SKIPPED = 17,
    CR_UTL_MSG_OBJECT_USED = 18,
    CR_UTL_MSG_NOT_CHECKED_IN = 19,
    CR_UTL_MSG_FETCH_FROM_VIEW_FOR = 21,
    CR_UTL_MSG_FETCH_FROM_VIEW = 22,
    CR_UTL_MSG_MANY_REPLICAS_MOUNTED = 23,
    CR_UTL_MSG_WORD_CREATED = 24,
    CR_UTL_MSG_WORD_NONCRITICAL = 25,
    CR_UTL_MSG_WORD_INCR_REPOSITORY = 26,
    CR_UTL_MSG_WORD_VERSION_EXTENDED = 27,
    CR_UTL_MSG_WORD_INCR_TARGET = 28,
    CR_UTL_MSG_FETCH_FAILED = 29,
    CR_UTL_MSG_ERROR_IN_PARENT = 30,
    CR_UTL_MSG_WORD_PRIMARY_DEP = 31,
    CR_UTL_MSG_WORD_MERGED = 40,
    CR_UTL_MSG_WD_VIEW_NOT_SET_VIEW = 41,
    CR_UTL_MSG_WILL_SET_VIEW = 42,
    CR_UTL_MSG_SUBDO_CR_DELETED = 43,
    CR_UTL_MSG_WORD_OVERWRITTEN = 45,
    CR_UTL_MSG_VOB_NOT_RECORDED = 46,
    CR_UTL_MSG_VOB_INDEX_SKIPPED = 47,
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

struct view_handle;
struct view_vstat;

/* A VOB of the shared tables: its display name is interned in the tables. */
typedef struct cr_utl_shared_vob {
    tbs_oid_t vob_oid;
    const char *name;
    vob_vob_h_t vobh; /* null when no replica is mounted */
} cr_utl_shared_vob_t;

/* A view that built something: where it was, and its handle once asked for. */
typedef struct cr_utl_shared_view {
    tbs_uuid_t view_uuid;
    char *host;
    char *local_path;
    int failed;
    struct view_handle *handle;
} cr_utl_shared_view_t;

/* Facts about VOBs, views and objects kept for one run of a tool over many records. */
typedef struct cr_utl_shared_tables {
    stg_area_t area;
    uint32_t num_vobs;
    uint32_t max_vobs;
    cr_utl_shared_vob_t *vobs;
    hash_table_t *strtable;       /* interned names and pathnames */
    hash_table_t *ver_to_elem;    /* version oid -> its element; made on first use */
    hash_table_t *idstrs;         /* object oid -> display string; made on first use */
    stg_area_t strings;           /* where interned strings live */
    char cwd[1024];               /* view-relative working directory of the run */
    int can_contact_views;
    uint32_t num_views;
    uint32_t max_views;
    cr_utl_shared_view_t *views;
} cr_utl_shared_tables_t;

/* A directory of a name table: its version oid and pathname. */
typedef struct cr_utl_nametable_dir {
    tbs_oid_t key;
    const char *pname;
    int mark;
} cr_utl_nametable_dir_t;

/* An object of a name table: the record's object, its parent directory's pathname (null for
 * an object of no known VOB) and its index in the record. */
typedef struct cr_utl_nametable_obj {
    cr_obj_t *obj;
    const char *parent_pname;
    uint32_t index;
} cr_utl_nametable_obj_t;

typedef struct cr_utl_nametable {
    stg_area_t area;
    cr_utl_shared_tables_t *shared;
    uint32_t num_dirs;
    uint32_t max_dirs;
    cr_utl_nametable_dir_t *dirs;
    uint32_t num_objs;
    cr_utl_nametable_obj_t *objs;
} cr_utl_nametable_t;

/* Sort modes of cr_utl_create_nametable. */
enum { CR_UTL_SORT_NONE = 0, CR_UTL_SORT_BY_ELEMENT = 1, CR_UTL_SORT_BY_NAME = 2 };

#ifdef __cplusplus
extern "C" {
#endif

const imsg_msg_table_t *_cr_utl_cm_msg_table_adr(void);

/* Shared tables in area, for the working directory pname (null or "": the process's),
 * made view-relative with cr_utl_abspname_to_viewrel (vobh, dbid and leaf passed on). Null
 * when memory runs out or the working directory cannot be made view-relative (1002 is
 * accepted). */
cr_utl_shared_tables_t *cr_utl_create_shared_tables(stg_area_t area, const char *pname, vob_vob_h_t vobh,
                                                    tbs_dbid_t dbid, const char *leaf);
/* Releases the tables (with the view handles they hold) and sets *tables null; null is
 * accepted. In an area other than 1 only the hashes and interned strings go; the rest goes
 * with the area. */
void cr_utl_destroy_shared_tables(cr_utl_shared_tables_t **tables);
/* Enters the record's VOBs and its view that are not known yet. 1 when the view was known. */
int cr_utl_enter_shared_vobs_and_views(cr_utl_shared_tables_t *tables, const cr_t *cr);
/* The display name of a VOB and its handle; "<vob-pn-unknown>" and null for one not
 * entered. */
const char *cr_utl_lookup_shared_vob(cr_utl_shared_tables_t *tables, const tbs_oid_t *vob_oid, vob_vob_h_t *vobh);
/* The interned copy of text (null when memory runs out). */
const char *cr_utl_enter_shared_strtable(cr_utl_shared_tables_t *tables, const char *text);
/* A handle on an entered view, made once; null when views may not be contacted, the view is
 * unknown or it failed before. The handle stays with the tables. */
struct view_handle *cr_utl_get_view_server_handle(cr_utl_shared_tables_t *tables, const tbs_uuid_t *view_uuid);
int cr_utl_set_can_contact_shared_views(cr_utl_shared_tables_t *tables, int can_contact);
/* 1 when the view finds the object of the VOB (its attributes into *vstat), else 0. */
int cr_utl_view_has_oid(struct view_handle *view, const tbs_oid_t *oid, vob_vob_h_t vobh, const char *name,
                        struct view_vstat *vstat);
const char *cr_utl_getcwd(cr_utl_shared_tables_t *tables);
cr_utl_shared_tables_t *cr_utl_get_shared_table(const cr_utl_nametable_t *nametable);

/* The element of a version (cached, failures included): 0, or 1002 when the object is no
 * element version or cannot be looked up. Either output may be null. */
tbs_status_t cr_utl_ver_to_elem(cr_utl_shared_tables_t *tables, vob_vob_h_t vobh, const tbs_oid_t *ver_oid,
                                tbs_dbid_t *elem_dbid, tbs_oid_t *elem_oid);
/* The display string of an object (cached, failures included), or null: a symbolic link's
 * text, an object's extended name, or for a derived object the VOB does not know, the
 * identity that a view holding it as a non-shareable one gives. *mtype: the meta type when
 * known (0 when not); receives the one found. */
const char *cr_utl_find_shared_idstr(cr_utl_shared_tables_t *tables, vob_vob_h_t vobh, const tbs_oid_t *oid,
                                     const char *do_name, vob_mtype_t *mtype);
/* The display name of an object into buffer: derived objects by identity (from the view's
 * attributes, read with view_get_xstat on pname for a non-shareable one when none are
 * given), anything else by vob_obj_get_name_ext. */
tbs_status_t cr_utl_get_name_ext(vob_vob_h_t vobh, vob_mtype_t mtype, tbs_dbid_t dbid, const char *pname,
                                 const struct view_vstat *vstat, size_t size, char *buffer);

/* The name table of a record in area (sort mode 1 or 2 reorders the record's objects,
 * object texts, variables and, with 2, its outside objects). Null when memory runs out. */
cr_utl_nametable_t *cr_utl_create_nametable(stg_area_t area, cr_utl_shared_tables_t *tables, cr_t *cr, int sort);
void cr_utl_destroy_nametable(cr_utl_nametable_t **nametable);
/* The pathname of the object's parent directory; null (internal error 49 logged) for an
 * index past the objects. */
const char *cr_utl_get_parent_dir(const cr_utl_nametable_t *nametable, uint32_t index);
/* The object's pathname ("\" separated) into buffer; null for an index past the objects
 * (internal error 49 logged) or one that does not fit. */
char *cr_utl_get_pn(const cr_utl_nametable_t *nametable, const cr_t *cr, uint32_t index, size_t size, char *buffer);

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
/* The pathname of an object relative to its view's root, "\" separated, into buffer. The
 * object is vobh/dbid with leaf appended when all three are given, else what pname resolves
 * to; its view is view_tag, else the working directory's or the set view; its pathname in
 * that view obj_pname, else the VOB's. lookup_mode goes to the VOB's resolution and
 * pathname calls. 0; 1084 when a text does not fit; a failed lookup's status. */
tbs_status_t cr_utl_abspname_to_viewrel(const char *pname, vob_vob_h_t vobh, tbs_dbid_t dbid, const char *leaf,
                                        const char *obj_pname, const char *view_tag, int lookup_mode, size_t size,
                                        char *buffer);
/* Where the file-system driver runs, makes the set view the working directory's dynamic
 * view (texts 41 and 42 when another view was set). 0 without a driver or without a view of
 * the working directory; else the status of the contact or the view change. */
tbs_status_t cr_utl_require_set_view_if_cdview(void);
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

/* Walk flags. */
enum {
    CR_UTL_WALK_NO_DESCEND = 0x1,     /* visit the starting record only */
    CR_UTL_WALK_CHECKED_IN = 0x2,     /* also descend into DOs checked in as versions */
    CR_UTL_WALK_STOP_ON_ERROR = 0x4,  /* stop at the first sub-record that fails */
    CR_UTL_WALK_SKIP_SAME = 0x8,      /* parallel: no callback for a pair of the same build */
    CR_UTL_WALK_ADVERTISE = 0x10,     /* post-order, through the advertising hook */
    CR_UTL_WALK_SEARCH = 0x0A000000   /* stop at the first sub-DO whose name matches */
};

/* Called for each record of a walk; 0 goes on. */
typedef tbs_status_t (*cr_utl_walk_proc_t)(vob_vob_h_t vobh, cr_t *cr, const tbs_oid_t *do_oid,
                                           cr_utl_shared_tables_t *tables, void *arg);
/* Called for each pair of records of a parallel walk; 0 goes on. */
typedef tbs_status_t (*cr_utl_parallel_walk_proc_t)(vob_vob_h_t vobh_a, cr_t *cr_a, const tbs_oid_t *do_a,
                                                    vob_vob_h_t vobh_b, cr_t *cr_b, const tbs_oid_t *do_b,
                                                    cr_utl_shared_tables_t *tables, void *arg);
/* The advertising step of an advertising walk (flag 0x10): clear_notice runs once per walk,
 * advertise for each record after its sub-records. */
typedef struct cr_utl_advertise_hook {
    void (*clear_notice)(void);
    cr_utl_walk_proc_t advertise;
} cr_utl_advertise_hook_t;

/* Installs the advertising step (null removes it; an advertising walk without one gives
 * 1003). The hook must outlive its use. */
void cr_utl_set_advertise_hook(const cr_utl_advertise_hook_t *hook);
/* Walks the records of a derived object and its sub-DOs (each DO once), calling callback in
 * pre-order. A pattern starts the walk at the first sub-DO whose name matches (text 13 and
 * 1001 when none does). 0; 1001 when a sub-record failed (reported where it failed); the
 * callback's status; with the search bits, 0 for a match and 1002 for none. Shared tables
 * null: tables of the walk's own. */
tbs_status_t cr_utl_walk_crs(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid, const tbs_oid_t *do_oid,
                             const char *do_name, uint32_t flags, cr_utl_shared_tables_t *tables,
                             const char *pattern, cr_utl_walk_proc_t callback, void *arg);
/* Walks two hierarchies side by side, pairing sub-DOs by name (the records' objects are
 * sorted by name). Statuses as cr_utl_walk_crs. */
tbs_status_t cr_utl_parallel_walk_crs(vob_vob_h_t vobh_a, const tbs_uuid_t *view_a, const tbs_oid_t *do_a,
                                      const char *name_a, vob_vob_h_t vobh_b, const tbs_uuid_t *view_b,
                                      const tbs_oid_t *do_b, const char *name_b, uint32_t flags,
                                      cr_utl_shared_tables_t *tables, const char *pattern_a, const char *pattern_b,
                                      cr_utl_parallel_walk_proc_t callback, void *arg);
/* The first DO of the hierarchy whose name matches ".../pattern" (the starting DO when its
 * own name does) into *found: 0; 1002 for none; 1001 (text 12) for a pattern that does not
 * compile. *found starts null. */
tbs_status_t cr_utl_find_subdo(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid, const tbs_oid_t *do_oid,
                               const char *do_name, int descend_versions, cr_utl_shared_tables_t *tables,
                               const char *pattern, tbs_oid_t *found);

/* Option bits of a flat table. */
enum {
    CR_UTL_FT_NO_NON_VERSIONED = 0x1, /* no objects outside the versioned file system */
    CR_UTL_FT_VERSIONS_ONLY = 0x2,    /* element versions and plain objects that resolve */
    CR_UTL_FT_NEW_ONLY = 0x4,         /* new DOs of file type 1, created texts */
    CR_UTL_FT_UNDER_CWD = 0x8,        /* pathnames under the tables' working directory */
    CR_UTL_FT_MISSING_ONLY = 0x10,    /* meta type 19 that no longer resolves */
    CR_UTL_FT_NO_DOS = 0x20,
    CR_UTL_FT_NO_TEXTS = 0x40,
    CR_UTL_FT_NO_DIRS = 0x80,
    CR_UTL_FT_NO_FILES = 0x100,
    CR_UTL_FT_NO_NONCRITICAL = 0x200
};

/* A versioned object of a flat table; one entry may stand in both sides. */
typedef struct cr_utl_ft_ver_entry {
    vob_vob_h_t vobh;
    tbs_oid_t ver_oid;
    tbs_oid_t elem_oid;
    uint8_t ftype;
    uint8_t mtype;
    int64_t mtime;
    int version_extended;
    const char *target[2]; /* per side: the record's target (interned) */
    uint32_t count[2];     /* per side: records holding the entry */
    const char *text[2];   /* per side: the object's text (file type 5) */
} cr_utl_ft_ver_entry_t;

/* The versions of one pathname, per side sorted by version oid. */
typedef struct cr_utl_ft_ver_group {
    const char *parent;
    const char *leaf;
    uint32_t count[2];
    cr_utl_ft_ver_entry_t **entries[2];
} cr_utl_ft_ver_group_t;

/* An object outside the versioned file system. */
typedef struct cr_utl_ft_nonver_entry {
    uint8_t ftype;
    int64_t coordinator_time;
    int64_t builder_time;
    int64_t size;
    uint32_t checksum;
    const char *target[2];
    uint32_t count[2];
} cr_utl_ft_nonver_entry_t;

/* The contents met under one name, per side newest coordinator time first. */
typedef struct cr_utl_ft_nonver_group {
    const char *name;
    uint32_t count[2];
    cr_utl_ft_nonver_entry_t **entries[2];
} cr_utl_ft_nonver_group_t;

struct cr_utl_flattable_store;

typedef struct cr_utl_flattable {
    stg_area_t area;
    cr_utl_shared_tables_t *shared;
    uint32_t num_ver_groups;
    uint32_t num_nonver_groups;
    int two_sided;
    uint32_t options;
    struct cr_utl_flattable_store *store; /* groups, entries and the compiled pattern */
} cr_utl_flattable_t;

/* What cr_utl_check_is_version looks at and gives back. */
typedef struct cr_utl_check_version {
    cr_utl_flattable_t *ft;
    const cr_utl_ft_ver_entry_t *entry;
    const char *pname;
    tbs_dbid_t *dbid;
    vob_mtype_t *mtype;
} cr_utl_check_version_t;

/* A flat table (two_sided: two records compared). A relative pattern matches at any depth;
 * one that does not compile is dropped. Null when memory runs out. */
cr_utl_flattable_t *cr_utl_create_ft(stg_area_t area, cr_utl_shared_tables_t *tables, int two_sided,
                                     const char *pattern, uint32_t options);
/* Enters the record's objects on side 0 or 1 (the record's derived objects checked in as
 * versions become meta type 6 with their element). 0, or 1001 when its name table cannot be
 * made. */
tbs_status_t cr_utl_enter_cr_in_ft(cr_utl_flattable_t *ft, int side, vob_vob_h_t vobh, cr_t *cr);
/* The groups in a block of area (0: the table's), sort mode 2 by pathname; null and 0 when
 * there are none. */
cr_utl_ft_ver_group_t **cr_utl_get_mfs_groups(cr_utl_flattable_t *ft, stg_area_t area, int sort_mode,
                                             uint32_t *count);
cr_utl_ft_nonver_group_t **cr_utl_get_non_mfs_groups(cr_utl_flattable_t *ft, stg_area_t area, int sort_mode,
                                                     uint32_t *count);
/* Orders a group's side-0 versions (oldest first) and, with two or more, reports them: mode
 * 1 all "[skipped]", mode 2 all but the last, any other none. */
void cr_utl_sort_and_check_multi_mfs(cr_utl_flattable_t *ft, cr_utl_ft_ver_group_t *group, int mode);
/* 1 when the entry is a checked-in element version (its dbid and meta type handed out);
 * else reported, 0. */
int cr_utl_check_is_version(cr_utl_check_version_t *check);
/* Releases the table and sets *ft null. */
void cr_utl_destroy_flattable(cr_utl_flattable_t **ft);

/* The words of an object's flags, ", " joined, in a static buffer the next call overwrites.
 * Not verbose: no access words, and a created object ends the list. */
const char *cr_utl_obj_flags_to_str(uint8_t ftype, const uint32_t *obj_flags_p, int verbose);
/* Prints the record line by line (trace kind). Without shared tables, tables of their own are
 * made for the dump. */
void cr_utl_dump_cr(const cr_t *cr, cr_utl_shared_tables_t *tables);
/* Prints the array's capacity, count and each pair with its description (trace kind). */
void cr_utl_dump_dep_hash_array(const cr_utl_dep_hash_array_t *array);

#ifdef __cplusplus
}
#endif

#endif
