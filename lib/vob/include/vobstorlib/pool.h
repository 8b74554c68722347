/* Storage pools: the VOB objects (meta type 12) that stand for the directories holding a
 * VOB's containers, the reads of their kind and pathname, the names of containers and their
 * life cycle through the VOB server.
 *
 * A container is named by its pathname relative to its pool's directory: two bucket
 * directories hashed from an object identifier, then a leaf ("tmp_<pid>.<counter>" for a
 * temporary container, "<manager id>-<naming oid text>" for a permanent source container,
 * "<version oid text>[.<extension>]" for a cleartext container). New data always goes into a
 * temporary container that is then made permanent, or deleted when the writer fails. */
#ifndef VOBSTORLIB_POOL_H
#define VOBSTORLIB_POOL_H

#include <stddef.h>
#include <stdint.h>

#include "tbs_ids.h"
#include <sys/time.h>

#include "kssvclib/imsg.h"
#include "kssvclib/ks_xdr.h"
#include "kssvclib/stg.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_fstat.h"
#include "vob_types.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

struct vob_eacl_obj_mappable;

/* Pool kinds (vob_poolkind_t). */
enum { POOL_KIND_NONE = 0, POOL_KIND_SOURCE = 1, POOL_KIND_DERIVED = 2, POOL_KIND_CLEARTEXT = 3 };

/* Forms of a pool's pathname. */
enum {
    POOL_PNAME_CLIENT = 0,  /* through the VOB's pool maps, else under the local storage */
    POOL_PNAME_RELATIVE = 1 /* "<kind directory>\<pool name>", relative to the VOB storage */
};

/* Size of a container pathname buffer. */
enum { POOL_PNAME_SIZE = 1024, POOL_LEAF_SIZE = 256 };

/* Indexes of the "vob/pool" catalog printed by the pool modules. */
enum {
    POOL_MSG_OBSOLETE = 0,            /* pool name */
    POOL_MSG_BAD_SIZE = 1,
    POOL_MSG_RECLAIM_TOO_LARGE = 2,
    POOL_MSG_SOURCE_COMMENT = 3,
    POOL_MSG_DERIVED_COMMENT = 4,
    POOL_MSG_CLEARTEXT_COMMENT = 5,
    POOL_MSG_CHANGED = 6,
    POOL_MSG_CANT_UPDATE_SOURCE = 7,
    POOL_MSG_ELEMENTS_USE = 8,        /* pool name */
    POOL_MSG_DOS_STORED = 9,          /* pool name */
    POOL_MSG_LOCKED_BY_RMPOOL = 10,
    POOL_MSG_DESTROYED = 11,          /* pool name */
    POOL_MSG_MUST_UNLOCK = 13,
    POOL_MSG_LINK_NOT_ABSOLUTE = 14,
    POOL_MSG_LINK_NOT_GLOBAL = 15,
    POOL_MSG_CANT_COPY = 16,          /* from, to, error text */
    POOL_MSG_SCAN_FAILED = 17,        /* pool pathname, status text */
    POOL_MSG_NO_MANAGER = 18,
    POOL_MSG_CANT_RESTORE_ID = 19,
    POOL_MSG_CANT_REFRESH_ID = 20,
    POOL_MSG_WRONG_IDENTITY = 21,     /* pathname of the identity file */
    POOL_MSG_CANT_CHECK_PRESERVING = 23, /* server pathname, status text */
    POOL_MSG_GROUP_NOT_IN_VOB = 25,   /* VOB name, group name */
    POOL_MSG_LOCK_REFUSED = 26,
    POOL_MSG_NO_EFFECTIVE_ACL = 27,   /* container pathname, status text */
    POOL_MSG_REPLAY_NO_ACL = 28,      /* container pathname */
    POOL_MSG_CANT_PROTECT = 29        /* container pathname, status text */
};

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/pool" catalog (library "vob_lib", 30 texts). */
const imsg_msg_table_t *_pool_vob_msg_table_adr(void);

/* The pool's kind through the handle's pool-kind cache; 0 on failure. */
tbs_status_t pool_get_poolkind(vob_vob_h_t vobh, tbs_dbid_t pool, vob_poolkind_t *kind);
/* The pathname of the pool's directory in the given form, copied into the buffer of size
 * bytes. 1084 after an internal error when it does not fit; a failed read of the pool's
 * name or kind returns its status (the read level of this call aborted). A null dbid is an
 * internal error and 1072; while tracing of "vob/pool" is at level 1, an object that is not
 * a pool is an internal error and 1001. */
tbs_status_t pool_get_pname(vob_vob_h_t vobh, tbs_dbid_t pool, int form, size_t size, char *buffer);
/* The pool of the name; 1002 without a message when there is none. With refuse_obsolete an
 * obsolete pool prints "Pool is obsolete" and answers 1001. *pool 0 on failure. */
tbs_status_t pool_lookup(vob_vob_h_t vobh, const char *name, int refuse_obsolete, tbs_dbid_t *pool);
/* The pool's information record. Read with area STG_AREA_HEAP the record is the database
 * layer's (its command text released with pool_free_info); with any other area the command
 * text is a copy in that area and nothing is left to release. Argument checks as
 * pool_get_pname; a failed read is returned with the record cleared. */
tbs_status_t pool_get_info(vob_vob_h_t vobh, tbs_dbid_t pool, stg_area_t area, vob_pool_info_t *info);
/* Releases a record read with STG_AREA_HEAP. */
tbs_status_t pool_free_info(vob_vob_h_t vobh, vob_pool_info_t *info);
/* The next batch (at most max) of the elements whose containers are in the pool, and of the
 * derived objects stored in it (batch-cursor protocol of ob_cursor.h). A call on a finished
 * cursor frees it and answers 0 without writing *count. On failure *count is 0 and the
 * cursor stays for ob_cursor_close. */
tbs_status_t pool_next_elems(vob_vob_h_t vobh, tbs_dbid_t pool, ob_cursor_t **cursor, int max, tbs_dbid_t *elements,
                             int *count);
tbs_status_t pool_next_dos(vob_vob_h_t vobh, tbs_dbid_t pool, ob_cursor_t **cursor, int max, tbs_dbid_t *dos,
                           int *count);
/* *used 1 when an element uses the pool or, for a derived pool, a derived object is stored
 * in it. Used and not quiet: "There are elements using pool" (or "derived objects stored
 * in pool") and 1001; quiet: 0. A failed read is returned. */
tbs_status_t pool_check_used(vob_vob_h_t vobh, tbs_dbid_t pool, int quiet, int *used);


/* One file of a container scan. */
typedef struct pool_cont_entry {
    char *pathname; /* relative to the pool's directory; the caller frees it with stg_free */
    uint64_t size;
    int64_t mtime; /* seconds */
} pool_cont_entry_t;
/* A container scan in progress; the caller's pointer is null between scans. */
typedef struct pool_cursor pool_cursor_t;

/* The next batch (at most max) of the files in the pool's directory tree as this client
 * reaches it: neither directories nor names beginning "lost+found" or "pool_id". Start with
 * a null *cursor; the call that finds the walk done frees it, answers count 0 and clears the
 * pointer. Refused inside a transaction (internal error, 1001). A walk that fails prints
 * "Problem scanning pool" with its status (1001 when errno gives none) and frees the cursor. */
tbs_status_t pool_next_containers(vob_vob_h_t vobh, tbs_dbid_t pool, pool_cursor_t **cursor, int max,
                                  pool_cont_entry_t *entries, int *count);
/* Ends a scan early and clears *cursor (null: nothing to do). Refused inside a transaction. */
tbs_status_t pool_cursor_free(vob_vob_h_t vobh, pool_cursor_t **cursor);
/* Rewrites the pool's identity file "pool_id" (its kind and oid, the replica and the VOB;
 * mode 0444, the VOB owner's), directly or, when the VOB's data goes through a file server,
 * through it. A current file naming another pool: with neither flag "Pool identity is
 * incorrect" and 1001, the file kept; with fix a warning and the rewrite; quiet: no message
 * (1001 without fix). The new file is written as "pool_id.tmp" and swapped in with
 * interrupts held off; the old one is set aside under a unique name until the new one is in
 * place, and put back when the final rename fails. Refused inside a transaction. */
tbs_status_t pool_refresh_id_info(vob_vob_h_t vobh, tbs_dbid_t pool, int fix, int quiet);

/* The cleartext container pathname of a version: its oid's text, with "." and extension
 * when extension is neither null nor empty, under the buckets of the oid. No directory is
 * made and the server is not asked. 0, or 1084 after an internal error. */
tbs_status_t pool_gen_cltxt_container_pname(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *version_oid,
                                            const char *extension, size_t size, char *buffer);
/* The bucket directories of an identifier ("<first>\\<second>"), made nowhere. 0 or 1084. */
tbs_status_t pool_get_related_source_container_dir(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *oid,
                                                   size_t size, char *buffer);
/* Takes a permanent source container pathname apart: the type manager's name of its manager
 * id into manager, the naming oid into *oid and, when tag is not null and tag_size not 0, the
 * tag after the oid into tag. A manager id without a manager prints why (message 18 of
 * "vob/pool" last) and returns the lookup's status; a malformed leaf is an internal error and
 * 1001; a tag that does not fit 1001 after internal errors. */
tbs_status_t pool_crack_source_cont_pname(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname,
                                          size_t manager_size, char *manager, tbs_oid_t *oid, size_t tag_size,
                                          char *tag);
/* The container pathname a relocated version records while its data shares another's. */
#define POOL_RELOCATE_CONTAINER_PNAME "..bogus-temporary-relocate-container.."

/* Whether the pathname names a container (*is_container) and a permanent source container
 * (*is_source): a temporary name gives 1 and 0; "<id>-<32 or more characters>-<tag>" and the
 * relocation placeholder "..bogus-temporary-relocate-container.." give 1 and 1; anything else
 * 0 and 0. 0, or 1001 when the patterns cannot be compiled. */
tbs_status_t pool_check_source_container_pname(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname,
                                               int *is_container, int *is_source);

/* A new, empty temporary container in pool for new source data of the element, its bucket
 * directories made first; its pathname into buffer. Owner and group are those of fstat, the
 * mode fstat's OR 0620 (no write for others), the file type fstat's. The pool's data must be
 * modifiable (acc_check_modpool_data's refusal is returned before any server call). A
 * failure of the server or of the bucket directories is printed and returned (a group
 * outside the VOB's group list, 1051, says so); 1084 when the pathname does not fit. */
tbs_status_t pool_create_tmp_source_container(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *element_oid,
                                              const tbs_fstat_db_t *fstat, size_t size, char *buffer);
tbs_status_t pool_create_tmp_source_container_full(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *element_oid,
                                                   const tbs_fstat_full_t *fstat, size_t size, char *buffer);
/* As pool_create_tmp_source_container, bucketed by the version, for a cleartext; refused
 * with 1001 (after an internal error) while a transaction is open on the handle. */
tbs_status_t pool_create_tmp_cltxt_container(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *version_oid,
                                             const tbs_fstat_db_t *fstat, size_t size, char *buffer);
/* The same for the data of a derived object, bucketed by it; refused inside a transaction. */
tbs_status_t pool_create_tmp_derived_container(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *do_oid,
                                               const tbs_fstat_db_t *fstat, size_t size, char *buffer);

/* Every make-permanent below leaves a read-only container: on a VOB that enforces ACLs
 * (feature level 8 or more, enforcement level 2 or more) where the container takes the
 * object's owner, group, mode less write bits and effective ACL, elsewhere by removing the
 * write bits after the server made it permanent. A request with an ACL that a UDP handle
 * cannot carry (1113) is repeated once over TCP and the VOB's cached server handle dropped
 * afterwards; during replay an ACL the server cannot apply (1112, 1113) leaves the container
 * to the VOB owner (mode 0400, a warning) and counts as success. A failed make-permanent
 * leaves the temporary container for the caller to delete. */

/* Makes the temporary source container permanent as "<manager id>-<naming oid text>" in
 * its directory; the pathname the server gave it into buffer. acl_oid and rolemap (0: the
 * element's) name the object and role map whose ACL applies; fstat gives owner, group and
 * mode. An effective ACL that cannot be read prints message 27 of "vob/pool", logs the
 * naming oid as a problem element and is returned. 1001 after an internal error for a
 * manager without an id; the server's failure (an existing name, 1067, included) after tbs
 * message 46; 1084 when the pathname does not fit. */
tbs_status_t pool_make_source_container_permanent(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *naming_oid,
                                                  const tbs_oid_t *acl_oid, tbs_dbid_t rolemap,
                                                  const tbs_fstat_db_t *fstat, const char *manager,
                                                  const char *tmp_pathname, size_t size, char *buffer);
/* Makes the temporary cleartext container permanent under permanent_pathname (from
 * pool_gen_cltxt_container_pname). 1067 without a message when another process made it
 * first; other failures after tbs message 46; refused with 1001 inside a transaction. */
tbs_status_t pool_make_cltxt_container_permanent(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *version_oid,
                                                 const char *tmp_pathname, const char *permanent_pathname);
/* Makes the temporary derived-object container permanent as the oid's text in its
 * directory; the server's pathname into buffer, the container's size and time into *size and
 * *time (each may be null). Refused inside a transaction; failures as for source containers. */
tbs_status_t pool_make_derived_container_permanent(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *do_oid,
                                                   const char *tmp_pathname, size_t size, char *buffer,
                                                   ks_uint64_t *data_size, struct timeval *time);
/* Moves the container into the pool's "lost+found" under its own pathname; the pathname it
 * has there, relative to "lost+found", into buffer. When the server cannot rename it, a copy
 * (temporary as asked) is made through this client's pathnames, made read-only and the old
 * container removed; a failed copy is removed again, and the copy's failure returned
 * (message 16 of "vob/pool" with the system error's number for the bytes). Refused inside a
 * transaction; a storage this client cannot reach is 1001 after tbs message 25. */
tbs_status_t pool_laf_adopt_container(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname, int temporary,
                                      size_t size, char *buffer);
/* *preserving non-zero when the VOB server keeps the container for deferred deletion. A
 * failure prints message 23 of "vob/pool" and is returned (*preserving 0). */
tbs_status_t pool_is_deferred_deletion_container(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname,
                                                 int *preserving);
/* Renames a source container to "<manager id>-<leaf oid text>-<unique tag>" under the
 * buckets of bucket_oid (made when missing); the new pathname into buffer. A taken name is
 * tried again with a new tag, five attempts in all; the last failure is printed (tbs message
 * 49) and returned. Refused inside a transaction; 1001 after an internal error for a manager
 * without an id. */
tbs_status_t pool_rename_source_container(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *bucket_oid,
                                          const tbs_oid_t *leaf_oid, const char *manager, const char *pathname,
                                          size_t size, char *buffer);
/* Removes the container, keeping its replacement under its own pathname. Null or empty
 * pathnames do nothing and answer 0; a refusal of acc_check_modpool_data is returned; a
 * server failure is printed as a warning (tbs message 116) and returned. */
tbs_status_t pool_replace_container(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname,
                                    const char *replacement);
/* Removes the container. A null or empty pathname does nothing and answers 0; a refusal of
 * acc_check_modpool_data is returned; a server failure is printed as a warning (tbs message
 * 23) and returned. */
tbs_status_t pool_delete_container(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname);

/* A pending list of container protection changes: containers of one protection (VOB, owner,
 * group, mode, ACL) gathered for one request to the VOB server. The caller's pointer is
 * null while nothing is pending. */
typedef struct pool_prot_array pool_prot_array_t;

/* Adds the container (pathname relative to pool's directory) of object (an element) with
 * the object's protection (acl: its effective ACL, or null to compute it) to *pending. A
 * pending list of another protection is applied first, and a list that reaches 50
 * containers is applied at once; the status is that of the list applied during the call,
 * else 0. */
tbs_status_t pool_fix_container_protection_defer(vob_vob_h_t vobh, tbs_dbid_t pool, tbs_dbid_t object,
                                                 const struct vob_eacl_obj_mappable *acl, const char *pathname,
                                                 pool_prot_array_t **pending);
/* Creates a pool of kind (1 source, 2 derived, 3 cleartext) named name: its entry in the
 * kind's directory of the VOB storage (a directory made by the VOB server, or, with
 * link_text, an absolute pathname, a link to that directory, which the caller then makes;
 * extra_dir: a directory the caller makes besides the entry), the object owned by the
 * caller with its parameters (age 0 stands for 96; a negative value, a reclaim size above
 * the maximum or a relative link text prints why and gives 1001 before anything is made),
 * then its identity file (a failure is a warning) and, from feature level 8, the VOB
 * server's word on ACLs for its file system (a warning). Refused inside a transaction; a
 * null or empty name is an internal error and 1001. What was made is undone when the object
 * cannot be made; a failure after that is returned with the new pool in *pool. */
tbs_status_t pool_create(vob_vob_h_t vobh, const char *name, int kind, const char *link_text, const char *extra_dir,
                         int size_max, int size_reclaim, int age, const char *alert_cmd,
                         const vob_event_info_t *event, tbs_dbid_t *pool);
/* Makes only a pool's entry in its kind directory (and, with link_text, the linked
 * directory); nothing is undone on failure. */
tbs_status_t pool_create_pooldir(vob_vob_h_t vobh, const char *name, int kind, const char *link_text);
/* New parameters of a derived or cleartext pool, with a modify event ("Changed definition of
 * pool."); a source pool is refused (message and 1001). */
tbs_status_t pool_update(vob_vob_h_t vobh, tbs_dbid_t pool, int size_max, int size_reclaim, int age,
                         const char *alert_cmd, const vob_event_info_t *event);
/* Removes an unused pool: its data (the tree its entry links to, the directory a pool map
 * names, or its own directory), its entry and the object, with an event on the VOB object.
 * The tree is removed only when its identity file names this pool and it is no file-system
 * root (else "Pool identity is incorrect" and 1001, nothing changed). A locked pool is
 * refused (message and 1040); the pool is locked while it goes and unlocked again when
 * the removal fails. Refused inside a transaction. */
tbs_status_t pool_delete(vob_vob_h_t vobh, tbs_dbid_t pool, const vob_event_info_t *event);
/* Whether the tree at data (a pool's directory, or what its link points to) may be removed
 * as the pool's: it is no file-system root and its identity file names the pool. 0; else
 * "Pool identity is incorrect" naming the identity file, printed as message_kind
 * (IMSG_ERROR, IMSG_WARNING), and 1001. */
tbs_status_t pool_check_data_identity(vob_vob_h_t vobh, tbs_dbid_t pool, const char *data, int message_kind);
/* Renames the pool object and then its directory; a directory that cannot follow prints
 * tbs message 49, gives the system error's status and the old name back. */
tbs_status_t pool_set_name(vob_vob_h_t vobh, tbs_dbid_t pool, const char *name, const vob_event_info_t *event);
/* For a new VOB (level_before below 0, level_after 0 or more): the pools "sdft", "ddft" and
 * "cdft" with their creation comments, recorded as well-known objects 14, 15 and 16.
 * Otherwise nothing. The first failure. */
tbs_status_t pool_define_default(vob_vob_h_t vobh, int level_before, int level_after, const vob_event_info_t *event);

/* Gives the container (pathname relative to pool) of object the object's protection now
 * (acl: its effective ACL, or null to compute it where the VOB enforces ACLs). Refused
 * inside a transaction; the pool's data must be allowed to change. A failure is reported
 * (the element's oid in the problem-element log) and returned. */
tbs_status_t pool_fix_container_protection(vob_vob_h_t vobh, tbs_dbid_t pool, tbs_dbid_t object,
                                           const struct vob_eacl_obj_mappable *acl, const char *pathname);
/* Asks the VOB server to compare the container's protection with object's (its mode with
 * only the bits 07155 kept, owner-readable): *state (VOBSVR_PROT_* bits) and *report (a
 * heap string, null when nothing is said) as vobsvr_check_container_protections sets them.
 * Over TCP where the VOB enforces ACLs. Refused inside a transaction; a failed call prints
 * tbs message 46 and is returned. */
tbs_status_t pool_check_container_protections(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname,
                                              tbs_dbid_t object, u_int *state, char **report);
/* Applies and frees the pending list (null: 0); *pending is cleared first. Refused inside a
 * transaction (internal error, 1001). The VOB server goes on after a failing container: the
 * first failure's status is returned (1052 for a missing file), 1001 when failures differ. */
tbs_status_t pool_fix_container_protection_execute(pool_prot_array_t **pending);
/* Frees the pending list unapplied; *pending is cleared. */
void pool_fix_container_protection_abort(pool_prot_array_t **pending);

#ifdef __cplusplus
}
#endif

#endif
