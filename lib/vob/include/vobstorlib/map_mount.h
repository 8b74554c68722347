/* Mount lookups: the VOB of a pathname, the mount directory of a VOB or replica, VOB roots,
 * the list of mounted VOBs and the pool maps of a mounted replica, answered by the
 * file-system driver or, where it is absent or does not know a pathname, by the snapshot-view
 * layer and the VOB registry; and the handle lookups over them.
 *
 * The driver switches come from tbs_vvfs_ws_flags: with bit 0 set the driver counts as
 * absent (1003) and pathname lookups go to the snapshot-view layer; with bit 1 set the
 * snapshot-view layer is not asked (1003). Every driver handle opened by a lookup is closed
 * before it returns. An interrupted driver call is repeated at most 100 times; then the
 * interruption is printed and returned as a status. */
#ifndef VOBSTORLIB_MAP_MOUNT_H
#define VOBSTORLIB_MAP_MOUNT_H

#include <stddef.h>
#include <stdint.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"
#include "vvfsclilib/vvfs.h"
#include "vvfsclilib/vvfs_mount.h"

/* Repeats of an interrupted driver call. */
#define MFS_MAX_INTERRUPT_REPEATS 100

/* A walk of the mount table, from mfs_vob_setmntent to mfs_vob_endmntent. */
typedef struct mfs_mnt_handle {
    vvfs_root_t mh;
    uint32_t position;
    char *vob_pn;
    char *vob_stg_pn;
} mfs_mnt_handle_t;

/* One mounted VOB; both pathnames point into the walk's buffers and are overwritten by the
 * next mfs_vob_getmntent. */
typedef struct mfs_mntent {
    char *stg_pname;
    char *vob_pname;
    const char *type;    /* "vvfs" */
    const char *options; /* "" */
    int word;            /* -1 */
} mfs_mntent_t;

#ifdef __cplusplus
extern "C" {
#endif

/* The VOB of a pathname ("." is looked up with the lookup flag set): VOB oid, replica uuid,
 * and into the buffers (each may be null) the mount directory (A), the storage pathname as
 * this host reaches it (B), the host (C) and the storage pathname on the server host (D).
 * A pathname the driver answers 1052 or 1003 for is looked for among the mount directories
 * of the mount table, ignoring case (absolute, not drive-style pathnames only). When the
 * driver does not answer it, a pathname outside the driver's name space is looked up in the
 * snapshot-view layer when snapshot is set (strings from the registry: 1052 when the replica
 * has no tag or object entry). *mounted (may be null) is 1 only when the driver answered.
 * Failures: the status of opening the driver, of the lookup, or of a system error. */
tbs_status_t mfs_mount_pname_to_vob_info(const char *pname, int lookup, int snapshot, tbs_oid_t *vob_oid,
                                         tbs_uuid_t *replica_uuid, size_t a_size, char *a, size_t b_size, char *b,
                                         size_t c_size, char *c, size_t d_size, char *d, int *mounted);
/* mfs_mount_pname_to_vob_info without the lookup flag and strings, snapshot allowed. */
tbs_status_t mfs_mount_pname_to_vob_oid(const char *pname, tbs_oid_t *vob_oid);
/* The mount directory of a VOB; *answer (may be null) gets the driver's answer word: 1 when
 * exactly one replica of the VOB is mounted. 1002 when none is. */
tbs_status_t mfs_vob_oid_to_mount_dir_pname(const tbs_oid_t *vob_oid, size_t size, char *buffer, int *answer);
/* The mount directory of a replica; 1002 when it is not mounted. */
tbs_status_t mfs_replica_uuid_to_mount_dir_pname(const tbs_uuid_t *replica_uuid, size_t size, char *buffer);
/* *mounted is 1 unless the driver answers 1002; the status is that of reaching the driver. */
tbs_status_t mfs_replica_uuid_is_mounted(const tbs_uuid_t *replica_uuid, int *mounted);
/* The pool maps of a mounted replica: 1002 without a driver. With null arrays (*count must
 * then be 0, else 1072) only the count is answered; otherwise the first *count elements are
 * filled, their lengths set, and *count becomes the driver's number. */
tbs_status_t mfs_replica_uuid_to_poolmaps(const tbs_uuid_t *replica_uuid, uint32_t *count, vvfs_strbuf_t *pool_paths,
                                          vvfs_strbuf_t *local_paths);
/* *flag: the pathname is the mount directory of a VOB (driver, else snapshot-view layer). */
tbs_status_t mfs_is_vob_root(const char *pname, int *flag);
/* Splits a pathname into directory ("." when none) and leaf; a VOB root gives the whole
 * pathname and ".". 1084 (internal error logged) when a part does not fit. */
tbs_status_t mfs_strip_leaf(const char *pname, size_t dir_size, char *dir, size_t leaf_size, char *leaf);

/* Starts a walk of the mount table: 0, 1062 when its buffers cannot be had, or the status of
 * opening the driver (nothing is left allocated then). */
tbs_status_t mfs_vob_setmntent(mfs_mnt_handle_t *handle);
/* The next mounted VOB; a non-zero status ends the walk (1002 at the end of the table). */
tbs_status_t mfs_vob_getmntent(mfs_mnt_handle_t *handle, mfs_mntent_t *entry);
/* Ends a walk: frees the buffers and closes the driver. */
void mfs_vob_endmntent(mfs_mnt_handle_t *handle);

/* The open handle of the VOB of a pathname (lookup flag as above), registered with the
 * mount's strings; *vobh null on failure. */
tbs_status_t map_mount_pname_to_vobh(const char *pname, int lookup, int quiet, vob_vob_h_t *vobh);
/* The tag in the default region of the VOB of a pathname, else the pathname itself when it
 * is a tag there (1002 when it is not; 1084 when it does not fit). */
tbs_status_t map_get_default_vobtag_by_pname(const char *pname, int quiet, size_t size, char *buffer);
/* Fills the handle's pool maps from the driver, else (server process, no driver, replica
 * not mounted) from the registry (map_load_poolmaps). 1062 when their storage cannot be
 * had. */
tbs_status_t map_fill_in_poolmaps(vob_vob_h_t vobh, int rgy_class, const char *region);
/* The handle of a VOB by its oid: a held handle with a mount directory; else the mounted
 * replica; else, with rgy_fallback, a held handle or the replica that has a tag in the
 * default region (*not_mounted set). *flag (may be null): exactly one replica is mounted,
 * or, from the registry, exactly one has a tag. */
tbs_status_t map_vob_oid_to_vobh_genl(const tbs_oid_t *vob_oid, int rgy_fallback, int quiet, vob_vob_h_t *vobh,
                                      int *not_mounted, int *flag);
/* map_vob_oid_to_vobh_genl with the registry fallback, not quiet. */
tbs_status_t map_vob_oid_to_vobh(const tbs_oid_t *vob_oid, vob_vob_h_t *vobh, int *flag);

#ifdef __cplusplus
}
#endif

#endif
