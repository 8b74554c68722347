// Public calls on activities: the call barrier around each inner read.
#include "../vob_call.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/vob_act.h"

// Exposes the activity calls publicly. Each call passes its own name, the VOB handle and a lambda
// to vob_barrier, and returns the barrier's status. The lambda captures the arguments by reference
// and forwards them unchanged to the matching inner call, so outputs are written straight into the
// caller's pointers.
extern "C" tbs_status_t vob_act_get_info(vob_vob_h_t vobh, tbs_dbid_t activity, uint32_t fetch, stg_area_t area,
                                         vob_activity_info_t *info, int64_t *stamp, u_int *cset_count) {
    return vob_barrier("vob_act_get_info", vobh,
                       [&] { return act_get_info(vobh, activity, fetch, area, info, stamp, cset_count); });
}

// Releases what vob_act_get_info returned.
extern "C" tbs_status_t vob_act_free_info(vob_vob_h_t vobh, vob_activity_info_t *info) {
    return vob_barrier("vob_act_free_info", vobh, [&] { return act_free_info(vobh, info); });
}

extern "C" tbs_status_t vob_act_get_isolated(vob_vob_h_t vobh, tbs_dbid_t activity, int *isolated) {
    return vob_barrier("vob_act_get_isolated", vobh, [&] { return act_get_isolated(vobh, activity, isolated); });
}

extern "C" tbs_status_t vob_act_get_parent(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t *parent) {
    return vob_barrier("vob_act_get_parent", vobh, [&] { return act_get_parent(vobh, activity, parent); });
}

// Pages through child activities with a caller-held cursor passed back on each call.
extern "C" tbs_status_t vob_act_next_child_activities(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor,
                                                      int max, tbs_dbid_t *activities, int *count) {
    return vob_barrier("vob_act_next_child_activities", vobh,
                       [&] { return act_next_child_activities(vobh, activity, cursor, max, activities, count); });
}

// Pages through an activity's work items with the same cursor scheme.
extern "C" tbs_status_t vob_act_next_work(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor, int max,
                                          vob_work_item_t *items, int *count) {
    return vob_barrier("vob_act_next_work", vobh,
                       [&] { return act_next_work(vobh, activity, cursor, max, items, count); });
}

// The only call here that goes to an access-check routine rather than an act_ routine.
extern "C" tbs_status_t vob_act_check_permission(vob_vob_h_t vobh, int count, const tbs_dbid_t *objects) {
    return vob_barrier("vob_act_check_permission", vobh,
                       [&] { return acc_check_sum_permission(vobh, count, objects); });
}

// Members are returned through an array allocated in the caller's area.
extern "C" tbs_status_t vob_act_get_role_map(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t role,
                                             stg_area_t area, tbs_dbid_t **members, int *count) {
    return vob_barrier("vob_act_get_role_map", vobh,
                       [&] { return act_get_role_map(vobh, activity, role, area, members, count); });
}

extern "C" tbs_status_t vob_act_next_mapped_roles(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor,
                                                  int max, tbs_dbid_t *roles, int *count) {
    return vob_barrier("vob_act_next_mapped_roles", vobh,
                       [&] { return act_next_mapped_roles(vobh, activity, cursor, max, roles, count); });
}

extern "C" tbs_status_t vob_act_get_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name,
                                                stg_area_t area, char **value) {
    return vob_barrier("vob_act_get_process_var", vobh,
                       [&] { return act_get_process_var(vobh, activity, name, area, value); });
}

// Releases a value returned by vob_act_get_process_var.
extern "C" tbs_status_t vob_act_free_process_var(vob_vob_h_t vobh, char *value) {
    return vob_barrier("vob_act_free_process_var", vobh, [&] { return act_free_process_var(vobh, value); });
}

// Steps through process variables with a cursor, returning one name and value per call.
extern "C" tbs_status_t vob_act_next_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor,
                                                 stg_area_t area, char **name, char **value) {
    return vob_barrier("vob_act_next_process_var", vobh,
                       [&] { return act_next_process_var(vobh, activity, cursor, area, name, value); });
}

// Releases a name and value pair returned by vob_act_next_process_var.
extern "C" tbs_status_t vob_act_free_next_process_var(vob_vob_h_t vobh, char *name, char *value) {
    return vob_barrier("vob_act_free_next_process_var", vobh,
                       [&] { return act_free_next_process_var(vobh, name, value); });
}
