/* Components (meta type 35): named objects that collect baselines in an ordered list of
 * vob_baseline_t (the baseline's creation time and its dbid), each baseline at most once.
 *
 * Every call returns 1072 (an internal error) when an argument it needs is null. Lists read
 * with area 1 are the database layer's and are released with pfl_component_free_baseline;
 * with another area they are copies in that area. */
#ifndef VOBSTORLIB_PFL_COMPONENT_H
#define VOBSTORLIB_PFL_COMPONENT_H

#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

/* Indexes of the "vob/component" catalog (facility 76). */
enum {
    PFL_COMPONENT_MSG_NOT_AVAILABLE = 0,
    PFL_COMPONENT_MSG_NO_ROOT_DIR = 1, /* directory */
    PFL_COMPONENT_MSG_DUP_HLINK = 2,
    PFL_COMPONENT_MSG_ONE_FOUNDATION = 3,
    PFL_COMPONENT_MSG_DESTROYED = 4,   /* component */
    PFL_COMPONENT_MSG_NO_TYPE = 5,     /* VOB */
    PFL_COMPONENT_MSG_NOT_IN_LIST = 6, /* component dbid, baseline dbid */
    PFL_COMPONENT_MSG_COUNT = 7
};

#ifdef __cplusplus
extern "C" {
#endif

struct vob_oplog_entry;

/* The "vob/component" catalog. */
const imsg_msg_table_t *_pfl_component_vob_msg_table_adr(void);

/* The baseline list: *count entries at *entries. Every argument is required, the area too; a
 * copy into an area that cannot hold it is 1062. On failure *count is 0. */
tbs_status_t pfl_component_get_baseline(vob_vob_h_t vobh, tbs_dbid_t component, stg_area_t area,
                                        vob_baseline_t **entries, u_int *count);
/* Releases a list read with area 1; the handle and the list are required. */
tbs_status_t pfl_component_free_baseline(vob_vob_h_t vobh, vob_baseline_t *entries, u_int count);

/* --- Inner writes on the list, in a write transaction nested in the caller's, with the
 * modify check on the component; no event, no log entry. --- */

/* Inserts {time, baseline} at position (-1 or past the end: the end) with the entries at the
 * moved indices right behind it, as pfl_timeline_add_obj_int does for a live call (a moved
 * index outside the entries before the insertion point, or repeated, is 1072); during replay
 * such an index is skipped. A baseline already listed: text 2, 1001. */
tbs_status_t pfl_component_baseline_add_obj(vob_vob_h_t vobh, tbs_dbid_t component, tbs_dbid_t baseline,
                                            int position, uint32_t time_low, uint32_t time_high, int move_count,
                                            const int *moves);
/* Removes the baseline's entry; a baseline not listed is the internal error text 6, 1001. */
tbs_status_t pfl_component_baseline_delete_obj(vob_vob_h_t vobh, tbs_dbid_t component, tbs_dbid_t baseline);

/* --- Logged writes: one write transaction nested in the caller's, feature level 7 ("vob"
 * text 81 and 1043 below it), the entry appended on a replicated VOB; entry is a received
 * entry to replay, else null. Every failure aborts the write, so nothing of it survives. --- */

/* A new component with an empty list, into *component (0 on failure). A null or empty name
 * is generated from the "component" type's template; the name is checked and made unique.
 * Log entry 194. */
tbs_status_t pfl_component_create(vob_vob_h_t vobh, const char *name, const vob_event_info_t *event,
                                  const struct vob_oplog_entry *entry, tbs_dbid_t *component);
/* Deletes the component; a live deletion first deletes each of its baselines
 * (pfl_baseline_delete, each logging its own entry 198), a replayed one only the component.
 * Log entry 197. */
tbs_status_t pfl_component_delete(vob_vob_h_t vobh, tbs_dbid_t component, const vob_event_info_t *event,
                                  const struct vob_oplog_entry *entry);

#ifdef __cplusplus
}
#endif

#endif
