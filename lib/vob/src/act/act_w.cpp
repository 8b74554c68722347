// Activity writes: the validation of a role map about to be set, the change of an activity's
// process and the searches for states in a process definition.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../read_frame.h"
#include "act_vob_modcnt.h"
#include "act_w.h"
#include "dbwirelib/db_procdef_procs.h"
#include "dbwirelib/db_process_model_procs.h"
#include "kssvclib/grow_array.h"
#include "../proc/process_write.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/act.h"
#include "vobstorlib/act_dep.h"
#include "vobstorlib/actype.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/procdef.h"
#include "vobstorlib/state.h"
#include "vobstorlib/ver.h"
#include "../replay_row.h"

namespace {

// Module tag and source name of the activity writes.
constexpr vob_read::Module kModule{"vob/act", "lib/vob/act_w"};
// Operation code passed to the access checks of the role map and recorded with the process-change
// event.
constexpr vob_op_t kOpChactivity = 63;
// Initial capacity of the path of roles used by the cycle search.
constexpr size_t kPathCapacity = 32;
// Default buffer size for object names.
constexpr size_t kNameSize = 256;

const imsg_msg_table_t *catalog() { return _act_vob_msg_table_adr(); }

// Returns the object's name, or the not-available text when it cannot be read.
std::string name_of(vob_vob_h_t vobh, tbs_dbid_t dbid, size_t size = kNameSize) {
    return act_w_name_of(vobh, dbid, size);
}

// Prints the message with up to two strings, the second empty by default, and returns
// TBS_ST_FAILED.
tbs_status_t refuse(int text, const std::string &first, const std::string &second = {}) {
    imsg_print(IMSG_ERROR, catalog(), text, first.c_str(), second.c_str());
    return TBS_ST_FAILED;
}

// Each member by its kind: roles ordinary, a predefined user alone.
tbs_status_t check_members(vob_vob_h_t vobh, const tbs_dbid_t *members, int count) {
    // Each member must be a role or a user. obj_find_wkobj gives a nonzero index for a well-known
    // object. A predefined role is always refused, while a predefined user passes only when it is
    // the sole member.
    for (int i = 0; i < count; ++i) {
        vob_mtype_t mtype = 0;
        int index = 0;
        if (const tbs_status_t status = map_obj_get_mtype(vobh, members[i], &mtype); status != TBS_ST_OK) {
            return status;
        }
        if (mtype != VOB_MTYPE_ROLE && mtype != VOB_MTYPE_USER) {
            return vob_read::invalid_arg(kModule, "act_check_role_map", __LINE__);
        }
        if (const tbs_status_t status = obj_find_wkobj(vobh, members[i], &index); status != TBS_ST_OK) return status;
        if (index == 0) continue;
        if (mtype == VOB_MTYPE_ROLE) return refuse(ACT_MSG_PREDEFINED_ROLE_MEMBER, name_of(vobh, members[i]));
        if (count > 1) return refuse(ACT_MSG_PREDEFINED_USER_WITH_OTHERS, name_of(vobh, members[i]));
    }
    return TBS_ST_OK;
}

}  // namespace

// The checks run in order and stop at the first failure: the role is not predefined, the role and
// members pass the access check, the members pass check_members, and no cycle is found. The work
// runs in a read level, which a failure ends with level.fail.
tbs_status_t act_check_role_map(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t role, const tbs_dbid_t *members,
                                int count) {
    static constexpr const char *kRoutine = "act_check_role_map";
    vob_read::trace_called(kModule, kRoutine);
    if (vobh == nullptr || activity == 0 || role == 0 || count < 0 || (count > 0 && members == nullptr)) {
        return vob_read::invalid_arg(kModule, kRoutine, __LINE__);
    }
    vob_read::Level level(vobh, kModule, kRoutine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    int index = 0;
    tbs_status_t status = obj_find_wkobj(vobh, role, &index);
    if (status == TBS_ST_OK && index != 0) status = refuse(ACT_MSG_PREDEFINED_ROLE_MAP, name_of(vobh, role));
    if (status == TBS_ST_OK) status = acc_check_referenced_objs(vobh, kOpChactivity, 1, &role);
    if (status == TBS_ST_OK && count > 0) status = acc_check_referenced_objs(vobh, kOpChactivity, count, members);
    if (status == TBS_ST_OK) status = check_members(vobh, members, count);
    if (status == TBS_ST_OK) {
        // The path starts with role alone. It is heap storage that the search may reallocate, and
        // it is freed here whatever the outcome.
        auto *path = static_cast<tbs_dbid_t *>(grow_array_create(STG_AREA_HEAP, sizeof(tbs_dbid_t), kPathCapacity));
        if (path == nullptr) {
            status = TBS_ST_NO_MEMORY;
        } else {
            path[0] = role;
            status = check_rolemap_cycles(vobh, activity, role, members, count, &path, 1);
            grow_array_free(path);
        }
    }
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

// A depth-first walk. path holds the chain of roles from the top role down to role. A member that
// is already on the path closes a cycle. For example, A maps B and B maps A: with path [A], B's
// map [A] is walked with path [A, B], and A is found on it, so the call is refused naming B and A.
tbs_status_t check_rolemap_cycles(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t role, const tbs_dbid_t *members,
                                  int count, tbs_dbid_t **path, int path_length) {
    static constexpr const char *kRoutine = "check_rolemap_cycles";
    vob_read::Level level(vobh, kModule, kRoutine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    tbs_status_t status = TBS_ST_OK;
    for (int i = 0; status == TBS_ST_OK && i < count; ++i) {
        const tbs_dbid_t member = members[i];
        vob_mtype_t mtype = 0;
        status = map_obj_get_mtype(vobh, member, &mtype);
        // Users end a branch. A failed type read also leaves through continue, and the loop
        // condition then stops on the status.
        if (status != TBS_ST_OK || mtype == VOB_MTYPE_USER) continue;
        if (mtype != VOB_MTYPE_ROLE) {
            status = vob_read::internal_error(kModule, __LINE__);
            break;
        }
        if (std::find(*path, *path + path_length, member) != *path + path_length) {
            status = refuse(ACT_MSG_ROLEMAP_CYCLE, name_of(vobh, role), name_of(vobh, member));
            break;
        }
        tbs_dbid_t *inner = nullptr;
        int inner_count = 0;
        status = act_get_role_map(vobh, activity, member, STG_AREA_HEAP, &inner, &inner_count);
        // A role without its own map is fine deeper down. A direct member, at path length 1, must
        // still resolve to at least one user, or it is refused as undefined.
        if (status == TBS_ST_NOT_FOUND) {
            status = TBS_ST_OK;
            if (path_length > 1) continue;
            // A direct member without a map of its own must at least stand for some user here.
            tbs_dbid_t *users = nullptr;
            int user_count = 0;
            status = act_get_role_map_users(vobh, activity, member, STG_AREA_HEAP, &users, &user_count);
            if (status == TBS_ST_OK && users != nullptr) act_free_role_map_users(vobh, users, user_count);
            if (status == TBS_ST_NOT_FOUND || (status == TBS_ST_OK && user_count == 0)) {
                status = refuse(ACT_MSG_ROLE_UNDEFINED, name_of(vobh, member));
            }
            continue;
        }
        if (status != TBS_ST_OK) break;
        // *path is updated so the caller keeps the reallocated array. The member is added only for
        // the nested call, since path_length itself does not change at this level.
        auto *grown = static_cast<tbs_dbid_t *>(grow_array_reserve(*path, static_cast<size_t>(path_length) + 1));
        if (grown == nullptr) {
            status = TBS_ST_NO_MEMORY;
        } else {
            *path = grown;
            grown[path_length] = member;
            status = check_rolemap_cycles(vobh, activity, member, inner, inner_count, path, path_length + 1);
        }
        // The member's own map is freed after the nested search, whatever that search returned.
        if (inner != nullptr) act_free_role_map(vobh, inner, inner_count);
    }
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

namespace {

using vob_process::Frame;

constexpr size_t kLongNameSize = 1024;
constexpr size_t kSelectorSize = 1024;
// Fields read and written by the process change: definition, state and flags.
constexpr uint32_t kProcessFields = ACT_FETCH_PROCDEF | ACT_FETCH_STATE | ACT_FETCH_FLAGS;
// Bit of a definition's process_flags that marks an isolated process.
constexpr uint32_t kProcessIsolated = 0x1;
// Message number printed when a child or dependency activity cannot be reached.
constexpr int kMsgDependencyUnavailable = 22;

// Oplog layout of the process change and the write description run by vob_process::run.
constexpr vob_process::Layout kChangeLayouts[] = {{VOB_OPLOG_OP_MODACTIVITY_PROCESS}};
const vob_process::Write kChange{kModule, "act_change_process", kChangeLayouts};

// The state a definition names, with its kind: a state unknown to the VOB is message 18 and
// 1001; a failed kind read is returned.
tbs_status_t state_of(vob_vob_h_t vobh, tbs_dbid_t activity, const tbs_oid_t &oid, tbs_dbid_t *state, int *kind) {
    // The oid is copied because map_obj_oid_to_dbid takes a non-const pointer. An unknown state is
    // reported with its oid text and the activity's name.
    tbs_oid_t wanted = oid;
    if (const tbs_status_t status = map_obj_oid_to_dbid(vobh, &wanted, state); status != TBS_ST_OK) {
        char text[TBS_ID_STR_SIZE];
        imsg_print(IMSG_ERROR, catalog(), ACT_MSG_STATE_PROBLEM, tbs_oid_to_str(&oid, text),
                   name_of(vobh, activity, kLongNameSize).c_str(), tbs_strerror(status));
        return TBS_ST_FAILED;
    }
    return state_get_sttype_wkobj(vobh, *state, kind);
}

// The active state the first ready state of procdef leads to, the only one.
tbs_status_t first_active(vob_vob_h_t vobh, tbs_dbid_t activity, const vob_procdef_rec_t &procdef,
                          tbs_dbid_t *state) {
    const vob_procdef_state_t *ready = nullptr;
    for (u_int i = 0; i < procdef.state_count && ready == nullptr; ++i) {
        tbs_dbid_t found = 0;
        int kind = 0;
        if (const tbs_status_t status = state_of(vobh, activity, procdef.states[i].state_oid, &found, &kind);
            status != TBS_ST_OK) {
            return status;
        }
        if (kind == STATE_KIND_READY) ready = &procdef.states[i];
    }
    if (ready == nullptr) return refuse(ACT_MSG_NO_READY_STATE, name_of(vobh, activity, kLongNameSize));
    tbs_dbid_t target = 0;
    for (u_int i = 0; i < ready->successor_count; ++i) {
        tbs_dbid_t found = 0;
        int kind = 0;
        if (const tbs_status_t status = state_of(vobh, activity, ready->successors[i], &found, &kind);
            status != TBS_ST_OK) {
            return status;
        }
        if (kind != STATE_KIND_ACTIVE) continue;
        if (target != 0) return refuse(ACT_MSG_ACTIVE_TRANSITION_NOT_SINGLE, "");
        target = found;
    }
    if (target == 0) return refuse(ACT_MSG_NO_ACTIVE_TRANSITION, "");
    *state = target;
    return TBS_ST_OK;
}

// Undeclared when no named variable of procdef matches. Entries without a name are skipped.
bool declares(const vob_procdef_rec_t &procdef, const std::string &name) {
    for (u_int i = 0; i < procdef.pvar_count; ++i) {
        if (procdef.pvars[i].name != nullptr && name == procdef.pvars[i].name) return true;
    }
    return false;
}

// One process change, driven by vob_process::run through its members. procdef is fetched by fetch
// and stays here until act_change_process frees it. new_state is set by choose_state and recorded
// by fill.
struct ChangeProcess {
    tbs_dbid_t activity;
    tbs_dbid_t version;
    // When zero, the change is applied but no oplog entry is written.
    int logged;
    // State named by a replayed entry, used instead of the one choose_state would pick.
    tbs_dbid_t body_state = 0;
    tbs_uuid_t procdef_uuid{};
    vob_procdef_rec_t *procdef = nullptr;  // released by the caller
    tbs_dbid_t new_state = 0;
    const vob_event_info_t *event = nullptr;

    // True only when both the activity and the version dbid are set.
    bool given() const { return activity != 0 && version != 0; }
    // Fills the dbids and the definition uuid from a replayed entry's body. Any failed oid lookup
    // is reported at this line.
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_modactivity_process_t &body = frame.body().body.modactivity_process;
        procdef_uuid = body.proc_instance_uuid;
        tbs_status_t status = frame.dbid_of(body.activity_oid, &activity);
        if (status == TBS_ST_OK) status = frame.dbid_of(body.proc_ver_oid, &version);
        if (status == TBS_ST_OK) status = frame.dbid_of(body.state_oid, &body_state);
        return frame.at(__LINE__, status);
    }
    tbs_status_t objects(Frame &frame) {
        // The activity must be an activity, and the version an ordinary or derived-object version.
        if (const tbs_status_t status = frame.check(__LINE__, activity, {VOB_MTYPE_ACTIVITY}); status != TBS_ST_OK) {
            return status;
        }
        return frame.check(__LINE__, version, {VOB_MTYPE_VERSION, VOB_MTYPE_DO_VERSION});
    }
    tbs_status_t access(Frame &frame) { return frame.at(__LINE__, acc_check_modactivity(frame.vobh(), activity)); }
    // The current flags, state and definition uuid are read first, and the info is freed whatever
    // change returns.
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event_dbid) {
        event = frame.event();
        vob_activity_info_t info{};
        if (const db_status_t db_status =
                db_activity_get_info(frame.dbh(), activity, kProcessFields, &info, nullptr, nullptr);
            db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        const tbs_status_t status = change(frame, info, event_dbid);
        db_activity_free_info(frame.dbh(), &info);
        return status;
    }
    // Writes the oplog body from the dbids. It records new_state, so a replay applies the state
    // chosen live.
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_oplog_modactivity_process_t &entry = body.body.modactivity_process;
        entry.proc_instance_uuid = procdef_uuid;
        tbs_status_t status = frame.oid_of(activity, &entry.activity_oid);
        if (status == TBS_ST_OK) status = frame.oid_of(version, &entry.proc_ver_oid);
        if (status == TBS_ST_OK) status = frame.oid_of(new_state, &entry.state_oid);
        return frame.at(__LINE__, status);
    }

private:
    // The steps run in order, each returning on failure: fetch the definition, check isolation,
    // choose the state, map the variables, write the info, move the definition references, then
    // record the event.
    tbs_status_t change(Frame &frame, const vob_activity_info_t &info, tbs_dbid_t *event_dbid) {
        vob_vob_h_t vobh = frame.vobh();
        if (const tbs_status_t status = fetch(frame); status != TBS_ST_OK) return status;
        const bool isolated_process = (procdef->process_flags & kProcessIsolated) != 0;
        // An isolated activity that already has a timeline can move only to an isolated process.
        if ((info.flags & ACT_FLAG_ISOLATED) != 0 && (info.flags & ACT_FLAG_TIMELINE) != 0 && !isolated_process) {
            imsg_print(IMSG_ERROR, catalog(), ACT_MSG_NEEDS_ISOLATION);
            return frame.at(__LINE__, TBS_ST_FAILED);
        }
        if (const tbs_status_t status = choose_state(frame, info.state); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = map_variables(frame); status != TBS_ST_OK) return status;

        vob_activity_info_t update{};
        // The isolated bit follows the new process, and every other flag is kept.
        update.flags = (info.flags & ~static_cast<uint32_t>(ACT_FLAG_ISOLATED)) |
                       (isolated_process ? static_cast<uint32_t>(ACT_FLAG_ISOLATED) : 0u);
        update.procdef_uuid = procdef_uuid;
        update.state = new_state;
        if (const db_status_t db_status = db_activity_set_info(frame.dbh(), activity, kProcessFields, &update);
            db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        // The new definition gains a reference before the old one loses its own. A nil old uuid
        // means there was none to drop.
        if (const tbs_status_t status = procdef_add_ref(vobh, &procdef_uuid); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        const tbs_uuid_t nil{};
        if (!tbs_uuid_eq(&info.procdef_uuid, &nil)) {
            if (const tbs_status_t status = procdef_rm_ref(vobh, &info.procdef_uuid, 0); status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        char comment[kSelectorSize + 64] = "";
        // The comment naming the version is built only live. A replay records an empty comment.
        if (!frame.replaying()) {
            char idstr[kSelectorSize] = "";
            if (ver_get_idstr(vobh, version, sizeof idstr, idstr) != TBS_ST_OK) {
                imsg_snprintf(idstr, sizeof idstr, catalog(), ACT_MSG_NOT_AVAILABLE);
            }
            imsg_snprintf(comment, sizeof comment, catalog(), ACT_MSG_PROCESS_CHANGED, idstr);
        }
        // With logged zero, the frame writes no oplog entry for this change.
        if (!logged) frame.no_entry();
        return frame.at(__LINE__, vob_write::record_event(vobh, activity, VOB_EVKIND_MODIFY, kOpChactivity,
                                                          frame.event(), comment, event_dbid));
    }

    // The new definition: live, the one of version, which must belong to the process element
    // of the activity's type; replayed, the one the entry names.
    tbs_status_t fetch(Frame &frame) {
        vob_vob_h_t vobh = frame.vobh();
        // A replay fetches the definition by the uuid read from the entry, without checking the
        // type.
        if (frame.replaying()) return frame.at(__LINE__, procdef_fetch(vobh, &procdef_uuid, nullptr, &procdef));
        tbs_dbid_t actype = 0;
        tbs_dbid_t type_elem = 0;
        tbs_dbid_t ver_elem = 0;
        char selector[kSelectorSize] = "";
        tbs_status_t status = map_obj_get_type(vobh, activity, &actype);
        if (status == TBS_ST_OK) status = actype_find_procdef(vobh, actype, nullptr, &type_elem, sizeof selector, selector);
        if (status == TBS_ST_OK) status = ver_get_elem(vobh, version, &ver_elem);
        if (status != TBS_ST_OK) return frame.at(__LINE__, status);
        // A type without a process element, or a version of another element, is refused.
        if (type_elem == 0 || type_elem != ver_elem) {
            imsg_print(IMSG_ERROR, catalog(), ACT_MSG_NOT_PROCESS_ELEMENT);
            return frame.at(__LINE__, TBS_ST_FAILED);
        }
        return frame.at(__LINE__, procdef_fetch_for_ver(vobh, version, &procdef_uuid, &procdef));
    }

    // A current state the new definition lacks gives way to its first waiting state.
    tbs_status_t choose_state(Frame &frame, tbs_dbid_t current) {
        // A replay uses the recorded state, so the same state results whatever the replaying VOB
        // holds.
        if (frame.replaying()) {
            new_state = body_state;
            return TBS_ST_OK;
        }
        new_state = current;
        vob_vob_h_t vobh = frame.vobh();
        tbs_oid_t oid{};
        // A current state of 0 skips the search, so it always falls through to the warning and the
        // waiting state.
        if (current != 0) {
            if (const tbs_status_t status = map_obj_get_oid(vobh, current, &oid); status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
            for (u_int i = 0; i < procdef->state_count; ++i) {
                if (tbs_oid_eq(&procdef->states[i].state_oid, &oid)) return TBS_ST_OK;
            }
        }
        // The warning only reports the change: the waiting state found next becomes new_state, and
        // a failed search fails the change.
        imsg_print(IMSG_WARNING, catalog(), ACT_MSG_STATE_NOT_IN_PROCESS, name_of(vobh, current).c_str(),
                   name_of(vobh, activity, kLongNameSize).c_str());
        return frame.at(__LINE__,
                        act_find_wait_or_ready_state(vobh, activity, procdef, STATE_KIND_WAITING, &new_state));
    }

    // Variables the new definition does not declare go, save the layer's own and, in a
    // project VOB, where definitions declare none, every one; declared ones the activity lacks
    // get their initial values.
    tbs_status_t map_variables(Frame &frame) {
        vob_vob_h_t vobh = frame.vobh();
        int vob_type = MAP_VOB_ORDINARY;
        if (const tbs_status_t status = map_get_vob_type(vobh, &vob_type); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // The names first: a deletion during the walk would move its cursor.
        std::vector<std::string> names;
        ob_cursor_t *cursor = nullptr;
        do {
            char *name = nullptr;
            char *value = nullptr;
            if (const tbs_status_t status = act_next_process_var(vobh, activity, &cursor, STG_AREA_HEAP, &name, &value);
                status != TBS_ST_OK) {
                ob_cursor_close(vobh, &cursor);
                return frame.at(__LINE__, status);
            }
            // A null cursor after a successful call marks the end of the walk.
            if (cursor == nullptr) break;
            names.emplace_back(name);
            act_free_next_process_var(vobh, name, value);
        } while (true);
        for (const std::string &name : names) {
            // In a project VOB every variable stays. ACT_VOB_MODCNT stays everywhere.
            if (vob_type == MAP_VOB_PROJECT || name == act_vob_modcnt::kVariable || declares(*procdef, name)) continue;
            if (const db_status_t db_status = db_process_delete_var(frame.dbh(), activity, name.c_str());
                db_status != DB_OK) {
                return frame.fail_db(db_status, __LINE__);
            }
        }
        for (u_int i = 0; i < procdef->pvar_count; ++i) {
            const vob_procdef_pvar_t &pvar = procdef->pvars[i];
            // Only declared variables with an initial value are considered. A variable that
            // already exists keeps its value.
            if (pvar.name == nullptr || pvar.initial_value == nullptr) continue;
            char *value = nullptr;
            const tbs_status_t status = act_get_process_var(vobh, activity, pvar.name, STG_AREA_HEAP, &value);
            if (status == TBS_ST_OK) {
                act_free_process_var(vobh, value);
                continue;
            }
            if (status != TBS_ST_NOT_FOUND) return frame.at(__LINE__, status);
            if (const db_status_t db_status =
                    db_process_set_var(frame.dbh(), activity, pvar.name, pvar.type, pvar.mtype, pvar.initial_value);
                db_status != DB_OK) {
                return frame.fail_db(db_status, __LINE__);
            }
        }
        return TBS_ST_OK;
    }
};

}  // namespace

extern "C" tbs_status_t act_change_process(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t version,
                                           const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                           int logged) {
    // A replay ends with the waiting/ready refresh, which opens transactions of its own: it must
    // not start inside one, or its commit would leave the refresh undone.
    if (entry != nullptr && vobh != nullptr) {
        if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, kChange.routine, __LINE__);
            status != TBS_ST_OK) {
            return status;
        }
    }
    // A replay passes 0 for activity and version, and arguments fills them from the entry.
    ChangeProcess steps{activity, version, logged};
    const tbs_status_t status = vob_process::run(vobh, kChange, event, entry, steps);
    // The fetched definition is freed here whatever the change returned.
    if (steps.procdef != nullptr) procdef_free(vobh, steps.procdef);
    // Only a successful replay is followed by the refresh, whose status is ignored.
    if (status == TBS_ST_OK && entry != nullptr) {
        (void)act_check_ready_wait_dependencies(vobh, steps.activity, steps.event);
    }
    return status;
}

// Returns the first state of procdef, in order, whose kind is kind. When there is none, the
// refusal names the state type that kind selects.
extern "C" tbs_status_t act_find_wait_or_ready_state(vob_vob_h_t vobh, tbs_dbid_t activity,
                                                     const vob_procdef_rec_t *procdef, int kind, tbs_dbid_t *state) {
    constexpr const char *routine = "act_find_wait_or_ready_state";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || activity == 0 || procdef == nullptr || state == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    *state = 0;
    for (u_int i = 0; i < procdef->state_count; ++i) {
        tbs_dbid_t found = 0;
        int found_kind = 0;
        if (const tbs_status_t status = state_of(vobh, activity, procdef->states[i].state_oid, &found, &found_kind);
            status != TBS_ST_OK) {
            return status;
        }
        if (found_kind == kind) {
            *state = found;
            return TBS_ST_OK;
        }
    }
    tbs_dbid_t sttype = 0;
    // kind is used as a well-known-object index. A failed lookup leaves 0, and name_of then prints
    // the not-available text if that name cannot be read.
    if (map_get_wk_obj(vobh, kind, &sttype) != TBS_ST_OK) sttype = 0;
    return refuse(ACT_MSG_NO_STATE_OF_KIND, name_of(vobh, sttype), name_of(vobh, activity, kLongNameSize));
}

extern "C" tbs_status_t act_find_first_active_state(vob_vob_h_t vobh, tbs_dbid_t activity,
                                                    const tbs_uuid_t *procdef_uuid, tbs_dbid_t *state) {
    constexpr const char *routine = "act_find_first_active_state";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || activity == 0 || procdef_uuid == nullptr || state == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    *state = 0;
    // The activity is checked as an activity inside a read level, and the fetched definition is
    // freed before the level ends.
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_checked(__LINE__, activity, {VOB_MTYPE_ACTIVITY});
        status != TBS_ST_OK) {
        return status;
    }
    vob_procdef_rec_t *procdef = nullptr;
    if (const tbs_status_t status = procdef_fetch(vobh, procdef_uuid, nullptr, &procdef); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    const tbs_status_t status = first_active(vobh, activity, *procdef, state);
    procdef_free(vobh, procdef);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

extern "C" tbs_status_t act_check_ready_wait_dependencies(vob_vob_h_t vobh, tbs_dbid_t activity,
                                                          const vob_event_info_t *event) {
    constexpr const char *routine = "act_check_ready_wait_dependencies";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || activity == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    (void)act_ready_wait_trans(vobh, activity, event);
    // The activities to visit are read first: a move between two batches would run inside the
    // walk's cursor.
    std::vector<std::pair<vob_vob_h_t, tbs_dbid_t>> affected;
    // Unreachable activities, a null handle or a zero dbid, only draw a warning, so one missing
    // link does not stop the walk.
    const auto add = [&](vob_vob_h_t other_vobh, tbs_dbid_t other, bool *) -> tbs_status_t {
        if (other_vobh == nullptr || other == 0) {
            imsg_print(IMSG_WARNING, catalog(), kMsgDependencyUnavailable, act_w_selector_of(other_vobh, other).c_str());
        } else {
            affected.emplace_back(other_vobh, other);
        }
        return TBS_ST_OK;
    };
    if (const tbs_status_t status = act_w_each_child(vobh, activity, add); status != TBS_ST_OK) return status;
    // Dependencies are gathered through the two hyperlink indices listed, from the activity's
    // side.
    for (const int index : {28, 30}) {
        if (const tbs_status_t status = act_w_each_dependency(vobh, activity, index, OBJ_HLINK_FROM_OBJ, add);
            status != TBS_ST_OK) {
            return status;
        }
    }
    // Each gathered activity is moved with its own handle, and every status is ignored.
    for (const auto &[other_vobh, other] : affected) (void)act_ready_wait_trans(other_vobh, other, event);
    return TBS_ST_OK;
}

namespace {

// Sets (set) or clears the bits of the activity's flags when that changes them.
tbs_status_t change_flags(vob_vob_h_t vobh, const char *routine, tbs_dbid_t activity, uint32_t bits, bool set) {
    // Both public flag calls reach this unlogged write, which checks the activity's type first.
    if (vobh == nullptr || activity == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    return vob_process::unlogged(vobh, kModule, routine, [&](vob_read::Level &level) -> tbs_status_t {
        if (const tbs_status_t status =
                vob_process::check_traced(vobh, kModule, routine, __LINE__, activity, {VOB_MTYPE_ACTIVITY});
            status != TBS_ST_OK) {
            return status;
        }
        vob_activity_info_t info{};
        if (const db_status_t db_status =
                db_activity_get_info(level.dbh(), activity, ACT_FETCH_FLAGS, &info, nullptr, nullptr);
            db_status != DB_OK) {
            return level.fail_db(db_status, __LINE__);
        }
        const uint32_t flags = info.flags;
        db_activity_free_info(level.dbh(), &info);
        // For example, setting bits that are already all set leaves changed equal to flags, and
        // nothing is written.
        const uint32_t changed = set ? (flags | bits) : (flags & ~bits);
        if (changed == flags) return TBS_ST_OK;
        vob_activity_info_t update{};
        update.flags = changed;
        if (const db_status_t db_status = db_activity_set_info(level.dbh(), activity, ACT_FETCH_FLAGS, &update);
            db_status != DB_OK) {
            return level.fail_db(db_status, __LINE__);
        }
        return TBS_ST_OK;
    });
}

}  // namespace

std::string act_w_name_of(vob_vob_h_t vobh, tbs_dbid_t dbid, size_t size) {
    // The buffer starts zeroed. A failed or empty name is replaced by the not-available text, and
    // the string stops at the first NUL.
    std::vector<char> name(size, '\0');
    if (map_obj_get_name(vobh, dbid, size, name.data()) != TBS_ST_OK || name[0] == '\0') {
        imsg_snprintf(name.data(), size, catalog(), ACT_MSG_NOT_AVAILABLE);
    }
    return name.data();
}

extern "C" tbs_status_t act_set_info_flags(vob_vob_h_t vobh, tbs_dbid_t activity, uint32_t bits) {
    return change_flags(vobh, "act_set_info_flags", activity, bits, true);
}

extern "C" tbs_status_t act_clr_info_flags(vob_vob_h_t vobh, tbs_dbid_t activity, uint32_t bits) {
    return change_flags(vobh, "act_clr_info_flags", activity, bits, false);
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({119}, {.write = [](const vob_replay::Call &call) {
                   // A replayed entry of this row runs the process change with logged set.
                   // Activity and version are 0 and come from the entry.
                   return act_change_process(call.vobh, 0, 0, nullptr, call.entry, 1);
               }});
