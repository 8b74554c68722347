// State-type writes: creation, redefinition and deletion of state types, and the predefined
// roots of a new VOB.
#include <vector>

#include "../proc/process_write.h"
#include "state_defaults.h"
#include "state_w.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/state.h"
#include "vobstorlib/sttype.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"
#include "../replay_row.h"

namespace {

using vob_process::Frame;

constexpr vob_read::Module kModule{"vob/sttype", "lib/vob/sttype_w"};
// Operation codes for the access checks and history events; removal and redefinition each use
// theirs for both.
constexpr vob_op_t kOpRmtype = 6;
constexpr vob_op_t kOpModtype = 35;
constexpr int kWordMksttype = 591;
constexpr size_t kNameSize = 256;
// Batch size for reading a type's states before removing them; 70 states take three reads of 32,
// 32 and 6.
constexpr int kStatesBatch = 32;

// As for states, creation accepts the older _V1 layout and the current one, chosen by body.op.
constexpr vob_process::Layout kCreateLayouts[] = {{VOB_OPLOG_OP_MKSTTYPE_V1},
                                                  {VOB_OPLOG_OP_MKSTTYPE, 2, kWordMksttype}};
constexpr vob_process::Layout kRedefineLayouts[] = {{VOB_OPLOG_OP_MODSTTYPE}};
constexpr vob_process::Layout kDeleteLayouts[] = {{VOB_OPLOG_OP_RMSTTYPE}};
const vob_process::Write kCreate{kModule, "sttype_create", kCreateLayouts};
const vob_process::Write kRedefine{kModule, "sttype_redefine", kRedefineLayouts};
const vob_process::Write kDelete{kModule, "sttype_delete", kDeleteLayouts};

// The sttype catalog, used for the redefinition and removal comments and for the refusal prints.
const imsg_msg_table_t *catalog() { return _sttype_vob_msg_table_adr(); }

// name, root, supertype and master_kind come from the caller, or arguments() overwrites them from
// a logged entry; checked holds the vetted name and made the new type.
struct Create {
    const char *name;
    bool root;
    tbs_dbid_t supertype;
    int master_kind;
    tbs_oid_t oid{};
    tbs_dbid_t master = 0;
    tbs_fstat_db_t fstat{};
    bool preserve = false;
    char checked[kNameSize] = "";
    tbs_dbid_t made = 0;

    // A caller must name the type and either give a supertype or ask for a root; the replay rows
    // pass none of these.
    bool given() const { return name != nullptr && (supertype != 0 || root); }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_data_t &body = frame.body();
        tbs_oid_t supertype_oid{};
        if (body.op == VOB_OPLOG_OP_MKSTTYPE) {
            const vob_oplog_mksttype_t &record = body.body.mksttype;
            oid = record.sttype_oid;
            name = record.name_p;
            supertype_oid = record.supertype_oid;
            // master_kind is kept as an int here and cast back to vob_master_kind_t when the entry
            // is filled.
            master_kind = static_cast<int>(record.master_kind);
            fstat = record.obj_fstat;
        } else {
            const vob_oplog_mksttype_v1_t &record = body.body.mksttype_v1;
            oid = record.sttype_oid;
            name = record.name_p;
            supertype_oid = record.supertype_oid;
            master_kind = static_cast<int>(record.master_kind);
            tbs_fstat_cvt_to_db(&record.obj_fstat, 0, &fstat);
        }
        return frame.at(__LINE__, frame.dbid_of(supertype_oid, &supertype));
    }
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, supertype, {VOB_MTYPE_STATE_TYPE}, false); }
    // The type-creation right is checked before the name, and it is checked, not the raw name,
    // that is stored and logged.
    tbs_status_t access(Frame &frame) {
        if (const tbs_status_t status = acc_check_mktype(frame.vobh(), VOB_MTYPE_STATE_TYPE, 0); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // A replayed name already taken here gives way to a conflict-free one.
        const tbs_dbid_t naming = frame.replaying() ? frame.origin() : 0;
        return frame.at(__LINE__, utl_check_obj_name(frame.vobh(), VOB_MTYPE_STATE_TYPE, name, naming, 0,
                                                     UTL_NAME_CHECK_CHARS, sizeof checked, checked));
    }
    // The type is made with 0 as its own type and then linked: a supertype only when one is set,
    // so a root stays without one, and master_kind is set last.
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        vob_vob_h_t vobh = frame.vobh();
        // A replayed entry without an origin has no master: refused inside new_object.
        if (const tbs_status_t status = frame.new_object(oid, &oid, &master); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = frame.new_object_owner(master, &fstat, &preserve); status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = obj_create_with_oid(vobh, &oid, checked, VOB_MTYPE_STATE_TYPE, 0, master,
                                                            frame.event(), &fstat, &made, event);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        if (supertype != 0) {
            if (const tbs_status_t status = type_set_supertype(vobh, made, supertype); status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        return frame.at(__LINE__, type_set_master_kind(vobh, made, master_kind));
    }
    // Fills the layout named by body.op with the vetted name, the supertype's oid and the kind,
    // then the fstat through the setter matching that layout.
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_vob_h_t vobh = frame.vobh();
        tbs_oid_t supertype_oid{};
        if (const tbs_status_t status = frame.oid_of(supertype, &supertype_oid); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        const auto kind = static_cast<vob_master_kind_t>(master_kind);
        if (body.op == VOB_OPLOG_OP_MKSTTYPE) {
            body.body.mksttype = {oid, checked, supertype_oid, kind, {}};
            return frame.at(__LINE__, oplog_set_fstat_db(vobh, &fstat, preserve, &body.body.mksttype.obj_fstat));
        }
        body.body.mksttype_v1 = {oid, checked, supertype_oid, kind, {}};
        return frame.at(__LINE__, oplog_set_fstat(vobh, &fstat, preserve, &body.body.mksttype_v1.obj_fstat));
    }
};

// Gives an existing type a new supertype and master kind; both ids must be non-zero, and objects()
// checks that both are state types.
struct Redefine {
    tbs_dbid_t sttype;
    tbs_dbid_t supertype;
    int master_kind;

    bool given() const { return sttype != 0 && supertype != 0; }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_modsttype_t &record = frame.body().body.modsttype;
        master_kind = static_cast<int>(record.master_kind);
        if (const tbs_status_t status = frame.dbid_of(record.sttype_oid, &sttype); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        return frame.at(__LINE__, frame.dbid_of(record.supertype_oid, &supertype));
    }
    tbs_status_t objects(Frame &frame) {
        if (const tbs_status_t status = frame.check(__LINE__, sttype, {VOB_MTYPE_STATE_TYPE}); status != TBS_ST_OK) {
            return status;
        }
        return frame.check(__LINE__, supertype, {VOB_MTYPE_STATE_TYPE});
    }
    tbs_status_t access(Frame &frame) {
        return frame.at(__LINE__, acc_check_simple_modify(kOpModtype, frame.vobh(), sttype, 0));
    }
    // The kind is set before the supertype, and the modify event is recorded only after both
    // succeed; a replay records it with an empty comment instead of the catalog's changed text.
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        vob_vob_h_t vobh = frame.vobh();
        if (const tbs_status_t status = type_set_master_kind(vobh, sttype, master_kind); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        if (const tbs_status_t status = type_set_supertype(vobh, sttype, supertype); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        char comment[kNameSize] = "";
        if (!frame.replaying()) imsg_snprintf(comment, sizeof comment, catalog(), STTYPE_MSG_CHANGED);
        return frame.at(__LINE__, vob_write::record_event(vobh, sttype, VOB_EVKIND_MODIFY, kOpModtype, frame.event(),
                                                          comment, event));
    }
    // Only the ids and the kind are logged; the receiver turns the oids back into dbids with
    // dbid_of in arguments().
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_oplog_modsttype_t &record = body.body.modsttype;
        record.master_kind = static_cast<vob_master_kind_t>(master_kind);
        if (const tbs_status_t status = frame.oid_of(sttype, &record.sttype_oid); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        return frame.at(__LINE__, frame.oid_of(supertype, &record.supertype_oid));
    }
};

// Every state of sttype, read to the end before any is removed: a removal would shift a
// cursor still walking them.
tbs_status_t states_of(vob_vob_h_t vobh, tbs_dbid_t sttype, std::vector<tbs_dbid_t> *states) {
    // The cursor starts null and the loop runs until sttype_next_objs leaves it null; on error it
    // is closed before returning, and the states gathered so far stay in *states.
    ob_cursor_t *cursor = nullptr;
    do {
        tbs_dbid_t batch[kStatesBatch] = {};
        int count = 0;
        if (const tbs_status_t status = sttype_next_objs(vobh, sttype, &cursor, kStatesBatch, batch, &count);
            status != TBS_ST_OK) {
            ob_cursor_close(vobh, &cursor);
            return status;
        }
        // Only the count actually served is appended, so a short last batch adds no zero ids.
        states->insert(states->end(), batch, batch + count);
    } while (cursor != nullptr);
    return TBS_ST_OK;
}

// Removes every state of sttype, each nested in the caller's transaction: logged, each a
// state_delete with its own entry; else without entries. The first failure is returned.
tbs_status_t remove_states(vob_vob_h_t vobh, tbs_dbid_t sttype, const vob_event_info_t *event, bool logged) {
    // All ids are gathered first and then removed in that order; an error stops the loop with the
    // earlier states already removed inside the caller's transaction.
    std::vector<tbs_dbid_t> states;
    if (const tbs_status_t status = states_of(vobh, sttype, &states); status != TBS_ST_OK) return status;
    for (const tbs_dbid_t state : states) {
        // The choice is made per call, not per state, so every state of one type goes the same
        // way.
        const tbs_status_t status = logged ? state_delete(vobh, state, event, nullptr)
                                           : state_w::remove_unlogged(vobh, state, event);
        if (status != TBS_ST_OK) return status;
    }
    return TBS_ST_OK;
}

// Holds the type id, whether its states go with it, the name read in access() for the messages,
// and the oid captured for the entry.
struct Delete {
    tbs_dbid_t sttype;
    bool delete_states;
    char name[kNameSize] = "";
    tbs_oid_t oid{};  // live on a replicated VOB: the removed type's, for the entry

    bool given() const { return sttype != 0; }
    tbs_status_t arguments(Frame &frame) {
        // The origin removed the states first: whatever of them is still here goes too.
        delete_states = true;
        return frame.at(__LINE__, frame.dbid_of(frame.body().body.rmsttype.sttype_oid, &sttype));
    }
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, sttype, {VOB_MTYPE_STATE_TYPE}); }
    // The name is read before the access check, so the refusal messages and the destroy comment in
    // apply() can quote it.
    tbs_status_t access(Frame &frame) {
        if (const tbs_status_t status = map_obj_get_name(frame.vobh(), sttype, sizeof name, name);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        return frame.at(__LINE__, acc_check_simple_modify(kOpRmtype, frame.vobh(), sttype, 0));
    }
    // The order matters: states and references are cleared first, then the destroy event goes on
    // the VOB object, the oid is read while the type still exists, and only then is the type
    // deleted and the name cache updated.
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        if (const tbs_status_t status = clear(frame); status != TBS_ST_OK) return status;
        vob_vob_h_t vobh = frame.vobh();
        char comment[kNameSize + 64] = "";
        // A replay leaves the comment empty; otherwise the destroyed text names the type.
        if (!frame.replaying()) imsg_snprintf(comment, sizeof comment, catalog(), STTYPE_MSG_DESTROYED, name);
        tbs_dbid_t vob_object = 0;
        if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        if (const tbs_status_t status = vob_write::record_event(vobh, vob_object, VOB_EVKIND_DESTROY_SUBOBJ,
                                                                kOpRmtype, frame.event(), comment, event);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // The oid is read only for an original write on a replicated VOB, and before obj_delete,
        // while the type can still be mapped.
        if (frame.replicated() && !frame.replaying()) {
            if (const tbs_status_t status = map_obj_get_oid(vobh, sttype, &oid); status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        if (const tbs_status_t status = obj_delete(vobh, sttype, frame.event()); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        return frame.at(__LINE__, map_name_cache_action(vobh, 3));
    }
    // Logs only the oid captured in apply().
    tbs_status_t fill(Frame &, vob_oplog_data_t &body) {
        body.body.rmsttype.sttype_oid = oid;
        return TBS_ST_OK;
    }

private:
    // The type's states removed (or their removal refused), then nothing may refer to it.
    tbs_status_t clear(Frame &frame) {
        // Three refusals run in order: the states are either removed or, on a replicated VOB
        // without delete_states, refused outright; then any state still present stops the removal,
        // as do trigger types whose restriction lists refer to this type.
        vob_vob_h_t vobh = frame.vobh();
        if (delete_states) {
            // A replay removes the states unlogged, its one received entry standing for them; an
            // original write logs each one through state_delete.
            if (const tbs_status_t status = remove_states(vobh, sttype, frame.event(), !frame.replaying());
                status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        } else if (frame.replicated()) {
            imsg_print(IMSG_ERROR, catalog(), STTYPE_MSG_REPLICATED);
            return frame.at(__LINE__, TBS_ST_FAILED);
        }
        int exist = 0;
        // Checked even after removal, so a state that survived it, or any state at all when
        // delete_states is false on an unreplicated VOB, stops the delete and prints the type's
        // name.
        if (const tbs_status_t status = sttype_states_exist(vobh, sttype, &exist); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        if (exist != 0) {
            imsg_print(IMSG_ERROR, catalog(), STTYPE_MSG_STATES_EXIST, name);
            return frame.at(__LINE__, TBS_ST_FAILED);
        }
        int referenced = 0;
        if (const tbs_status_t status = type_refd_by_trtype(vobh, sttype, &referenced); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        if (referenced != 0) {
            imsg_print(IMSG_ERROR, catalog(), STTYPE_MSG_TRTYPE_REFS, name);
            return frame.at(__LINE__, TBS_ST_FAILED);
        }
        return TBS_ST_OK;
    }
};

}  // namespace

extern "C" tbs_status_t sttype_create(vob_vob_h_t vobh, const char *name, int root, tbs_dbid_t supertype,
                                      int master_kind, const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                      tbs_dbid_t *sttype) {
    // Same rule as state_create: without an entry the caller must supply sttype, which is set to 0
    // on failure.
    if (entry == nullptr && sttype == nullptr) return vob_read::invalid_arg(kModule, kCreate.routine, __LINE__);
    // root is reduced to a bool, so any non-zero value asks for a root type.
    Create steps{name, root != 0, supertype, master_kind};
    const tbs_status_t status = vob_process::run(vobh, kCreate, event, entry, steps);
    if (sttype != nullptr) *sttype = status == TBS_ST_OK ? steps.made : 0;
    return status;
}

extern "C" tbs_status_t sttype_define_default(vob_vob_h_t vobh, int current_level, int new_level,
                                              const vob_event_info_t *event) {
    // Each root is recorded under its STATE_KIND_* index, which state_define_default then reads to
    // find the type of each predefined state.
    static constexpr state_defaults::Default kTypes[] = {
        {"waiting", STATE_KIND_WAITING, STTYPE_MSG_WAITING},    {"ready", STATE_KIND_READY, STTYPE_MSG_READY},
        {"active", STATE_KIND_ACTIVE, STTYPE_MSG_ACTIVE},       {"complete", STATE_KIND_COMPLETE, STTYPE_MSG_COMPLETE},
        {"abandoned", STATE_KIND_ABANDONED, STTYPE_MSG_ABANDONED},
    };
    return state_defaults::define(vobh, kModule, "sttype_define_default", current_level, new_level, event,
                                  _sttype_vob_msg_table_adr(), kTypes,
                                  [&](const char *name, const vob_event_info_t *own, tbs_dbid_t *made) {
                                      // Each is a shared-mastership root with no supertype (root
                                      // 1, supertype 0), made under own's catalog comment.
                                      return sttype_create(vobh, name, 1, 0, TYPE_MASTER_SHARED, own, nullptr, made);
                                  });
}

extern "C" tbs_status_t sttype_redefine(vob_vob_h_t vobh, tbs_dbid_t sttype, tbs_dbid_t supertype, int master_kind,
                                        const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    // There is no entry-or-output check here, because the steps pass nothing back to the caller.
    Redefine steps{sttype, supertype, master_kind};
    return vob_process::run(vobh, kRedefine, event, entry, steps);
}

extern "C" tbs_status_t sttype_delete(vob_vob_h_t vobh, tbs_dbid_t sttype, int delete_states,
                                      const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    // A caller's delete_states is used as given; a replay sets it true in arguments().
    Delete steps{sttype, delete_states != 0};
    return vob_process::run(vobh, kDelete, event, entry, steps);
}

// Removes the states but keeps the type: the type check runs traced, and then every state goes
// through a state_delete call, with no steps object or vob_process::run of this routine's own.
extern "C" tbs_status_t sttype_delete_states(vob_vob_h_t vobh, tbs_dbid_t sttype, const vob_event_info_t *event) {
    static constexpr const char *kRoutine = "sttype_delete_states";
    vob_read::trace_called(kModule, kRoutine);
    if (vobh == nullptr || sttype == 0) return vob_read::invalid_arg(kModule, kRoutine, __LINE__);
    if (const tbs_status_t status =
            vob_process::check_traced(vobh, kModule, kRoutine, __LINE__, sttype, {VOB_MTYPE_STATE_TYPE});
        status != TBS_ST_OK) {
        return status;
    }
    // Always logged, each state getting its own entry through state_delete.
    return remove_states(vobh, sttype, event, true);
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({104, 155}, {.write = [](const vob_replay::Call &call) {
                   // Replay rows pass only the entry; given() is false for their zero and null
                   // arguments, and arguments() fills every field from the entry.
                   tbs_dbid_t made = 0;
                   return sttype_create(call.vobh, nullptr, 0, 0, 0, nullptr, call.entry, &made);
               }});
// Removal replay likewise passes ids of 0 and reads every value from the entry.
VOB_REPLAY_ROW({105}, {.write = [](const vob_replay::Call &call) {
                   return sttype_delete(call.vobh, 0, 0, nullptr, call.entry);
               }});
// Redefinition replay does the same, with sttype, supertype and kind all read from the entry by
// arguments().
VOB_REPLAY_ROW({106}, {.write = [](const vob_replay::Call &call) {
                   return sttype_redefine(call.vobh, 0, 0, 0, nullptr, call.entry);
               }});
