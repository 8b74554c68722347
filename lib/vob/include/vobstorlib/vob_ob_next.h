/* Public calls of the whole-VOB batch reads (ob_next.h), each behind the call barrier: a
 * transaction the inner read leaves open outside a user transaction is aborted and the call
 * returns 1001. The batch calls follow the batch-cursor protocol of ob_cursor.h. */
#ifndef VOBSTORLIB_VOB_OB_NEXT_H
#define VOBSTORLIB_VOB_OB_NEXT_H

#include "vobstorlib/ob_next.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The objects of the meta type the caller may read (ob_next_objs_visible). */
tbs_status_t vob_ob_next_objs(vob_vob_h_t vobh, vob_mtype_t mtype, ob_cursor_t **cursor, int max, tbs_dbid_t *dbids,
                              int *count);
/* Every object of the meta type (ob_next_objs). */
tbs_status_t vob_ob_next_objs_all(vob_vob_h_t vobh, vob_mtype_t mtype, ob_cursor_t **cursor, int max,
                                  tbs_dbid_t *dbids, int *count);
/* ob_next_acl_objs_prin_visible: one call, the array allocated in area. */
tbs_status_t vob_ob_next_acl_objs_prin(vob_vob_h_t vobh, vob_mtype_t mtype, const char *principal, stg_area_t area,
                                       tbs_dbid_t **dbids, int *count);
/* ob_free_acl_objs_prin; the third argument is not read. */
tbs_status_t vob_ob_free_acl_objs_prin(vob_vob_h_t vobh, tbs_dbid_t *dbids, void *unused);
tbs_status_t vob_ob_next_activities_by_dtsm(vob_vob_h_t vobh, int flag, int64_t stamp, tbs_dbid_t first,
                                            tbs_dbid_t type, tbs_dbid_t object, tbs_dbid_t second, tbs_dbid_t third,
                                            tbs_dbid_t fourth, int second_flag, ob_cursor_t **cursor, int max,
                                            tbs_dbid_t *activities, int *count);
tbs_status_t vob_ob_next_activities(vob_vob_h_t vobh, tbs_dbid_t first, tbs_dbid_t type, tbs_dbid_t object,
                                    tbs_dbid_t second, uint32_t selector, tbs_dbid_t role_user, tbs_dbid_t third,
                                    int flag, ob_cursor_t **cursor, int max, tbs_dbid_t *activities, int *count);
tbs_status_t vob_ob_next_work(vob_vob_h_t vobh, tbs_dbid_t user, const tbs_uuid_t *view, tbs_dbid_t activity,
                              ob_cursor_t **cursor, int max, vob_work_item_t *items, int *count);
tbs_status_t vob_ob_next_ckouts(vob_vob_h_t vobh, const tbs_uuid_t *view, ob_cursor_t **cursor, int max,
                                ver_ckout_info_t *checkouts, int *count);
tbs_status_t vob_ob_next_long_events(vob_vob_h_t vobh, ob_cursor_t **cursor, int max, vob_event_long_info_t *events,
                                     int *count);
tbs_status_t vob_ob_next_views(vob_vob_h_t vobh, ob_cursor_t **cursor, int max, tbs_dbid_t *views, int *count);
tbs_status_t vob_ob_next_do_views(vob_vob_h_t vobh, ob_cursor_t **cursor, int max, tbs_uuid_t *views, int *count);
tbs_status_t vob_ob_next_locked_objs(vob_vob_h_t vobh, ob_cursor_t **cursor, int max, tbs_dbid_t *objects,
                                     int *count);
tbs_status_t vob_ob_next_do_oid_refs(vob_vob_h_t vobh, int selector, ob_cursor_t **cursor, int max,
                                     tbs_oid_t *objects, int *ref_counts, int *count);
tbs_status_t vob_ob_next_hlinks_of_any_hltype(vob_vob_h_t vobh, ob_cursor_t **cursor, int max, tbs_dbid_t *hlinks,
                                              int *count);
/* One evil twin per call in five dbids (ob_find_evil_twins). */
tbs_status_t vob_ob_find_evil_twins(vob_vob_h_t vobh, tbs_dbid_t scope, vob_mtype_t mtype, ob_cursor_t **cursor,
                                    int flag, tbs_dbid_t *first, tbs_dbid_t *second, tbs_dbid_t *third,
                                    tbs_dbid_t *fourth, tbs_dbid_t *fifth);
/* One batch of events after the position key (ob_what_changed). */
tbs_status_t vob_ob_what_changed(vob_vob_h_t vobh, int flag, vob_event_order_key_t key, int max,
                                 vob_event_long_info_t *events, int *count);
/* As vob_ob_what_changed into legacy records (time in whole seconds); a count of 0 writes
 * nothing into events; 1062 when the scratch array cannot be made. */
tbs_status_t vob_ob_what_changed_legacy(vob_vob_h_t vobh, int flag, vob_event_order_key_t key, int max,
                                        vob_event_legacy_long_info_t *events, int *count);

#ifdef __cplusplus
}
#endif

#endif
