// Public reads of replica objects.
#include "../vob_call.h"
#include "replica_internal.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/vob_replica.h"

extern "C" {

// Runs replica_get_info inside vob_barrier, which is given the entry point's name and the handle.
// The lambda captures every argument by reference, so info and preserve_mode are written by the
// inner call itself. The result is whatever vob_barrier returns. Each wrapper in this file has
// this same shape.
tbs_status_t vob_replica_get_info(vob_vob_h_t vobh, tbs_dbid_t replica, stg_area_t area, vob_replica_info_t *info,
                                  int *preserve_mode) {
    return vob_barrier("vob_replica_get_info", vobh,
                       [&] { return replica_get_info(vobh, replica, area, info, preserve_mode); });
}

// The counterpart of vob_replica_get_info for the info structure. It goes through the same barrier
// on the same handle.
tbs_status_t vob_replica_free_info(vob_vob_h_t vobh, vob_replica_info_t *info) {
    return vob_barrier("vob_replica_free_info", vobh, [&] { return replica_free_info(vobh, info); });
}

// connected is an out flag filled by replica_is_connected. It is written only if the inner call
// runs and sets it.
tbs_status_t vob_replica_is_connected(vob_vob_h_t vobh, tbs_dbid_t replica, int *connected) {
    return vob_barrier("vob_replica_is_connected", vobh,
                       [&] { return replica_is_connected(vobh, replica, connected); });
}

tbs_status_t vob_replica_is_deleted(vob_vob_h_t vobh, tbs_dbid_t replica, int *deleted) {
    return vob_barrier("vob_replica_is_deleted", vobh, [&] { return replica_is_deleted(vobh, replica, deleted); });
}

// entries and count are out parameters. vob_replica_free_epoch_row below takes back the same
// entries pointer and count, together with the replica dbid.
tbs_status_t vob_replica_get_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica, stg_area_t area,
                                       vob_epoch_row_entry_t **entries, int *count) {
    return vob_barrier("vob_replica_get_epoch_row", vobh,
                       [&] { return replica_get_epoch_row(vobh, replica, area, entries, count); });
}

tbs_status_t vob_replica_free_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica, vob_epoch_row_entry_t *entries,
                                        int count) {
    return vob_barrier("vob_replica_free_epoch_row", vobh,
                       [&] { return replica_free_epoch_row(vobh, replica, entries, count); });
}

// The wide variant uses vob_wide_epoch_row_entry_t and has its own free function. Because the
// pointer types differ, passing a wide row to the narrow free function, or the reverse, does not
// compile.
tbs_status_t vob_replica_get_wide_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica, stg_area_t area,
                                            vob_wide_epoch_row_entry_t **entries, int *count) {
    return vob_barrier("vob_replica_get_wide_epoch_row", vobh,
                       [&] { return replica_get_wide_epoch_row(vobh, replica, area, entries, count); });
}

tbs_status_t vob_replica_free_wide_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica,
                                             vob_wide_epoch_row_entry_t *entries, int count) {
    return vob_barrier("vob_replica_free_wide_epoch_row", vobh,
                       [&] { return replica_free_wide_epoch_row(vobh, replica, entries, count); });
}

tbs_status_t vob_replica_is_awaiting_recovery(vob_vob_h_t vobh, tbs_dbid_t replica, int *awaiting) {
    return vob_barrier("vob_replica_is_awaiting_recovery", vobh,
                       [&] { return replica_is_awaiting_recovery(vobh, replica, awaiting); });
}

// Keyed by export_time instead of a storage area. The entries use the narrow entry type and are
// handed back through vob_replica_free_export_row.
tbs_status_t vob_replica_get_export_row(vob_vob_h_t vobh, tbs_dbid_t replica, int64_t export_time,
                                        vob_epoch_row_entry_t **entries, int *count) {
    return vob_barrier("vob_replica_get_export_row", vobh,
                       [&] { return replica_get_export_row(vobh, replica, export_time, entries, count); });
}

tbs_status_t vob_replica_free_export_row(vob_vob_h_t vobh, tbs_dbid_t replica, vob_epoch_row_entry_t *entries,
                                         int count) {
    return vob_barrier("vob_replica_free_export_row", vobh,
                       [&] { return replica_free_export_row(vobh, replica, entries, count); });
}

// The cursor is passed as a pointer to a pointer, so replica_next_export_times can replace it
// between calls. max and the times buffer reach the inner call as given.
tbs_status_t vob_replica_next_export_times(vob_vob_h_t vobh, tbs_dbid_t replica, ob_cursor_t **cursor, int max,
                                           int64_t *times, int *count) {
    return vob_barrier("vob_replica_next_export_times", vobh,
                       [&] { return replica_next_export_times(vobh, replica, cursor, max, times, count); });
}

// feature_level is filled by the inner call. The write side is vob_replica_raise_feature_level in
// the companion writes.
tbs_status_t vob_replica_get_feature_level(vob_vob_h_t vobh, tbs_dbid_t replica, int *feature_level) {
    return vob_barrier("vob_replica_get_feature_level", vobh,
                       [&] { return replica_get_feature_level(vobh, replica, feature_level); });
}

tbs_status_t vob_replica_delete_is_inprogress(vob_vob_h_t vobh, tbs_dbid_t replica, int *in_progress) {
    return vob_barrier("vob_replica_delete_is_inprogress", vobh,
                       [&] { return replica_delete_is_inprogress(vobh, replica, in_progress); });
}

}  // extern "C"
