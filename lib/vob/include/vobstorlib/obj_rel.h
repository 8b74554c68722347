/* What hangs on one object: attributes, hyperlinks, attached trigger types, events, the
 * directories that catalog it, task links and process variables.
 *
 * Every call takes the VOB handle first and returns a tbs_status_t; a null handle, object
 * or required output is an internal error and 1072. Reads run in a read transaction level
 * of their own, nested inside any transaction the caller holds; a database failure is
 * reported, a broken session closed, and the transaction aborted.
 *
 * Iterators follow the batch-cursor protocol of ob_cursor.h: the cursor slot holds null
 * before the first call and after the last; a failed call sets the count to 0 and keeps the
 * cursor for ob_cursor_close. The has/find calls close the cursors they open. */
#ifndef VOBSTORLIB_OBJ_REL_H
#define VOBSTORLIB_OBJ_REL_H

#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/val.h"

/* Hyperlink directions: those that end at the object, those that start at it. */
enum { OBJ_HLINK_TO_OBJ = 0, OBJ_HLINK_FROM_OBJ = 1 };
/* Trigger lists: a directory's inheritance list, the types attached to the object. */
enum { OBJ_TRIGGERS_INHERITED = 0, OBJ_TRIGGERS_ATTACHED = 1 };
/* The hyperlink-end iterator's batch, the event iterator's batch, and the batches of the
 * has/find searches. */
enum {
    OBJ_HLINK_OBJS_MAX = 128,
    OBJ_EVENTS_MAX = 1024,
    OBJ_FIND_EVENT_BATCH = 16,
    OBJ_WK_HLINK_BATCH = 10,
    OBJ_WK_HLINK_SMALL = 3,
    OBJ_HAS_TRIGGER_BATCH = 4
};
/* Process variable types: 2 refers to an object, answered as its selector. */
enum { OBJ_PVAR_OBJECT = 2 };
/* The longest object-selector text of an object-reference process variable. */
enum { OBJ_PVAR_SELECTOR_MAX = 1024 };

#ifdef __cplusplus
extern "C" {
#endif

/* --- Attributes --- */

/* The value of the object's attribute of attr_type, its strings in area; 1002 (value
 * cleared) when the object has none. */
tbs_status_t obj_get_attr(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t attr_type, stg_area_t area,
                          vob_value_t *value);
/* *has 1 when the object has an attribute of attr_type. */
tbs_status_t obj_has_attr(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t attr_type, int *has);
/* *has 1 when the object's attribute of attr_type equals value. */
tbs_status_t obj_has_attr_value(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t attr_type, const vob_value_t *value,
                                int *has);
/* The next batch of the object's attributes: types and values (strings in area). With area
 * 1 the database values are freed here; with another area they stay in it. */
tbs_status_t obj_next_attrs(vob_vob_h_t vobh, tbs_dbid_t object, ob_cursor_t **cursor, int max, stg_area_t area,
                            tbs_dbid_t *attr_types, vob_value_t *values, int *count);

/* --- Hyperlinks (hltype 0: every type) --- */

/* The next batch of hyperlinks (arrow dbids) at the object in direction. */
tbs_status_t obj_next_hlinks(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t hltype, int direction,
                             ob_cursor_t **cursor, int max, tbs_dbid_t *hlinks, int *count);
/* As obj_next_hlinks, the server bounding its work to per_trans records per transaction; a
 * server without that procedure is asked the single-transaction way, on every call. */
tbs_status_t obj_next_batch_hlinks(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t hltype, int direction,
                                   ob_cursor_t **cursor, int max, int per_trans, tbs_dbid_t *hlinks, int *count);
/* The objects at the other end of the next batch of at most 128 hyperlinks: their VOB
 * handles and dbids, and 1 in unavailable where the other VOB cannot be reached. reserved is
 * passed as 0; the options go to the hyperlink service. */
tbs_status_t obj_next_hlink_objs_genl(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t hltype, int reserved,
                                      int direction, int first_option, int second_option, ob_cursor_t **cursor,
                                      int max, vob_vob_h_t *vobhs, tbs_dbid_t *dbids, int *unavailable, int *count);
/* obj_next_hlink_objs_genl with both options 0. */
tbs_status_t obj_next_hlink_objs(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t hltype, int direction,
                                 ob_cursor_t **cursor, int max, vob_vob_h_t *vobhs, tbs_dbid_t *dbids,
                                 int *unavailable, int *count);
/* *has 1 when a hyperlink of hltype is at the object in direction. */
tbs_status_t obj_has_hlink(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t hltype, int direction, int *has);
/* The hyperlink of hltype from the object to other_object in other_vobh: its own VOB handle
 * and dbid; 1002 (null, 0) when there is none. hltype must be a hyperlink type (1072). */
tbs_status_t obj_find_hlink(vob_vob_h_t vobh, tbs_dbid_t object, vob_vob_h_t other_vobh, tbs_dbid_t other_object,
                            tbs_dbid_t hltype, vob_vob_h_t *hlink_vobh, tbs_dbid_t *hlink);
/* The same for the well-known hyperlink type wk_index, read in each VOB; an index that is
 * not a hyperlink type is an internal error and 1072. */
tbs_status_t obj_find_wk_hlink(vob_vob_h_t vobh, tbs_dbid_t object, vob_vob_h_t other_vobh, tbs_dbid_t other_object,
                               int wk_index, vob_vob_h_t *hlink_vobh, tbs_dbid_t *hlink);

/* --- Trigger types (list: OBJ_TRIGGERS_*) --- */

tbs_status_t obj_next_triggers(vob_vob_h_t vobh, tbs_dbid_t object, int list, ob_cursor_t **cursor, int max,
                               tbs_dbid_t *trtypes, int *count);
tbs_status_t obj_has_trigger(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t trtype, int list, int *has);

/* --- Parent directories (object: an element or symbolic link) --- */

/* The directory elements that catalog the object. */
tbs_status_t obj_next_parent_nsdirs(vob_vob_h_t vobh, tbs_dbid_t object, int flag, ob_cursor_t **cursor, int max,
                                    tbs_dbid_t *dirs, int *count);
/* The directory versions that catalog the object, by second, passed to the server. */
tbs_status_t obj_next_parent_nsdir_vers_byelem(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t second,
                                               ob_cursor_t **cursor, int max, tbs_dbid_t *dir_versions, int *count);

/* --- Events --- */

/* The next batch of the object's event dbids. */
tbs_status_t obj_next_evenths(vob_vob_h_t vobh, tbs_dbid_t object, int order, ob_cursor_t **cursor, int max,
                              tbs_dbid_t *events, int *count);
/* The next batch (at most 1024) of the object's events as info records, strings in area
 * (area 1: release each with event_info_free). */
tbs_status_t obj_next_events(vob_vob_h_t vobh, tbs_dbid_t object, int order, stg_area_t area, ob_cursor_t **cursor,
                             int max, vob_event_info_t *events, int *count);
/* The next batch of the object's long event records between the two times; VOBs below
 * feature level 7 answer the legacy form, converted here. */
tbs_status_t obj_next_long_events(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype, ob_cursor_t **cursor,
                                  int64_t first_time, int64_t second_time, int max, int flag,
                                  vob_event_long_info_t *events, int *count);
/* The object's first event of kind: its dbid into *event and its info into *info, each when
 * given (info strings in area; area 1: release with event_info_free). 1002 when there is
 * none or the caller may not read the object. */
tbs_status_t obj_find_event(vob_vob_h_t vobh, tbs_dbid_t object, vob_evkind_t kind, stg_area_t area,
                            tbs_dbid_t *event, vob_event_info_t *info);
/* The object's first event with operation op that names further (readability not tested). */
tbs_status_t obj_find_md_event(vob_vob_h_t vobh, tbs_dbid_t object, vob_op_t op, tbs_dbid_t further,
                               stg_area_t area, tbs_dbid_t *event, vob_event_info_t *info);

/* --- Tasks --- */

/* The next batch of the object's task links; none below feature level 7. Release the
 * records with obj_free_tasks. */
tbs_status_t obj_get_tasks(vob_vob_h_t vobh, tbs_dbid_t object, ob_cursor_t **cursor, int max,
                           vob_task_info_t *tasks, int *count);
tbs_status_t obj_free_tasks(vob_vob_h_t vobh, int count, vob_task_info_t *tasks);

/* --- Process variables --- */

/* The text of the object's variable name in area (an object reference as its selector
 * without a VOB part); 1002 (text null) when there is none. */
tbs_status_t obj_get_process_var(vob_vob_h_t vobh, tbs_dbid_t object, const char *name, stg_area_t area,
                                 char **text);
/* Frees a text of area 1. */
tbs_status_t obj_free_process_var(vob_vob_h_t vobh, char *text);
/* One variable per call, name and text in area; at the end the slot is null and neither
 * output is set. */
tbs_status_t obj_next_process_var(vob_vob_h_t vobh, tbs_dbid_t object, ob_cursor_t **cursor, stg_area_t area,
                                  char **name, char **text);
tbs_status_t obj_free_next_process_var(vob_vob_h_t vobh, char *name, char *text);
/* 0 when the variable exists with exactly expected; 1002 when it is absent and expected
 * is null; 1087 otherwise; another failure of the read is returned. */
tbs_status_t obj_test_process_var(vob_vob_h_t vobh, tbs_dbid_t object, const char *name, const char *expected);

#ifdef __cplusplus
}
#endif

#endif
