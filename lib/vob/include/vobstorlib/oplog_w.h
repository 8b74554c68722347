/* Writes of the operation log: the replay of received entries and the record of an entry
 * skipped for missing input. (The trim is declared with the log's reads in oplog.h.) */
#ifndef VOBSTORLIB_OPLOG_W_H
#define VOBSTORLIB_OPLOG_W_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"
#include "vobstorlib/oplog.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Replay of received entries. */

/* Replays a received entry at the VOB through the write its code and the VOB's feature level
 * select (the dispatch rows the writes' modules register), called again while it answers
 * 1034 or 1035, at most 10 times (then "vob/oplog" message 20 and 1001). data_path: the file
 * with the version data, passed only to the branch-creation and checkin writes. view: through
 * which the dump of a failed entry names objects (may be null). 0 when the entry was applied,
 * was already applied, or named an object the VOB lacks and was recorded as skipped
 * (oplog_record_skipped_entry; "vob/oplog" messages 15 and 16 as warnings). A code without a
 * row: message 9 and 1001. Any other failure: message 15 as an error, the full dump of the
 * entry, and the status; the origin replica itself missing gives 1028 and records nothing.
 * Trace output follows the level of "vob/oplog_replay", read on the first replay. */
tbs_status_t oplog_replay_entry(vob_vob_h_t vobh, const vob_oplog_entry_t *entry, const char *data_path,
                                const char *view);
/* Replays a null-terminated array of entries of one code in one transaction through the
 * code's batch write (1035 retried, at most 10 calls). An empty array: 0. Entries of several
 * codes: message 15 for the first that differs and 1072, nothing replayed. A failure of the
 * batch, 1027 and 1028 included, rolled it back whole: message 15 and the dump for every
 * entry, and the status (the entries stay to be replayed). ignored: not used. */
tbs_status_t oplog_replay_entries_in_batch(vob_vob_h_t vobh, vob_oplog_entry_t **entries, int ignored,
                                           const char *view);
/* Records entry as skipped for the missing input missing (which is remembered), in one write
 * transaction level: after the entry's sequence test, a "modify" event of operation
 * "importsync" on the VOB object whose comment adds "vob/oplog" message 19 (the code's word
 * and the identifier), then, with log set, the entry appended with that event and the epoch
 * rows advanced as a replayed write does. 1028 when the origin replica is unknown here, 1027
 * when the entry is already recorded, message 65 and 1001 on a sequence gap; on any failure
 * nothing stays. */
tbs_status_t oplog_record_skipped_entry(vob_vob_h_t vobh, const vob_oplog_entry_t *entry, const tbs_oid_t *missing,
                                        int log);

#ifdef __cplusplus
}
#endif

#endif
