/* Streams (meta type 39): the process-layer object a view works through. A stream belongs
 * to a project or to a parent stream, carries the config spec of the views attached to it and
 * owns change-set activities, child streams and timelines. Each stream has three internal
 * folders (meta type 42), named by its legacy info record.
 *
 * Every read opens its own read transaction (nested in the caller's). A null handle, stream
 * or output is an internal error and 1072; a stream the database does not know is 1002 with
 * no message. */
#ifndef VOBSTORLIB_PFL_STREAM_H
#define VOBSTORLIB_PFL_STREAM_H

#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

/* Indexes of the "vob/stream" catalog (facility 78). */
enum {
    PFL_STREAM_MSG_DESTROYED = 0,        /* stream name */
    PFL_STREAM_MSG_UPDATED = 1,          /* property word */
    PFL_STREAM_MSG_NO_CSPEC_UPDATE = 2,
    PFL_STREAM_MSG_DESTROYED_FOLDER = 3, /* folder selector */
    PFL_STREAM_MSG_NOT_AVAILABLE = 4,
    PFL_STREAM_MSG_COUNT = 5
};

/* Most view identifiers read from the database in one batch of pfl_stream_next_views. */
#define PFL_STREAM_VIEWS_BATCH 32

struct vob_oplog_entry;

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/stream" catalog. */
const imsg_msg_table_t *_pfl_stream_vob_msg_table_adr(void);

/* The info record. With area 1 (STG_AREA_HEAP) the record is the database layer's, released
 * with pfl_stream_free_info; with another area the config spec is copied into that area. A
 * null info only tests that the stream can be read; a non-null one needs an area. */
tbs_status_t pfl_stream_get_info(vob_vob_h_t vobh, tbs_dbid_t stream, stg_area_t area, vob_pfl_stream_info_t *info);
tbs_status_t pfl_stream_free_info(vob_vob_h_t vobh, vob_pfl_stream_info_t *info);
/* A copy of the config spec (stg_strdup; released with stg_free); null when none was set. */
tbs_status_t pfl_stream_get_cspec(vob_vob_h_t vobh, tbs_dbid_t stream, char **cspec);
/* The parent stream; a stream directly under a project gives itself. 0 on failure. */
tbs_status_t pfl_stream_get_parent_stream(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_dbid_t *parent);
/* The project the stream belongs to, through its parent streams. 0 on failure. */
tbs_status_t pfl_stream_get_project(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_dbid_t *project);
tbs_status_t pfl_stream_has_child_activities(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_boolean_t *has);
tbs_status_t pfl_stream_has_child_baselines(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_boolean_t *has);
tbs_status_t pfl_stream_has_child_streams(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_boolean_t *has);
/* Whether anything at all has the stream as its parent. */
tbs_status_t pfl_stream_has_children(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_boolean_t *has);

/* Batch readers over the cursor protocol (ob_cursor.h): the first call passes a null cursor;
 * once a batch ends the list, the next call releases the cursor, nulls it and returns 0 with
 * the count untouched. A not-found answer keeps the cursor and returns 1002; any other failure
 * sets the count to 0 and leaves the cursor for ob_cursor_close. */
tbs_status_t pfl_stream_next_child_activities(vob_vob_h_t vobh, tbs_dbid_t stream, ob_cursor_t **cursor, int max,
                                              tbs_dbid_t *activities, int *count);
tbs_status_t pfl_stream_next_child_activities_modcount(vob_vob_h_t vobh, tbs_dbid_t stream, ob_cursor_t **cursor,
                                                       int max, vob_pfl_activity_modcount_t *activities,
                                                       int *count);
/* The activities of the stream and of all its descendant streams. */
tbs_status_t pfl_stream_get_child_activities_rec(vob_vob_h_t vobh, tbs_dbid_t stream, ob_cursor_t **cursor, int max,
                                                 tbs_dbid_t *activities, int *count);
/* recursive: every descendant stream, else the direct children; the recursive read prints the
 * "vob" catalog's missing-data error before a not-found 1002. */
tbs_status_t pfl_stream_next_child_streams(vob_vob_h_t vobh, tbs_dbid_t stream, int recursive, ob_cursor_t **cursor,
                                           int max, tbs_dbid_t *streams, int *count);
/* Every stream of the VOB; a not-found answer prints the missing-data error. */
tbs_status_t pfl_stream_next_streams_all(vob_vob_h_t vobh, ob_cursor_t **cursor, int max, tbs_dbid_t *streams,
                                         int *count);
tbs_status_t pfl_stream_next_timelines(vob_vob_h_t vobh, tbs_dbid_t stream, ob_cursor_t **cursor, int max,
                                       tbs_dbid_t *timelines, int *count);
/* The identifiers of the views attached to the stream. At most PFL_STREAM_VIEWS_BATCH come
 * back per call whatever max is; the cursor goes on with the rest. A view that cannot be
 * looked up ends the call with its status and count 0. */
tbs_status_t pfl_stream_next_views(vob_vob_h_t vobh, tbs_dbid_t stream, ob_cursor_t **cursor, int max,
                                   tbs_uuid_t *views, int *count);
/* The three internal folders (0 for a folder the record does not name). */
tbs_status_t pfl_stream_get_legacy_info(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_dbid_t *activity_folder,
                                        tbs_dbid_t *stream_folder, tbs_dbid_t *timeline_folder);

/* Logged writes, each in its own write transaction (nested in the caller's); entry is a
 * received log entry to replay (the arguments from its body), else null. Below feature level
 * 7 they print the "vob" catalog's feature-level error and give 1043.
 *
 * A stream under parent (a project or a stream; required live, else 1072), named name (null
 * or empty: a name from the "stream" activity type's template), a template when is_template,
 * with its three internal folders. */
tbs_status_t pfl_stream_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t parent, int is_template,
                               const vob_event_info_t *event, const struct vob_oplog_entry *entry,
                               tbs_dbid_t *stream);
tbs_status_t pfl_stream_create_internal(vob_vob_h_t vobh, const char *name, tbs_dbid_t parent, int is_template,
                                        const vob_event_info_t *event, const struct vob_oplog_entry *entry,
                                        tbs_dbid_t *stream);
/* The stream's config spec becomes cspec. full selects the full access check (locks on the
 * stream too) and the log entry, which carries the new text. */
tbs_status_t pfl_stream_set_cspec(vob_vob_h_t vobh, tbs_dbid_t stream, const char *cspec,
                                  const vob_event_info_t *event, const struct vob_oplog_entry *entry, int full);
/* Deletes the stream: live first its timelines (each logged on its own), then its internal
 * folders and itself. */
tbs_status_t pfl_stream_delete(vob_vob_h_t vobh, tbs_dbid_t stream, const vob_event_info_t *event,
                               const struct vob_oplog_entry *entry);

/* Inner steps of the writes, in a nested write transaction and unlogged: the three folders
 * (meta type 42) under the identifiers given, with the stream's master and owner, each with
 * its "SUM_Stream_special_folder_type" variable, and the legacy info record naming them; and
 * their removal (a folder that no longer exists is skipped). */
tbs_status_t pfl_stream_create_internal_folders(vob_vob_h_t vobh, tbs_dbid_t stream, tbs_dbid_t master,
                                                const tbs_fstat_db_t *fstat, const vob_event_info_t *event,
                                                const tbs_oid_t *activity_folder, const tbs_oid_t *stream_folder,
                                                const tbs_oid_t *timeline_folder);
tbs_status_t pfl_stream_delete_internal_folders(vob_vob_h_t vobh, tbs_dbid_t stream, const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
