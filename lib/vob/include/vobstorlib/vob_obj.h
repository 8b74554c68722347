/* The VOB library's public reads of one object by dbid.
 *
 * Each call traces "<name> called" at level 3 under "vob" (a few under another name, given
 * below) and runs one inner read with the caller's arguments in the same order inside a
 * cleanup frame, then checks the VOB's session: a transaction left open outside a user
 * transaction is aborted and the call returns 1001; otherwise it returns the read's status
 * unchanged. A failure raised inside aborts the open transaction and is raised on to the
 * caller's frame. The inner reads are declared in obj.h, obj_rel.h, obj_perm.h,
 * obj_selector.h, map_obj.h, map_cred.h and acc_ops.h; their contracts hold here. */
#ifndef VOBSTORLIB_VOB_OBJ_H
#define VOBSTORLIB_VOB_OBJ_H

#include <stddef.h>
#include <stdint.h>

#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_acl.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/val.h"

#ifdef __cplusplus
extern "C" {
#endif

/* --- Identity, names and kinds --- */

tbs_status_t vob_obj_exists(vob_vob_h_t vobh, tbs_dbid_t object, int *exists);
tbs_status_t vob_obj_oid_to_dbid(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t *dbid);
tbs_status_t vob_obj_oids_to_dbids(vob_vob_h_t vobh, const tbs_oid_t *oids, int count, tbs_dbid_t *dbids);
tbs_status_t vob_obj_get_oid(vob_vob_h_t vobh, tbs_dbid_t object, tbs_oid_t *oid);
tbs_status_t vob_obj_get_name(vob_vob_h_t vobh, tbs_dbid_t object, size_t size, char *buffer);
tbs_status_t vob_obj_get_name_ext(vob_vob_h_t vobh, tbs_dbid_t object, size_t size, char *buffer);
tbs_status_t vob_obj_get_name_exts(vob_vob_h_t vobh, const tbs_dbid_t *dbids, int count, stg_area_t area,
                                   char **names);
/* The object's selector text (obj_get_selector). */
tbs_status_t vob_obj_get_selector(vob_vob_h_t vobh, tbs_dbid_t object, size_t size, char *buffer);
/* The universal selector "oid:<oid>@vobuuid:<VOB oid>" (obj_get_uselector) and the selector
 * kind of the object (obj_get_selector_kind). */
tbs_status_t vob_obj_get_uselector(vob_vob_h_t vobh, tbs_dbid_t object, size_t size, char *buffer);
tbs_status_t vob_obj_get_selector_kind(vob_vob_h_t vobh, tbs_dbid_t object, int *kind);
/* A selector of an object named by identifiers only (obj_get_replica_selector). It takes no
 * handle, so it runs without the call barrier. */
tbs_status_t vob_obj_get_replica_selector(const tbs_oid_t *vob_oid, const tbs_oid_t *oid, size_t size,
                                          char *buffer);
tbs_status_t vob_obj_get_mtype(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t *mtype);
tbs_status_t vob_obj_get_mtypes(vob_vob_h_t vobh, const tbs_dbid_t *dbids, int count, vob_mtype_t *mtypes);
tbs_status_t vob_obj_get_type(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t *type);
/* The named object of meta type mtype (map_obj_resolve_name); 1002 when none has the name. */
tbs_status_t vob_obj_resolve(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name, tbs_dbid_t *dbid);
tbs_status_t vob_obj_find_wkobj(vob_vob_h_t vobh, tbs_dbid_t object, int *index);
/* *predefined: the object's flag 0x1. */
tbs_status_t vob_obj_is_predefined(vob_vob_h_t vobh, tbs_dbid_t object, int *predefined);
tbs_status_t vob_obj_is_file(vob_vob_h_t vobh, tbs_dbid_t object, int *is);
tbs_status_t vob_obj_is_dir(vob_vob_h_t vobh, tbs_dbid_t object, int *is);
tbs_status_t vob_obj_is_slink(vob_vob_h_t vobh, tbs_dbid_t object, int *is);

/* --- File status, view information, data --- */

tbs_status_t vob_obj_get_fstat_db(vob_vob_h_t vobh, tbs_dbid_t object, int line_count_mode, tbs_fstat_db_t *fstat);
tbs_status_t vob_obj_get_stored_fstat_db(vob_vob_h_t vobh, tbs_dbid_t object, tbs_fstat_db_t *fstat);
tbs_status_t vob_obj_get_view_info(vob_vob_h_t vobh, tbs_dbid_t object, int with_element, tbs_dbid_t view,
                                   int line_count_mode, tbs_oid_t *oid, vob_mtype_t *mtype, tbs_dbid_t *element,
                                   tbs_fstat_db_t *fstat, int *checked_out);
tbs_status_t vob_obj_get_view_info_by_oid(vob_vob_h_t vobh, const tbs_oid_t *oid, int with_element, tbs_dbid_t view,
                                          int line_count_mode, tbs_dbid_t *dbid, vob_mtype_t *mtype,
                                          tbs_dbid_t *element, tbs_fstat_db_t *fstat, int *checked_out);
tbs_status_t vob_obj_get_data_pname(vob_vob_h_t vobh, tbs_dbid_t object, const tbs_oid_t *oid, tbs_dbid_t element,
                                    int form, size_t size, char *buffer);

/* --- Locks --- */

/* The lock record of the object (obj_get_lock). Unless local_only is set, a local copy of a
 * global element, branch, attribute, hyperlink or label type answers the lock of its global
 * definition, read in the administrative VOB, and the end-of-call check then runs on that
 * VOB's handle. A record read with area 1 is released with vob_ob_free_lock_info. */
tbs_status_t vob_obj_get_lock(vob_vob_h_t vobh, tbs_dbid_t object, int local_only, stg_area_t area,
                              vob_lock_info_t *lock);
/* Whether the object is locked obsolete (obj_get_obsolete), redirected as vob_obj_get_lock. */
tbs_status_t vob_obj_get_obsolete(vob_vob_h_t vobh, tbs_dbid_t object, int local_only, int *obsolete);

/* --- Attributes, hyperlinks, triggers --- */

tbs_status_t vob_obj_get_attr(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t attr_type, stg_area_t area,
                              vob_value_t *value);
tbs_status_t vob_obj_has_attr(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t attr_type, int *has);
tbs_status_t vob_obj_next_attrs(vob_vob_h_t vobh, tbs_dbid_t object, ob_cursor_t **cursor, int max, stg_area_t area,
                                tbs_dbid_t *attr_types, vob_value_t *values, int *count);
tbs_status_t vob_obj_has_hlink(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t hltype, int direction, int *has);
tbs_status_t vob_obj_find_hlink(vob_vob_h_t vobh, tbs_dbid_t object, vob_vob_h_t other_vobh,
                                tbs_dbid_t other_object, tbs_dbid_t hltype, vob_vob_h_t *hlink_vobh,
                                tbs_dbid_t *hlink);
tbs_status_t vob_obj_find_wk_hlink(vob_vob_h_t vobh, tbs_dbid_t object, vob_vob_h_t other_vobh,
                                   tbs_dbid_t other_object, int wk_index, vob_vob_h_t *hlink_vobh,
                                   tbs_dbid_t *hlink);
tbs_status_t vob_obj_next_hlinks(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t hltype, int direction,
                                 ob_cursor_t **cursor, int max, tbs_dbid_t *hlinks, int *count);
tbs_status_t vob_obj_next_batch_hlinks(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t hltype, int direction,
                                       ob_cursor_t **cursor, int max, int per_trans, tbs_dbid_t *hlinks,
                                       int *count);
/* obj_next_hlink_objs_genl with the first option 1 and the second 0. */
tbs_status_t vob_obj_next_hlink_objs_always_true(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t hltype,
                                                 int direction, ob_cursor_t **cursor, int max, vob_vob_h_t *vobhs,
                                                 tbs_dbid_t *dbids, int *unavailable, int *count);
tbs_status_t vob_obj_next_hlink_objs(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t hltype, int direction,
                                     ob_cursor_t **cursor, int max, vob_vob_h_t *vobhs, tbs_dbid_t *dbids,
                                     int *unavailable, int *count);
tbs_status_t vob_obj_has_trigger(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t trtype, int list, int *has);
tbs_status_t vob_obj_next_triggers(vob_vob_h_t vobh, tbs_dbid_t object, int list, ob_cursor_t **cursor, int max,
                                   tbs_dbid_t *trtypes, int *count);

/* --- Parent directories and events --- */

tbs_status_t vob_obj_next_parent_nsdirs(vob_vob_h_t vobh, tbs_dbid_t object, int flag, ob_cursor_t **cursor,
                                        int max, tbs_dbid_t *dirs, int *count);
tbs_status_t vob_obj_next_parent_nsdir_vers_byelem(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t second,
                                                   ob_cursor_t **cursor, int max, tbs_dbid_t *dir_versions,
                                                   int *count);
tbs_status_t vob_obj_next_evenths(vob_vob_h_t vobh, tbs_dbid_t object, int order, ob_cursor_t **cursor, int max,
                                  tbs_dbid_t *events, int *count);
/* Traced as "vob_elem_next_long_events". */
tbs_status_t vob_obj_next_long_events(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype, ob_cursor_t **cursor,
                                      int64_t first_time, int64_t second_time, int max, int flag,
                                      vob_event_long_info_t *events, int *count);
/* The info record of the object's first event of kind (obj_find_event); no event dbid. */
tbs_status_t vob_obj_find_event(vob_vob_h_t vobh, tbs_dbid_t object, vob_evkind_t kind, stg_area_t area,
                                vob_event_info_t *info);
/* The info record of the object's first event with op naming further (obj_find_md_event). */
tbs_status_t vob_obj_find_md_event(vob_vob_h_t vobh, tbs_dbid_t object, vob_op_t op, tbs_dbid_t further,
                                   stg_area_t area, vob_event_info_t *info);
/* The dbid of the object's first event of kind (obj_find_event); no info record. */
tbs_status_t vob_obj_find_eventh(vob_vob_h_t vobh, tbs_dbid_t object, vob_evkind_t kind, tbs_dbid_t *event);

/* --- Mastership and requests for mastership --- */

tbs_status_t vob_obj_get_master(vob_vob_h_t vobh, tbs_dbid_t object, int raw, tbs_dbid_t *replica);
tbs_status_t vob_obj_has_local_mastership(vob_vob_h_t vobh, tbs_dbid_t object, int *yes);
/* Traced as "vob_obj_get_guarded". */
tbs_status_t vob_obj_get_guard_flag(vob_vob_h_t vobh, tbs_dbid_t object, int *set);
tbs_status_t vob_obj_get_msdos_flag(vob_vob_h_t vobh, tbs_dbid_t object, int *set);
tbs_status_t vob_obj_get_mod_master(vob_vob_h_t vobh, tbs_dbid_t object, int *set);
tbs_status_t vob_obj_chk_req_master_genl(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t requesting, int fill,
                                         obj_reqmaster_check_t *result);
/* *denied: a type's flag 0x400000 (requests denied for its instances). */
tbs_status_t vob_obj_reqmaster_is_denied_instances(vob_vob_h_t vobh, tbs_dbid_t type, int *denied);
/* *denied: the object's flag 0x200000 (requests denied for the object). */
tbs_status_t vob_obj_reqmaster_is_denied_object(vob_vob_h_t vobh, tbs_dbid_t object, int *denied);
/* *enabled: a replica's flag 0x400000 (requests enabled at the replica). */
tbs_status_t vob_obj_reqmaster_is_enabled_replica(vob_vob_h_t vobh, tbs_dbid_t replica, int *enabled);
/* *pending: the object's flag 0x8000000 (a pending reserved checkout); *local is 0 unless
 * *pending is 1, then the flag 0x10000000 (the checkout was made at this replica). */
tbs_status_t vob_obj_has_pending_res_ckout(vob_vob_h_t vobh, tbs_dbid_t object, int *pending, int *local);

/* --- Permissions, role maps and policies --- */

/* *readable 0 unless the caller may read the object (obj_is_readable with its meta type). */
tbs_status_t vob_obj_is_readable(vob_vob_h_t vobh, tbs_dbid_t object, int *readable);
tbs_status_t vob_obj_get_permission(vob_vob_h_t vobh, tbs_dbid_t object, tbs_acl_permission_set_t *permissions);
/* The object's role map (obj_get_rolemap), the caller's get-rolemap right always checked. */
tbs_status_t vob_obj_get_rolemap(vob_vob_h_t vobh, tbs_dbid_t object, int quiet, int use_default,
                                 tbs_dbid_t *rolemap);
/* The oid of the object's role map, the default role map when it has none; the right is
 * checked as for vob_obj_get_rolemap. */
tbs_status_t vob_obj_get_rolemap_oid(vob_vob_h_t vobh, tbs_dbid_t object, int quiet, tbs_oid_t *oid);
tbs_status_t vob_obj_get_policy(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t *policy);
/* Whether the caller may change any one of count objects (acc_check_sum_permission); traced as
 * "vob_obj_check_permission". */
tbs_status_t vob_obj_pfl_check_permission(vob_vob_h_t vobh, int count, const tbs_dbid_t *objects);
/* *referenced 1 when some trigger type names the type object in its restriction list. */
tbs_status_t vob_obj_refd_by_trtype(vob_vob_h_t vobh, tbs_dbid_t type, int *referenced);

/* --- Process variables --- */

tbs_status_t vob_obj_get_process_var(vob_vob_h_t vobh, tbs_dbid_t object, const char *name, stg_area_t area,
                                     char **text);
tbs_status_t vob_obj_free_process_var(vob_vob_h_t vobh, char *text);
tbs_status_t vob_obj_next_process_var(vob_vob_h_t vobh, tbs_dbid_t object, ob_cursor_t **cursor, stg_area_t area,
                                      char **name, char **text);
tbs_status_t vob_obj_free_next_process_var(vob_vob_h_t vobh, char *name, char *text);
tbs_status_t vob_obj_test_process_var(vob_vob_h_t vobh, tbs_dbid_t object, const char *name, const char *expected);

#ifdef __cplusplus
}
#endif

#endif
