/* Baselines (meta type 41): which change-set activities a timeline of a stream or a component
 * holds, and up to which modification count of each. A baseline has an info record (its
 * parent, the parent's meta type, a dependency list and a description), a change-set list of
 * vob_checkpoint_cset_list_t fixed at creation, and a place in its parent's list.
 *
 * Every call returns 1072 (an internal error) when an argument it needs is null. Records and
 * arrays read with area 1 are the database layer's and are released with the matching free
 * call; with another area they are copies in that area. */
#ifndef VOBSTORLIB_PFL_BASELINE_H
#define VOBSTORLIB_PFL_BASELINE_H

#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

/* Indexes of the "vob/baseline" catalog (facility 77). */
enum {
    PFL_BASELINE_MSG_NAME_TROUBLE = 0, /* template */
    PFL_BASELINE_MSG_UPDATED = 1,
    PFL_BASELINE_MSG_DESTROYED = 2, /* baseline */
    PFL_BASELINE_MSG_NOT_AVAILABLE = 3,
    PFL_BASELINE_MSG_DIVERGENCE = 4, /* local replica's oid, baseline, stream */
    PFL_BASELINE_MSG_COUNT = 5
};

#ifdef __cplusplus
extern "C" {
#endif

struct vob_oplog_entry;

/* The "vob/baseline" catalog. */
const imsg_msg_table_t *_pfl_baseline_vob_msg_table_adr(void);

/* The baseline's record into *info (parent_type: the parent's meta type, 40 or 35). With a
 * null info the record is only read; an info without an area is 1072. 1002 when the baseline
 * has no record. */
tbs_status_t pfl_baseline_get_info(vob_vob_h_t vobh, tbs_dbid_t baseline, stg_area_t area,
                                   vob_pfl_baseline_info_t *info);
/* Releases a record read with area 1. */
tbs_status_t pfl_baseline_free_info(vob_vob_h_t vobh, vob_pfl_baseline_info_t *info);
/* The change-set list: *count entries at *entries. Every argument is required, the area too;
 * a copy into an area that cannot hold it is 1062. On failure *count is left as it was. */
tbs_status_t pfl_baseline_get_cset_list(vob_vob_h_t vobh, tbs_dbid_t baseline, stg_area_t area,
                                        vob_checkpoint_cset_list_t **entries, u_int *count);
/* Releases a list read with area 1; the handle and the list are required. */
tbs_status_t pfl_baseline_free_cset_list(vob_vob_h_t vobh, vob_checkpoint_cset_list_t *entries, u_int count);
/* The name "%n.baseline.%Nd" expanded for parent into buffer (size bytes). A template that
 * does not expand prints text 0 and is 1001. */
tbs_status_t pfl_baseline_gen_name(vob_vob_h_t vobh, tbs_dbid_t parent, size_t size, char *buffer);

/* --- Logged writes: one write transaction nested in the caller's, feature level 7 ("vob"
 * text 81 and 1043 below it), the entry appended on a replicated VOB; entry is a received
 * entry to replay, else null. Every failure aborts the write, so nothing of it survives. --- */

/* A new baseline of parent (parent_kind 40 a timeline, 35 a component) with its record and
 * its change-set list of cset_count entries (each must name an activity: else 1072 before
 * anything is done), into *baseline (0 on failure). A name longer than 255 characters is
 * 1084; a null or empty one is generated (pfl_baseline_gen_name); the name is checked and
 * made unique. The baseline goes into its parent's list at position with the moved entries
 * behind it (pfl_timeline_add_obj_int, pfl_component_baseline_add_obj); a replay whose moved
 * entries are not all in the local timeline prints text 4, logs it as an internal error and
 * goes on. No access check of its own. Log entry 195 with the name before the check. */
tbs_status_t pfl_baseline_create(vob_vob_h_t vobh, const char *name, const char *description, vob_mtype_t parent_kind,
                                 tbs_dbid_t parent, const char *dependencies, int cset_count,
                                 const vob_checkpoint_cset_list_t *csets, int position, int move_count,
                                 const int *moves, const vob_event_info_t *event,
                                 const struct vob_oplog_entry *entry, tbs_dbid_t *baseline);
/* The dependency list, or the description, becomes text (the rest of the record kept), with a
 * "modify" event on the baseline. Log entries 199 and 200. */
tbs_status_t pfl_baseline_set_dep_list(vob_vob_h_t vobh, tbs_dbid_t baseline, const char *text,
                                       const vob_event_info_t *event, const struct vob_oplog_entry *entry);
tbs_status_t pfl_baseline_set_desc(vob_vob_h_t vobh, tbs_dbid_t baseline, const char *text,
                                   const vob_event_info_t *event, const struct vob_oplog_entry *entry);
/* Deletes the baseline after taking it out of its parent's list; a live deletion records
 * "Destroyed baseline" on the VOB object with the parent as related object. Log entry 198. */
tbs_status_t pfl_baseline_delete(vob_vob_h_t vobh, tbs_dbid_t baseline, const vob_event_info_t *event,
                                 const struct vob_oplog_entry *entry);

#ifdef __cplusplus
}
#endif

#endif
