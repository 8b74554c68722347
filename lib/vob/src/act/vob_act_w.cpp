// Public calls that write activities: the process-variable writes and the test, each guarded
// by a process-engine session "setpvar" naming the variable (the deletes have none); the
// versions of change sets and the per-VOB modification counts.
#include <utility>
#include <vector>

#include "../vob_call.h"
#include "act_cset_internal.h"
#include "../proc/proceng_guard.h"
#include "vobstorlib/act_cset.h"
#include "vobstorlib/act_dep.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_selector.h"
#include "vobstorlib/vob_act.h"

namespace {

constexpr int kEngineSetpvar = 9;
constexpr uint32_t kItemVariable = 2;

// The engine session of a variable write or test on the activity.
template <class Inner>
tbs_status_t guarded(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name, const char *view_tag,
                     const vob_event_info_t *event, Inner &&inner) {
    // The describe step adds one selection of kind kItemVariable holding the variable name. Every
    // guarded write and test therefore differs only in that name under operation kEngineSetpvar,
    // and inner is handed on unchanged as the work step.
    return proceng_guard::run(
        vobh, kEngineSetpvar, VOB_MTYPE_ACTIVITY, activity, view_tag, event,
        [&](proceng_sess_t *session) { return proceng_add_item_sel(session, kItemVariable, 0, name); }, inner);
}

// The shared bodies of the logged and the local form.
tbs_status_t set_process_var_int(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name, const char *value,
                                 const char *view_tag, const vob_event_info_t *event, int logged) {
    // vob_act_set_process_var passes 1 as logged and vob_act_set_process_var_local passes 0. The
    // flag goes unchanged to act_set_process_var and is the only difference between the two public
    // forms.
    return vob_barrier("set_process_var_int", vobh, [&] {
        return guarded(vobh, activity, name, view_tag, event,
                       [&] { return act_set_process_var(vobh, activity, name, value, event, nullptr, logged); });
    });
}

// Unlike the set, the delete opens no engine session. It calls act_delete_process_var directly
// under the barrier, so no variable selection is described and the view tag the public forms
// receive is never used.
tbs_status_t delete_process_var_int(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name,
                                    const vob_event_info_t *event, int logged) {
    return vob_barrier("delete_process_var_int", vobh,
                       [&] { return act_delete_process_var(vobh, activity, name, event, nullptr, logged); });
}

}  // namespace

extern "C" tbs_status_t vob_act_test_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name,
                                                 const char *expected, const char *view_tag,
                                                 const vob_event_info_t *event) {
    // A test only compares the stored value with expected, yet it runs under the same setpvar
    // session as a write, with the variable name as its item.
    return vob_barrier("vob_act_test_process_var", vobh, [&] {
        return guarded(vobh, activity, name, view_tag, event,
                       [&] { return act_test_process_var(vobh, activity, name, expected); });
    });
}

extern "C" tbs_status_t vob_act_test_and_set_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name,
                                                         const char *expected, const char *new_value,
                                                         const char *view_tag, const vob_event_info_t *event) {
    // Comparison and store are made by one act_test_and_set_process_var call inside one session,
    // not by a test call followed by a set call. No logged flag is passed here.
    return vob_barrier("vob_act_test_and_set_process_var", vobh, [&] {
        return guarded(vobh, activity, name, view_tag, event, [&] {
            return act_test_and_set_process_var(vobh, activity, name, expected, new_value, event);
        });
    });
}

extern "C" tbs_status_t vob_act_set_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name,
                                                const char *value, const char *view_tag,
                                                const vob_event_info_t *event) {
    // Logged form: passes 1 as logged to the shared body.
    return set_process_var_int(vobh, activity, name, value, view_tag, event, 1);
}

extern "C" tbs_status_t vob_act_set_process_var_local(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name,
                                                      const char *value, const char *view_tag,
                                                      const vob_event_info_t *event) {
    // Local form: passes 0 as logged; everything else matches vob_act_set_process_var.
    return set_process_var_int(vobh, activity, name, value, view_tag, event, 0);
}

extern "C" tbs_status_t vob_act_delete_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name,
                                                   const char *, const vob_event_info_t *event) {
    // The unnamed view-tag parameter is ignored; logged is 1 here and 0 in the _local form.
    return delete_process_var_int(vobh, activity, name, event, 1);
}

extern "C" tbs_status_t vob_act_delete_process_var_local(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name,
                                                         const char *, const vob_event_info_t *event) {
    // Same as vob_act_delete_process_var except that logged is 0.
    return delete_process_var_int(vobh, activity, name, event, 0);
}

namespace {

// Module identity handed to the change-set helpers below and to the invalid-argument report of
// vob_act_auto_assign_user.
constexpr vob_read::Module kActModule{"vob", "lib/vob/vob_act_w"};
constexpr int kMsgCantAddVer = 78;
constexpr int kMsgCantRemoveVer = 79;

// Prints an error from the activity message table with no arguments, so these messages carry no
// object name.
void say(int message) { imsg_print(IMSG_ERROR, _act_vob_msg_table_adr(), message); }

}  // namespace

// No engine session is opened; the count drop goes straight to act_drop_vob_modcnt under the
// barrier.
extern "C" tbs_status_t vob_act_drop_vob_modcnt(vob_vob_h_t vobh, tbs_dbid_t activity, const tbs_oid_t *vob,
                                                const tbs_oid_t *root, const vob_event_info_t *event) {
    return vob_barrier("vob_act_drop_vob_modcnt", vobh,
                       [&] { return act_drop_vob_modcnt(vobh, activity, vob, root, event); });
}

extern "C" tbs_status_t vob_act_cset_add_ver(vob_vob_h_t act_vobh, tbs_dbid_t activity, vob_vob_h_t ver_vobh,
                                             tbs_dbid_t version, tbs_boolean_t checkout, const char *,
                                             const vob_event_info_t *event) {
    // The barrier is taken on act_vobh, while the version is reached through ver_vobh. Both
    // handles go to vob_cset::add_ver, with act_cset_add_ent as the entry callback.
    return vob_barrier("vob_act_cset_add_ver", act_vobh, [&] {
        const tbs_status_t status =
            vob_cset::add_ver(kActModule, act_cset_add_ent, act_vobh, activity, ver_vobh, version, checkout, event);
        // A failing status prints kMsgCantAddVer and is still returned unchanged. The message is
        // added to the status, not put in its place.
        if (status != TBS_ST_OK) say(kMsgCantAddVer);
        return status;
    });
}

extern "C" tbs_status_t vob_act_cset_rm_ver(vob_vob_h_t act_vobh, tbs_dbid_t activity, vob_vob_h_t ver_vobh,
                                            tbs_dbid_t version, tbs_boolean_t checkout, const char *text,
                                            const vob_event_info_t *event) {
    // The text argument, unnamed and unused in the add call, is passed on to vob_cset::rm_ver
    // here.
    return vob_barrier("vob_act_cset_rm_ver", act_vobh, [&] {
        const tbs_status_t status =
            vob_cset::rm_ver(kActModule, act_cset_add_ent, act_vobh, activity, ver_vobh, version, checkout, text, event);
        // A failure prints kMsgCantRemoveVer and returns the same status.
        if (status != TBS_ST_OK) say(kMsgCantRemoveVer);
        return status;
    });
}

namespace {

constexpr int kWkvarNewType = 27;
constexpr int kWkvarNewParent = 46;
constexpr int kWkvarOldParent = 47;
constexpr int kWkvarNewParentSel = 49;
constexpr int kWkvarOldParentSel = 50;
constexpr uint32_t kItemField = 3;
// kEngineNameSize bounds names copied into work variables. kEngineSelectorSize bounds selectors
// and, in vob_act_change_type, also the type name.
constexpr size_t kEngineNameSize = 256;
constexpr size_t kEngineSelectorSize = 1024;

// The name (of an activity, or with type of an activity type) as a work variable, and with
// selector_var its selector; a name that cannot be read prints "vob" text 64 (62 for a type).
tbs_status_t set_name_vars(proceng_sess_t *session, vob_vob_h_t vobh, tbs_dbid_t object, int name_var,
                           int selector_var, bool type, size_t name_size) {
    // The buffer is sized at run time from name_size, so callers choose 256 for a parent's name or
    // 1024 for a type name. The zero fill starts it as an empty string.
    std::vector<char> name(name_size, '\0');
    if (const tbs_status_t status = map_obj_get_name(vobh, object, name.size(), name.data()); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), type ? VOB_MSG_NO_ACTYPE_NAME : VOB_MSG_NO_ACTIVITY_NAME,
                   map_get_any_vob_name(vobh), tbs_strerror(status));
        return status;
    }
    if (const tbs_status_t status = proceng_set_wkvar(session, name_var, name.data()); status != TBS_ST_OK) {
        return status;
    }
    // A selector_var of zero means only the name is wanted, as vob_act_change_type asks; the
    // selector is then never read.
    if (selector_var == 0) return TBS_ST_OK;
    char selector[kEngineSelectorSize] = "";
    if (const tbs_status_t status = obj_get_selector(vobh, object, sizeof selector, selector); status != TBS_ST_OK) {
        return status;
    }
    return proceng_set_wkvar(session, selector_var, selector);
}

}  // namespace

extern "C" tbs_status_t vob_act_create(vob_vob_h_t vobh, const char *name, const char *title, tbs_dbid_t type,
                                       tbs_dbid_t parent, tbs_dbid_t role, const tbs_dbid_t *users, int user_count,
                                       int32_t planned_effort, int64_t planned_start, int64_t planned_end,
                                       vob_sched_priority_t priority, tbs_dbid_t version, const char *view_tag,
                                       const vob_event_info_t *event, tbs_dbid_t *activity) {
    return vob_barrier("vob_act_create", vobh, [&]() -> tbs_status_t {
        // The session is built step by step rather than through proceng_guard::run.
        // proceng_init_sess gets 0 as the object, and the new activity is named to the engine only
        // after act_create has produced it.
        proceng_guard::Session session;
        if (const tbs_status_t status =
                proceng_init_sess(vobh, proceng_guard::kCreate, VOB_MTYPE_ACTIVITY, 0, view_tag, event, session.slot());
            status != TBS_ST_OK) {
            return status;
        }
        // The steps are chained, each running only if every earlier one returned TBS_ST_OK. The
        // order is: type, parent as new parent, the parent's name and selector as work variables,
        // the pre-operation, and only then the creation.
        tbs_status_t status = proceng_set_type(session.get(), VOB_MTYPE_ACTIVITY_TYPE, type);
        if (status == TBS_ST_OK) status = proceng_add_mod_act(session.get(), vobh, parent, PROCENG_ACT_NEW_PARENT);
        if (status == TBS_ST_OK) {
            status = set_name_vars(session.get(), vobh, parent, kWkvarNewParent, kWkvarNewParentSel, false,
                                   kEngineNameSize);
        }
        if (status == TBS_ST_OK) status = proceng_preop(session.get());
        if (status == TBS_ST_OK) {
            // act_create writes the new id through activity, and the post-operation step below
            // dereferences it. It is therefore read only after a successful create.
            status = act_create(vobh, name, title, type, 0, parent, role, users, user_count, planned_effort,
                                planned_start, planned_end, priority, version, event, nullptr, activity);
        }
        if (status != TBS_ST_OK) return status;
        // The activity exists: a session that cannot name it only loses its afterwards-actions.
        if (proceng_add_postop_obj(session.get(), VOB_MTYPE_ACTIVITY, *activity) != TBS_ST_OK) {
            imsg_print(IMSG_WARNING, _vob_vob_msg_table_adr(), VOB_MSG_NO_POSTOP_VAR);
            return TBS_ST_OK;
        }
        // The post-operation runs only once the new object is recorded, and its status becomes the
        // result even though the activity already exists.
        return proceng_postop(session.get());
    });
}

extern "C" tbs_status_t vob_act_move(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t parent, const char *view_tag,
                                     const vob_event_info_t *event) {
    return vob_barrier("vob_act_move", vobh, [&]() -> tbs_status_t {
        // The old parent is read before act_move runs, so it still reflects the activity's place
        // before the move. A value of 0 means no parent, and then neither the old-parent activity
        // nor its name variables are described.
        tbs_dbid_t old_parent = 0;
        if (const tbs_status_t status = act_get_parent(vobh, activity, &old_parent); status != TBS_ST_OK) {
            return status;
        }
        const tbs_status_t status = proceng_guard::run(
            vobh, proceng_guard::kMove, VOB_MTYPE_ACTIVITY, activity, view_tag, event,
            [&](proceng_sess_t *session) {
                // Descriptions are chained: new parent activity, old parent activity, then their
                // name and selector work variables. The first failure skips the rest and is
                // returned from the callback.
                tbs_status_t described = proceng_add_mod_act(session, vobh, parent, PROCENG_ACT_NEW_PARENT);
                if (described == TBS_ST_OK && old_parent != 0) {
                    described = proceng_add_mod_act(session, vobh, old_parent, PROCENG_ACT_OLD_PARENT);
                }
                if (described == TBS_ST_OK) {
                    described = set_name_vars(session, vobh, parent, kWkvarNewParent, kWkvarNewParentSel, false,
                                              kEngineNameSize);
                }
                if (described == TBS_ST_OK && old_parent != 0) {
                    described = set_name_vars(session, vobh, old_parent, kWkvarOldParent, kWkvarOldParentSel, false,
                                              kEngineNameSize);
                }
                return described;
            },
            [&] { return act_move(vobh, activity, parent, event, nullptr); });
        // A failed move returns at once. After a successful move the ready/waiting transition step
        // runs, and unlike in vob_act_change_type, its status is the result of the call.
        if (status != TBS_ST_OK) return status;
        return act_ready_wait_trans(vobh, activity, event);
    });
}

extern "C" tbs_status_t vob_act_change_type(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t type,
                                            const char *view_tag, const vob_event_info_t *event) {
    return vob_barrier("vob_act_change_type", vobh, [&]() -> tbs_status_t {
        const tbs_status_t status = proceng_guard::run(
            vobh, proceng_guard::kModify, VOB_MTYPE_ACTIVITY, activity, view_tag, event,
            [&](proceng_sess_t *session) {
                // The modified field is selected by the literal "type", and the new type's name
                // goes into kWkvarNewType. true picks the activity-type message, with a 1024-byte
                // name buffer and no selector variable.
                tbs_status_t described = proceng_add_item_sel(session, kItemField, 0, "type");
                if (described == TBS_ST_OK) {
                    described = set_name_vars(session, vobh, type, kWkvarNewType, 0, true, kEngineSelectorSize);
                }
                return described;
            },
            [&] { return act_change_type(vobh, activity, type, event, nullptr); });
        if (status != TBS_ST_OK) return status;
        // The dependency re-check does not decide the result of the change.
        (void)act_check_ready_wait_dependencies(vobh, activity, event);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_act_delete(vob_vob_h_t vobh, tbs_dbid_t activity, int recursive, const tbs_dbid_t *list,
                                       int count, const char *view_tag, const vob_event_info_t *event) {
    return vob_barrier("vob_act_delete", vobh, [&] {
        // The describe callback adds no selections and always succeeds. act_delete receives
        // recursive and the id list with its count as given.
        return proceng_guard::run(
            vobh, proceng_guard::kRemove, VOB_MTYPE_ACTIVITY, activity, view_tag, event,
            [](proceng_sess_t *) -> tbs_status_t { return TBS_ST_OK; },
            [&] { return act_delete(vobh, activity, recursive, list, count, event, nullptr); });
    });
}

namespace {

// kUpdateUsers is the same bit that kUpdateItems maps to "assigned_users", so the automatic
// assignment below selects exactly that one field.
constexpr vob_act_update_t kUpdateUsers = 0x8;
constexpr int kMsgNoAutoAssign = 36;
constexpr int kWkAnyUser = 41;

// The item selections of an update session, in the engine's order.
constexpr std::pair<vob_act_update_t, const char *> kUpdateItems[] = {
    {0x80, "config_spec"},    {0x2000, "view"},         {0x4, "assigned_role"},
    {0x8, "assigned_users"},  {0x40, "planned_end"},    {0x20, "planned_start"},
    {0x10, "planned_effort"}, {0x4000, "priority"},     {0x1, "title"},
};

}  // namespace

extern "C" tbs_status_t vob_act_update(vob_vob_h_t vobh, tbs_dbid_t activity, vob_act_update_t mask,
                                       const char *title, tbs_dbid_t role, const tbs_dbid_t *users, int user_count,
                                       tbs_dbid_t map_role, const tbs_dbid_t *members, int member_count,
                                       tbs_dbid_t removed_map_role, int32_t planned_effort, int64_t planned_start,
                                       int64_t planned_end, int32_t actual_effort, vob_sched_priority_t priority,
                                       const char *config_spec, const char *view, const char *view_tag,
                                       const vob_event_info_t *event) {
    return vob_barrier("vob_act_update", vobh, [&] {
        return proceng_guard::run(
            vobh, proceng_guard::kModify, VOB_MTYPE_ACTIVITY, activity, view_tag, event,
            [&](proceng_sess_t *session) -> tbs_status_t {
                // The array is walked in its own order, not in bit order. For mask 0x9, the 0x8
                // entry yields "assigned_users" first and 0x1 yields "title" last. Bits with no
                // entry add no selection but still reach act_update through mask.
                for (const auto &[bit, item] : kUpdateItems) {
                    if ((mask & bit) == 0) continue;
                    if (const tbs_status_t status = proceng_add_item_sel(session, kItemField, 0, item);
                        status != TBS_ST_OK) {
                        return status;
                    }
                }
                return TBS_ST_OK;
            },
            [&] {
                // The full mask is passed on, including bits that made no selection above. The
                // final argument is 1 here and 0 in vob_act_update_cspec.
                return act_update(vobh, activity, mask, title, role, users, user_count, map_role, members,
                                  member_count, removed_map_role, planned_effort, planned_start, planned_end,
                                  actual_effort, priority, config_spec, view, event, nullptr, 1);
            });
    });
}

extern "C" tbs_status_t vob_act_update_cspec(vob_vob_h_t vobh, tbs_dbid_t activity, const char *config_spec,
                                             const vob_event_info_t *event) {
    return vob_barrier("vob_act_update_cspec", vobh, [&] {
        // There is no engine session and no item selection. The config spec is written directly,
        // with ACT_FETCH_CONFIG_SPEC as the mask and every other field zero or null.
        return act_update(vobh, activity, ACT_FETCH_CONFIG_SPEC, nullptr, 0, nullptr, 0, 0, nullptr, 0, 0, 0, 0, 0, 0,
                          0, config_spec, nullptr, event, nullptr, 0);
    });
}

extern "C" tbs_status_t vob_act_auto_assign_user(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t user,
                                                 const char *view_tag, const vob_event_info_t *event,
                                                 int *assigned) {
    return vob_barrier("vob_act_auto_assign_user", vobh, [&]() -> tbs_status_t {
        // assigned is checked before anything else and then cleared, so every later early return,
        // including the not-applicable one, leaves it 0.
        if (assigned == nullptr) return vob_read::invalid_arg(kActModule, "vob_act_auto_assign_user", __LINE__);
        *assigned = 0;
        vob_activity_info_t info{};
        if (const tbs_status_t status =
                act_get_info(vobh, activity, ACT_FETCH_USERS, STG_AREA_HEAP, &info, nullptr, nullptr);
            status != TBS_ST_OK) {
            return status;
        }
        // Only the first assigned user counts. Its id is copied out before act_free_info releases
        // the heap list, and it is 0 when there are no users.
        const tbs_dbid_t first = info.users_count > 0 && info.users != nullptr ? info.users[0] : 0;
        (void)act_free_info(vobh, &info);
        // index stays 0 when there is no first user, and 0 never equals kWkAnyUser (41), so an
        // activity without users is left alone. The update runs only when the first user's
        // well-known index is kWkAnyUser.
        int index = 0;
        if (first != 0) {
            if (const tbs_status_t status = obj_find_wkobj(vobh, first, &index); status != TBS_ST_OK) return status;
        }
        if (index != kWkAnyUser) return TBS_ST_OK;
        // The replacement goes through the public vob_act_update with mask kUpdateUsers. It opens
        // its own kModify session with the "assigned_users" selection and sets the user list to
        // just user.
        const tbs_status_t status = vob_act_update(vobh, activity, kUpdateUsers, nullptr, 0, &user, 1, 0, nullptr, 0,
                                                   0, 0, 0, 0, 0, 0, nullptr, nullptr, view_tag, event);
        if (status != TBS_ST_OK) {
            // When the activity's name cannot be read, the act table's not-available text takes
            // its place in the message.
            char name[kEngineNameSize] = "";
            if (map_obj_get_name(vobh, activity, sizeof name, name) != TBS_ST_OK) {
                imsg_snprintf(name, sizeof name, _act_vob_msg_table_adr(), ACT_MSG_NOT_AVAILABLE);
            }
            imsg_print(IMSG_ERROR, _act_vob_msg_table_adr(), kMsgNoAutoAssign, name);
            return status;
        }
        *assigned = 1;
        return TBS_ST_OK;
    });
}
