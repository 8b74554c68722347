/* Bounded reading of environment variables. */
#ifndef NTCOMPATLIB_NT_GETENV_H
#define NTCOMPATLIB_NT_GETENV_H

#include <stddef.h>

#include "tbs_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Copies the value of the environment variable name into buffer (flags: pass 0). 0 when
 * copied; 1002 with buffer empty when it is not set; 1084 with buffer empty when the value
 * and its terminator do not fit; 1072 for bad arguments. */
tbs_status_t nt_getenv_safe(const char *name, char *buffer, size_t size, int flags);

#ifdef __cplusplus
}
#endif

#endif
