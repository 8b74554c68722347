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
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/replica.h"

#ifdef __cplusplus
extern "C" {
#endif

tbs_status_t vob_replica_get_info(vob_vob_h_t vobh, tbs_dbid_t replica, stg_area_t area, vob_replica_info_t *info,
                                  int *preserve_mode);
tbs_status_t vob_replica_free_info(vob_vob_h_t vobh, vob_replica_info_t *info);
tbs_status_t vob_replica_is_connected(vob_vob_h_t vobh, tbs_dbid_t replica, int *connected);
tbs_status_t vob_replica_is_deleted(vob_vob_h_t vobh, tbs_dbid_t replica, int *deleted);
tbs_status_t vob_replica_is_awaiting_recovery(vob_vob_h_t vobh, tbs_dbid_t replica, int *awaiting);
tbs_status_t vob_replica_get_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica, stg_area_t area,
                                       vob_epoch_row_entry_t **entries, int *count);
tbs_status_t vob_replica_free_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica, vob_epoch_row_entry_t *entries,
                                        int count);
tbs_status_t vob_replica_get_wide_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica, stg_area_t area,
                                            vob_wide_epoch_row_entry_t **entries, int *count);
tbs_status_t vob_replica_free_wide_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica,
                                             vob_wide_epoch_row_entry_t *entries, int count);
/* The export row and its release: what vob_replica_get_export_row hands out is freed with
 * vob_replica_free_export_row. */
tbs_status_t vob_replica_get_export_row(vob_vob_h_t vobh, tbs_dbid_t replica, int64_t export_time,
                                        vob_epoch_row_entry_t **entries, int *count);
tbs_status_t vob_replica_free_export_row(vob_vob_h_t vobh, tbs_dbid_t replica, vob_epoch_row_entry_t *entries,
                                         int count);
tbs_status_t vob_replica_next_export_times(vob_vob_h_t vobh, tbs_dbid_t replica, ob_cursor_t **cursor, int max,
                                           int64_t *times, int *count);
tbs_status_t vob_replica_get_feature_level(vob_vob_h_t vobh, tbs_dbid_t replica, int *feature_level);

#ifdef __cplusplus
}
#endif

#endif
