// Public calls that write activities: the process-variable writes and the test, each guarded
// by a process-engine session "setpvar" naming the variable (the deletes have none); the
// versions of change sets and the per-VOB modification counts.
#include "../vob_call.h"
#include "act_cset_internal.h"
#include "proceng_guard.h"
#include "vobstorlib/act_cset.h"
#include "vobstorlib/vob_act.h"

namespace {

constexpr int kEngineSetpvar = 9;
constexpr uint32_t kItemVariable = 2;

// The engine session of a variable write or test on the activity.
template <class Inner>
tbs_status_t guarded(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name, const char *view_tag,
                     const vob_event_info_t *event, Inner &&inner) {
    return proceng_guard::run(
        vobh, kEngineSetpvar, VOB_MTYPE_ACTIVITY, activity, view_tag, event,
        [&](proceng_sess_t *session) { return proceng_add_item_sel(session, kItemVariable, 0, name); }, inner);
}

// The shared bodies of the logged and the local form.
tbs_status_t set_process_var_int(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name, const char *value,
                                 const char *view_tag, const vob_event_info_t *event, int logged) {
    return vob_barrier("set_process_var_int", vobh, [&] {
        return guarded(vobh, activity, name, view_tag, event,
                       [&] { return act_set_process_var(vobh, activity, name, value, event, nullptr, logged); });
    });
}

tbs_status_t delete_process_var_int(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name,
                                    const vob_event_info_t *event, int logged) {
    return vob_barrier("delete_process_var_int", vobh,
                       [&] { return act_delete_process_var(vobh, activity, name, event, nullptr, logged); });
}

}  // namespace

extern "C" tbs_status_t vob_act_test_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name,
                                                 const char *expected, const char *view_tag,
                                                 const vob_event_info_t *event) {
    return vob_barrier("vob_act_test_process_var", vobh, [&] {
        return guarded(vobh, activity, name, view_tag, event,
                       [&] { return act_test_process_var(vobh, activity, name, expected); });
    });
}

extern "C" tbs_status_t vob_act_test_and_set_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name,
                                                         const char *expected, const char *new_value,
                                                         const char *view_tag, const vob_event_info_t *event) {
    return vob_barrier("vob_act_test_and_set_process_var", vobh, [&] {
        return guarded(vobh, activity, name, view_tag, event, [&] {
            return act_test_and_set_process_var(vobh, activity, name, expected, new_value, event);
        });
    });
}

extern "C" tbs_status_t vob_act_set_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name,
                                                const char *value, const char *view_tag,
                                                const vob_event_info_t *event) {
    return set_process_var_int(vobh, activity, name, value, view_tag, event, 1);
}

extern "C" tbs_status_t vob_act_set_process_var_local(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name,
                                                      const char *value, const char *view_tag,
                                                      const vob_event_info_t *event) {
    return set_process_var_int(vobh, activity, name, value, view_tag, event, 0);
}

extern "C" tbs_status_t vob_act_delete_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name,
                                                   const char *, const vob_event_info_t *event) {
    return delete_process_var_int(vobh, activity, name, event, 1);
}

extern "C" tbs_status_t vob_act_delete_process_var_local(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name,
                                                         const char *, const vob_event_info_t *event) {
    return delete_process_var_int(vobh, activity, name, event, 0);
}

namespace {

constexpr vob_read::Module kActModule{"vob", "lib/vob/vob_act_w"};
constexpr int kMsgCantAddVer = 78;
constexpr int kMsgCantRemoveVer = 79;

void say(int message) { imsg_print(IMSG_ERROR, _act_vob_msg_table_adr(), message); }

}  // namespace

extern "C" tbs_status_t vob_act_drop_vob_modcnt(vob_vob_h_t vobh, tbs_dbid_t activity, const tbs_oid_t *vob,
                                                const tbs_oid_t *root, const vob_event_info_t *event) {
    return vob_barrier("vob_act_drop_vob_modcnt", vobh,
                       [&] { return act_drop_vob_modcnt(vobh, activity, vob, root, event); });
}

extern "C" tbs_status_t vob_act_cset_add_ver(vob_vob_h_t act_vobh, tbs_dbid_t activity, vob_vob_h_t ver_vobh,
                                             tbs_dbid_t version, tbs_boolean_t checkout, const char *,
                                             const vob_event_info_t *event) {
    return vob_barrier("vob_act_cset_add_ver", act_vobh, [&] {
        const tbs_status_t status =
            vob_cset::add_ver(kActModule, act_cset_add_ent, act_vobh, activity, ver_vobh, version, checkout, event);
        if (status != TBS_ST_OK) say(kMsgCantAddVer);
        return status;
    });
}

extern "C" tbs_status_t vob_act_cset_rm_ver(vob_vob_h_t act_vobh, tbs_dbid_t activity, vob_vob_h_t ver_vobh,
                                            tbs_dbid_t version, tbs_boolean_t checkout, const char *text,
                                            const vob_event_info_t *event) {
    return vob_barrier("vob_act_cset_rm_ver", act_vobh, [&] {
        const tbs_status_t status =
            vob_cset::rm_ver(kActModule, act_cset_add_ent, act_vobh, activity, ver_vobh, version, checkout, text, event);
        if (status != TBS_ST_OK) say(kMsgCantRemoveVer);
        return status;
    });
}
