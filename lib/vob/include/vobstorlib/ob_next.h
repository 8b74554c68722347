/* Whole-VOB batch reads. Every iterator here follows the batch-cursor protocol of
 * ob_cursor.h: the caller passes the address of its cursor slot (null before the first
 * call), a maximum and an output array for at least that many items; a null slot after a
 * call means the iteration is over and that call returned nothing. On any failure the count
 * is 0 and the cursor stays for ob_cursor_close. Records with strings (events) are the
 * caller's: release each with tbs_free_vob_event_long_info. */
#ifndef VOBSTORLIB_OB_NEXT_H
#define VOBSTORLIB_OB_NEXT_H

#include <stdint.h>

#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/ver.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The permission sets the visibility reads pass: read-name and read-info. */
enum { OB_PERM_READ_NAME = 0x2000, OB_PERM_READ_INFO = 0x4000 };

/* The dbids of the objects of the meta type that the caller may read (read-name). Below
 * feature level 8, or for a privileged caller in ACL recovery, every object (as
 * ob_next_objs). A meta type the level lacks: message 106, 1001; unreadable credentials:
 * 1001. */
tbs_status_t ob_next_objs_visible(vob_vob_h_t vobh, vob_mtype_t mtype, ob_cursor_t **cursor, int max,
                                  tbs_dbid_t *dbids, int *count);
/* All policies (meta type 43) or role maps (44) whose ACL names the principal, those the
 * caller may see, in one array allocated in area (area 1: the heap, released with
 * ob_free_acl_objs_prin; other areas own their array). Needs feature level 8 (message 106,
 * 1001); another meta type or a null argument: 1072; a malformed principal text: 1072, an
 * unknown account: 1002; no memory: 1062. *dbids is null when the count is 0. */
tbs_status_t ob_next_acl_objs_prin_visible(vob_vob_h_t vobh, vob_mtype_t mtype, const char *principal,
                                           stg_area_t area, tbs_dbid_t **dbids, int *count);
/* Frees an array of ob_next_acl_objs_prin_visible made in area 1; a null handle or array:
 * internal error, 1072. */
tbs_status_t ob_free_acl_objs_prin(vob_vob_h_t vobh, tbs_dbid_t *dbids);

/* Activity dbids in date-time-stamp order; the arguments go to the server unchanged, except
 * that a type of 0 with an object given becomes the object's type. */
tbs_status_t ob_next_activities_by_dtsm(vob_vob_h_t vobh, int flag, int64_t stamp, tbs_dbid_t first,
                                        tbs_dbid_t type, tbs_dbid_t object, tbs_dbid_t second, tbs_dbid_t third,
                                        tbs_dbid_t fourth, int second_flag, ob_cursor_t **cursor, int max,
                                        tbs_dbid_t *activities, int *count);
/* Activity dbids by the server's selectors: an object filter, a type, an object (whose type
 * is used when the type is 0), a second object filter, a selector, a role-filter user, a
 * third object filter, a flag. With a role-filter user only the activities assigned to
 * "AnyUser" alone whose role that user holds are kept, so a batch may be empty while the
 * cursor stays open. */
tbs_status_t ob_next_activities(vob_vob_h_t vobh, tbs_dbid_t first, tbs_dbid_t type, tbs_dbid_t object,
                                tbs_dbid_t second, uint32_t selector, tbs_dbid_t role_user, tbs_dbid_t third,
                                int flag, ob_cursor_t **cursor, int max, tbs_dbid_t *activities, int *count);
/* Work items of a user, a view (null or nil uuid: every view) and an activity (0: any). A
 * view the VOB does not know ends the iteration (0, count 0, slot null). At most 128 items
 * per call. Null handle, slot, array or count: internal error, 1072. */
tbs_status_t ob_next_work(vob_vob_h_t vobh, tbs_dbid_t user, const tbs_uuid_t *view, tbs_dbid_t activity,
                          ob_cursor_t **cursor, int max, vob_work_item_t *items, int *count);
/* Checkout records of a view (null or nil uuid: every view). A view the VOB does not know
 * ends the iteration (0, count 0, slot null). At most 1024 per call. Null handle, slot, array
 * or count: internal error, 1072. */
tbs_status_t ob_next_ckouts(vob_vob_h_t vobh, const tbs_uuid_t *view, ob_cursor_t **cursor, int max,
                            ver_ckout_info_t *checkouts, int *count);
/* The VOB's event history as long records; below feature level 7 read in the legacy form
 * and converted (micro-seconds 0). From level 8 only the events the caller may see. */
tbs_status_t ob_next_long_events(vob_vob_h_t vobh, ob_cursor_t **cursor, int max, vob_event_long_info_t *events,
                                 int *count);
/* One batch of at most max long event records after the position key; no cursor. */
tbs_status_t ob_what_changed(vob_vob_h_t vobh, int flag, vob_event_order_key_t key, int max,
                             vob_event_long_info_t *events, int *count);
/* Dbids of the views registered in the VOB. */
tbs_status_t ob_next_views(vob_vob_h_t vobh, ob_cursor_t **cursor, int max, tbs_dbid_t *views, int *count);
/* Uuids of the views holding derived-object references; a server without the procedure
 * answers no views. */
tbs_status_t ob_next_do_views(vob_vob_h_t vobh, ob_cursor_t **cursor, int max, tbs_uuid_t *views, int *count);
/* Dbids of the locked objects. */
tbs_status_t ob_next_locked_objs(vob_vob_h_t vobh, ob_cursor_t **cursor, int max, tbs_dbid_t *objects,
                                 int *count);
/* Derived-object oids with their reference counts; selector goes to the server unchanged. */
tbs_status_t ob_next_do_oid_refs(vob_vob_h_t vobh, int selector, ob_cursor_t **cursor, int max, tbs_oid_t *objects,
                                 int *ref_counts, int *count);
/* Dbids of the hyperlinks of every type. */
tbs_status_t ob_next_hlinks_of_any_hltype(vob_vob_h_t vobh, ob_cursor_t **cursor, int max, tbs_dbid_t *hlinks,
                                          int *count);
/* One evil twin per call as five dbids (the first 0 when none was found); scope, meta type
 * and flag go to the server unchanged. Below feature level 7: message 99, 1001. */
tbs_status_t ob_find_evil_twins(vob_vob_h_t vobh, tbs_dbid_t scope, vob_mtype_t mtype, ob_cursor_t **cursor,
                                int flag, tbs_dbid_t twin[5]);

#ifdef __cplusplus
}
#endif

#endif
