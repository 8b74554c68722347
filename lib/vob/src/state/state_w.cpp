// State writes: creation and deletion of states, and the predefined states of a new VOB.
#include "../proc/process_write.h"
#include "state_defaults.h"
#include "state_w.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/state.h"
#include "vobstorlib/utl.h"
#include "../replay_row.h"

namespace {

using vob_process::Frame;

constexpr vob_read::Module kModule{"vob/state", "lib/vob/state_w"};
constexpr vob_op_t kOpMkstate = 59;
constexpr vob_op_t kOpRmstate = 85;
constexpr int kWordMkstate = 408;
constexpr size_t kNameSize = 256;

// Creation accepts two log layouts, the older _V1 and the current one; arguments() and fill()
// branch on body.op to read or write whichever the entry carries.
constexpr vob_process::Layout kCreateLayouts[] = {{VOB_OPLOG_OP_MKSTATE_V1},
                                                  {VOB_OPLOG_OP_MKSTATE, 2, kWordMkstate}};
constexpr vob_process::Layout kDeleteLayouts[] = {{VOB_OPLOG_OP_RMSTATE}};
const vob_process::Write kCreate{kModule, "state_create", kCreateLayouts};
const vob_process::Write kDelete{kModule, "state_delete", kDeleteLayouts};

// The caller sets name and sttype; for a logged entry arguments() overwrites them along with oid
// and fstat. checked receives the vetted name that is stored and logged, and made the new state's
// id.
struct Create {
    const char *name;
    tbs_dbid_t sttype;
    tbs_oid_t oid{};
    tbs_dbid_t master = 0;
    tbs_fstat_db_t fstat{};
    bool preserve = false;
    char checked[kNameSize] = "";
    tbs_dbid_t made = 0;

    // False for the replay rows, which pass sttype 0 with an entry.
    bool given() const { return sttype != 0; }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_data_t &body = frame.body();
        tbs_oid_t sttype_oid{};
        if (body.op == VOB_OPLOG_OP_MKSTATE) {
            oid = body.body.mkstate.state_oid;
            name = body.body.mkstate.name_p;
            sttype_oid = body.body.mkstate.sttype_oid;
            fstat = body.body.mkstate.obj_fstat;
        } else {
            oid = body.body.mkstate_v1.state_oid;
            name = body.body.mkstate_v1.name_p;
            sttype_oid = body.body.mkstate_v1.sttype_oid;
            // A _V1 entry carries its file status in the older form, converted here to the
            // database form the newer layout already holds.
            tbs_fstat_cvt_to_db(&body.body.mkstate_v1.obj_fstat, 0, &fstat);
        }
        return frame.at(__LINE__, frame.dbid_of(sttype_oid, &sttype));
    }
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, sttype, {VOB_MTYPE_STATE_TYPE}); }
    tbs_status_t access(Frame &frame) {
        // A replayed name already taken here gives way to a conflict-free one.
        const tbs_dbid_t naming = frame.replaying() ? frame.origin() : 0;
        if (const tbs_status_t status = utl_check_obj_name(frame.vobh(), VOB_MTYPE_STATE, name, naming, 0,
                                                           UTL_NAME_CHECK_CHARS, sizeof checked, checked);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        return frame.at(__LINE__, acc_check_simple_create(kOpMkstate, frame.vobh(), sttype));
    }
    // new_object may rewrite oid and sets master before new_object_owner adjusts fstat for that
    // master; the state is then made under checked, not the raw name, with sttype as its type.
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        if (const tbs_status_t status = frame.new_object(oid, &oid, &master); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = frame.new_object_owner(master, &fstat, &preserve); status != TBS_ST_OK) {
            return status;
        }
        return frame.at(__LINE__, obj_create_with_oid(frame.vobh(), &oid, checked, VOB_MTYPE_STATE, sttype, master,
                                                      frame.event(), &fstat, &made, event));
    }
    // Writes the layout chosen by body.op with the vetted name and the type's oid rather than its
    // local dbid; fstat goes through the matching db or plain setter together with preserve.
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_vob_h_t vobh = frame.vobh();
        tbs_oid_t sttype_oid{};
        if (const tbs_status_t status = frame.oid_of(sttype, &sttype_oid); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        if (body.op == VOB_OPLOG_OP_MKSTATE) {
            body.body.mkstate = {oid, checked, sttype_oid, {}};
            return frame.at(__LINE__, oplog_set_fstat_db(vobh, &fstat, preserve, &body.body.mkstate.obj_fstat));
        }
        body.body.mkstate_v1 = {oid, checked, sttype_oid, {}};
        return frame.at(__LINE__, oplog_set_fstat(vobh, &fstat, preserve, &body.body.mkstate_v1.obj_fstat));
    }
};

}  // namespace

extern "C" tbs_status_t state_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t sttype,
                                     const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                     tbs_dbid_t *state) {
    // Only an entry lets state be null; a direct call without either has nowhere to put its
    // result.
    if (entry == nullptr && state == nullptr) return vob_read::invalid_arg(kModule, kCreate.routine, __LINE__);
    Create steps{name, sttype};
    const tbs_status_t status = vob_process::run(vobh, kCreate, event, entry, steps);
    // On any failure *state is 0, never a partly made id.
    if (state != nullptr) *state = status == TBS_ST_OK ? steps.made : 0;
    return status;
}

extern "C" tbs_status_t state_delete(vob_vob_h_t vobh, tbs_dbid_t state, const vob_event_info_t *event,
                                     const vob_oplog_entry_t *entry) {
    // Static, so the catalog lookup runs once, on the first removal; both texts are handed to
    // remove_object.
    static const vob_process::RemovalTexts texts{_state_vob_msg_table_adr(), STATE_MSG_DESTROYED,
                                                 STATE_MSG_NOT_AVAILABLE};
    // The first lambda points remove_object at the rmstate oid field of the entry body; the second
    // is an extra step that always returns OK.
    return vob_process::remove_object(
        vobh, kDelete, event, entry, state, VOB_MTYPE_STATE, kOpRmstate, texts,
        [](auto &body) -> auto & { return body.body.rmstate.state_oid; }, [](Frame &) { return TBS_ST_OK; });
}

// Unlike state_delete, no log entry of its own is written: the destroy event goes on the VOB
// object with an empty comment, then obj_delete runs, and any failure skips what follows.
tbs_status_t state_w::remove_unlogged(vob_vob_h_t vobh, tbs_dbid_t state, const vob_event_info_t *event) {
    return vob_process::unlogged(vobh, kModule, kDelete.routine, [&](vob_read::Level &) {
        tbs_dbid_t vob_object = 0;
        tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object);
        tbs_dbid_t event_dbid = 0;
        if (status == TBS_ST_OK) {
            status = vob_write::record_event(vobh, vob_object, VOB_EVKIND_DESTROY_SUBOBJ, kOpRmstate, event, "",
                                             &event_dbid);
        }
        if (status == TBS_ST_OK) status = obj_delete(vobh, state, event);
        return status;
    });
}

extern "C" tbs_status_t state_define_default(vob_vob_h_t vobh, int current_level, int new_level,
                                             const vob_event_info_t *event) {
    static constexpr state_defaults::Default kStates[] = {
        {"Waiting", 46, STATE_MSG_WAITING},   {"Ready", 47, STATE_MSG_READY},
        {"Active", 48, STATE_MSG_ACTIVE},     {"Complete", 49, STATE_MSG_COMPLETE},
        {"Abandoned", 50, STATE_MSG_ABANDONED},
    };
    // The state type of each state, by its well-known index.
    static constexpr int kTypes[] = {STATE_KIND_WAITING, STATE_KIND_READY, STATE_KIND_ACTIVE, STATE_KIND_COMPLETE,
                                     STATE_KIND_ABANDONED};
    // Index into kTypes, advanced once per make call; define walks kStates in order and stops at
    // the first failure, so next matches the state being made, e.g. the third call ("Active")
    // reads kTypes[2].
    size_t next = 0;
    return state_defaults::define(
        vobh, kModule, "state_define_default", current_level, new_level, event, _state_vob_msg_table_adr(), kStates,
        [&](const char *name, const vob_event_info_t *own, tbs_dbid_t *made) {
            tbs_dbid_t sttype = 0;
            // Reads the state type that sttype_define_default records under the same STATE_KIND_*
            // index, so the state types have to be defined first.
            if (const tbs_status_t status = map_get_wk_obj(vobh, kTypes[next++], &sttype); status != TBS_ST_OK) {
                return status;
            }
            // own carries the catalog comment; made goes back to define, which records it under
            // the state's well-known index.
            return state_create(vobh, name, sttype, own, nullptr, made);
        });
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({103, 154}, {.write = [](const vob_replay::Call &call) {
                   // Replay passes only the entry, from which the name and type are read; made
                   // just gives state_create somewhere to write.
                   tbs_dbid_t made = 0;
                   return state_create(call.vobh, nullptr, 0, nullptr, call.entry, &made);
               }});
// Deletion replay works the same way: state 0, everything else taken from the entry.
VOB_REPLAY_ROW({128},
               {.write = [](const vob_replay::Call &call) { return state_delete(call.vobh, 0, nullptr, call.entry); }});
