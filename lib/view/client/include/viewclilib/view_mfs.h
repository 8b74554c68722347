/* Requests to the file-system driver. */
#ifndef VIEWCLILIB_VIEW_MFS_H
#define VIEWCLILIB_VIEW_MFS_H

#include "tbs_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the version word of the 96-byte driver tunables record to 7 and has the driver fill in
 * the cache sizes computed from the slots the flag word marks as given (control operation
 * 60, the record in and out). The driver's absence (1003) or a failing control call gives its
 * status, else the status the driver answered. */
tbs_status_t view_mfs_compute_cache_sizes(void *tunables);

#ifdef __cplusplus
}
#endif

#endif
