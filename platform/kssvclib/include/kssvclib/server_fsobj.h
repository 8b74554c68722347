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
/* Sets the mode of path; owner 0 also gives it to the credentials' user and group, -1
 * keeps the owner. flags are accepted for the callers' forms (0, 16) and not used.
 * 0, or FILEUTL_ERRNO_FAILURE with errno set. */
int server_protect_fsobj(const char *path, const credutl_sid_credentials_t *credentials, int owner, mode_t mode,
                         int flags);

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

/* 0 when host is a well-formed host name: dot-separated labels of 1 to 63 letters, digits
 * and hyphens, no label starting or ending with a hyphen, at most 253 characters; 1072
 * otherwise (also for null or ""). */
int server_validate_hostname(const char *host);

#ifdef __cplusplus
}
#endif

#endif
