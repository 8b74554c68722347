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

/* Version maps (label types whose supertype is "BACKSTOP" for a full map, the full base map for
 * an incremental one). Label writes go in batches, each committed by itself: the batch size is
 * "HELVANE_VERMAP_NUM_VERS_PER_TRANSACTION" when set and not empty, clamped to 8..100, else
 * 100. Refusals print "vob/vermap" texts and give 1001; a feature level below an operation's
 * prints "vob" text 81 and gives 1043. entry is a received entry to replay (135, 136, 137,
 * 162, 163; its objects from its body, its event; 1027 when already applied, 1028 for an
 * object this VOB lacks), else null. Entries are appended only on a replicated VOB. */

/* Called after each committed batch with the batch's versions. */
typedef void (*vermap_progress_t)(void *arg, const tbs_dbid_t *versions, int count);

/* The batch size described above. */
int vermap_batch_size(void);
/* Labels versions with map, batch by batch, outside any transaction (inside one: internal
 * error, 1001): from feature level 3 each batch through vermap_mklabels, below it through
 * vob_ver_add_labels (the first non-zero per-version status ends the walk). progress (may be
 * null) after each batch; a failure leaves the earlier batches committed. */
tbs_status_t vermap_add_labels(vob_vob_h_t vobh, const tbs_dbid_t *versions, int count, tbs_dbid_t map,
                               void *progress_arg, vermap_progress_t progress, const char *view,
                               const vob_event_info_t *event);
/* One batch in one write level from feature level 3 (1043 below): acc_check_mkvermap, one
 * database call labelling every version, entry 162 (map, versions). A map whose occurrence
 * rule is not 1 applies nothing: an error and 1001 (a replayed entry: internal error, 1072).
 * Replaying, versions this VOB lacks are left out. */
tbs_status_t vermap_mklabels(vob_vob_h_t vobh, tbs_dbid_t map, int count, const tbs_dbid_t *versions,
                             const vob_event_info_t *event, const struct vob_oplog_entry *entry);
/* Removes map's label from the versions in one write level from feature level 3:
 * acc_check_rmvermap, entry 163. */
tbs_status_t vermap_rmlabels(vob_vob_h_t vobh, tbs_dbid_t map, int count, const tbs_dbid_t *versions,
                             const vob_event_info_t *event, const struct vob_oplog_entry *entry);
/* Removes all of map's labels, 100 versions per committed write transaction. */
tbs_status_t vermap_drop_labels(vob_vob_h_t vobh, tbs_dbid_t map, const vob_event_info_t *event);
/* Builds the map name from versions (elements: theirs, or null to look them up): a full map
 * (full set) or an incremental one on predecessor (a map); both or neither: 1072. Feature
 * level 2; refused inside a transaction (1001). The label type is made under a temporary name
 * (name + "_in_progress", ".1" ... ".99" while taken, each taken one warned about; all taken:
 * 1001), an incremental one linked to its predecessor ("IncrementalLbtype"); its versions are
 * labelled in batches (an incremental map leaves out what its base labels, and carries its
 * incremental predecessor's other labels forward); in one last transaction it is renamed to
 * name, gets its supertype and entry 135. A failure after the label type exists leaves it
 * under its temporary name. The label type into *out (may be null). */
tbs_status_t vermap_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t predecessor, const tbs_dbid_t *elements,
                           const tbs_dbid_t *versions, int count, int unused1, int unused2, int full,
                           const char *view, const vob_event_info_t *event, void *progress_arg,
                           vermap_progress_t progress, const struct vob_oplog_entry *entry, tbs_dbid_t *out);
/* Makes the ordinary label type a full map in place (feature level 2), entry 137. Refused:
 * locked, shared, "LATEST", "CHECKEDOUT", already a map, not one per element, global or a
 * local copy. */
tbs_status_t vermap_import_lbtype(vob_vob_h_t vobh, tbs_dbid_t label_type, int unused,
                                  const vob_event_info_t *event, const struct vob_oplog_entry *entry,
                                  tbs_dbid_t *out);
/* A new full map name of the versions that carry label_type in elements of the component
 * whose root directory element is crde (0: nothing done, 0). The import checks apply. */
tbs_status_t vermap_import_lbtype_copy(vob_vob_h_t vobh, const char *name, tbs_dbid_t crde, tbs_dbid_t label_type,
                                       const char *view, const vob_event_info_t *event, tbs_dbid_t *out);
/* Makes an incremental map full: its base's labels on elements the map does not label are
 * applied in batches, then the supertype becomes "BACKSTOP" with entry 136. A full map: 0. */
tbs_status_t vermap_promote(vob_vob_h_t vobh, tbs_dbid_t map, const char *view, const vob_event_info_t *event,
                            void *progress_arg, vermap_progress_t progress, const struct vob_oplog_entry *entry);
/* *ok 1 when the map may be deleted: an incremental map, or a full one that is no label
 * type's supertype (else "vob/vermap" text 8, *ok 0, status 0). Feature level 2. */
tbs_status_t vermap_check_delete(vob_vob_h_t vobh, tbs_dbid_t map, int *ok);

#ifdef __cplusplus
}
#endif

#endif
