/* What kind of file system holds a pathname, and whether a host answers. */
#ifndef NTCOMPATLIB_NT_FSINFO_H
#define NTCOMPATLIB_NT_FSINFO_H

#ifdef __cplusplus
extern "C" {
#endif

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
/* Changes the permission bits of path (following links). 0, or -1 with errno set (EINVAL for
 * a null path). */
int unix_nt_chmod(const char *path, unsigned int mode);

#ifdef __cplusplus
}
#endif

#endif
