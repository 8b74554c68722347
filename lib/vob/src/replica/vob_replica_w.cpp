// Public replica writes, behind the call barrier. Replica writes fire no triggers and touch
// no view cache.
#include "../vob_call.h"
#include "replica_internal.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/vob_replica.h"

extern "C" {

// Forwards to replica_create with a fixed 0 and nullptr in the two slots this public entry does
// not expose. The new replica's dbid comes back through replica. Callers cannot set those slots
// through this entry.
tbs_status_t vob_replica_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t rptype, const vob_replica_info_t *info,
                                int preserve_mode, const vob_event_info_t *event, tbs_dbid_t *replica) {
    return vob_barrier("vob_replica_create", vobh,
                       [&] { return replica_create(vobh, name, rptype, info, preserve_mode, 0, event, nullptr, replica); });
}

tbs_status_t vob_replica_redefine(vob_vob_h_t vobh, tbs_dbid_t replica, const vob_replica_info_t *info,
                                  int preserve_mode, const vob_event_info_t *event) {
    // The inner call gets nullptr followed by the constants 1 and 1. Changing those constants
    // changes the behaviour of every public redefine at once, since this is the only place they
    // are chosen.
    return vob_barrier("vob_replica_redefine", vobh,
                       [&] { return replica_redefine(vobh, replica, info, preserve_mode, event, nullptr, 1, 1); });
}

// Applies to the VOB as a whole. Unlike every other write here, it takes no replica dbid.
tbs_status_t vob_replica_import_set_preserve(vob_vob_h_t vobh, int preserve_mode, const vob_event_info_t *event) {
    return vob_barrier("vob_replica_import_set_preserve", vobh,
                       [&] { return replica_import_set_preserve(vobh, preserve_mode, event); });
}

// The single-entry setter passes a trailing 0 to replica_set_epoch_row_entry. Restoring an entry
// is a separate inner routine, vob_replica_restore_epoch_row_entry, not this one with another
// flag. This form takes no event.
tbs_status_t vob_replica_set_epoch_row_entry(vob_vob_h_t vobh, tbs_dbid_t replica,
                                             const vob_epoch_row_entry_t *entry) {
    return vob_barrier("vob_replica_set_epoch_row_entry", vobh,
                       [&] { return replica_set_epoch_row_entry(vobh, replica, entry, 0); });
}

// Writes count entries in one call together with the event, whereas the single-entry form above
// records no event.
tbs_status_t vob_replica_set_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica, int count,
                                       const vob_epoch_row_entry_t *entries, const vob_event_info_t *event) {
    return vob_barrier("vob_replica_set_epoch_row", vobh,
                       [&] { return replica_set_epoch_row(vobh, replica, count, entries, event); });
}

// The trailing pointer only keeps the C signature; it never reaches replica_set_export_row.
tbs_status_t vob_replica_set_export_row(vob_vob_h_t vobh, tbs_dbid_t replica, int64_t export_time, int count,
                                        const vob_epoch_row_entry_t *entries, void * /*unused*/) {
    return vob_barrier("vob_replica_set_export_row", vobh,
                       [&] { return replica_set_export_row(vobh, replica, export_time, count, entries); });
}

// Removes the export row under the same export_time key that vob_replica_get_export_row and
// vob_replica_set_export_row use.
tbs_status_t vob_replica_delete_export_row(vob_vob_h_t vobh, tbs_dbid_t replica, int64_t export_time) {
    return vob_barrier("vob_replica_delete_export_row", vobh,
                       [&] { return replica_delete_export_row(vobh, replica, export_time); });
}

tbs_status_t vob_replica_exportsync(vob_vob_h_t vobh, tbs_dbid_t replica, const vob_event_info_t *event) {
    return vob_barrier("vob_replica_exportsync", vobh, [&] { return replica_exportsync(vobh, replica, event); });
}

tbs_status_t vob_replica_importsync(vob_vob_h_t vobh, tbs_dbid_t replica, const vob_event_info_t *event) {
    return vob_barrier("vob_replica_importsync", vobh, [&] { return replica_importsync(vobh, replica, event); });
}

// flag is passed through unchanged as an int, and no event is recorded for this change.
tbs_status_t vob_replica_waiting_for_recovery(vob_vob_h_t vobh, tbs_dbid_t replica, int flag) {
    return vob_barrier("vob_replica_waiting_for_recovery", vobh,
                       [&] { return replica_waiting_for_recovery(vobh, replica, flag); });
}

// Passes the event and appends nullptr as the inner routine's last argument.
tbs_status_t vob_replica_set_recovery_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica, int count,
                                                const vob_epoch_row_entry_t *entries, const vob_event_info_t *event) {
    return vob_barrier("vob_replica_set_recovery_epoch_row", vobh, [&] {
        return replica_set_recovery_epoch_row(vobh, replica, count, entries, event, nullptr);
    });
}

// finished is an int flag passed through as is. A nullptr is appended after the event, as in the
// other recovery write.
tbs_status_t vob_replica_mark_recovery(vob_vob_h_t vobh, tbs_dbid_t replica, int finished,
                                       const vob_event_info_t *event) {
    return vob_barrier("vob_replica_mark_recovery", vobh,
                       [&] { return replica_mark_recovery(vobh, replica, finished, event, nullptr); });
}

// The inner call gets nullptr, then a fixed 1, then the caller's purge. Only purge varies between
// public callers.
tbs_status_t vob_replica_delete(vob_vob_h_t vobh, tbs_dbid_t replica, const vob_event_info_t *event, int purge) {
    return vob_barrier("vob_replica_delete", vobh,
                       [&] { return replica_delete(vobh, replica, event, nullptr, 1, purge); });
}

// Unlike vob_replica_delete, this takes no event and no purge choice.
tbs_status_t vob_replica_mark_for_delete(vob_vob_h_t vobh, tbs_dbid_t replica) {
    return vob_barrier("vob_replica_mark_for_delete", vobh, [&] { return replica_mark_for_delete(vobh, replica); });
}

// level and remote go through unchanged, and nullptr is appended after the event.
tbs_status_t vob_replica_raise_feature_level(vob_vob_h_t vobh, tbs_dbid_t replica, int level, int remote,
                                             const vob_event_info_t *event) {
    return vob_barrier("vob_replica_raise_feature_level", vobh,
                       [&] { return replica_raise_feature_level(vobh, replica, level, remote, event, nullptr); });
}

tbs_status_t vob_replica_set_connected(vob_vob_h_t vobh, tbs_dbid_t replica, int connected,
                                       const vob_event_info_t *event) {
    return vob_barrier("vob_replica_set_connected", vobh,
                       [&] { return replica_set_connected(vobh, replica, connected, event); });
}

// Takes an object dbid rather than a replica dbid; flag is forwarded untouched.
tbs_status_t vob_replica_set_import_switch(vob_vob_h_t vobh, tbs_dbid_t object, int flag) {
    return vob_barrier("vob_replica_set_import_switch", vobh,
                       [&] { return replica_set_import_switch(vobh, object, flag); });
}

tbs_status_t vob_replica_restore_epoch_row_entry(vob_vob_h_t vobh, tbs_dbid_t replica,
                                                 const vob_epoch_row_entry_t *entry) {
    return vob_barrier("vob_replica_restore_epoch_row_entry", vobh,
                       [&] { return replica_restore_epoch_row_entry(vobh, replica, entry); });
}

}  // extern "C"
