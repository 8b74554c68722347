/* Reading directories by the system's pathname forms (see unix_nt.h). */
#ifndef NTCOMPATLIB_UNIX_NT_READDIR_H
#define NTCOMPATLIB_UNIX_NT_READDIR_H

#include <dirent.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the directory path for reading. The stream, or null with errno set (EINVAL for a
 * null path, ENAMETOOLONG when a mapped drive path does not fit, else the error of the
 * open). Close it with unix_nt_closedir. */
DIR *unix_nt_opendir(const char *path);
/* The next entry of the directory ("." and ".." included), owned by the stream until the
 * next call; null at the end with errno 0, or null with errno set on a read error (EINVAL
 * for a null stream). */
struct dirent *unix_nt_readdir(DIR *dir);
/* Closes a stream of unix_nt_opendir: 0, or -1 with errno set (EINVAL for a null stream). */
int unix_nt_closedir(DIR *dir);

#ifdef __cplusplus
}
#endif

#endif
