/* Host parts of "host:path" names. */
#ifndef KSSVCLIB_FILEUTL_HOST_H
#define KSSVCLIB_FILEUTL_HOST_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Splits "host:path" into host and path. A name whose first colon comes after a separator,
 * a drive letter ("C:\...") or a name without colon has no host: host is "" and path the whole
 * name. 0; EINVAL for a null name or an empty host (":path"); ENAMETOOLONG when a part does
 * not fit (both buffers still terminated when their size is not 0). */
int fileutl_strip_hostname(const char *name, size_t host_size, char *host, size_t path_size, char *path);

#ifdef __cplusplus
}
#endif

#endif
