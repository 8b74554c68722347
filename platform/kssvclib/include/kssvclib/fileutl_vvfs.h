/* Pathnames in the file-system driver's name space. */
#ifndef KSSVCLIB_FILEUTL_VVFS_H
#define KSSVCLIB_FILEUTL_VVFS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The root under which dynamic views appear: the first line of $HELVANE_HOME/vvfs/root
 * when that file exists, else $HELVANE_HOME/vvfs/view. 0, or non-zero when it does not
 * fit the buffer. */
int fileutl_vvfs_root(char *buffer, size_t size);

/* Non-zero when the absolute path lies in the driver's name space: the view root or below
 * it, or a drive-style path whose drive letter is mapped in config/drives. */
int fileutl_is_vvfs_pn(const char *path);

#ifdef __cplusplus
}
#endif

#endif
