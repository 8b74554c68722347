/* Public handle lookups by VOB oid and by pathname under a mount. */
#ifndef VOBSTORLIB_VOB_OB_MOUNT_H
#define VOBSTORLIB_VOB_OB_MOUNT_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The handle of a VOB: its mounted replica, else the one with a tag in the default region.
 * *flag (may be null): exactly one replica is mounted, or has a tag. Messages on failure. */
tbs_status_t vob_ob_vob_oid_to_vobh(const tbs_oid_t *vob_oid, vob_vob_h_t *vobh, int *flag);
/* The same, mounted replicas only ("VOB is not mounted" otherwise). */
tbs_status_t vob_ob_mounted_vob_oid_to_vobh(const tbs_oid_t *vob_oid, vob_vob_h_t *vobh, int *flag);
/* The handle of the VOB a pathname lies in; the _l_ form does not follow a final link. */
tbs_status_t vob_ob_mount_pname_to_vobh(const char *pname, vob_vob_h_t *vobh);
tbs_status_t vob_ob_l_mount_pname_to_vobh(const char *pname, vob_vob_h_t *vobh);

#ifdef __cplusplus
}
#endif

#endif
