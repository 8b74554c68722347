/* Public calls on activities: each the call barrier around the inner operation of the same
 * name without the "vob_" prefix (vobstorlib/act.h), which says what it answers. */
#ifndef VOBSTORLIB_VOB_ACT_H
#define VOBSTORLIB_VOB_ACT_H

#include "vobstorlib/act.h"

#ifdef __cplusplus
extern "C" {
#endif

tbs_status_t vob_act_get_info(vob_vob_h_t vobh, tbs_dbid_t activity, uint32_t fetch, stg_area_t area,
                              vob_activity_info_t *info, int64_t *stamp, u_int *cset_count);
tbs_status_t vob_act_free_info(vob_vob_h_t vobh, vob_activity_info_t *info);
tbs_status_t vob_act_get_isolated(vob_vob_h_t vobh, tbs_dbid_t activity, int *isolated);
tbs_status_t vob_act_get_parent(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t *parent);
tbs_status_t vob_act_next_child_activities(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor, int max,
                                           tbs_dbid_t *activities, int *count);
tbs_status_t vob_act_next_work(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor, int max,
                               vob_work_item_t *items, int *count);
/* Whether the caller may change any one of count activities (acc_check_sum_permission). */
tbs_status_t vob_act_check_permission(vob_vob_h_t vobh, int count, const tbs_dbid_t *objects);
tbs_status_t vob_act_get_role_map(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t role, stg_area_t area,
                                  tbs_dbid_t **members, int *count);
tbs_status_t vob_act_next_mapped_roles(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor, int max,
                                       tbs_dbid_t *roles, int *count);

tbs_status_t vob_act_get_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name, stg_area_t area,
                                     char **value);
tbs_status_t vob_act_free_process_var(vob_vob_h_t vobh, char *value);
tbs_status_t vob_act_next_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor, stg_area_t area,
                                      char **name, char **value);
tbs_status_t vob_act_free_next_process_var(vob_vob_h_t vobh, char *name, char *value);

/* The variable writes and the test run under a process-engine session "setpvar" that names
 * the variable; its refusal is the call's result and nothing is written. view_tag is the
 * caller's view. The set calls are the logged and the local form of act_set_process_var, the
 * delete calls those of act_delete_process_var (no session; view_tag unused). */
tbs_status_t vob_act_test_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name, const char *expected,
                                      const char *view_tag, const vob_event_info_t *event);
tbs_status_t vob_act_test_and_set_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name,
                                              const char *expected, const char *new_value, const char *view_tag,
                                              const vob_event_info_t *event);
tbs_status_t vob_act_set_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name, const char *value,
                                     const char *view_tag, const vob_event_info_t *event);
tbs_status_t vob_act_set_process_var_local(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name,
                                           const char *value, const char *view_tag, const vob_event_info_t *event);
tbs_status_t vob_act_delete_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name,
                                        const char *view_tag, const vob_event_info_t *event);
tbs_status_t vob_act_delete_process_var_local(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name,
                                              const char *view_tag, const vob_event_info_t *event);

/* A requested move of the activity to new_state (jump: to any state of its process) under a
 * process-engine session (kind 11 for a jump, else 10) naming the new and the current state
 * and their types ("vob" texts 52, 53, 55, 56 when one cannot be read): act_validate_new_state;
 * for a new state not of kind active every work item of the activity is removed
 * (vob_work_unset_user, the view's set-work step ended, text 52 naming the view's tag or uuid);
 * when none was, a move into a state of kind complete warns of checked-out versions (texts 69,
 * 70); then act_change_state and act_check_ready_wait_dependencies, whose result is not looked
 * at. Each step commits on its own: a move that fails after work was removed leaves it
 * removed. The library's own: not exported. */
tbs_status_t vob_act_change_state(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t new_state, int jump,
                                  const char *view_tag, const vob_event_info_t *event);
/* Moves a ready activity to the one active state the first ready state of its process leads
 * to (vob_act_change_state): *moved 1 then; an activity not in a ready state is left (0, *moved
 * 0); a failure prints text 35 naming the activity and is returned. */
tbs_status_t vob_act_auto_trans_active(vob_vob_h_t vobh, tbs_dbid_t activity, const char *view_tag,
                                       const vob_event_info_t *event, int *moved);

/* Creates a child of parent (act_create, root flag 0) under a process-engine session "create"
 * with the type, the parent and its name and selector ("new_parent_act", "new_parent_actsel");
 * a session that cannot record the new activity gives "vob" text 58 as a warning only. */
tbs_status_t vob_act_create(vob_vob_h_t vobh, const char *name, const char *title, tbs_dbid_t type, tbs_dbid_t parent,
                            tbs_dbid_t role, const tbs_dbid_t *users, int user_count, int32_t planned_effort,
                            int64_t planned_start, int64_t planned_end, vob_sched_priority_t priority,
                            tbs_dbid_t version, const char *view_tag, const vob_event_info_t *event,
                            tbs_dbid_t *activity);
/* act_move under a session "move" naming the new and the old parent, then the waiting/ready
 * re-evaluation of the activity. */
tbs_status_t vob_act_move(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t parent, const char *view_tag,
                          const vob_event_info_t *event);
/* act_change_type under a session "modify" ("type", "new_type"), then the dependency re-check,
 * whose result does not count. */
tbs_status_t vob_act_change_type(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t type, const char *view_tag,
                                 const vob_event_info_t *event);
/* act_update (logged) under a session "modify" with an item selection for each field of the
 * mask (config_spec, view, assigned_role, assigned_users, planned_end, planned_start,
 * planned_effort, priority, title, in that order). */
tbs_status_t vob_act_update(vob_vob_h_t vobh, tbs_dbid_t activity, vob_act_update_t mask, const char *title,
                            tbs_dbid_t role, const tbs_dbid_t *users, int user_count, tbs_dbid_t map_role,
                            const tbs_dbid_t *members, int member_count, tbs_dbid_t removed_map_role,
                            int32_t planned_effort, int64_t planned_start, int64_t planned_end, int32_t actual_effort,
                            vob_sched_priority_t priority, const char *config_spec, const char *view,
                            const char *view_tag, const vob_event_info_t *event);
/* The config spec of the activity alone, without session or entry: the locks of the VOB and of
 * the activity are checked, not its mastership. */
tbs_status_t vob_act_update_cspec(vob_vob_h_t vobh, tbs_dbid_t activity, const char *config_spec,
                                  const vob_event_info_t *event);
/* When the activity's first user is "AnyUser", user becomes its only user (vob_act_update) and
 * *assigned 1; another first user leaves it unchanged (*assigned 0, 0). A failed update
 * prints text 36 and is the result. */
tbs_status_t vob_act_auto_assign_user(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t user, const char *view_tag,
                                      const vob_event_info_t *event, int *assigned);
/* act_delete (no entry) under a process-engine session "remove" on the activity. */
tbs_status_t vob_act_delete(vob_vob_h_t vobh, tbs_dbid_t activity, int recursive, const tbs_dbid_t *list, int count,
                            const char *view_tag, const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
