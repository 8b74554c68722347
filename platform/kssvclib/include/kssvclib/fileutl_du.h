/* Disk usage of a directory tree. */
#ifndef KSSVCLIB_FILEUTL_DU_H
#define KSSVCLIB_FILEUTL_DU_H

#include "tbs_status.h"

/* fileutl_du flags. */
#define FILEUTL_DU_TREE 0x2 /* descend into subdirectories (else only the directory's own entries) */
#define FILEUTL_DU_DIRS 0x4 /* count the directories themselves (the root included) besides the files */

#ifdef __cplusplus
extern "C" {
#endif

/* *size: the bytes held under the directory path ("\" or "/" separators): the sizes of the
 * files (symbolic links as links, not followed), and with FILEUTL_DU_DIRS those of the
 * directories. 0; FILEUTL_ERRNO_FAILURE with errno set when path or a directory below it
 * cannot be read (*size 0 then). */
int fileutl_du(const char *path, int flags, double *size);

#ifdef __cplusplus
}
#endif

#endif
