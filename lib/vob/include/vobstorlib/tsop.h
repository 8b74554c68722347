/* Type-manager operations: finding the manager of an element type and what it supports, the
 * operations that write source containers, and the construction of a version's cleartext.
 *
 * Managers are programs of the product tree (tbs_mgr_invoke_op); the whole-copy manager
 * ("whole_copy") runs no program. Containers are named by their pathname inside their pool.
 * Operations that run a manager refuse to run while a transaction is open on the handle
 * (1001 after an internal error). While container data of the VOB travels through its file
 * server the operations answer 1003. */
#ifndef VOBSTORLIB_TSOP_H
#define VOBSTORLIB_TSOP_H

#include <stddef.h>

#include <stdint.h>

#include "kssvclib/imsg.h"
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

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/tsop" catalog (library "vob_lib", facility 31, 19 texts). */
const imsg_msg_table_t *_tsop_vob_msg_table_adr(void);

/* The manager of an element type into the buffer: "directory" for types of directory
 * elements, else the type's (or its nearest supertype's) manager name with every blank and
 * tab replaced by "_". *whole_copy (may be null) is 1 when the name is "whole_copy". A type
 * without a manager prints "No type manager for type ..." and returns 1001; 1084 when the
 * name does not fit; other read failures are returned. */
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

#ifdef __cplusplus
}
#endif

#endif
