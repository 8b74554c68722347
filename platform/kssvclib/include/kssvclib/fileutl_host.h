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

/* The host on which pathname lies: the host of a network pathname ("\\host\share..." or
 * "//host/..."; a mapped drive letter counts as its network pathname) or of "host:path",
 * else this host's name. 0; -1 with errno set: EINVAL for a null argument or a network
 * pathname without host, ENAMETOOLONG when the host does not fit in size bytes. */
int fileutl_path_host(const char *pathname, char *host, size_t size);
/* *same := 1 when pathname lies on host (fileutl_path_host, then fileutl_hosts_equal), else
 * 0. 0; -1 with errno set as fileutl_path_host (*same then 0). */
int fileutl_path_host_cmp(const char *pathname, const char *host, int *same);

#ifdef __cplusplus
}
#endif

#endif
