/* The VOB library's public reads of type objects: the generic type layer (vob_type_) and the
 * reads of each type kind (vob_lbtype_, vob_brtype_, vob_eltype_, vob_hltype_, vob_attype_,
 * vob_actype_).
 *
 * Each call traces "<name> called" at level 3 under "vob" and runs the inner read named beside
 * it (vobstorlib/type.h, lbtype.h, brtype.h, hltype.h, attype.h, actype.h) with the same
 * arguments inside a cleanup frame, then checks the VOB's session: a transaction left open
 * outside a user transaction is aborted and the call returns 1001; otherwise it returns the
 * read's status. A failure raised inside aborts the open transaction and is raised on to the
 * caller's frame. vob_attype_strs_to_vinfo and vob_attype_free_vinfo only trace. */
#ifndef VOBSTORLIB_VOB_TYPE_H
#define VOBSTORLIB_VOB_TYPE_H

#include <stddef.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "kssvclib/stg.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The type's name into buffer (map_obj_get_name). */
tbs_status_t vob_type_get_name(vob_vob_h_t vobh, tbs_dbid_t type, size_t size, char *buffer);
/* type_get_occurs, type_get_mgr_name, type_next_objs, type_get_supertype,
 * type_next_supertypes, type_next_attr_types, type_lookup, type_find_mgr_name,
 * type_get_master_kind. */
tbs_status_t vob_type_get_occurs(vob_vob_h_t vobh, tbs_dbid_t type, int *occurs);
tbs_status_t vob_type_get_mgr_name(vob_vob_h_t vobh, tbs_dbid_t type, size_t size, char *buffer);
tbs_status_t vob_type_next_objs(vob_vob_h_t vobh, tbs_dbid_t type, ob_cursor_t **cursor, int max,
                                tbs_dbid_t *objects, int *count);
tbs_status_t vob_type_get_supertype(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t *supertype);
tbs_status_t vob_type_next_supertypes(vob_vob_h_t vobh, tbs_dbid_t type, ob_cursor_t **cursor, int max,
                                      tbs_dbid_t *supertypes, int *count);
tbs_status_t vob_type_next_attr_types(vob_vob_h_t vobh, tbs_dbid_t type, ob_cursor_t **cursor, int max,
                                      tbs_dbid_t *attr_types, int *count);
tbs_status_t vob_type_lookup(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name, int refuse_obsolete,
                             tbs_dbid_t *type);
tbs_status_t vob_type_find_mgr_name(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t *carrier, size_t size,
                                    char *buffer);
tbs_status_t vob_type_get_master_kind(vob_vob_h_t vobh, tbs_dbid_t type, int *kind);
/* The type's globalness: TYPE_ORDINARY, TYPE_GLOBAL or TYPE_LOCAL_COPY (type_get_globalness). */
tbs_status_t vob_type_get_globalness(vob_vob_h_t vobh, tbs_dbid_t type, int *globalness);
/* The global definition of a local copy of a global type: the administrative VOB's handle and
 * the definition's dbid, both null for any other type; 1002 when the definition cannot be
 * found (type_find_gtype). */
tbs_status_t vob_type_find_gtype(vob_vob_h_t vobh, tbs_dbid_t type, vob_vob_h_t *global_vobh, tbs_dbid_t *global_type);
/* type_auto_mktype; its 1002 prints "<meta type> "<name>" not found in VOB ..." as an error
 * unless flags hold TYPE_AUTO_QUIET. */
tbs_status_t vob_type_auto_mktype(vob_vob_h_t vobh, const char *name, vob_mtype_t mtype, int flags,
                                  const char *view_tag, int *existed, tbs_dbid_t *type);

/* lbtype_next_objs, lbtype_check_modmaster. */
tbs_status_t vob_lbtype_next_objs(vob_vob_h_t vobh, tbs_dbid_t label_type, tbs_dbid_t scope, int scope_flag,
                                  ob_cursor_t **cursor, int max, tbs_dbid_t *versions, int *count);
tbs_status_t vob_lbtype_check_modmaster(vob_vob_h_t vobh, tbs_dbid_t label_type, int *flag);
/* The public label-type writes: each inner write in a trigger session of its own (pre-operation
 * triggers before it, a veto ends the call; view caches invalidated and post-operation
 * triggers only after its success). view names the caller's view (may be null). A create or
 * redefine checks the global-type hierarchy for eclipses first (a conflict: 1001); acquire is
 * not taken yet (1072). A redefine of a global type redefines its global definition, then
 * each local copy (every VOB of the hierarchy at feature level 2); a delete of a global type
 * or local copy needs remove_all and deletes the copies first, the definition only when all
 * went. A version map's label type goes through vermap_delete (privileged callers only). */
tbs_status_t vob_lbtype_create(vob_vob_h_t vobh, const char *name, vob_occurs_t occurs, int globalness, int acquire,
                               int master_kind, const char *view, const vob_event_info_t *event,
                               tbs_dbid_t *label_type);
tbs_status_t vob_lbtype_redefine(vob_vob_h_t vobh, tbs_dbid_t label_type, vob_occurs_t occurs, int globalness,
                                 int acquire, int master_kind, const char *view, const vob_event_info_t *event);
tbs_status_t vob_lbtype_delete(vob_vob_h_t vobh, tbs_dbid_t label_type, int remove_all, const char *view,
                               const vob_event_info_t *event);
/* The per-type sessions of those, on the one type named; mastership goes to the modify check. */
tbs_status_t vob_lbtype_redefine_ordinary(vob_vob_h_t vobh, tbs_dbid_t label_type, vob_occurs_t occurs,
                                          int globalness, int master_kind, const char *view,
                                          const vob_event_info_t *event, int mastership);
tbs_status_t vob_lbtype_delete_ordinary(vob_vob_h_t vobh, tbs_dbid_t label_type, int remove_all, const char *view,
                                        const vob_event_info_t *event, int mastership);

/* brtype_next_objs. */
tbs_status_t vob_brtype_next_objs(vob_vob_h_t vobh, tbs_dbid_t brtype, tbs_dbid_t scope, ob_cursor_t **cursor,
                                  int max, tbs_dbid_t *branches, int *count);
/* The public branch-type writes (vobstorlib/brtype.h), each inner write in a trigger session
 * of its own (pre-operation triggers before it, a veto ends the call; view caches invalidated
 * and post-operation triggers only after its success). view names the caller's view (may be
 * null). A create or redefine checks the global-type hierarchy for eclipses first (a
 * conflict: 1001); with acquire, identical local types become local copies of the new or
 * changed type. parent_op (0 for none): the operation a create is made for, exported to the
 * triggers as POP_KIND. A redefine of a global type needs every VOB of the hierarchy at
 * feature level 2 (else 1043) and redefines its global definition, then each local copy ("vob"
 * 78 and 1001 when one fails). A delete refuses a type guarded by a process-layer object
 * (1001, no trigger run); a delete of a global type or local copy needs remove_all and
 * deletes the copies first, the definition only when all went. */
tbs_status_t vob_brtype_create(vob_vob_h_t vobh, const char *name, vob_occurs_t occurs, int globalness, int acquire,
                               const char *view, const vob_event_info_t *event, tbs_dbid_t *brtype);
tbs_status_t vob_brtype_create_with_pop(vob_vob_h_t vobh, const char *name, vob_occurs_t occurs, int globalness,
                                        int acquire, vob_op_t parent_op, const char *view,
                                        const vob_event_info_t *event, tbs_dbid_t *brtype);
tbs_status_t vob_brtype_redefine(vob_vob_h_t vobh, tbs_dbid_t brtype, vob_occurs_t occurs, int globalness,
                                 int acquire, const char *view, const vob_event_info_t *event);
tbs_status_t vob_brtype_delete(vob_vob_h_t vobh, tbs_dbid_t brtype, int remove_all, const char *view,
                               const vob_event_info_t *event);

/* eltype_get_info, eltype_get_elem_mtype, eltype_get_mergetype. */
tbs_status_t vob_eltype_get_info(vob_vob_h_t vobh, tbs_dbid_t eltype, vob_mtype_t *elem_mtype, int *preserve);
tbs_status_t vob_eltype_get_elem_mtype(vob_vob_h_t vobh, tbs_dbid_t eltype, vob_mtype_t *elem_mtype);
tbs_status_t vob_eltype_get_mergetype(vob_vob_h_t vobh, tbs_dbid_t eltype, int *merge_type);
/* The public element-type writes (vobstorlib/eltype.h), each inner write in a trigger session
 * of its own (pre-operation triggers before it, a veto ends the call; view caches invalidated
 * and post-operation triggers only after its success). view names the caller's view (may be
 * null). A create or redefine checks the global-type hierarchy for eclipses first (a conflict:
 * 1001); with acquire, identical local types become local copies of the new or changed type.
 * A redefine of a global type redefines its global definition, then each local copy with the
 * same-named supertype and attribute types of the copy's VOB ("vob" 106, 107 for one missing:
 * that copy is skipped; then "vob" 78 and 1001). A delete of a global type or local copy needs
 * remove_all and deletes the copies first, the definition only when all went. */
tbs_status_t vob_eltype_create(vob_vob_h_t vobh, const char *name, const char *manager, tbs_dbid_t supertype,
                               int globalness, int acquire, const tbs_dbid_t *attr_types, int count, int preserve,
                               int merge_type, const char *view, const vob_event_info_t *event, tbs_dbid_t *eltype);
tbs_status_t vob_eltype_redefine(vob_vob_h_t vobh, tbs_dbid_t eltype, const char *manager, tbs_dbid_t supertype,
                                 int globalness, int acquire, const tbs_dbid_t *attr_types, int count, int preserve,
                                 int merge_type, const char *view, const vob_event_info_t *event);
tbs_status_t vob_eltype_delete(vob_vob_h_t vobh, tbs_dbid_t eltype, int remove_all, const char *view,
                               const vob_event_info_t *event);
/* The per-type sessions of those, on the one type named; mastership goes to the modify check. */
tbs_status_t vob_eltype_redefine_ordinary(vob_vob_h_t vobh, tbs_dbid_t eltype, const char *manager,
                                          tbs_dbid_t supertype, int globalness, const tbs_dbid_t *attr_types,
                                          int count, int preserve, int merge_type, const char *view,
                                          const vob_event_info_t *event, int mastership);
tbs_status_t vob_eltype_delete_ordinary(vob_vob_h_t vobh, tbs_dbid_t eltype, int remove_all, const char *view,
                                        const vob_event_info_t *event, int mastership);

/* hltype_get_occurs, hltype_next_hlinks; vob_hltype_map_get_wk_obj is map_get_wk_obj (the
 * dbid of the well-known object of any index, such as a predefined hyperlink type). */
tbs_status_t vob_hltype_get_occurs(vob_vob_h_t vobh, tbs_dbid_t hltype, int *from_occurs, int *to_occurs);
tbs_status_t vob_hltype_next_hlinks(vob_vob_h_t vobh, tbs_dbid_t hltype, ob_cursor_t **cursor, int max,
                                    tbs_dbid_t *arrows, int *count);
tbs_status_t vob_hltype_map_get_wk_obj(vob_vob_h_t vobh, int index, tbs_dbid_t *dbid);
/* The public hyperlink-type writes (vobstorlib/hltype.h), in trigger sessions and with the
 * eclipse checks as the branch-type writes. A redefine of a global type redefines its global
 * definition, then each local copy with the same-named attribute types of the copy's VOB
 * ("vob" 107 for one missing: that copy is skipped; then "vob" 78 and 1001). A delete of a
 * global type or local copy needs remove_all and deletes the copies first, the definition
 * only when all went. */
tbs_status_t vob_hltype_create(vob_vob_h_t vobh, const char *name, vob_occurs_t from_occurs, vob_occurs_t to_occurs,
                               int globalness, int acquire, int master_kind, const tbs_dbid_t *attr_types, int count,
                               const char *view, const vob_event_info_t *event, tbs_dbid_t *hltype);
tbs_status_t vob_hltype_redefine(vob_vob_h_t vobh, tbs_dbid_t hltype, vob_occurs_t from_occurs,
                                 vob_occurs_t to_occurs, int globalness, int acquire, int master_kind,
                                 const tbs_dbid_t *attr_types, int count, const char *view,
                                 const vob_event_info_t *event);
tbs_status_t vob_hltype_delete(vob_vob_h_t vobh, tbs_dbid_t hltype, int remove_all, const char *view,
                               const vob_event_info_t *event);

/* attype_get_vtype, attype_get_info, attype_next_objs, attype_val_next_objs,
 * attype_strs_to_vinfo, attype_free_vinfo. */
tbs_status_t vob_attype_get_vtype(vob_vob_h_t vobh, tbs_dbid_t attr_type, vob_vtype_t *vtype);
tbs_status_t vob_attype_get_info(vob_vob_h_t vobh, tbs_dbid_t attr_type, stg_area_t area, vob_attype_vinfo_t *vinfo);
tbs_status_t vob_attype_next_objs(vob_vob_h_t vobh, tbs_dbid_t attr_type, tbs_dbid_t scope, ob_cursor_t **cursor,
                                  int max, tbs_dbid_t *objects, int *count);
tbs_status_t vob_attype_val_next_objs(vob_vob_h_t vobh, tbs_dbid_t attr_type, const vob_value_t *value,
                                      tbs_dbid_t scope, int flag, ob_cursor_t **cursor, int max, tbs_dbid_t *objects,
                                      int *count);
tbs_status_t vob_attype_strs_to_vinfo(const char *vtype_text, const char *default_text, const char *lower_text,
                                      int lower_exclusive, const char *upper_text, int upper_exclusive,
                                      const char *const *enum_texts, int enum_count, stg_area_t area,
                                      vob_attype_vinfo_t *vinfo);
tbs_status_t vob_attype_free_vinfo(vob_attype_vinfo_t *vinfo);
/* The public attribute-type writes, in the trigger sessions of the label-type writes. A
 * create or redefine checks the global-type hierarchy for eclipses first (a conflict: 1001;
 * with acquire, identical local types become copies of the type). A redefine of a global type
 * checks the global definition (its pre-operation triggers only) when it has local copies,
 * redefines each copy (a value-type change refused by one, 1035, stops there), then the
 * global definition; any copy left unchanged prints "Unable to redefine all local copies" and
 * gives 1001. A delete refuses the VOB's FeatureLevel type (1001); a global type or local
 * copy needs remove_all and goes copies first, the definition only when all went. */
tbs_status_t vob_attype_create(vob_vob_h_t vobh, const char *name, vob_occurs_t occurs, int globalness, int acquire,
                               int master_kind, const vob_attype_vinfo_t *vinfo, const char *view,
                               const vob_event_info_t *event, tbs_dbid_t *attr_type);
tbs_status_t vob_attype_redefine(vob_vob_h_t vobh, tbs_dbid_t attr_type, vob_occurs_t occurs, int globalness,
                                 int acquire, int master_kind, const vob_attype_vinfo_t *vinfo, const char *view,
                                 const vob_event_info_t *event);
tbs_status_t vob_attype_delete(vob_vob_h_t vobh, tbs_dbid_t attr_type, int remove_all, const char *view,
                               const vob_event_info_t *event);
/* The per-type sessions of those on the one type named; mastership goes to the modify check.
 * Without apply the redefine only checks (attype_redefine_check): no caches invalidated, no
 * post-operation triggers. */
tbs_status_t vob_attype_redefine_ordinary(vob_vob_h_t vobh, tbs_dbid_t attr_type, vob_occurs_t occurs,
                                          int globalness, int master_kind, const vob_attype_vinfo_t *vinfo,
                                          const char *view, const vob_event_info_t *event, int mastership,
                                          int apply);
tbs_status_t vob_attype_delete_ordinary(vob_vob_h_t vobh, tbs_dbid_t attr_type, int remove_all, const char *view,
                                        const vob_event_info_t *event, int mastership);

/* The record of an activity type (actype_get_info); with area 1 release it with
 * vob_actype_free_info (actype_free_info). actype_next_objs, actype_find_procdef. */
tbs_status_t vob_actype_get_info(vob_vob_h_t vobh, tbs_dbid_t type, stg_area_t area, vob_actype_info_t *info);
tbs_status_t vob_actype_free_info(vob_vob_h_t vobh, vob_actype_info_t *info);
tbs_status_t vob_actype_next_objs(vob_vob_h_t vobh, tbs_dbid_t type, ob_cursor_t **cursor, int max,
                                  tbs_dbid_t *objects, int *count);
tbs_status_t vob_actype_find_procdef(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t *holder, tbs_dbid_t *elem,
                                     size_t size, char *buffer);
/* The activity-type writes (actype_create with a required supertype, actype_redefine,
 * actype_delete) inside a process-engine session (a refusal of its pre-operation step is the
 * call's result) and the trigger session of the type operation (a vetoing pre-operation trigger
 * likewise); both sessions end on every path. view: the caller's view tag (may be null). The
 * create answers 0 once the type exists, also when the engine cannot record it (warning). */
tbs_status_t vob_actype_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t supertype, int master_kind,
                               vob_namegen_rule_t namegen_rule, const char *namegen_format, tbs_dbid_t process_elem,
                               const char *process_ver_selector, const char *view, const vob_event_info_t *event,
                               tbs_dbid_t *type);
tbs_status_t vob_actype_redefine(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t supertype, int master_kind,
                                 vob_namegen_rule_t namegen_rule, const char *namegen_format, tbs_dbid_t process_elem,
                                 const char *process_ver_selector, const char *view, const vob_event_info_t *event);
tbs_status_t vob_actype_delete(vob_vob_h_t vobh, tbs_dbid_t type, int rmall, const char *view,
                               const vob_event_info_t *event);
/* actype_delete_activities, without sessions. */
tbs_status_t vob_actype_delete_activities(vob_vob_h_t vobh, tbs_dbid_t type, const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
