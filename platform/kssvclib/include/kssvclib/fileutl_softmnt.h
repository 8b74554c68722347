/* Soft network mounts. */
#ifndef KSSVCLIB_FILEUTL_SOFTMNT_H
#define KSSVCLIB_FILEUTL_SOFTMNT_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the absolute path lies on an NFS mount made with the "soft" option (the innermost
 * mount holding it decides), else 0. */
int fileutl_is_softmnt(const char *path);
/* The same against the mount table file given (lines of device, mount point, type and
 * options). */
int fileutl_is_softmnt_in(const char *path, const char *mount_table);

#ifdef __cplusplus
}
#endif

#endif
