/* Directory creation taking the system's pathname forms (see unix_nt.h). */
#ifndef NTCOMPATLIB_UNIX_NT_DIR_H
#define NTCOMPATLIB_UNIX_NT_DIR_H

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Makes the directory path with mode (under the umask). 0, or -1 with errno set (EEXIST,
 * 17, when path exists; EINVAL for a null path). */
int unix_nt_mkdir(const char *path, mode_t mode);

#ifdef __cplusplus
}
#endif

#endif
