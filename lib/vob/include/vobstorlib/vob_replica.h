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

/* Public replica writes, behind the call barrier: each calls the inner write of the same name
 * without "vob_" (vobstorlib/replica.h) with no received entry; a transaction the inner write
 * leaves open is aborted and the call gives 1001. They fire no triggers. */
/* replica_create, not a first replica. */
tbs_status_t vob_replica_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t rptype, const vob_replica_info_t *info,
                                int preserve_mode, const vob_event_info_t *event, tbs_dbid_t *replica);
/* replica_redefine, logged and access-checked. */
tbs_status_t vob_replica_redefine(vob_vob_h_t vobh, tbs_dbid_t replica, const vob_replica_info_t *info,
                                  int preserve_mode, const vob_event_info_t *event);
tbs_status_t vob_replica_import_set_preserve(vob_vob_h_t vobh, int preserve_mode, const vob_event_info_t *event);
/* replica_set_epoch_row_entry of a replica not deleted. */
tbs_status_t vob_replica_set_epoch_row_entry(vob_vob_h_t vobh, tbs_dbid_t replica,
                                             const vob_epoch_row_entry_t *entry);
tbs_status_t vob_replica_set_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica, int count,
                                       const vob_epoch_row_entry_t *entries, const vob_event_info_t *event);
/* The last argument is not used. */
tbs_status_t vob_replica_set_export_row(vob_vob_h_t vobh, tbs_dbid_t replica, int64_t export_time, int count,
                                        const vob_epoch_row_entry_t *entries, void *unused);
tbs_status_t vob_replica_delete_export_row(vob_vob_h_t vobh, tbs_dbid_t replica, int64_t export_time);
tbs_status_t vob_replica_exportsync(vob_vob_h_t vobh, tbs_dbid_t replica, const vob_event_info_t *event);
tbs_status_t vob_replica_importsync(vob_vob_h_t vobh, tbs_dbid_t replica, const vob_event_info_t *event);
tbs_status_t vob_replica_waiting_for_recovery(vob_vob_h_t vobh, tbs_dbid_t replica, int flag);
tbs_status_t vob_replica_set_recovery_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica, int count,
                                                const vob_epoch_row_entry_t *entries, const vob_event_info_t *event);
tbs_status_t vob_replica_mark_recovery(vob_vob_h_t vobh, tbs_dbid_t replica, int finished,
                                       const vob_event_info_t *event);
/* replica_delete, logged. */
tbs_status_t vob_replica_delete(vob_vob_h_t vobh, tbs_dbid_t replica, const vob_event_info_t *event, int purge);
tbs_status_t vob_replica_mark_for_delete(vob_vob_h_t vobh, tbs_dbid_t replica);
tbs_status_t vob_replica_raise_feature_level(vob_vob_h_t vobh, tbs_dbid_t replica, int level, int remote,
                                             const vob_event_info_t *event);
tbs_status_t vob_replica_set_connected(vob_vob_h_t vobh, tbs_dbid_t replica, int connected,
                                       const vob_event_info_t *event);
tbs_status_t vob_replica_set_import_switch(vob_vob_h_t vobh, tbs_dbid_t object, int flag);

/* Public calls of replica types (the inner calls of vobstorlib/replica.h). The writes run the
 * trigger session of their type operation around the inner write (a veto: 1001, nothing
 * written) and invalidate the caches of the view of view_tag after it. */
tbs_status_t vob_rptype_get_info(vob_vob_h_t vobh, tbs_dbid_t rptype, stg_area_t area, vob_rptype_info_t *info);
tbs_status_t vob_rptype_free_info(vob_vob_h_t vobh, vob_rptype_info_t *info);
/* The replicas of the type in batches (the ob_cursor_t protocol of type_next_objs). */
tbs_status_t vob_rptype_next_objs(vob_vob_h_t vobh, tbs_dbid_t rptype, ob_cursor_t **cursor, int max,
                                  tbs_dbid_t *replicas, int *count);
/* rptype_create with the supertype required. */
tbs_status_t vob_rptype_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t supertype,
                               const vob_rptype_info_t *info, const char *view_tag, const vob_event_info_t *event,
                               tbs_dbid_t *rptype);
tbs_status_t vob_rptype_redefine(vob_vob_h_t vobh, tbs_dbid_t rptype, const vob_rptype_info_t *info,
                                 const char *view_tag, const vob_event_info_t *event);
tbs_status_t vob_rptype_delete(vob_vob_h_t vobh, tbs_dbid_t rptype, int remove_all, const char *view_tag,
                               const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
