/* Type-manager operations: finding the manager of an element type and what it supports, the
 * operations that write source containers, and the construction of a version's cleartext.
 *
 * Managers are programs of the product tree (tbs_mgr_invoke_op); the whole-copy manager
 * ("whole_copy") runs no program. Containers are named by their pathname inside their pool.
 * Operations that run a manager refuse to run while a transaction is open on the handle
 * (1001 after an internal error). While container data of the VOB travels through its file
 * server, a container a manager reads is first copied into a temporary file, and a new one
 * is written into a temporary file that is then sent to the container; temporary files
 * ("tsop..." in $TMPDIR) are removed before an operation returns. */
#ifndef VOBSTORLIB_TSOP_H
#define VOBSTORLIB_TSOP_H

#include <stddef.h>

#include <stdint.h>

#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_fstat.h"
#include "vobstorlib/map.h"

/* Size of a manager-name buffer (at most 255 characters). */
#define TSOP_MGR_NAME_SIZE 256

/* Indexes of the "vob/tsop" catalog. */
enum {
    TSOP_MSG_NO_MANAGER = 0, /* type name */
    TSOP_MSG_UNEXPECTED_EXIT = 1,
    TSOP_MSG_CANT_STORE = 2,
    TSOP_MSG_CANT_CONSTRUCT = 3,
    TSOP_MSG_CANT_DELETE = 4,
    TSOP_MSG_CANT_CREATE_VERSION_CONT = 5,
    TSOP_MSG_CANT_CREATE_ELEM_CONT = 6,
    TSOP_MSG_MANAGER_FAILED = 7,
    TSOP_MSG_IDENTICAL_TO_PRED = 8,
    TSOP_MSG_NO_CONT_INFO = 9,
    TSOP_MSG_NO_VERSION_INFO = 10,
    TSOP_MSG_NO_TMPFILE = 11,
    TSOP_MSG_MALFORMED_CONT_INFO = 12,
    TSOP_MSG_IDENTICAL = 13,
    TSOP_MSG_TRIVIAL_SAME_AS_BASE = 14,
    TSOP_MSG_TRIVIAL_ONLY_DIFFERS = 15,
    TSOP_MSG_COPYING = 16,
    TSOP_MSG_CANT_TRANSFER = 17,
    TSOP_MSG_NO_CLEARTEXT = 18
};

/* What a container-producing operation did (result kind). */
enum {
    TSOP_RESULT_FAILED = 0,    /* delete only */
    TSOP_RESULT_UNCHANGED = 1, /* nothing changed */
    TSOP_RESULT_NEW = 2,       /* a new container, made permanent */
    TSOP_RESULT_KEPT = 3,      /* no new container: the old one still holds the data */
    TSOP_RESULT_REPLACED = 4   /* a new container replacing the old one, made permanent */
};

/* Display options of compare and merge. */
enum {
    TSOP_DISPLAY_PLAIN = 1,  /* no option */
    TSOP_DISPLAY_WINDOW = 2, /* "-window" unless graphical */
    TSOP_DISPLAY_TINY = 3    /* "-tiny" */
};
enum {
    TSOP_DISPLAY_DEFAULT = 4, /* no option */
    TSOP_DISPLAY_SERIAL = 5,  /* "-serial" */
    TSOP_DISPLAY_DIFF = 6,    /* "-diff" */
    TSOP_DISPLAY_HSTACK = 7,  /* "-hstack" */
    TSOP_DISPLAY_VSTACK = 8   /* "-vstack" */
};
/* Merge kinds. */
enum {
    TSOP_MERGE_QUERY = 9,         /* "-q" */
    TSOP_MERGE_PLAIN = 10,        /* no option */
    TSOP_MERGE_QUERY_ALL = 11,    /* "-qall"; never settled without the manager unless copying */
    TSOP_MERGE_ABORT = 12,        /* "-abort" */
    TSOP_MERGE_QUERY_NTRIVIAL = 13 /* "-qntrivial" */
};

/* Limits of the compare and merge vectors: the options text and the entries, the closing
 * null included. */
#define TSOP_OPTIONS_MAX 511
#define TSOP_VECTOR_MAX 200

/* State of a container-information record: its 64-bit item was "NIL". */
#define TSOP_INFO_STATE_NIL 2

/* What a manager's "get_cont_info" said about one version, branch or the element. The
 * meaning of the numbers and further oids belongs to the manager. */
typedef struct tsop_ver_info {
    tbs_oid_t oid;
    int32_t state; /* 0 or TSOP_INFO_STATE_NIL */
    uint32_t number;
    tbs_oid_t second_oid;
    uint64_t number64;
    uint64_t reserved; /* always 0 */
} tsop_ver_info_t;

typedef struct tsop_branch_info {
    tbs_oid_t oid;
    int32_t state;
    tbs_oid_t third_oid; /* the line's third oid */
    uint32_t number;
    tbs_oid_t second_oid; /* the line's second oid */
    uint64_t number64;
    uint64_t reserved;
} tsop_branch_info_t;

typedef struct tsop_elem_info {
    tbs_oid_t oid;
    int32_t state;
    tbs_oid_t second_oid;
    uint64_t number64;
} tsop_elem_info_t;

/* A container's information; everything lives in area, which tsop_info_free deletes. */
typedef struct tsop_cont_info {
    stg_area_t area;
    char *cont_pname; /* the container's pathname for a manager */
    uint32_t ver_count;
    tsop_ver_info_t **vers; /* growable array, in file order */
    uint32_t branch_count;
    tsop_branch_info_t **branches; /* growable array, in file order */
    tsop_elem_info_t *elem;        /* the last "E" line's, or null */
} tsop_cont_info_t;

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/tsop" catalog (library "vob_lib", facility 31, 19 texts). */
const imsg_msg_table_t *_tsop_vob_msg_table_adr(void);

/* The manager of an element type into the buffer: "directory" for types of directory
 * elements, else the type's (or its nearest supertype's) manager name with every blank and
 * tab replaced by "_". *whole_copy (may be null) is 1 when the name is "whole_copy". A type
 * without a manager, or whose manager name holds anything but letters, digits, "_", "."
 * and "-" (or is "." or ".."), prints "No type manager for type ..." and returns 1001; 1084
 * when the name does not fit; other read failures are returned. */
tbs_status_t tsop_find_mgr_name(vob_vob_h_t vobh, tbs_dbid_t eltype, size_t size, char *name, int *whole_copy);
/* Whether the element type's manager is "whole_copy", through the handle's cache. */
tbs_status_t tsop_uses_wc_mgr(vob_vob_h_t vobh, tbs_dbid_t eltype, int *whole_copy);
/* Whether the element type's manager supports versions larger than 2 GB; 0 on failure. */
tbs_status_t tsop_mgr_supports_lfs(vob_vob_h_t vobh, tbs_dbid_t eltype, int *supported);


/* Common to the four container writers below: a temporary source container is made in
 * pool for the element, the manager writes it (its exit status decides), and it is then made
 * permanent (its name into container, capacity size) or deleted; container is empty when no
 * new container results. The 64-bit value (low and high words) is passed to the manager in
 * hexadecimal. Exit 1 of the manager prints "Type manager ... failed <operation>
 * operation." and answers 1001; an exit status the operation does not take prints
 * "Unexpected value ..." and answers 1001; a manager that cannot be run prints "Unable to
 * store new version." ("Unable to delete ..." for the delete) and answers the runner's
 * status. On failure no temporary container is left. */

/* The first container of a new element (exit 103 or 104; whole_copy: the empty container at
 * once). */
tbs_status_t tsop_create_element(vob_vob_h_t vobh, tbs_dbid_t eltype, tbs_dbid_t pool, uint32_t value_low,
                                 uint32_t value_high, const tbs_oid_t *element_oid, const tbs_oid_t *branch_oid,
                                 const tbs_oid_t *version_oid, tbs_fstat_full_t *fstat, size_t size,
                                 char *container);
/* Version 0 of a new branch from its predecessor's container (pred_container): exit 102
 * kind 3, 103 kind 4, 104 kind 2. whole_copy: kind 3 and nothing made. */
tbs_status_t tsop_create_branch(vob_vob_h_t vobh, tbs_dbid_t eltype, tbs_dbid_t pool, uint32_t value_low,
                                uint32_t value_high, const tbs_oid_t *element_oid, const tbs_oid_t *branch_oid,
                                const tbs_oid_t *version_oid, const tbs_oid_t *pred_branch_oid,
                                const tbs_oid_t *pred_version_oid, uint32_t pred_number, const char *pred_container,
                                tbs_fstat_full_t *fstat, size_t size, char *container, int *result);
/* A new version holding the data file: exit 102 kind 3, 103 kind 4, 104 kind 2, 2 answers
 * 1034 (so does a predecessor container that does not exist). An exit with bit 128 set
 * (data identical to the predecessor's) is taken without that bit when identical_ok, else
 * "By default, won't create version ..." and 1001. No data file: internal error, 1001. A
 * data file past 2^31 - 1 bytes runs "create_version64", which the manager must support
 * (else the exit-1 message and 1001).
 * whole_copy: the data file is copied into the container byte for byte, kind 2 (a failed
 * copy prints "Can't create container ..." and answers 1001). */
tbs_status_t tsop_create_version(vob_vob_h_t vobh, tbs_dbid_t eltype, tbs_dbid_t pool, uint32_t value_low,
                                 uint32_t value_high, const tbs_oid_t *element_oid, const tbs_oid_t *branch_oid,
                                 const tbs_oid_t *version_oid, uint32_t number, const tbs_oid_t *pred_branch_oid,
                                 const tbs_oid_t *pred_version_oid, uint32_t pred_number, const char *pred_container,
                                 const char *data_path, tbs_fstat_full_t *fstat, int identical_ok, size_t size,
                                 char *container, int *result);
/* Rewrites the element's container without the branches and versions given: exit 101 kind
 * 1, 102 kind 3, 103 kind 4 (the new container named by the first version given, else the
 * element). Both counts below 1: internal error and 1001. whole_copy: kind 1 and nothing
 * run. On failure kind 0. */
tbs_status_t tsop_delete_branches_versions(vob_vob_h_t vobh, tbs_dbid_t eltype, tbs_dbid_t pool,
                                           const tbs_oid_t *element_oid, const tbs_oid_t *branch_oids,
                                           int branch_count, const tbs_oid_t *version_oids, int version_count,
                                           const char *current_container, const tbs_fstat_db_t *fstat, size_t size,
                                           char *container, int *result);

/* Cleartext construction in three steps. Preparation: the manager's name into mgr_name
 * (mgr_size); for whole_copy *use_source becomes 1 (the source container is the cleartext)
 * and nothing is made; otherwise a temporary cleartext container for the version is made in
 * pool (the cleartext pool) and named in tmp_name (name_size). */
tbs_status_t tsop_construct_ver_prep(vob_vob_h_t vobh, tbs_dbid_t eltype, tbs_dbid_t pool,
                                     const tbs_oid_t *version_oid, const tbs_fstat_db_t *fstat, int *use_source,
                                     size_t mgr_size, char *mgr_name, size_t name_size, char *tmp_name);
/* Runs the manager's "construct_version" from the source (directory joined with name, or the
 * directory alone when name is empty) into the cleartext pathname (likewise). Exit 101 sets
 * *source_is_cleartext, 102 clears it; exit 2 answers 1034; exit 1 and others 1001 after
 * their messages; 1084 for a pathname past 1024 bytes; a manager that cannot be run prints
 * "Unable to construct version." and answers the runner's status. */
tbs_status_t tsop_construct_ver_invoke(const char *mgr_name, const char *source_dir, const char *source_name,
                                       const char *cltxt_dir, const char *cltxt_name, const tbs_oid_t *version_oid,
                                       int *source_is_cleartext);
/* Ends a construction: with a cleartext name the temporary container is made permanent
 * under it (a cleartext another process made first, 1067, counts as success and the
 * temporary container goes); without one the temporary container is deleted. Inside a
 * transaction: internal error, the temporary container deleted, 1001. */
tbs_status_t tsop_construct_ver_cleanup(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *version_oid,
                                        const char *tmp_name, const char *cltxt_name);

/* As the preparation, without any container: only whether the source container serves
 * as the cleartext (*use_source, the whole-copy manager). */
tbs_status_t tsop_get_use_src_cont(vob_vob_h_t vobh, tbs_dbid_t eltype, tbs_dbid_t pool, const tbs_oid_t *version_oid,
                                   int *use_source);

/* Display options shared by compare and merge: display type TSOP_DISPLAY_PLAIN..TINY,
 * display kind TSOP_DISPLAY_DEFAULT..VSTACK, columns ("-columns <n>" when non-zero and not
 * graphical), and the options text split at blanks and tabs (at most TSOP_OPTIONS_MAX
 * characters; null for none). A type or kind outside its range, a longer options text or
 * a vector past TSOP_VECTOR_MAX entries: internal error and 1072 before anything runs.
 * Display names ("-fname <name>" each, name_count of them) come before the files. */

/* Compares file_count files through the element type's manager (refused inside a
 * transaction), or "text_file_delta" when eltype is 0; "xcompare" when graphical. Exit 0 sets *identical, 1 clears it; any other prints "Type manager ...
 * failed ..." and answers 1001 (*identical 0). A manager that cannot be run: the runner's
 * status, without a message of this module. */
tbs_status_t tsop_compare(vob_vob_h_t vobh, tbs_dbid_t eltype, int graphical, const char *options,
                          int display_type, int display_kind, int columns, int file_count,
                          const char *const *files, int name_count, const char *const *names, int *identical);

/* Merges contributor_count contributors (at least 1) against base (null or "" for none)
 * into output, which must not exist. A merge that is not graphical, not
 * TSOP_MERGE_QUERY_ALL, without options and with a base, or whose options hold "copy" but
 * not "-directory", is first tried without a manager: when no more than one contributor
 * differs from the base (copying: always), the output is created exclusively and that
 * contributor (else contributor 0) copied into it, with the "Trivial merge" and "Copying"
 * messages; *result 0. An existing output prints "Unable to create file ..." and answers
 * 1001; so does a failed copy (the output removed again) or an unreadable file. Otherwise
 * the manager runs "merge" ("xmerge" when graphical; "text_file_delta" when eltype is 0):
 * exit 1 answers 1001, any other exit sets *result (1 for non-zero). names[0] names the
 * base and names[i + 1] contributor i; a missing name is the pathname. merge_kind is one of
 * TSOP_MERGE_*; other arguments as tsop_compare. */
tbs_status_t tsop_merge(vob_vob_h_t vobh, tbs_dbid_t eltype, int graphical, const char *base, const char *output,
                        int merge_kind, const char *options, int display_type, int display_kind, int columns,
                        int contributor_count, const char *const *contributors, int name_count,
                        const char *const *names, int *result);

/* Runs the manager's "annotate" on the version in the container of pool ("-all" first when
 * all is set), passing destination through. A non-zero exit prints "Type manager ... failed
 * annotate operation." and answers 1001; a manager that cannot be run answers the runner's
 * status; a failed copy of a remote container answers the transfer's status. */
tbs_status_t tsop_annotate(vob_vob_h_t vobh, tbs_dbid_t eltype, const tbs_oid_t *version_oid, tbs_dbid_t pool,
                           const char *container, int all, const char *destination);

/* What the container of pool holds, by the manager's "get_cont_info" (the output file
 * "tsop_get_cont_info...." in $TMPDIR, read and removed). For "whole_copy", or exit 101, one
 * version record of the oid the container's name carries. *info is the new record (release
 * with tsop_info_free), null on failure. Exit 1 prints "Type manager ... failed ..."; other
 * non-zero exits "Unexpected value ..."; a malformed line "Malformed ... container info
 * record on line <n>" ("<empty>", "<unrecognized>" or its letter); no version line "(...) No
 * version info records."; each 1001. A manager that cannot be run prints "Unable to get
 * container information." and answers the runner's status. Inside a transaction: 1001. */
tbs_status_t tsop_get_cont_info(vob_vob_h_t vobh, const char *manager, tbs_dbid_t pool, const char *container,
                                tsop_cont_info_t **info);
/* Deletes the record's area and clears *info; a null record does nothing. 0. */
tbs_status_t tsop_info_free(tsop_cont_info_t **info);

#ifdef __cplusplus
}
#endif

#endif
