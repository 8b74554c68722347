/* Replicas: what the other modules read of a replica object. */
#ifndef VOBSTORLIB_REPLICA_H
#define VOBSTORLIB_REPLICA_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* *awaiting 1 when the replica is being restored and awaits its recovery (flag 0x800). */
tbs_status_t replica_is_awaiting_recovery(vob_vob_h_t vobh, tbs_dbid_t replica, int *awaiting);

#ifdef __cplusplus
}
#endif

#endif
