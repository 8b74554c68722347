// Public forms of the vocabulary calls.
#include "vobstorlib/utl.h"
#include "vobstorlib/utl_d.h"
#include "vobstorlib/utl_v.h"

extern "C" {

// Each function in this block passes its argument unchanged to the utl_ routine with the same
// suffix and returns that routine's result as it is. C callers therefore reach the vocabulary
// conversions through these exported vob_utl_ names, and no checking or translation happens here.
const char *vob_utl_mtype_to_str(vob_mtype_t mtype) { return utl_mtype_to_str(mtype); }
// Returns int rather than vob_mtype_t, and whatever utl_str_to_mtype gives for an unknown or null
// word reaches the caller untouched.
int vob_utl_str_to_mtype(const char *word) { return utl_str_to_mtype(word); }
int vob_utl_mtype_to_objsel_kind(vob_mtype_t mtype) { return utl_mtype_to_objsel_kind(mtype); }
// This function and vob_utl_mtype_to_objsel_kind are the two directions of the mtype and
// object-selector kind conversion, and each is a direct call.
int vob_utl_objsel_kind_to_mtype(int kind) { return utl_objsel_kind_to_mtype(kind); }
const char *vob_utl_objsel_kind_to_str(int kind) { return utl_objsel_kind_to_str(kind); }
int vob_utl_str_to_objsel_kind(const char *word) { return utl_str_to_objsel_kind(word); }
int vob_utl_str_to_property(const char *word) { return utl_str_to_property(word); }
const char *vob_utl_evkind_to_str(int evkind) { return utl_evkind_to_str(evkind); }
const char *vob_utl_globalness_to_str(int globalness) { return utl_globalness_to_str(globalness); }
const char *vob_utl_mergetype_to_str(int mergetype) { return utl_mergetype_to_str(mergetype); }
const char *vob_utl_occurs_to_str(int occurs) { return utl_occurs_to_str(occurs); }
const char *vob_utl_poolkind_to_str(int poolkind) { return utl_poolkind_to_str(poolkind); }
const char *vob_utl_trkind_to_str(int trkind) { return utl_trkind_to_str(trkind); }
const char *vob_utl_traction_kind_to_str(int kind) { return utl_traction_kind_to_str(kind); }
const char *vob_utl_master_kind_to_str(int kind) { return utl_master_kind_to_str(kind); }
const char *vob_utl_replica_preserve_to_str(int preserve) { return utl_replica_preserve_to_str(preserve); }
// vob_utl_op_to_str and vob_utl_str_to_op form a pair over vob_op_t values, and the parse
// direction hands back an int.
const char *vob_utl_op_to_str(vob_op_t op) { return utl_op_to_str(op); }
int vob_utl_str_to_op(const char *word) { return utl_str_to_op(word); }
const char *vob_utl_stg_item_to_str(int item) { return utl_stg_item_to_str(item); }
const char *vob_utl_namegen_rule_to_str(int rule) { return utl_namegen_rule_to_str(rule); }
int vob_utl_str_to_policy_acl_type(const char *word) { return utl_str_to_policy_acl_type(word); }
const char *vob_utl_policy_acl_type_to_str(vob_mtype_t mtype) { return utl_policy_acl_type_to_str(mtype); }
const char *vob_utl_sched_priority_to_str(int priority) { return utl_sched_priority_to_str(priority); }

}  // extern "C"

extern "C" {

// The C-linkage wrappers in this block hand every argument, in the same order, to the matching
// utl_ routine and return its tbs_status_t. The out-parameters, global_vobh and type here, are
// written only by that routine, if at all.
tbs_status_t vob_utl_find_global_type(const char *name, vob_mtype_t mtype, vob_vob_h_t vobh, int include_self,
                                      vob_vob_h_t *global_vobh, tbs_dbid_t *type) {
    return utl_find_global_type(name, mtype, vobh, include_self, global_vobh, type);
}
// The quiet flag and the eclipse out-pointer go through unchanged, and the wrapper itself neither
// reads nor prints anything.
tbs_status_t vob_utl_check_type_eclipse(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name,
                                        vob_vob_h_t start_vobh, uint32_t flags, tbs_dbid_t type, int quiet,
                                        int *eclipse) {
    return utl_check_type_eclipse(vobh, mtype, name, start_vobh, flags, type, quiet, eclipse);
}
// Unlike vob_utl_check_type_eclipse, this form takes a type_data_t instead of quiet. It returns
// count together with the vobhs and types arrays through double pointers, all filled by
// utl_check_type_eclipse_acquire and not by this wrapper.
tbs_status_t vob_utl_check_type_eclipse_acquire(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name,
                                                vob_vob_h_t start_vobh, uint32_t flags, tbs_dbid_t type,
                                                const type_data_t *data, int *eclipse, int *count,
                                                vob_vob_h_t **vobhs, tbs_dbid_t **types) {
    return utl_check_type_eclipse_acquire(vobh, mtype, name, start_vobh, flags, type, data, eclipse, count, vobhs,
                                          types);
}

}  // extern "C"

// Forwards vobh, dbid and the two master out-pointers to utl_get_mastered_obj and returns its
// status.
extern "C" tbs_status_t vob_utl_get_mastered_obj(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_vob_h_t *master_vobh,
                                                 tbs_dbid_t *master_dbid) {
    return utl_get_mastered_obj(vobh, dbid, master_vobh, master_dbid);
}

// The view wrappers below take the view handle first and pass the storage area, VOB handle, stream
// or activity dbid, or event record straight to their utl_view_ counterparts.
extern "C" tbs_status_t vob_utl_view_get_stream(view_handle *view, stg_area_t area, vob_vob_h_t *vobh,
                                                tbs_dbid_t *stream) {
    return utl_view_get_stream(view, area, vobh, stream);
}

// Set and unset take the same four arguments, including the event record, and differ only in the
// utl_ routine they call.
extern "C" tbs_status_t vob_utl_view_set_stream(view_handle *view, vob_vob_h_t vobh, tbs_dbid_t stream,
                                                const vob_event_info_t *event) {
    return utl_view_set_stream(view, vobh, stream, event);
}

extern "C" tbs_status_t vob_utl_view_unset_stream(view_handle *view, vob_vob_h_t vobh, tbs_dbid_t stream,
                                                  const vob_event_info_t *event) {
    return utl_view_unset_stream(view, vobh, stream, event);
}

// Has the same shape as vob_utl_view_get_stream but fills an activity dbid instead of a stream.
extern "C" tbs_status_t vob_utl_view_get_activity(view_handle *view, stg_area_t area, vob_vob_h_t *vobh,
                                                  tbs_dbid_t *activity) {
    return utl_view_get_activity(view, area, vobh, activity);
}

// Names the view by tag and UUID rather than by handle, and count, vobhs and activities are filled
// by utl_get_my_work_objs.
extern "C" tbs_status_t vob_utl_get_my_work_objs(const char *view_tag, const tbs_uuid_t *view_uuid, stg_area_t area,
                                                 int *count, vob_vob_h_t **vobhs, tbs_dbid_t **activities) {
    return utl_get_my_work_objs(view_tag, view_uuid, area, count, vobhs, activities);
}

// Works from a view handle and returns count with parallel arrays of VOB handles and stream dbids
// from utl_get_sv_work_objs_from_view.
extern "C" tbs_status_t vob_utl_get_sv_work_objs_from_view(view_handle *view, stg_area_t area, int *count,
                                                           vob_vob_h_t **vobhs, tbs_dbid_t **streams) {
    return utl_get_sv_work_objs_from_view(view, area, count, vobhs, streams);
}
