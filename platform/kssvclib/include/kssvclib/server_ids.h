/* The identity of a storage directory: its owner, primary group and further groups, kept in
 * the directory's text files "identity.sd" (the owner's SID and the group's SID, one a line)
 * and "groups.sd" (one SID a line), and the check of a file's ownership and protections
 * against such credentials. Pathnames take both separators. */
#ifndef KSSVCLIB_SERVER_IDS_H
#define KSSVCLIB_SERVER_IDS_H

#include "kssvclib/credutl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The credentials of the storage directory path: from its identity files, or, when it has no
 * "identity.sd", its owner and group with no further groups. 0, or FILEUTL_ERRNO_FAILURE
 * with errno set (EINVAL for a null argument or an identity file that does not hold SIDs,
 * more than 32 groups included; the error of the read otherwise); *out is then cleared. */
int server_get_ids(const char *path, credutl_sid_credentials_t *credentials);
/* Writes the identity files of the storage directory path from the credentials, each
 * through a temporary file renamed into place, readable by all and written by none (0444).
 * 0, or FILEUTL_ERRNO_FAILURE with errno set (EINVAL for a null argument or a SID without
 * text form); a file not yet renamed is removed again. */
int server_set_ids(const char *path, const credutl_sid_credentials_t *credentials);
/* server_set_ids for a view storage; flag (the storage mode's group-write bit, 0020) tells
 * whether the group may write, which the identity files do not record. Statuses as that. */
int server_set_ids_flag(const char *path, const credutl_sid_credentials_t *credentials, int flag);
/* Writes the identity files of the storage directory path from its owner: the identities
 * the files already hold, else the directory's owner and group (flag 2, the first save, or
 * 0). Statuses as server_set_ids. */
int server_save_ids_flag(const char *path, int flag);

/* Gives the storage directory path to the calling process's user and group, when the
 * caller is privileged (credutl_is_privileged) and it is not theirs already. 1 with *taken
 * set to 1 when the directory is the caller's afterwards; 0 with *taken 0 and errno set
 * otherwise (EPERM for an unprivileged caller, EINVAL for a null argument, the error of the
 * change). */
int server_take_ownership(const char *path, int *taken);

/* Opens (flag non-zero) or closes (0) the group list of the storage directory path to
 * server_add_group_id and server_remove_group_id, for this process. 0, or
 * FILEUTL_ERRNO_FAILURE with errno EINVAL for a null or empty path. */
int server_allow_add_group_id(const char *path, int flag);
/* Adds group to, or removes it from, the group list kept in path's identity files (written
 * through server_set_ids). Adding a group already listed and removing one not listed change
 * nothing. 0, or FILEUTL_ERRNO_FAILURE with errno set: EPERM when the list is not open
 * (server_allow_add_group_id), E2BIG when 32 groups are listed already, EINVAL for a null
 * argument or a group that is not usable, the error of the read or write otherwise. */
int server_add_group_id(const char *path, const credutl_sid_t *group);
int server_remove_group_id(const char *path, const credutl_sid_t *group);

/* Compares the owner and group of path with the credentials' user and primary group and,
 * when mode is not -1, its permission bits (07777) with mode. *correct becomes 1 when all
 * match, else 0 (also for credentials that are not POSIX ids). flags are accepted for the
 * callers' form (0) and not used. 0, or FILEUTL_ERRNO_FAILURE with errno set (EINVAL for a
 * null argument, the error of the status read otherwise). */
int server_check_fsobj_protections(const char *path, const credutl_sid_credentials_t *credentials, int mode,
                                   int *correct, int flags);

#ifdef __cplusplus
}
#endif

#endif
