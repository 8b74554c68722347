/* Public reads of replica objects, behind the call barrier; the arguments after the handle
 * and the results are those of the inner reads of the same name without "vob_"
 * (vobstorlib/replica.h). */
#ifndef VOBSTORLIB_VOB_REPLICA_H
#define VOBSTORLIB_VOB_REPLICA_H

#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

tbs_status_t vob_replica_get_info(vob_vob_h_t vobh, tbs_dbid_t replica, stg_area_t area, vob_replica_info_t *info,
                                  int *preserve_mode);
tbs_status_t vob_replica_free_info(vob_vob_h_t vobh, vob_replica_info_t *info);
tbs_status_t vob_replica_is_connected(vob_vob_h_t vobh, tbs_dbid_t replica, int *connected);
tbs_status_t vob_replica_is_deleted(vob_vob_h_t vobh, tbs_dbid_t replica, int *deleted);

#ifdef __cplusplus
}
#endif

#endif
