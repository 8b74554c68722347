// Role writes: creation and deletion (logged writes) and the predefined roles of a new VOB.
#include "../utl/utl_vocab.h"
#include "../proc/process_write.h"
#include "../state/state_defaults.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/role.h"
#include "vobstorlib/utl.h"
#include "../replay_row.h"

namespace {

using vob_process::Frame;

constexpr vob_read::Module kModule{"vob/role", "lib/vob/role_w"};
// Operation codes handed to the access checks: the first to acc_check_simple_create, the second
// through remove_object.
constexpr vob_op_t kOpMkrole = 60;
constexpr vob_op_t kOpRmrole = 84;
constexpr int kWordRoleCreate = utl_vocab::k_layout_v4_role_create;
constexpr size_t kNameSize = 256;

// Two creation layouts are accepted. For a MKROLE entry, arguments() and fill() use the
// stored-form fstat; for MKROLE_V3 they use the older form, which is converted.
constexpr vob_process::Layout kCreateLayouts[] = {{VOB_OPLOG_OP_MKROLE_V3},
                                                  {VOB_OPLOG_OP_MKROLE, 2, kWordRoleCreate}};
constexpr vob_process::Layout kDeleteLayouts[] = {{VOB_OPLOG_OP_RMROLE}};
const vob_process::Write kCreate{kModule, "role_create", kCreateLayouts};
const vob_process::Write kDelete{kModule, "role_delete", kDeleteLayouts};

// Step object driven by vob_process::run, with the fields carrying state from step to step.
// arguments fills oid, name and fstat from a received body. access writes the accepted name into
// checked. apply fills master, preserve and made. apply and fill read checked, so both depend on
// access having run before them.
struct Create {
    const char *name;
    tbs_oid_t oid{};
    tbs_dbid_t master = 0;
    tbs_fstat_db_t fstat{};
    bool preserve = false;
    // Starts empty until utl_check_obj_name writes the accepted name. Its size is the bound passed
    // to that call.
    char checked[kNameSize] = "";
    // Database id of the created role; role_create copies it out only on success.
    tbs_dbid_t made = 0;

    bool given() const { return name != nullptr && name[0] != '\0'; }
    // For a MKROLE body the fstat is copied as is. Any other accepted layout (the v3 one) is
    // converted with tbs_fstat_cvt_to_db.
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_mkrole_t &body = frame.body().body.mkrole;
        oid = body.role_oid;
        name = body.name_p;
        if (frame.body().op == VOB_OPLOG_OP_MKROLE) {
            fstat = body.obj_fstat_db;
        } else {
            tbs_fstat_cvt_to_db(&body.obj_fstat, 0, &fstat);
        }
        return TBS_ST_OK;
    }
    tbs_status_t objects(Frame &) { return TBS_ST_OK; }
    tbs_status_t access(Frame &frame) {
        // The create permission is checked before the name, so a refused caller never reaches name
        // checking.
        if (const tbs_status_t status = acc_check_simple_create(kOpMkrole, frame.vobh(), 0); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // A replayed name already taken here gives way to a conflict-free one.
        const tbs_dbid_t naming = frame.replaying() ? frame.origin() : 0;
        // The accepted name lands in checked, which apply and fill use instead of name.
        return frame.at(__LINE__, utl_check_obj_name(frame.vobh(), VOB_MTYPE_ROLE, name, naming, 0,
                                                     UTL_NAME_CHECK_CHARS, sizeof checked, checked));
    }
    // First obtains the oid and the mastership, then settles the fstat's owner and the preserve
    // flag. Only then is the role created under the checked name. event receives the id of the
    // event record.
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        if (const tbs_status_t status = frame.new_object(oid, &oid, &master); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = frame.new_object_owner(master, &fstat, &preserve); status != TBS_ST_OK) {
            return status;
        }
        return frame.at(__LINE__, obj_create_with_oid(frame.vobh(), &oid, checked, VOB_MTYPE_ROLE, 0, master,
                                                      frame.event(), &fstat, &made, event));
    }
    // Fills the logged body from values settled by the earlier steps, passing preserve on. The
    // fstat goes in stored form for MKROLE and in the older form otherwise.
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_oplog_mkrole_t &entry = body.body.mkrole;
        entry.role_oid = oid;
        entry.name_p = checked;
        if (body.op == VOB_OPLOG_OP_MKROLE) {
            return frame.at(__LINE__, oplog_set_fstat_db(frame.vobh(), &fstat, preserve, &entry.obj_fstat_db));
        }
        return frame.at(__LINE__, oplog_set_fstat(frame.vobh(), &fstat, preserve, &entry.obj_fstat));
    }
};

}  // namespace

extern "C" tbs_status_t role_create(vob_vob_h_t vobh, const char *name, const vob_event_info_t *event,
                                    const vob_oplog_entry_t *entry, tbs_dbid_t *role) {
    // Cleared first, so a failure never leaves a stale id behind.
    if (role != nullptr) *role = 0;
    // A fresh creation must have somewhere to report the new id. Only a call with an entry may
    // pass a null role.
    if (entry == nullptr && role == nullptr) return vob_read::invalid_arg(kModule, kCreate.routine, __LINE__);
    // name may be null for a replay, since arguments() replaces it from the entry.
    Create steps{name};
    const tbs_status_t status = vob_process::run(vobh, kCreate, event, entry, steps);
    if (role != nullptr && status == TBS_ST_OK) *role = steps.made;
    return status;
}

extern "C" tbs_status_t role_delete(vob_vob_h_t vobh, tbs_dbid_t role, const vob_event_info_t *event,
                                    const vob_oplog_entry_t *entry) {
    // Built once, on the first call. It pairs the role catalog with the texts for a destroyed role
    // and an unavailable object.
    static const vob_process::RemovalTexts texts{_role_vob_msg_table_adr(), ROLE_MSG_DESTROYED,
                                                 ROLE_MSG_NOT_AVAILABLE};
    // The first lambda points remove_object at the oid slot of an rmrole body. The second adds no
    // extra check.
    return vob_process::remove_object(
        vobh, kDelete, event, entry, role, VOB_MTYPE_ROLE, kOpRmrole, texts,
        [](auto &body) -> auto & { return body.body.rmrole.obj_oid; }, [](Frame &) { return TBS_ST_OK; });
}

extern "C" tbs_status_t role_define_default(vob_vob_h_t vobh, int current_level, int new_level,
                                            const vob_event_info_t *event) {
    // Each default pairs a role name with the message that describes it. The middle number is
    // passed to state_defaults unchanged.
    static constexpr state_defaults::Default kRoles[] = {
        {"AnyRole", 43, ROLE_MSG_ANY},
        {"NoRole", 44, ROLE_MSG_NO},
        {"AssigneesRole", 54, ROLE_MSG_ASSIGNEES},
    };
    return state_defaults::define(vobh, kModule, "role_define_default", current_level, new_level, event,
                                  _role_vob_msg_table_adr(), kRoles,
                                  [&](const char *name, const vob_event_info_t *own, tbs_dbid_t *made) {
                                      // Each default is made as a fresh creation, with no entry,
                                      // through the same checks as any other role.
                                      return role_create(vobh, name, own, nullptr, made);
                                  });
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({102, 153}, {.write = [](const vob_replay::Call &call) {
                   tbs_dbid_t made = 0;
                   // name and event are null because arguments() and the frame take both from the
                   // entry. The new id is discarded.
                   return role_create(call.vobh, nullptr, nullptr, call.entry, &made);
               }});
VOB_REPLAY_ROW({127},
               {.write = [](const vob_replay::Call &call) { return role_delete(call.vobh, 0, nullptr, call.entry); }});
