/* Timelines (meta type 40): the ordered history of a stream. A timeline's entry list is an
 * array of vob_timeline_t: the event's time in seconds, the kind of the entry (below) and the
 * dbid of the baseline or hyperlink it names. The list is kept whole by the database and
 * replaced whole on every change. The info record names the timeline's stream.
 *
 * Every call returns 1072 (an internal error) when an argument it needs is null. Arrays read
 * with area 1 are the database layer's and are released with pfl_timeline_free_timeline; with
 * another area they are copies in that area. */
#ifndef VOBSTORLIB_PFL_TIMELINE_H
#define VOBSTORLIB_PFL_TIMELINE_H

#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

/* Kinds of timeline entries. */
enum { PFL_TIMELINE_FOUNDATION = 1, PFL_TIMELINE_INTEGRATION = 2, PFL_TIMELINE_BASELINE = 3 };

/* Indexes of the "vob/timeline" catalog (facility 80). */
enum {
    PFL_TIMELINE_MSG_NOT_AVAILABLE = 0,
    PFL_TIMELINE_MSG_DESTROYED = 1, /* timeline */
    PFL_TIMELINE_MSG_DUP_HLINK = 2,
    PFL_TIMELINE_MSG_NOT_IN_LIST = 3, /* timeline dbid, object dbid */
    PFL_TIMELINE_MSG_COUNT = 4
};

#ifdef __cplusplus
extern "C" {
#endif

struct vob_oplog_entry;

/* The "vob/timeline" catalog. */
const imsg_msg_table_t *_pfl_timeline_vob_msg_table_adr(void);

/* The entry list: *count entries at *entries. Every argument is required, the area too; a
 * copy into an area that cannot hold it is 1062. On failure *count is 0. */
tbs_status_t pfl_timeline_get_timelines(vob_vob_h_t vobh, tbs_dbid_t timeline, stg_area_t area,
                                        vob_timeline_t **entries, u_int *count);
/* Releases a list read with area 1; a null list is 0 at once. */
tbs_status_t pfl_timeline_free_timeline(vob_vob_h_t vobh, vob_timeline_t *entries, u_int count);
/* The timeline's stream (0 for none); 1002 when the timeline has no record. *stream is 0 on
 * failure. */
tbs_status_t pfl_timeline_get_stream(vob_vob_h_t vobh, tbs_dbid_t timeline, tbs_dbid_t *stream);

/* --- Inner writes on the entry list: each in a write transaction nested in the caller's,
 * with the modify check on the timeline; no event and no log entry of their own (the write
 * that calls them logs the whole operation). --- */

/* Inserts {time, kind, object} at position (-1 or a position past the end: the end) and puts
 * the entries at the moved indices (0-based, below the insertion point, each once) right
 * behind it in the order given. A live call with a moved index outside that range is 1072
 * and changes nothing; during replay such an index is skipped and *not_found set (it is
 * never cleared). An object of kind 2 or 3 already in the list: text 2, 1001. A kind outside
 * 1 to 3: 1072 without a message. */
tbs_status_t pfl_timeline_add_obj_int(vob_vob_h_t vobh, tbs_dbid_t timeline, vob_timeline_kind_t kind,
                                      tbs_dbid_t object, int position, int64_t time, int move_count,
                                      const int *moves, int *not_found);
/* pfl_timeline_add_obj_int without the flag. */
tbs_status_t pfl_timeline_add_obj(vob_vob_h_t vobh, tbs_dbid_t timeline, vob_timeline_kind_t kind, tbs_dbid_t object,
                                  int position, int64_t time, int move_count, const int *moves);
/* Removes every entry of object. An object the list does not hold (an empty list too): the
 * internal error text 3 with both dbids, 1001. */
tbs_status_t pfl_timeline_delete_obj(vob_vob_h_t vobh, tbs_dbid_t timeline, tbs_dbid_t object);
/* Stores count (at least 1) entries as the whole list after checking each: a kind outside 1
 * to 3 (no message), a hyperlink entry whose arrow cannot be read ("Bad hlink dbid(%d) at
 * entry: %d") or a baseline entry that is no baseline ("Bad baseline dbid(%d) at entry: %d")
 * is 1072 and nothing is stored. */
tbs_status_t pfl_timeline_replace_ents(vob_vob_h_t vobh, tbs_dbid_t timeline, int count,
                                       const vob_timeline_t *entries);

/* --- Logged writes: one write transaction nested in the caller's, feature level 7 ("vob"
 * text 81 and 1043 below it), the entry appended on a replicated VOB; entry is a received
 * entry to replay, else null. Every failure aborts the write, so nothing of it survives. --- */

/* A new timeline of the stream (0 for none) with an empty list, into *timeline (0 on
 * failure). A null or empty name is generated from the "timeline" type's template; the name
 * is checked and made unique. Log entry 180. */
tbs_status_t pfl_timeline_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t stream,
                                 const vob_event_info_t *event, const struct vob_oplog_entry *entry,
                                 tbs_dbid_t *timeline);
/* Deletes the timeline (the baselines and hyperlinks it names stay). A live deletion records
 * "Destroyed timeline" on the VOB object. Log entry 181. */
tbs_status_t pfl_timeline_delete(vob_vob_h_t vobh, tbs_dbid_t timeline, const vob_event_info_t *event,
                                 const struct vob_oplog_entry *entry);
/* Inserts a foundation hyperlink (kind 1; another kind is 1072) at position and records a
 * "modify" event on the timeline. Log entry 216 only from feature level 9; its replay finds
 * the hyperlink by its oid. */
tbs_status_t pfl_timeline_add_obj_dup(vob_vob_h_t vobh, tbs_dbid_t timeline, vob_timeline_kind_t kind,
                                      tbs_dbid_t hlink, int position, const vob_event_info_t *event,
                                      const struct vob_oplog_entry *entry);

#ifdef __cplusplus
}
#endif

#endif
