/* The VOB library's public call of the file-server decision. */
#ifndef VOBSTORLIB_VOB_OB_HVFS_H
#define VOBSTORLIB_VOB_OB_HVFS_H

#include "tbs_status.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* map_use_hvfs behind the call barrier: *use is 1 when container data of the VOB must
 * travel through its file server. The statuses of map_use_hvfs; 1001 also when a
 * transaction was left open and had to be aborted. */
tbs_status_t vob_ob_use_hvfs(vob_vob_h_t vobh, int *use);

#ifdef __cplusplus
}
#endif

#endif
