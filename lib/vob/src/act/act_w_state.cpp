// Requested moves of an activity between the states of its process: the transition rule by
// the kinds of the current and the new state, and the logged state change that stamps the
// actual start and end times.
#include <initializer_list>
#include <string>
#include <vector>

#include "../read_frame.h"
#include "../replay_row.h"
#include "act_w.h"
#include "dbwirelib/db_process_model_procs.h"
#include "../proc/process_write.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/act.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_selector.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/procdef.h"
#include "vobstorlib/state.h"

namespace {

using vob_process::Frame;

// Same module tag as the process-variable writes, used for tracing, internal errors and the
// state-change write.
constexpr vob_read::Module kModule{"vob/act", "lib/vob/act_w"};
// Operation kind used both for the access check on the referenced state and for the recorded
// event.
constexpr vob_op_t kOpChactivity = 63;
// Oplog entry kind of a state change; it also keys the replay row at the end of this file.
constexpr vob_oplog_op_t kOpModactivityState = 118;
// Number of linked objects or children that one cursor call fetches.
constexpr int kBatch = 10;
constexpr size_t kNameSize = 256;
constexpr size_t kLongNameSize = 1024;
// A flag bit in a variable's flags marking it optional; a variable without this bit is required by
// required_variables.
constexpr uint32_t kOptionalVariable = 0x2;

constexpr int kMsgNotDefined = 21;
constexpr int kMsgDependencyUnavailable = 22;
constexpr int kMsgNotStarted = 23;
constexpr int kMsgNotComplete = 24;
constexpr int kMsgChildNotClosed = 26;
constexpr int kMsgNotInProcess = 27;
constexpr int kMsgRequiredVariable = 39;
constexpr int kMsgJumped = 47;
constexpr int kMsgTransitioned = 48;
constexpr int kMsgReadyToWaiting = 51;
constexpr int kMsgParentNotActive = 64;
constexpr int kMsgChildNotOpen = 67;

const imsg_msg_table_t *catalog() { return _act_vob_msg_table_adr(); }

// Prints the message with the name, which is empty when none is given, and returns FAILED. A
// visitor that returns this stops the walk.
tbs_status_t refuse(int text, const std::string &name = {}) {
    imsg_print(IMSG_ERROR, catalog(), text, name.c_str());
    return TBS_ST_FAILED;
}

// Active and complete both count as started for start-type dependencies.
bool started(int kind) { return kind == STATE_KIND_ACTIVE || kind == STATE_KIND_COMPLETE; }

// The kind of the state of another activity, in its own VOB.
tbs_status_t kind_of(vob_vob_h_t vobh, tbs_dbid_t activity, int *kind) {
    return act_get_sttype_wkobj(vobh, activity, kind);
}

// The checks of act_validate_new_state on one activity, with its record and definition.
struct Rules {
    // info refers to the record that validate owns and frees after check returns, so a Rules value
    // must not outlive that call.
    vob_vob_h_t vobh;
    tbs_dbid_t activity;
    const vob_activity_info_t &info;
    tbs_dbid_t new_state;
    int new_kind;

    // Every child in one of the kinds allowed, else text names it.
    tbs_status_t children(std::initializer_list<int> allowed, int text) const {
        // The walk returns the first non-OK status. A child of a kind not listed is refused by
        // name, which ends the walk.
        return act_w_each_child(vobh, activity, [&](vob_vob_h_t, tbs_dbid_t child, bool *) -> tbs_status_t {
            int kind = 0;
            if (const tbs_status_t status = kind_of(vobh, child, &kind); status != TBS_ST_OK) return status;
            for (const int each : allowed) {
                if (each == kind) return TBS_ST_OK;
            }
            return refuse(text, act_w_name_of(vobh, child, kLongNameSize));
        });
    }
    tbs_status_t children_closed() const {
        return children({STATE_KIND_COMPLETE, STATE_KIND_ABANDONED}, kMsgChildNotClosed);
    }
    tbs_status_t children_open() const {
        return children({STATE_KIND_WAITING, STATE_KIND_READY, STATE_KIND_ABANDONED}, kMsgChildNotOpen);
    }
    // The dependencies of types 28 and 29 need the activity depended on started, 30 and 31
    // complete.
    tbs_status_t dependencies(std::initializer_list<int> indexes) const {
        for (const int index : indexes) {
            // Types 28 and 29 accept either started kind; every other index here needs the other
            // activity complete.
            const bool start_kind = index == 28 || index == 29;
            const tbs_status_t status = act_w_each_dependency(
                vobh, activity, index, OBJ_HLINK_TO_OBJ,
                [&](vob_vob_h_t other_vobh, tbs_dbid_t other, bool *) -> tbs_status_t {
                    // act_w_each_dependency passes a null handle and zero dbid for a linked object
                    // it cannot reach, so such a dependency is refused as unavailable.
                    if (other_vobh == nullptr || other == 0) {
                        return refuse(kMsgDependencyUnavailable, act_w_selector_of(other_vobh, other));
                    }
                    int kind = 0;
                    if (const tbs_status_t read = kind_of(other_vobh, other, &kind); read != TBS_ST_OK) return read;
                    if (start_kind ? started(kind) : kind == STATE_KIND_COMPLETE) return TBS_ST_OK;
                    return refuse(start_kind ? kMsgNotStarted : kMsgNotComplete, act_w_selector_of(other_vobh, other));
                });
            // The first index that fails stops the loop; later indexes are not walked.
            if (status != TBS_ST_OK) return status;
        }
        return TBS_ST_OK;
    }
    // Completion checks type 31 before 29, and start checks 28 before 30.
    tbs_status_t completion_dependencies() const { return dependencies({31, 29}); }
    tbs_status_t start_dependencies() const { return dependencies({28, 30}); }
    tbs_status_t required_variables(const vob_procdef_rec_t &procdef) const {
        for (u_int i = 0; i < procdef.pvar_count; ++i) {
            const vob_procdef_pvar_t &pvar = procdef.pvars[i];
            // Optional and unnamed variables are skipped.
            if ((pvar.flags & kOptionalVariable) != 0 || pvar.name == nullptr) continue;
            char *value = nullptr;
            // The value is fetched only to prove it exists; it is freed at once.
            const tbs_status_t status = act_get_process_var(vobh, activity, pvar.name, STG_AREA_HEAP, &value);
            if (status == TBS_ST_OK) {
                act_free_process_var(vobh, value);
                continue;
            }
            // A required variable that is not set is refused by name. Any other read error is
            // returned without a message.
            if (status == TBS_ST_NOT_FOUND) return refuse(kMsgRequiredVariable, pvar.name);
            return status;
        }
        return TBS_ST_OK;
    }
    tbs_status_t assignment() const {
        return act_check_assignment(vobh, info.users, static_cast<int>(info.users_count), activity, new_state,
                                    info.role);
    }
    tbs_status_t parent_active() const {
        // An activity without a parent passes.
        if (info.parent == 0) return TBS_ST_OK;
        int kind = 0;
        if (const tbs_status_t status = kind_of(vobh, info.parent, &kind); status != TBS_ST_OK) return status;
        if (kind == STATE_KIND_ACTIVE) return TBS_ST_OK;
        return refuse(kMsgParentNotActive, act_w_name_of(vobh, info.parent, kLongNameSize));
    }
    // Runs for every new kind except an unknown one, with the new kind passed on.
    tbs_status_t parent_chain() const { return act_validate_parent_tree(vobh, new_kind, info.parent, 1, activity); }

    // The checks the two kinds ask for, in their order.
    tbs_status_t check(int current_kind, const vob_procdef_rec_t &procdef) const {
        // Waiting, ready and abandoned count as open, meaning not yet started.
        const bool open = current_kind == STATE_KIND_WAITING || current_kind == STATE_KIND_READY ||
                          current_kind == STATE_KIND_ABANDONED;
        tbs_status_t status = TBS_ST_OK;
        // then runs a step only while every earlier step succeeded, so the first refusal
        // short-circuits the rest and is the returned status.
        const auto then = [&status](auto step) {
            if (status == TBS_ST_OK) status = step();
        };
        switch (new_kind) {
        // From open, for example ready to complete, the steps run in this order: children_closed,
        // completion_dependencies, required_variables, assignment, start_dependencies, then
        // parent_chain. From active only the first two run before parent_chain. From complete only
        // parent_chain runs.
        case STATE_KIND_COMPLETE:
            if (current_kind != STATE_KIND_COMPLETE) {
                then([&] { return children_closed(); });
                then([&] { return completion_dependencies(); });
            }
            if (open) {
                then([&] { return required_variables(procdef); });
                then([&] { return assignment(); });
                then([&] { return start_dependencies(); });
            }
            break;
        // From active or complete no start checks run, only parent_chain.
        case STATE_KIND_ACTIVE:
            if (open) {
                then([&] { return required_variables(procdef); });
                then([&] { return assignment(); });
                then([&] { return start_dependencies(); });
            }
            break;
        case STATE_KIND_READY:
            // Start dependencies are checked when coming from waiting, ready or abandoned. The
            // active parent is checked from any kind.
            if (current_kind == STATE_KIND_WAITING || open) then([&] { return start_dependencies(); });
            then([&] { return parent_active(); });
            // Children must be open unless the activity comes from waiting.
            if (current_kind != STATE_KIND_WAITING) then([&] { return children_open(); });
            break;
        case STATE_KIND_WAITING:
            // Moving from ready to waiting only prints a warning; it is not refused.
            if (current_kind == STATE_KIND_READY) imsg_print(IMSG_WARNING, catalog(), kMsgReadyToWaiting);
            then([&] { return children_open(); });
            break;
        case STATE_KIND_ABANDONED:
            // Abandoning runs no checks but parent_chain.
            break;
        default:
            // An unknown new kind returns at once, without running parent_chain.
            return vob_read::internal_error(kModule, __LINE__);
        }
        then([&] { return parent_chain(); });
        return status;
    }
};

// Whether the definition lists state (by identifier): as a state of the process, and as a
// transition of from (else null).
const vob_procdef_state_t *find_state(const vob_procdef_rec_t &procdef, const tbs_oid_t &state) {
    // A linear search by OID; it returns the first matching state or null.
    for (u_int i = 0; i < procdef.state_count; ++i) {
        if (tbs_oid_eq(&procdef.states[i].state_oid, &state)) return &procdef.states[i];
    }
    return nullptr;
}
bool is_transition(const vob_procdef_state_t &from, const tbs_oid_t &state) {
    for (u_int i = 0; i < from.successor_count; ++i) {
        if (tbs_oid_eq(&from.successors[i], &state)) return true;
    }
    return false;
}

// procdef is set for the caller, which must free it even when validation fails.
tbs_status_t validate(vob_vob_h_t vobh, vob_read::Level &level, tbs_dbid_t activity, tbs_dbid_t new_state,
                      bool jump, vob_procdef_rec_t **procdef) {
    const db_db_h_t dbh = level.dbh();
    // Mastership of the activity is checked first, then access to the target state under the
    // change-activity operation.
    if (const tbs_status_t status = acc_check_modactivity(vobh, activity); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = acc_check_referenced_objs(vobh, kOpChactivity, 1, &new_state);
        status != TBS_ST_OK) {
        return status;
    }
    vob_activity_info_t info{};
    if (const db_status_t db_status =
            db_activity_get_info(dbh, activity,
                                 ACT_FETCH_STATE | ACT_FETCH_PROCDEF | ACT_FETCH_PARENT | ACT_FETCH_USERS |
                                     ACT_FETCH_ROLE,
                                 &info, nullptr, nullptr);
        db_status != DB_OK) {
        // A failed read returns before the definition is fetched, so procdef stays null.
        return level.fail_db(db_status, __LINE__);
    }
    // Each following step runs only while status is still OK.
    tbs_status_t status = procdef_fetch(vobh, &info.procdef_uuid, nullptr, procdef);
    tbs_oid_t current_oid{};
    tbs_oid_t new_oid{};
    if (status == TBS_ST_OK) status = map_obj_get_oid(vobh, info.state, &current_oid);
    if (status == TBS_ST_OK) status = map_obj_get_oid(vobh, new_state, &new_oid);
    // Without jump the new state must be a successor of the current one, and a current state
    // absent from the definition is an internal error. With jump it need only be a state of the
    // process; if it is not, a warning is printed but the move still fails.
    if (status == TBS_ST_OK && !jump) {
        const vob_procdef_state_t *current = find_state(**procdef, current_oid);
        if (current == nullptr) {
            status = vob_read::internal_error(kModule, __LINE__);
        } else if (!is_transition(*current, new_oid)) {
            imsg_print(IMSG_ERROR, catalog(), kMsgNotDefined, act_w_name_of(vobh, info.state, kNameSize).c_str(),
                       act_w_name_of(vobh, new_state, kNameSize).c_str());
            status = TBS_ST_FAILED;
        }
    } else if (status == TBS_ST_OK && find_state(**procdef, new_oid) == nullptr) {
        imsg_print(IMSG_WARNING, catalog(), kMsgNotInProcess, act_w_name_of(vobh, new_state, kNameSize).c_str());
        status = TBS_ST_FAILED;
    }
    int current_kind = 0;
    int new_kind = 0;
    // The kinds come from the state objects, not from the definition.
    if (status == TBS_ST_OK) status = state_get_sttype_wkobj(vobh, info.state, &current_kind);
    if (status == TBS_ST_OK) status = state_get_sttype_wkobj(vobh, new_state, &new_kind);
    if (status == TBS_ST_OK) status = Rules{vobh, activity, info, new_state, new_kind}.check(current_kind, **procdef);
    // info is freed on every path that gets past the read.
    db_activity_free_info(dbh, &info);
    return status;
}

constexpr vob_process::Layout kChangeLayouts[] = {{kOpModactivityState}};
const vob_process::Write kChange{kModule, "act_change_state", kChangeLayouts};

// The same three fields are read before the move and written after it.
constexpr uint32_t kStateFields = ACT_FETCH_STATE | ACT_FETCH_ACTUAL_START | ACT_FETCH_ACTUAL_END;

struct ChangeState {
    tbs_dbid_t activity;
    tbs_dbid_t new_state;
    bool jump;
    // On a replay these come from the entry in arguments; live, stamp_times computes them. fill
    // logs them either way.
    int64_t actual_start = 0;
    int64_t actual_end = 0;
    int64_t stamp = 0;
    // Kept so that act_change_state can pass it to the dependency refresh after run returns.
    const vob_event_info_t *event = nullptr;

    bool given() const { return activity != 0 && new_state != 0; }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_modactivity_state_t &body = frame.body().body.modactivity_state;
        actual_start = body.actual_start;
        actual_end = body.actual_end;
        stamp = body.dtsm;
        tbs_status_t status = frame.dbid_of(body.activity_oid, &activity);
        if (status == TBS_ST_OK) status = frame.dbid_of(body.state_oid, &new_state);
        return frame.at(__LINE__, status);
    }
    tbs_status_t objects(Frame &frame) {
        // The activity and the state must each have their own meta type, checked in that order.
        if (const tbs_status_t status = frame.check(__LINE__, activity, {VOB_MTYPE_ACTIVITY}); status != TBS_ST_OK) {
            return status;
        }
        return frame.check(__LINE__, new_state, {VOB_MTYPE_STATE});
    }
    tbs_status_t access(Frame &frame) {
        // Only the referenced state is checked here.
        return frame.at(__LINE__, acc_check_referenced_objs(frame.vobh(), kOpChactivity, 1, &new_state));
    }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event_dbid) {
        event = frame.event();
        vob_activity_info_t info{};
        if (const db_status_t db_status = db_activity_get_info(frame.dbh(), activity, kStateFields, &info, nullptr,
                                                               nullptr);
            db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        // The old values are copied before info is freed.
        const tbs_dbid_t old_state = info.state;
        const int64_t start = info.actual_start;
        const int64_t end = info.actual_end;
        db_activity_free_info(frame.dbh(), &info);
        // stamp_times must run before the update, because it sets the times written below.
        if (const tbs_status_t status = stamp_times(frame, old_state, start, end); status != TBS_ST_OK) return status;
        vob_activity_info_t update{};
        // Only the fields in kStateFields are written, so the zeroed rest of update is not stored.
        update.state = new_state;
        update.actual_start = actual_start;
        update.actual_end = actual_end;
        if (const db_status_t db_status = db_activity_set_info(frame.dbh(), activity, kStateFields, &update);
            db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        std::string comment;
        // While replaying, the comment stays empty. Live, it names the old and new states, and
        // jump picks the wording.
        if (!frame.replaying()) {
            char text[2 * kNameSize + 64] = "";
            imsg_snprintf(text, sizeof text, catalog(), jump ? kMsgJumped : kMsgTransitioned,
                          act_w_name_of(frame.vobh(), old_state, kNameSize).c_str(),
                          act_w_name_of(frame.vobh(), new_state, kNameSize).c_str());
            comment = text;
        }
        return frame.at(__LINE__, vob_write::record_event(frame.vobh(), activity, VOB_EVKIND_MODIFY, kOpChactivity,
                                                          frame.event(), comment.c_str(), event_dbid));
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_oplog_modactivity_state_t &entry = body.body.modactivity_state;
        // These hold the values just written, so a replay stores the same times and stamp.
        entry.actual_start = actual_start;
        entry.actual_end = actual_end;
        entry.dtsm = stamp;
        tbs_status_t status = frame.oid_of(activity, &entry.activity_oid);
        if (status == TBS_ST_OK) status = frame.oid_of(new_state, &entry.state_oid);
        return frame.at(__LINE__, status);
    }

private:
    // The modification time, and live the actual times the move gives (a replay has them).
    tbs_status_t stamp_times(Frame &frame, tbs_dbid_t old_state, int64_t start, int64_t end) {
        // A replay stores the logged stamp as the modification time and keeps the logged actual
        // times.
        if (frame.replaying()) {
            if (const db_status_t db_status = db_activity_set_dtsm(frame.dbh(), activity, stamp); db_status != DB_OK) {
                return frame.fail_db(db_status, __LINE__);
            }
            return TBS_ST_OK;
        }
        // Live, touch updates the modification time and returns it in stamp, which then stamps the
        // actual times.
        if (const db_status_t db_status = db_activity_touch(frame.dbh(), activity, &stamp); db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        int new_kind = 0;
        int old_kind = 0;
        tbs_status_t status = state_get_sttype_wkobj(frame.vobh(), new_state, &new_kind);
        if (status == TBS_ST_OK) status = state_get_sttype_wkobj(frame.vobh(), old_state, &old_kind);
        if (status != TBS_ST_OK) return frame.at(__LINE__, status);
        actual_start = start;
        actual_end = end;
        // Entering active sets a start only if none exists and clears the end. Entering complete
        // from another kind stamps the end, plus the start if it was zero; complete to complete
        // keeps both. Any other kind clears the end and keeps the start. For example, ready to
        // active with no start gives start = stamp and end = 0.
        if (new_kind == STATE_KIND_ACTIVE) {
            if (actual_start == 0) actual_start = stamp;
            actual_end = 0;
        } else if (new_kind == STATE_KIND_COMPLETE) {
            if (old_kind != STATE_KIND_COMPLETE) {
                actual_end = stamp;
                if (actual_start == 0) actual_start = stamp;
            }
        } else {
            actual_end = 0;
        }
        return TBS_ST_OK;
    }
};

}  // namespace

// Falls back to the not-available text when the handle is null, the dbid is zero, the lookup fails
// or the selector is empty.
std::string act_w_selector_of(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    char selector[kLongNameSize] = "";
    if (vobh == nullptr || dbid == 0 || obj_get_selector(vobh, dbid, sizeof selector, selector) != TBS_ST_OK ||
        selector[0] == '\0') {
        imsg_snprintf(selector, sizeof selector, catalog(), ACT_MSG_NOT_AVAILABLE);
    }
    return selector;
}

tbs_status_t act_w_each_dependency(vob_vob_h_t vobh, tbs_dbid_t activity, int index, int direction,
                                   const ActVisit &visit) {
    tbs_dbid_t hltype = 0;
    // The index names a well-known object that gives the hyperlink type. A zero type means no
    // links, which passes.
    if (const tbs_status_t status = map_get_wk_obj(vobh, index, &hltype); status != TBS_ST_OK) return status;
    if (hltype == 0) return TBS_ST_OK;
    ob_cursor_t *cursor = nullptr;
    // Links are fetched kBatch at a time, and the loop goes on while the cursor is non-null after
    // a fetch.
    do {
        vob_vob_h_t vobhs[kBatch] = {};
        tbs_dbid_t dbids[kBatch] = {};
        int unavailable[kBatch] = {};
        int count = 0;
        if (const tbs_status_t status = obj_next_hlink_objs(vobh, activity, hltype, direction, &cursor, kBatch, vobhs,
                                                            dbids, unavailable, &count);
            status != TBS_ST_OK) {
            // The cursor is closed on an error or early stop; when the loop ends normally it is
            // already null.
            if (cursor != nullptr) ob_cursor_close(vobh, &cursor);
            return status;
        }
        for (int i = 0; i < count; ++i) {
            // An unreachable entry is still visited, as null and 0, so the visitor decides how to
            // treat it.
            const bool missing = vobhs[i] == nullptr || unavailable[i] != 0 || dbids[i] == 0;
            bool stop = false;
            const tbs_status_t status = missing ? visit(nullptr, 0, &stop) : visit(vobhs[i], dbids[i], &stop);
            if (status != TBS_ST_OK || stop) {
                if (cursor != nullptr) ob_cursor_close(vobh, &cursor);
                return status;
            }
        }
    } while (cursor != nullptr);
    return TBS_ST_OK;
}

// Same batching and cursor handling as the dependency walk; every child is visited with the
// activity's own handle.
tbs_status_t act_w_each_child(vob_vob_h_t vobh, tbs_dbid_t activity, const ActVisit &visit) {
    ob_cursor_t *cursor = nullptr;
    do {
        tbs_dbid_t children[kBatch] = {};
        int count = 0;
        if (const tbs_status_t status = act_next_child_activities(vobh, activity, &cursor, kBatch, children, &count);
            status != TBS_ST_OK) {
            if (cursor != nullptr) ob_cursor_close(vobh, &cursor);
            return status;
        }
        for (int i = 0; i < count; ++i) {
            bool stop = false;
            const tbs_status_t status = visit(vobh, children[i], &stop);
            if (status != TBS_ST_OK || stop) {
                if (cursor != nullptr) ob_cursor_close(vobh, &cursor);
                return status;
            }
        }
    } while (cursor != nullptr);
    return TBS_ST_OK;
}

extern "C" tbs_status_t act_validate_new_state(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t new_state,
                                               int jump) {
    constexpr const char *routine = "act_validate_new_state";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || activity == 0 || new_state == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    // Opens the level and checks that the activity is one.
    if (const tbs_status_t status = level.start_checked(__LINE__, activity, {VOB_MTYPE_ACTIVITY});
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = vob_read::check_object(vobh, kModule, routine, __LINE__, new_state,
                                                           {VOB_MTYPE_STATE});
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    vob_procdef_rec_t *procdef = nullptr;
    const tbs_status_t status = validate(vobh, level, activity, new_state, jump != 0, &procdef);
    // procdef is freed whatever the outcome.
    if (procdef != nullptr) procdef_free(vobh, procdef);
    if (status != TBS_ST_OK) {
        // A database failure was reported and the level aborted already.
        if (level.dbh() == nullptr) return status;
        return level.fail(status, __LINE__);
    }
    return level.end();
}

extern "C" tbs_status_t act_change_state(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t new_state, int jump,
                                         const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    // The refresh after a replay opens transactions of its own, on other activities and VOBs.
    if (vobh != nullptr) {
        // A call made inside an open transaction is refused, so the refresh below does not run
        // inside one.
        if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, kChange.routine, __LINE__);
            status != TBS_ST_OK) {
            return status;
        }
    }
    ChangeState steps{activity, new_state, jump != 0};
    const tbs_status_t status = vob_process::run(vobh, kChange, event, entry, steps);
    // A live call or a failure returns here; only a replayed entry goes on.
    if (status != TBS_ST_OK || entry == nullptr) return status;
    if (const tbs_status_t open = vob_read::refuse_in_transaction(vobh, kModule, kChange.routine, __LINE__);
        open != TBS_ST_OK) {
        return open;
    }
    (void)act_check_ready_wait_dependencies(vobh, steps.activity, steps.event);
    return TBS_ST_OK;
}

VOB_REPLAY_ROW({kOpModactivityState}, {.write = [](const vob_replay::Call &call) {
                   // A replay passes only the handle and entry; the activity, state and times come
                   // from the entry.
                   return act_change_state(call.vobh, 0, 0, 0, nullptr, call.entry);
               }});
