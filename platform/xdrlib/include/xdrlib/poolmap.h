/* Pool maps: mount options of a VOB tag that move storage pools of the VOB to local paths. */
#ifndef XDRLIB_POOLMAP_H
#define XDRLIB_POOLMAP_H

#include <stddef.h>
#include <sys/types.h>

#include "kssvclib/stg.h"
#include "tbs_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Cracks comma-separated mount options: each "poolmap=<VOB-relative pool path>:<local path>"
 * (split at the first ':') becomes one map; other options are ignored. The two arrays and
 * their strings are allocated in area. 0, with *count 0 and null arrays when there is no map;
 * 1072 for a pool map without ':' or with an empty side; 1062 when the area is exhausted. */
tbs_status_t poolmap_crack_mntopts(const char *mount_options, stg_area_t area, u_int *count, char ***pool_paths,
                                   char ***local_paths);

/* Replaces the longest pool path that is a whole-component prefix of name ("\" and "/" are
 * both separators) by its local path. An empty result when no map applies. 0; 1084 when the
 * result does not fit. */
tbs_status_t poolmap_translate_poolname(u_int count, char *const *pool_paths, char *const *local_paths,
                                        const char *name, size_t size, char *buffer);
/* The same for a VOB-relative pathname below a pool. */
tbs_status_t poolmap_translate_pathname(u_int count, char *const *pool_paths, char *const *local_paths,
                                        const char *pathname, size_t size, char *buffer);

#ifdef __cplusplus
}
#endif

#endif
