// Dependencies between activities: the admission of a new dependency hyperlink and the
// automatic waiting/ready move after a change of dependencies.
#include <string>

#include "../read_frame.h"
#include "act_w.h"
#include "dbwirelib/db_process_model_procs.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/act.h"
#include "vobstorlib/act_dep.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_selector.h"
#include "vobstorlib/procdef.h"
#include "vobstorlib/state.h"

namespace {

constexpr vob_read::Module kModule{"vob/act", "lib/vob/act_w"};
// Size of the stack buffer for the activity's selector in the refusal message; a failed lookup
// fills it with the not-available text instead.
constexpr size_t kSelectorSize = 1024;
// Message used when a start dependency is refused because the activity has already started; its
// partner below is used for an end dependency on a finished activity.
constexpr int kMsgStarted = 44;
constexpr int kMsgFinished = 45;
// Well-known state types: waiting, ready, complete, abandoned.
constexpr int kWaiting = 37;
constexpr int kReady = 45;
constexpr int kComplete = 39;
constexpr int kAbandoned = 40;

}  // namespace

// Checks whether a dependency of the given index may be attached to the activity; returns OK when
// its current state allows it, or prints an error naming the activity and fails.
extern "C" tbs_status_t act_dependency_check(vob_vob_h_t vobh, tbs_dbid_t activity, int index) {
    constexpr const char *routine = "act_dependency_check";
    vob_read::trace_called(kModule, routine);
    // Only indexes 28 through 31 are accepted; 29 and 31 are handled as end dependencies and 28
    // and 30 as start dependencies.
    if (vobh == nullptr || activity == 0 || index < 28 || index > 31) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_checked(__LINE__, activity, {VOB_MTYPE_ACTIVITY});
        status != TBS_ST_OK) {
        return status;
    }
    // The caller must be allowed to modify the activity before its state is even looked at.
    if (const tbs_status_t status = acc_check_modactivity(vobh, activity); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    int kind = 0;
    if (const tbs_status_t status = act_get_sttype_wkobj(vobh, activity, &kind); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // An end dependency only needs the activity unfinished; a start dependency, not started.
    const bool end_dependency = index == 29 || index == 31;
    // Example: index 29 with the activity ready passes, since it is neither complete nor
    // abandoned; index 28 with the activity complete fails and prints the started message.
    const bool allowed = end_dependency ? kind != kComplete && kind != kAbandoned : kind == kWaiting || kind == kReady;
    if (allowed) return level.end();
    // Empty selector text, so the buffer stays a valid string if the lookup writes nothing.
    char selector[kSelectorSize] = "";
    if (obj_get_selector(vobh, activity, sizeof selector, selector) != TBS_ST_OK) {
        imsg_snprintf(selector, sizeof selector, _act_vob_msg_table_adr(), ACT_MSG_NOT_AVAILABLE);
    }
    imsg_print(IMSG_ERROR, _act_vob_msg_table_adr(), end_dependency ? kMsgFinished : kMsgStarted, selector);
    return level.fail(TBS_ST_FAILED, __LINE__);
}

namespace {

constexpr int kMsgDependencyUnavailable = 22;
constexpr int kMsgCheck = 28;
constexpr int kMsgTransitions = 29;
constexpr int kMsgNotUpdated = 58;
constexpr size_t kNameSize = 256;

// The kind the activity should be in by its parent and its start dependencies: waiting or ready.
tbs_status_t target_kind(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t parent, int *target) {
    *target = STATE_KIND_READY;
    // An activity with no parent (0) skips the parent test; otherwise a parent that is neither
    // active nor complete forces waiting without reading any dependency.
    if (parent != 0) {
        int kind = 0;
        if (const tbs_status_t status = act_get_sttype_wkobj(vobh, parent, &kind); status != TBS_ST_OK) return status;
        if (kind != STATE_KIND_ACTIVE && kind != STATE_KIND_COMPLETE) {
            *target = STATE_KIND_WAITING;
            return TBS_ST_OK;
        }
    }
    for (const int index : {28, 30}) {
        const tbs_status_t status = act_w_each_dependency(
            vobh, activity, index, OBJ_HLINK_TO_OBJ,
            [&](vob_vob_h_t other_vobh, tbs_dbid_t other, bool *stop) -> tbs_status_t {
                // A dependency whose object or handle cannot be resolved fails the whole decision
                // instead of being skipped.
                if (other_vobh == nullptr || other == 0) {
                    imsg_print(IMSG_ERROR, _act_vob_msg_table_adr(), kMsgDependencyUnavailable,
                               act_w_selector_of(other_vobh, other).c_str());
                    return TBS_ST_FAILED;
                }
                int kind = 0;
                if (const tbs_status_t read = act_get_sttype_wkobj(other_vobh, other, &kind); read != TBS_ST_OK) {
                    return read;
                }
                // Index-28 dependencies are satisfied once the other activity is active or
                // complete; index-30 dependencies only when it is complete.
                const bool satisfied =
                    index == 28 ? kind == STATE_KIND_ACTIVE || kind == STATE_KIND_COMPLETE : kind == STATE_KIND_COMPLETE;
                if (!satisfied) {
                    *target = STATE_KIND_WAITING;
                    *stop = true;
                }
                return TBS_ST_OK;
            });
        // Stops as soon as one dependency forces waiting, so the index-30 dependencies are not
        // read when an index-28 one is unsatisfied; a lambda failure also ends the loop.
        if (status != TBS_ST_OK || *target == STATE_KIND_WAITING) return status;
    }
    return TBS_ST_OK;
}

void trace(int text, const std::string &first, const std::string &second) {
    // Message formatting and both strings are skipped entirely unless tracing at level 2 is
    // enabled for this module.
    if (!imsg_should_trace(kModule.tag, 2)) return;
    imsg_print_shared(IMSG_TRACE, kModule.tag, _act_vob_msg_table_adr(), text, first.c_str(), second.c_str());
}

// The state the activity should move to (0: none), in a read transaction.
tbs_status_t choose_move(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t *state) {
    // Uses the public routine's name, so traces and failures from this read level appear under
    // act_ready_wait_trans.
    constexpr const char *routine = "act_ready_wait_trans";
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_checked(__LINE__, activity, {VOB_MTYPE_ACTIVITY});
        status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t master = 0;
    tbs_dbid_t local = 0;
    // Master and local replica are both needed; a failure of either aborts the level.
    tbs_status_t status = obj_get_master(vobh, activity, 0, &master);
    if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // Only the replica that masters the activity moves it; the others replay the move.
    if (master != local) return level.end();
    vob_activity_info_t info{};
    if (const db_status_t db_status = db_activity_get_info(
            level.dbh(), activity, ACT_FETCH_STATE | ACT_FETCH_PROCDEF | ACT_FETCH_PARENT, &info, nullptr, nullptr);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // The fields are copied out before db_activity_free_info releases the record.
    const tbs_dbid_t current = info.state;
    const tbs_dbid_t parent = info.parent;
    const tbs_uuid_t procdef_uuid = info.procdef_uuid;
    db_activity_free_info(level.dbh(), &info);
    int kind = 0;
    status = state_get_sttype_wkobj(vobh, current, &kind);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // Activities outside waiting and ready are never moved; *state stays 0.
    if (kind != STATE_KIND_WAITING && kind != STATE_KIND_READY) return level.end();
    const std::string selector = act_w_selector_of(vobh, activity);
    trace(kMsgCheck, selector, act_w_name_of(vobh, current, kNameSize));
    int target = 0;
    status = target_kind(vobh, activity, parent, &target);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // Already in the target kind, so no move is chosen and *state stays 0.
    if (target == kind) return level.end();
    vob_procdef_rec_t *procdef = nullptr;
    status = procdef_fetch(vobh, &procdef_uuid, nullptr, &procdef);
    if (status == TBS_ST_OK) status = act_find_wait_or_ready_state(vobh, activity, procdef, target, state);
    // The process definition is freed whether or not the state search succeeded.
    if (procdef != nullptr) procdef_free(vobh, procdef);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    trace(kMsgTransitions, selector, act_w_name_of(vobh, *state, kNameSize));
    return level.end();
}

}  // namespace

// Moves the activity between waiting and ready when its parent and dependencies call for it, using
// choose_move's decision and then act_change_state.
extern "C" tbs_status_t act_ready_wait_trans(vob_vob_h_t vobh, tbs_dbid_t activity, const vob_event_info_t *event) {
    constexpr const char *routine = "act_ready_wait_trans";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || activity == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    tbs_dbid_t state = 0;
    // Fails when a transaction is already open, since choose_move opens its own read level and the
    // state change follows after that level ends.
    tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__);
    if (status == TBS_ST_OK) status = choose_move(vobh, activity, &state);
    if (status == TBS_ST_OK && state != 0) status = act_change_state(vobh, activity, state, 1, event, nullptr);
    // Every failure, including one from the in-transaction refusal, prints a warning naming the
    // activity and passes the status back.
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_WARNING, _act_vob_msg_table_adr(), kMsgNotUpdated, act_w_selector_of(vobh, activity).c_str());
    }
    return status;
}
