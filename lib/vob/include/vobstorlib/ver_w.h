/* Label writes of versions.
 *
 * A label type's occurrence rule places a label: rule 1 on one version of the element, any
 * other on one version of the branch. Each write runs in a write transaction level of its own,
 * nested in the caller's (a failure aborts the whole transaction open on the handle). entry is
 * a received entry to replay (code 44 or 45, checked always: another is 1072; the version and
 * the label type from its body, the entry's event and comment), else null; the replay answers
 * 1027 for an entry already applied, 1028 for an origin or object this VOB lacks, 1001 after
 * "Nonsequential oplog ids detected" for a gap. With log set a replicated VOB appends entry 44
 * or 45 listing the labelled version's event (a replayed entry as it came). */
#ifndef VOBSTORLIB_VER_W_H
#define VOBSTORLIB_VER_W_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

struct vob_oplog_entry;

#ifdef __cplusplus
extern "C" {
#endif

/* Applies the label. name (null: read) and occurs (0: read) describe the type; element (0:
 * read) serves rule 1. Outside replay from feature level 3 a version map's label type is
 * refused to an unprivileged caller ("vob/ver" text 16, 1001; a privileged one: warning 17).
 * acc_check_modify_md for mklabel; a modmaster label type on a checked-out version where
 * modification by non-masters is enabled: text 21 and 1001. The label already in place:
 * without replace text 0 (rule 1) or 1 and 1001; with replace, on this version nothing
 * changes, on another it is moved (rmlabel right there too) with "Moved label ..." texts 7
 * and 8 before the comments of the mklabel event here and the rmlabel event there. The
 * version that carried the label before into *previous (may be null; 0 when none or on
 * failure). */
tbs_status_t ver_add_label_loggable(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t label_type, int replace,
                                    tbs_dbid_t element, const char *name, int occurs, const vob_event_info_t *event,
                                    const struct vob_oplog_entry *entry, int log, tbs_dbid_t *previous);
/* ver_add_label_loggable with log set. */
tbs_status_t ver_add_label(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t label_type, int replace,
                           tbs_dbid_t element, const char *name, int occurs, const vob_event_info_t *event,
                           const struct vob_oplog_entry *entry, tbs_dbid_t *previous);
/* Removes the label from the version (rmlabel right). Not on the version's branch, or there
 * on another version: text 5 and 1002. No version-map rule here: the public removals apply it. */
tbs_status_t ver_drop_label(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t label_type, const vob_event_info_t *event,
                            const struct vob_oplog_entry *entry, int log);
/* Replays a null-terminated array of received entries of code 44 (or 45) of one origin
 * replica in one transaction, each as the single write does. An entry naming a version or
 * label type this VOB lacks is not applied: an importsync event on the VOB object ("Skipped
 * oplog entry ...") records it, and it is logged with that event so that it counts as
 * applied. Any other failure ends the batch with its status and nothing of it stays. Entries
 * of other codes or of several origins: internal error, 1072, nothing applied. */
tbs_status_t ver_add_labels_loggable_in_batch(vob_vob_h_t vobh, struct vob_oplog_entry *const *entries, int log);
tbs_status_t ver_drop_labels_in_batch(vob_vob_h_t vobh, struct vob_oplog_entry *const *entries, int log);

/* Removes the merge arrow from from_version to to_version (hlink_delete, internal, logged)
 * in a write transaction level. No arrow: "vob/ver" text 3 and 1002. */
tbs_status_t ver_delete_merge(vob_vob_h_t vobh, tbs_dbid_t from_version, tbs_dbid_t to_version,
                              const vob_event_info_t *event);
/* Task links of a version through obj_update_task (no received entry) and
 * obj_remove_all_tasks, each in a write transaction level of its own. */
tbs_status_t ver_update_task(vob_vob_h_t vobh, tbs_dbid_t version, const vob_task_info_t *task);
tbs_status_t ver_remove_all_tasks(vob_vob_h_t vobh, tbs_dbid_t version);

#ifdef __cplusplus
}
#endif

#endif
