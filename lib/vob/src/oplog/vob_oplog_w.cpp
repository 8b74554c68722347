// Public writes of the operation log: the trim by time and the replay of received entries.
#include "../vob_call.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/oplog_w.h"

extern "C" tbs_status_t vob_oplog_trim_entries(vob_vob_h_t vobh, int64_t time, int *count) {
    // Trims by time: it passes 1 before the time and 0 after it to oplog_trim_entries. The count
    // of trimmed entries comes back through count.
    return vob_barrier("vob_oplog_trim_entries", vobh, [&] { return oplog_trim_entries(vobh, 1, time, 0, count); });
}

extern "C" tbs_status_t vob_oplog_replay_entry(vob_vob_h_t vobh, vob_oplog_entry_t *entry, const char *data_pathname,
                                               const char *view) {
    // Replays one entry under vob_barrier, with its data file path and the view passed on as
    // given.
    return vob_barrier("vob_oplog_replay_entry", vobh,
                       [&] { return oplog_replay_entry(vobh, entry, data_pathname, view); });
}

extern "C" tbs_status_t vob_oplog_replay_entries_in_batch(vob_vob_h_t vobh, vob_oplog_entry_t **entries, int ignored,
                                                          const char *view) {
    // Replays a null-terminated-or-counted batch as oplog_replay_entries_in_batch defines; the int
    // argument is passed on unchanged.
    return vob_barrier("vob_oplog_replay_entries_in_batch", vobh,
                       [&] { return oplog_replay_entries_in_batch(vobh, entries, ignored, view); });
}
