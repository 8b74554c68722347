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

#include "tbs_ids.h"
#include "kssvclib/imsg.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_fstat.h"
#include "vob_types.h"
#include "vobstorlib/map.h"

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

/* Indexes of the "vob/pool" catalog printed so far. */
enum {
    POOL_MSG_OBSOLETE = 0,         /* pool name */
    POOL_MSG_GROUP_NOT_IN_VOB = 25 /* VOB name, group name */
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


/* The cleartext container pathname of a version: its oid's text, with "." and extension
 * when extension is neither null nor empty, under the buckets of the oid. No directory is
 * made and the server is not asked. 0, or 1084 after an internal error. */
tbs_status_t pool_gen_cltxt_container_pname(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *version_oid,
                                            const char *extension, size_t size, char *buffer);
/* A new, empty temporary container in pool for new source data of the element, its bucket
 * directories made first; its pathname into buffer. Owner and group are those of fstat, the
 * mode fstat's OR 0622, the file type fstat's. A failure of the server or of the bucket
 * directories is printed and returned (a group outside the VOB's group list, 1051, says
 * so); 1084 when the pathname does not fit. */
tbs_status_t pool_create_tmp_source_container(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *element_oid,
                                              const tbs_fstat_db_t *fstat, size_t size, char *buffer);
tbs_status_t pool_create_tmp_source_container_full(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *element_oid,
                                                   const tbs_fstat_full_t *fstat, size_t size, char *buffer);
/* As pool_create_tmp_source_container, bucketed by the version, for a cleartext; refused
 * with 1001 (after an internal error) while a transaction is open on the handle. */
tbs_status_t pool_create_tmp_cltxt_container(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *version_oid,
                                             const tbs_fstat_db_t *fstat, size_t size, char *buffer);
/* Makes the temporary source container permanent as "<manager id>-<naming oid text>" in
 * its directory; the pathname the server gave it into buffer. acl_oid and rolemap name the
 * object and role map whose ACL applies (not yet applied: the VOB server is asked to leave
 * ownership, mode and protection as they are). 1001 after an internal error for a manager
 * without an id; the server's failure (an existing name, 1067, included) after tbs message
 * 46; 1084 when the pathname does not fit. */
tbs_status_t pool_make_source_container_permanent(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *naming_oid,
                                                  const tbs_oid_t *acl_oid, tbs_dbid_t rolemap,
                                                  const tbs_fstat_db_t *fstat, const char *manager,
                                                  const char *tmp_pathname, size_t size, char *buffer);
/* Makes the temporary cleartext container permanent under permanent_pathname (from
 * pool_gen_cltxt_container_pname). 1067 without a message when another process made it
 * first; other failures after tbs message 46; refused with 1001 inside a transaction. */
tbs_status_t pool_make_cltxt_container_permanent(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *version_oid,
                                                 const char *tmp_pathname, const char *permanent_pathname);
/* Removes the container, keeping its replacement under its own pathname. Null or empty
 * pathnames do nothing and answer 0; a server failure is printed as a warning (tbs message
 * 116) and returned. */
tbs_status_t pool_replace_container(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname,
                                    const char *replacement);
/* Removes the container. A null or empty pathname does nothing and answers 0; a server
 * failure is printed as a warning (tbs message 23) and returned. */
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
