/* The process's file-creation mask, set for a stretch of work and restored after it. The
 * mask is process-wide: no other thread should create files meanwhile. */
#ifndef KSSVCLIB_SYSUTL_UMASK_H
#define KSSVCLIB_SYSUTL_UMASK_H

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The current mask into *mask (left unchanged). 0, or -1 for a null argument. */
int sysutl_get_umask(mode_t *mask);
/* Sets the mask (bits beyond 0777 ignored), keeping the previous one for
 * sysutl_restore_umask. 0. */
int sysutl_set_umask(mode_t mask);
/* Puts back the mask that the last sysutl_set_umask replaced. 0; -1 when none is kept. */
int sysutl_restore_umask(void);

#ifdef __cplusplus
}
#endif

#endif
