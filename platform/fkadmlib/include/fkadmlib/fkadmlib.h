/* fkadmlib, the replication administration library: its version line and the
 * request-for-mastership ACL of a replica.
 *
 * The ACL calls are stand-ins: the ACL of replica R lives in $HELVANE_HOME/fkadm/R.acl (one
 * line "replica <oid>", then one line per entry "<kind>\t<mask>\t<domain>\t<name>"), and a
 * script file $HELVANE_HOME/fkadm/script can make a call fail: a line
 * "set_acl <status> [message]" makes fkadm_vob_rfm_set_acl print the message as an error and
 * return the status, storing nothing. Every handle made and freed is counted for tests. */
#ifndef FKADMLIB_FKADMLIB_H
#define FKADMLIB_FKADMLIB_H

#include <stdint.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_acl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Prints "fkadmlib", the version and the build date as one plain line. */
void fkadmlib_print_verid(void);

#define FKADM_DIR "fkadm"
#define FKADM_SCRIPT "fkadm/script"

/* An administration handle bound to one replica, and the request-for-mastership permissions
 * object of that replica. */
typedef struct fkadm_handle *fkadm_handle_t;
typedef struct fkadm_rfm_handle *fkadm_rfm_handle_t;

/* A handle for the replica (its name and oid) into *handle: 0; 1072 for a null argument or
 * a name that cannot name a file ("", ".", "..", or holding "/" or "\"). */
tbs_status_t fkadm_get_handle(const char *replica, const tbs_oid_t *oid, fkadm_handle_t *handle);
/* The permissions object of the handle's replica into *rfm: 0, or 1072. */
tbs_status_t fkadm_rfm_get_handle(fkadm_handle_t handle, fkadm_rfm_handle_t *rfm);

/* The access masks of the request-for-mastership permissions: map gets Read, Change and
 * Full (0x1, 0x3, 0xFFFF; the third mask 0), both words 0. rfm may be null. 1072 for a null
 * handle or output. */
tbs_status_t fkadm_rfm_get_app_perms(fkadm_handle_t handle, fkadm_rfm_handle_t rfm, uint32_t *word1,
                                     uint32_t *word2, tbs_acl_generic_map *map);
/* Reads the stored ACL of the replica into *acl (a new ACL the caller frees with
 * tbs_acl_free; empty when none is stored): 0; 1072 for a bad argument or another replica's
 * oid; 1055 when the file cannot be read or is malformed; 1062 without memory. */
tbs_status_t fkadm_vob_rfm_get_acl(fkadm_handle_t handle, fkadm_rfm_handle_t rfm, tbs_oid_t replica,
                                   tbs_acl_h_t_struct **acl);
/* Stores the ACL as the replica's request-for-mastership ACL (kind must be 1), replacing the
 * file whole: 0; the scripted status; 1072 for a bad argument, another replica's oid or a
 * text holding a tab or a line break; 1055 when the file cannot be written. */
tbs_status_t fkadm_vob_rfm_set_acl(fkadm_handle_t handle, fkadm_rfm_handle_t rfm, tbs_oid_t replica, int kind,
                                   const tbs_acl_h_t_struct *acl);
/* Frees the permissions object (null accepted). */
void fkadm_rfm_free_handle(fkadm_handle_t handle, fkadm_rfm_handle_t rfm);
/* Frees *handle (null accepted) and clears the variable. */
void fkadm_free_handle(fkadm_handle_t *handle);

/* What the process did so far: handles and permissions objects made and freed, and calls of
 * fkadm_rfm_get_app_perms and fkadm_vob_rfm_set_acl. */
typedef struct fkadm_counts {
    uint32_t handles_made;
    uint32_t handles_freed;
    uint32_t rfm_handles_made;
    uint32_t rfm_handles_freed;
    uint32_t app_perms_reads;
    uint32_t acl_writes;
} fkadm_counts_t;
void fkadm_get_counts(fkadm_counts_t *counts);

#ifdef __cplusplus
}
#endif

#endif
