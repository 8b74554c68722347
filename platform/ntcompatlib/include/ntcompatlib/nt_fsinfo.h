/* What kind of file system holds a pathname, and whether a host answers. */
#ifndef NTCOMPATLIB_NT_FSINFO_H
#define NTCOMPATLIB_NT_FSINFO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A UTF-16 code unit of the wide pathnames. */
typedef uint16_t nt_wchar_t;

/* Drive types of nt_get_drive_type. */
#define NT_DRIVE_UNKNOWN 0
#define NT_DRIVE_FIXED 1
#define NT_DRIVE_REMOTE 2

/* The drive type of the file system that holds path (the nearest existing directory at or
 * above it): NT_DRIVE_REMOTE for network file systems (NFS, CIFS and SMB, FUSE over ssh),
 * NT_DRIVE_FIXED for the others, NT_DRIVE_UNKNOWN when nothing at or above path exists. */
int nt_get_drive_type(const char *path);
/* The file-system type of the file system that holds path: 0 a local one, 1 a network one,
 * -1 when it cannot be told (errno set). */
int nt_get_fs_type(const char *path);
/* Non-zero when host is in the location broker's host table and marked reachable. */
int ntx_ping_host(const char *host);
/* The system error number of a Windows error code (0, 2, 5, 14, 67, 80, 87, 111, 259; another
 * code gives EIO). */
int nt_win32error2errno(long code);
/* The wide (UTF-16) form of path, terminated, into buffer (count code units; 1024 hold any
 * pathname of the system). 0, or a Windows error code: 87 for a null argument or a path that
 * is not UTF-8, 111 when it does not fit (buffer then ""). */
long nt_get_wide_path(const char *path, nt_wchar_t *buffer, size_t count);
/* Copies the file from into to (both wide pathnames in the system's forms), with its
 * permission bits; an existing target is written over unless fail_if_exists. 0, or a Windows
 * error code (2 no such file, 5 access denied, 80 the target exists, 87 a bad argument or a
 * directory, 111 a name too long, 14 no memory, 29 any other failure). */
long nt_copy_file_wide(const nt_wchar_t *from, const nt_wchar_t *to, int fail_if_exists);
/* Changes the permission bits of path (following links). 0, or -1 with errno set (EINVAL for
 * a null path). */
int unix_nt_chmod(const char *path, unsigned int mode);

#ifdef __cplusplus
}
#endif

#endif
