/* Server-side file services: files and directories made and protected in the name of the
 * credentials given, on storage this process owns. Pathnames take both separators. */
#ifndef KSSVCLIB_SERVER_FSOBJ_H
#define KSSVCLIB_SERVER_FSOBJ_H

#include <sys/types.h>

#include "kssvclib/credutl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creates path, a new file (directory flag 0; an existing file is refused with EEXIST) or
 * a directory (flag non-zero), with mode less the umask, owned by the credentials' user
 * (null: the calling process). 0, or FILEUTL_ERRNO_FAILURE with errno set; a user other
 * than the process's needs a privileged process (EPERM otherwise, nothing left behind). */
int server_create_fsobj(const char *path, const credutl_sid_credentials_t *credentials, mode_t mode, int directory);
/* Sets the mode of path (a mode of -1 keeps it); owner 0 also gives it to the credentials'
 * user and group, -1 keeps the owner. flags are accepted for the callers' forms (0, 16) and
 * not used. 0, or FILEUTL_ERRNO_FAILURE with errno set. */
int server_protect_fsobj(const char *path, const credutl_sid_credentials_t *credentials, int owner, mode_t mode,
                         int flags);
/* Protects path and everything under it, symbolic links neither followed nor changed:
 * directories as server_protect_fsobj with credentials, dir_owner and dir_mode, other files
 * with file_credentials, file_owner and file_mode (-1 keeps the mode; a group of
 * CREDUTL_SID_DONTCARE keeps the group). flags are accepted for the callers' form (0) and
 * not used. 1 when all were protected; 0 with errno set by the first change that failed (the
 * walk stops there), EINVAL for a null argument. */
int server_protect_tree(const char *path, const credutl_sid_credentials_t *credentials,
                        const credutl_sid_credentials_t *file_credentials, int dir_owner, mode_t dir_mode,
                        int file_owner, mode_t file_mode, int flags);

/* Removes path and, when it is a directory, everything under it, depth first; symbolic
 * links are removed, never followed (a link at path goes alone). flags are accepted for the
 * callers' forms (6, 16, 18, 0x12, 27) and not used. 0, or FILEUTL_ERRNO_FAILURE with errno
 * set by the first removal that failed (the walk stops there). */
int server_remove_tree(const char *path, int flags);

/* Drops the denial of network access from path's protection: a Windows ACL detail with
 * nothing to do here. 0. */
int server_remove_network_denied_ace(const char *path);
/* Lets this process write storage reached through a network pathname (flag non-zero) or
 * not, and returns the previous setting: a Windows detail with nothing to do here, 0. */
int server_enable_network_write(int flag);

/* The administrative lock of a storage: a file whose text is the holder's process id. */
/* Creates the lock file path holding this process's id. A lock file whose holder no longer
 * runs (or that holds no id) is taken over. 0 (the token for server_lock_clear) when this
 * call took the lock; -2 with *holder set when a running process holds it, this one
 * included; -1 with errno set when the file cannot be made (EINVAL for a null argument). */
int server_lock_set(const char *path, int *holder);
/* Removes the lock file path when it holds this process's id (token from server_lock_set).
 * 0 when removed or already gone; -1 with errno set otherwise (EPERM when another process
 * holds it). */
int server_lock_clear(const char *path, int token);

/* 0 when host is a well-formed host name: dot-separated labels of 1 to 63 letters, digits
 * and hyphens, no label starting or ending with a hyphen, at most 253 characters; 1072
 * otherwise (also for null or ""). */
int server_validate_hostname(const char *host);

#ifdef __cplusplus
}
#endif

#endif
