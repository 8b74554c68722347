/* Activities of the process model: the info record and its single fields, the children, work
 * items and ancestry of an activity, the activities a deletion would remove, the listing
 * filter, role maps and the role test of a user. */
#ifndef VOBSTORLIB_ACT_H
#define VOBSTORLIB_ACT_H

#include <stdint.h>

#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "kssvclib/imsg.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

struct vob_oplog_entry;

/* Fetch bits (vob_act_fetch_t) of the record's fields; the update mask uses the same bit for
 * the same field. The last two ask for the values beside the record. */
enum {
    ACT_FETCH_TITLE = 0x1u,
    ACT_FETCH_ROLE = 0x4u,
    ACT_FETCH_USERS = 0x8u,
    ACT_FETCH_PLANNED_EFFORT = 0x10u,
    ACT_FETCH_PLANNED_START = 0x20u,
    ACT_FETCH_PLANNED_END = 0x40u,
    ACT_FETCH_CONFIG_SPEC = 0x80u,
    ACT_FETCH_ACTUAL_EFFORT = 0x1000u,
    ACT_FETCH_VIEW = 0x2000u,
    ACT_FETCH_PRIORITY = 0x4000u,
    ACT_FETCH_ACTUAL_START = 0x10000u,
    ACT_FETCH_ACTUAL_END = 0x20000u,
    ACT_FETCH_PARENT = 0x40000u,
    ACT_FETCH_PROCDEF = 0x80000u,
    ACT_FETCH_STATE = 0x100000u,
    ACT_FETCH_FLAGS = 0x200000u,
    ACT_FETCH_STAMP = 0x400000u,
    ACT_FETCH_CSET_COUNT = 0x800000u
};

/* Bits of vob_activity_info_t.flags. */
enum {
    ACT_FLAG_DEPENDENCIES = 0x1u,
    ACT_FLAG_CHILDREN = 0x2u,
    ACT_FLAG_SETWORK = 0x4u,
    ACT_FLAG_TIMELINE = 0x8u,
    ACT_FLAG_ISOLATED = 0x10u
};

/* Indexes of the "vob/act" catalog named in code. */
enum {
    ACT_MSG_NOT_PROCESS_ELEMENT = 0,
    ACT_MSG_PREDEFINED_USER_WITH_OTHERS = 3, /* user name */
    ACT_MSG_NO_MAPPING = 5,                  /* role name */
    ACT_MSG_USER_LACKS_ROLE = 6,             /* user name, role name */
    ACT_MSG_PVAR_UNDECLARED = 12,            /* variable name */
    ACT_MSG_NO_PROCDEF = 16,                 /* VOB name */
    ACT_MSG_PVAR_NOT_STORED = 17,            /* variable name */
    ACT_MSG_STATE_PROBLEM = 18,              /* state oid text, activity name, status text */
    ACT_MSG_NO_STATE_OF_KIND = 19,           /* state type name, activity name */
    ACT_MSG_STATE_NOT_IN_PROCESS = 20,       /* state name, activity name */
    ACT_MSG_NOT_AVAILABLE = 25,
    ACT_MSG_ACTIVE_TRANSITION_NOT_SINGLE = 32,
    ACT_MSG_NO_ACTIVE_TRANSITION = 33,
    ACT_MSG_NO_READY_STATE = 34,             /* activity name */
    ACT_MSG_SET_ACTIVITY_PVAR = 37,          /* variable name */
    ACT_MSG_CHILDREN_REMAIN = 41,        /* activity name */
    ACT_MSG_PROCESS_CHANGED = 49,        /* version identifier string */
    ACT_MSG_PREDEFINED_ROLE_MEMBER = 53, /* role name */
    ACT_MSG_ROLEMAP_CYCLE = 54,          /* role whose map is walked, member */
    ACT_MSG_ROLE_UNDEFINED = 55,         /* role name */
    ACT_MSG_NEEDS_ISOLATION = 65,
    ACT_MSG_PREDEFINED_ROLE_MAP = 74,    /* role name */
    ACT_MSG_PVAR_NOT_DELETED = 85,       /* variable name */
    ACT_MSG_SET_STREAM_PVAR = 87,        /* variable name */
    ACT_MSG_SET_PROJECT_PVAR = 88        /* variable name */
};
#define ACT_MSG_COUNT 94

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/act" catalog (library "vob_lib", facility 54, 94 texts). */
const imsg_msg_table_t *_act_vob_msg_table_adr(void);

/* The activity's record with the fields of fetch into *info (may be null), its last
 * modification time and change-set count into the pointers given. With area 1 the record is
 * the database layer's (release with act_free_info); with another area its strings and user
 * array are copied into the area. A record without an area is an internal error and 1072. */
tbs_status_t act_get_info(vob_vob_h_t vobh, tbs_dbid_t activity, uint32_t fetch, stg_area_t area,
                          vob_activity_info_t *info, int64_t *stamp, u_int *cset_count);
/* Releases a record read with area 1. */
tbs_status_t act_free_info(vob_vob_h_t vobh, vob_activity_info_t *info);
/* The parent activity; 0 for a root. */
tbs_status_t act_get_parent(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t *parent);
/* The activity's current state. */
tbs_status_t act_get_state(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t *state);
/* The kind of the activity's state (state_get_sttype_wkobj). */
tbs_status_t act_get_sttype_wkobj(vob_vob_h_t vobh, tbs_dbid_t activity, int *wkobj);
/* The process definition the activity follows, released with act_free_procdef. When it
 * cannot be had: message 16 with the VOB's name, and the lookup's status. */
tbs_status_t act_get_procdef(vob_vob_h_t vobh, tbs_dbid_t activity, vob_procdef_rec_t **procdef);
tbs_status_t act_free_procdef(vob_vob_h_t vobh, vob_procdef_rec_t *procdef);
/* *isolated 1 when the activity carries the Isolated flag, else 0. */
tbs_status_t act_get_isolated(vob_vob_h_t vobh, tbs_dbid_t activity, int *isolated);
/* Batch iterator (ob_cursor_t protocol) over the child activities: up to max per call. */
tbs_status_t act_next_child_activities(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor, int max,
                                       tbs_dbid_t *activities, int *count);
/* Batch iterator over the activity's work items, of every user and view. */
tbs_status_t act_next_work(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor, int max,
                           vob_work_item_t *items, int *count);
/* *is 1 when ancestor is activity or one of its ancestors, else 0. */
tbs_status_t act_is_ancestor(vob_vob_h_t vobh, tbs_dbid_t ancestor, tbs_dbid_t activity, int *is);
/* The activities a deletion of activity would remove, in pre-order (the activity first, each
 * before its descendants), as an array in area (not null). Without recursive, an activity
 * with children is refused: message 41, 1001. */
tbs_status_t act_get_expected_deletions(vob_vob_h_t vobh, tbs_dbid_t activity, int recursive, stg_area_t area,
                                        tbs_dbid_t **activities, int *count);
/* *match 1 when the activity passes every filter given (0 for none): last modified at or
 * after time, of actype, in a state of sttype, in state, assigned role, user among its users. */
tbs_status_t act_filter(vob_vob_h_t vobh, tbs_dbid_t activity, int64_t time, tbs_dbid_t actype, tbs_dbid_t sttype,
                        tbs_dbid_t state, tbs_dbid_t role, tbs_dbid_t user, int *match);
/* view with its first "%USER%" replaced by the name of user, into buffer (size bytes). A null
 * or empty view gives "". 1001 when the result does not fit. */
tbs_status_t act_expand_view_str(vob_vob_h_t vobh, const char *view, tbs_dbid_t user, size_t size, char *buffer);
/* Unlogged inner writes of the activity's flags (nested write transaction): set or clear the
 * bits given, writing only when a bit changes. */
tbs_status_t act_set_info_flags(vob_vob_h_t vobh, tbs_dbid_t activity, uint32_t bits);
tbs_status_t act_clr_info_flags(vob_vob_h_t vobh, tbs_dbid_t activity, uint32_t bits);
/* Releases a change-set modification list (a growable array) made in area 1; for another
 * area nothing (the area holds it). Always 0. */
tbs_status_t act_free_cset_mod_list(void *list);

/* The members (users and roles) of role's map on the activity itself: 1002 without a
 * message when it has none. Area 1: release with act_free_role_map; another area: a copy. */
tbs_status_t act_get_role_map(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t role, stg_area_t area,
                              tbs_dbid_t **members, int *count);
tbs_status_t act_free_role_map(vob_vob_h_t vobh, tbs_dbid_t *members, int count);
/* *has 1 when the activity itself maps role, else 0. */
tbs_status_t act_has_role_map(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t role, int *has);
/* Batch iterator over the roles mapped on the activity itself (at most 512 a call). */
tbs_status_t act_next_mapped_roles(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor, int max,
                                   tbs_dbid_t *roles, int *count);
/* The roles mapped on the activity or an ancestor, the nearest map of each: parallel growable
 * arrays in area (the activity whose map defines roles[i] is activities[i]); null arrays and
 * 0 when there is none. Release with act_free_inh_mapped_roles. */
tbs_status_t act_get_inh_mapped_roles(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area,
                                      tbs_dbid_t **activities, tbs_dbid_t **roles, int *count);
tbs_status_t act_free_inh_mapped_roles(vob_vob_h_t vobh, tbs_dbid_t *activities, tbs_dbid_t *roles, int count);

/* The users that role stands for on the activity, as the database resolves them (area 1:
 * release with act_free_role_map_users). */
tbs_status_t act_get_role_map_users(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t role, stg_area_t area,
                                    tbs_dbid_t **users, int *count);
tbs_status_t act_free_role_map_users(vob_vob_h_t vobh, tbs_dbid_t *users, int count);
/* *has 1 when user holds role on the activity: an ordinary role needs a role map on the
 * activity or an ancestor and the user among its users (a predefined user always holds a
 * mapped role); "AnyRole" is held by everyone, "NoRole" by "NoUser" alone, "AssigneesRole"
 * by no one. Unless quiet a missing map (message 5) or user (message 6) is reported; that
 * is not a failure (0). Another predefined object as role: internal error, 1001. */
tbs_status_t act_user_has_role(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t user, tbs_dbid_t role, int quiet,
                               int *has);

/* --- Process variables and change of process --- */

/* The activity's variable name into *value, a copy in area (an object reference as the selector
 * of its meta type's kind). 1002 and a null value when the activity has no such variable. A
 * null handle, activity, name or output is an internal error and 1072. */
tbs_status_t act_get_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name, stg_area_t area,
                                 char **value);
/* Releases a value received with area 1. */
tbs_status_t act_free_process_var(vob_vob_h_t vobh, char *value);
/* One variable per call, name and value in area. The caller starts with a null *cursor; when
 * no variable is left the cursor is released and nulled and the outputs are not set (0). */
tbs_status_t act_next_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor, stg_area_t area,
                                  char **name, char **value);
tbs_status_t act_free_next_process_var(vob_vob_h_t vobh, char *name, char *value);
/* 0 when the variable holds exactly expected; 1002 when it is absent and expected is null;
 * 1087 otherwise. Another read failure is returned. */
tbs_status_t act_test_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name, const char *expected);
/* Sets the variable (logged write; replayed from entry when given). A value that is an object
 * selector of a known kind is stored as an object reference. Outside a project VOB the name
 * must be declared by the activity's process definition (message 12, 1001). logged: the
 * mastership of the activity is tested and the write logged (114) on a replicated VOB; clear,
 * neither (the change stays in this replica). */
tbs_status_t act_set_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name, const char *value,
                                 const vob_event_info_t *event, const struct vob_oplog_entry *entry, int logged);
/* The test of act_test_process_var and, on a match, the logged set of new_value, in one write
 * transaction; 1087 on a mismatch. */
tbs_status_t act_test_and_set_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name,
                                          const char *expected, const char *new_value, const vob_event_info_t *event);
/* Deletes the variable (logged write, 166; feature level 3 or more, else 1043); logged as for
 * the set. No history event. */
tbs_status_t act_delete_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name,
                                    const vob_event_info_t *event, const struct vob_oplog_entry *entry, int logged);
/* Moves the activity to the process definition of version, which must be a version of its
 * type's process element (message 0, 1001): a state the new definition lacks becomes its first
 * waiting one (warning 20); variables it does not declare go, except the layer's own and any
 * in a project VOB; absent declared variables get their initial values; the definitions'
 * references move. An isolated activity with a timeline needs an isolated process (message
 * 65, 1001). logged: entry 119 on a replicated VOB. A replay refuses to start inside an open
 * transaction ("vob" text 16, 1001) and runs act_check_ready_wait_dependencies after it. */
tbs_status_t act_change_process(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t version,
                                const vob_event_info_t *event, const struct vob_oplog_entry *entry, int logged);

/* --- State searches in a process definition --- */

/* The first state of procdef of the wanted kind (well-known index of its root state type),
 * in the caller's transaction. A state unknown to the VOB: message 18, 1001; none of the kind:
 * message 19, 1001. */
tbs_status_t act_find_wait_or_ready_state(vob_vob_h_t vobh, tbs_dbid_t activity, const vob_procdef_rec_t *procdef,
                                          int kind, tbs_dbid_t *state);
/* The active state that the first ready state of the definition leads to: none ready is
 * message 34, none or more than one active target messages 33 or 32, each 1001. */
tbs_status_t act_find_first_active_state(vob_vob_h_t vobh, tbs_dbid_t activity, const tbs_uuid_t *procdef_uuid,
                                         tbs_dbid_t *state);
/* The waiting/ready refresh after a change to the activity: act_ready_wait_trans on the
 * activity, on each child and on each activity holding a "StartToStartDep" or "EndToStartDep"
 * dependency on it (in its own VOB; an unavailable one: warning text 22, skipped). Their results
 * are not looked at; a failed read of the children or dependents is returned. Outside any
 * transaction. */
tbs_status_t act_check_ready_wait_dependencies(vob_vob_h_t vobh, tbs_dbid_t activity, const vob_event_info_t *event);

/* --- State machine --- */

/* Whether the activity may move to new_state (read transaction): the activity write right and
 * the lock of the new state; without jump the new state must be a transition of the current
 * one (text 21), with jump a state of the process (warning text 27); then the checks by the
 * kinds of the new and the current state (children, dependencies, required variables,
 * assignment, parent). 0, or 1001 after a message; null arguments are 1072. */
tbs_status_t act_validate_new_state(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t new_state, int jump);
/* Moves the activity to new_state without the transition rule (callers validate first): the
 * lock of the new state, the modification time stamped, the actual start set on the first move
 * to active or complete, the actual end set on the move into complete and cleared by a move
 * out of it; history text 47 (jump) or 48; entry 118 on a replicated VOB. Inside an open
 * transaction: "vob" text 16 and 1001, nothing done. A replay runs
 * act_check_ready_wait_dependencies after it. */
tbs_status_t act_change_state(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t new_state, int jump,
                              const vob_event_info_t *event, const struct vob_oplog_entry *entry);

/* --- Creation, move, change of type and the checks they share --- */

/* Creates an activity of type (meta type 28): without root a child of parent; role null means
 * "NoRole", no users "NoUser" alone; version null the one the type names. Live: the type, a
 * parent or root, the out argument and non-null users are required (1072). The activity's
 * dbid into *activity (0 on failure). Replays codes 96 and 151 (151 from feature level 2). */
tbs_status_t act_create(vob_vob_h_t vobh, const char *name, const char *title, tbs_dbid_t type, int root,
                        tbs_dbid_t parent, tbs_dbid_t role, const tbs_dbid_t *users, int user_count,
                        int32_t planned_effort, int64_t planned_start, int64_t planned_end,
                        vob_sched_priority_t priority, tbs_dbid_t version, const vob_event_info_t *event,
                        const struct vob_oplog_entry *entry, tbs_dbid_t *activity);
/* The predefined activities of a VOB being created: "RootActivity" (below 1 to 1 or more);
 * "RootActivity", "ComponentFolder" and "RootFolder" (below 2 to 2 or more); the legacy
 * "RootActivity" and "ComponentFolder" (below 7 to above 6). Any other pair of levels: 0. */
tbs_status_t act_define_default(vob_vob_h_t vobh, int current_level, int new_level, const vob_event_info_t *event);
tbs_status_t act_sum_define_default(vob_vob_h_t vobh, int current_level, int new_level,
                                    const vob_event_info_t *event);
tbs_status_t act_legacy_define_default(vob_vob_h_t vobh, int current_level, int new_level,
                                       const vob_event_info_t *event);
/* Whether a child in a state of type child_kind (well-known 37, 38, 39, 40, 45) may live under
 * parent: the parent's state type, and the ancestors up to 10000 levels (child among them:
 * text 10; with closed, an ancestor complete or abandoned: text 68). 0, or 1001 after a
 * message. */
tbs_status_t act_validate_parent_tree(vob_vob_h_t vobh, int child_kind, tbs_dbid_t parent, int closed,
                                      tbs_dbid_t child);
/* Whether users (count) may be assigned with role to activity in state: predefined users
 * (texts 50, 3), duplicates (text 7), each user holding the role. 0, or 1001 after a message. */
tbs_status_t act_check_assignment(vob_vob_h_t vobh, const tbs_dbid_t *users, int count, tbs_dbid_t activity,
                                  tbs_dbid_t state, tbs_dbid_t role);
/* Clears the Children flag of activity when it has no child; a null activity does nothing. */
tbs_status_t act_cond_clr_has_children(vob_vob_h_t vobh, tbs_dbid_t activity);
/* Changes the fields and role maps mask names (bits of the fetch mask: 0x1 title, 0x4 role
 * (null: "NoRole"), 0x8 users (none: "NoUser" alone), 0x10 planned effort, 0x20 planned start,
 * 0x40 planned end, 0x80 config spec, 0x1000 actual effort, 0x2000 view, 0x4000 priority; 0x400
 * sets the map of map_role to members, 0x800 removes the map of removed_map_role). Arguments
 * that disagree with the mask are an internal error and 1072. Dates out of order: texts 56,
 * 57; a missing map to remove: text 2; the assignment refusals; each 1001. Code 98 on a
 * replicated VOB, except for the config spec alone without logged: that change checks only
 * the locks of the VOB and the activity and writes no entry. */
tbs_status_t act_update(vob_vob_h_t vobh, tbs_dbid_t activity, vob_act_update_t mask, const char *title,
                        tbs_dbid_t role, const tbs_dbid_t *users, int user_count, tbs_dbid_t map_role,
                        const tbs_dbid_t *members, int member_count, tbs_dbid_t removed_map_role,
                        int32_t planned_effort, int64_t planned_start, int64_t planned_end, int32_t actual_effort,
                        vob_sched_priority_t priority, const char *config_spec, const char *view,
                        const vob_event_info_t *event, const struct vob_oplog_entry *entry, int logged);
/* Gives the activity a new parent (code 109); a cycle is refused with text 10. */
tbs_status_t act_move(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t parent, const vob_event_info_t *event,
                      const struct vob_oplog_entry *entry);
/* Changes the activity type and the process to the version the new type names (code 108); the
 * same type is refused with text 9. */
tbs_status_t act_change_type(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t type, const vob_event_info_t *event,
                             const struct vob_oplog_entry *entry);

/* --- Deletion --- */

/* Whether activity may be deleted as part of the deletion of top (read transaction): the
 * removal right, then its children (without recursive: text 41; one the delete list lacks,
 * when a list is given: text 42; else each validated in turn), dependency hyperlinks whose
 * dependant lies outside the tree of top (text 43) and work set on it (texts 81 or 76).
 * 0, or 1001 after a message. */
tbs_status_t act_delete_validate(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t top, int recursive,
                                 const tbs_dbid_t *list, int count);
/* Removes the activity with its checkpoints, role maps, process variables and its reference
 * to the process definition (code 116); live with recursive its children first, each with an
 * entry of its own. At depth 0 the parent's Children flag is re-evaluated. A replayed folder
 * or project that has children here hands them to "RootFolder" (texts 93, 92). */
tbs_status_t act_delete_int(vob_vob_h_t vobh, tbs_dbid_t activity, int recursive, const vob_event_info_t *event,
                            const struct vob_oplog_entry *entry, int depth);
/* act_delete_validate (live only, the activity its own top) and act_delete_int at depth 0 in
 * one write transaction: a refusal leaves the whole tree in place. */
tbs_status_t act_delete(vob_vob_h_t vobh, tbs_dbid_t activity, int recursive, const tbs_dbid_t *list, int count,
                        const vob_event_info_t *event, const struct vob_oplog_entry *entry);

#ifdef __cplusplus
}
#endif

#endif
