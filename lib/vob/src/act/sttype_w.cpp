// State-type writes: creation of state types, and the predefined roots of a new VOB.
#include "process_write.h"
#include "state_defaults.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/state.h"
#include "vobstorlib/sttype.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"

namespace {

using vob_process::Frame;

// Creates state types, live or from a replayed oplog entry, and defines the predefined root state
// types of a VOB. sttype_create hands a Create to vob_process::run together with kCreate, which
// names the two oplog layouts. Create supplies the steps: reading arguments from an entry,
// checking the supertype, checking access and the name, creating the object, and filling the oplog
// body. sttype_define_default creates five root types through state_defaults::define, each by a
// nested sttype_create.
constexpr vob_read::Module kModule{"vob/sttype", "lib/vob/sttype_w"};
constexpr int kWordMksttype = 591;
constexpr size_t kNameSize = 256;

// The old v1 record and the current record; arguments and fill branch on body.op to use the
// matching union member.
constexpr vob_process::Layout kCreateLayouts[] = {{VOB_OPLOG_OP_MKSTTYPE_V1},
                                                  {VOB_OPLOG_OP_MKSTTYPE, 2, kWordMksttype}};
const vob_process::Write kCreate{kModule, "sttype_create", kCreateLayouts};

// The caller's inputs come first. oid, master, fstat and preserve are set while replaying or
// applying. checked holds the name as accepted by utl_check_obj_name, and that is the name created
// and logged. made receives the new dbid.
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

    // Caller-supplied arguments are complete when there is a name and either a supertype or the
    // root flag.
    bool given() const { return name != nullptr && (supertype != 0 || root); }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_data_t &body = frame.body();
        tbs_oid_t supertype_oid{};
        if (body.op == VOB_OPLOG_OP_MKSTTYPE) {
            const vob_oplog_mksttype_t &record = body.body.mksttype;
            oid = record.sttype_oid;
            name = record.name_p;
            supertype_oid = record.supertype_oid;
            master_kind = static_cast<int>(record.master_kind);
            fstat = record.obj_fstat;
        } else {
            const vob_oplog_mksttype_v1_t &record = body.body.mksttype_v1;
            oid = record.sttype_oid;
            name = record.name_p;
            supertype_oid = record.supertype_oid;
            master_kind = static_cast<int>(record.master_kind);
            // The v1 fstat is converted to the database form, so later steps handle only that
            // form.
            tbs_fstat_cvt_to_db(&record.obj_fstat, 0, &fstat);
        }
        return frame.at(__LINE__, frame.dbid_of(supertype_oid, &supertype));
    }
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, supertype, {VOB_MTYPE_STATE_TYPE}, false); }
    tbs_status_t access(Frame &frame) {
        if (const tbs_status_t status = acc_check_mktype(frame.vobh(), VOB_MTYPE_STATE_TYPE, 0); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // A replayed name already taken here gives way to a conflict-free one.
        const tbs_dbid_t naming = frame.replaying() ? frame.origin() : 0;
        // The accepted name is written into checked, bounded by its kNameSize bytes.
        return frame.at(__LINE__, utl_check_obj_name(frame.vobh(), VOB_MTYPE_STATE_TYPE, name, naming, 0,
                                                     UTL_NAME_CHECK_CHARS, sizeof checked, checked));
    }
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
        // Root types have supertype 0 and so get no supertype link.
        if (supertype != 0) {
            if (const tbs_status_t status = type_set_supertype(vobh, made, supertype); status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        return frame.at(__LINE__, type_set_master_kind(vobh, made, master_kind));
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_vob_h_t vobh = frame.vobh();
        tbs_oid_t supertype_oid{};
        // The supertype dbid is turned back into an oid for the log record.
        if (const tbs_status_t status = frame.oid_of(supertype, &supertype_oid); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        const auto kind = static_cast<vob_master_kind_t>(master_kind);
        if (body.op == VOB_OPLOG_OP_MKSTTYPE) {
            body.body.mksttype = {oid, checked, supertype_oid, kind, {}};
            // The current layout takes the database fstat directly, while the v1 layout uses
            // oplog_set_fstat.
            return frame.at(__LINE__, oplog_set_fstat_db(vobh, &fstat, preserve, &body.body.mksttype.obj_fstat));
        }
        body.body.mksttype_v1 = {oid, checked, supertype_oid, kind, {}};
        return frame.at(__LINE__, oplog_set_fstat(vobh, &fstat, preserve, &body.body.mksttype_v1.obj_fstat));
    }
};

}  // namespace

extern "C" tbs_status_t sttype_create(vob_vob_h_t vobh, const char *name, int root, tbs_dbid_t supertype,
                                      int master_kind, const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                      tbs_dbid_t *sttype) {
    // A live call must ask for the new dbid; only a replay, which passes an entry, may omit it.
    if (entry == nullptr && sttype == nullptr) return vob_read::invalid_arg(kModule, kCreate.routine, __LINE__);
    Create steps{name, root != 0, supertype, master_kind};
    const tbs_status_t status = vob_process::run(vobh, kCreate, event, entry, steps);
    // *sttype is 0 on any failure, including failures in run's own steps.
    if (sttype != nullptr) *sttype = status == TBS_ST_OK ? steps.made : 0;
    return status;
}

extern "C" tbs_status_t sttype_define_default(vob_vob_h_t vobh, int current_level, int new_level,
                                              const vob_event_info_t *event) {
    static constexpr state_defaults::Default kTypes[] = {
        {"waiting", STATE_KIND_WAITING, STTYPE_MSG_WAITING},    {"ready", STATE_KIND_READY, STTYPE_MSG_READY},
        {"active", STATE_KIND_ACTIVE, STTYPE_MSG_ACTIVE},       {"complete", STATE_KIND_COMPLETE, STTYPE_MSG_COMPLETE},
        {"abandoned", STATE_KIND_ABANDONED, STTYPE_MSG_ABANDONED},
    };
    return state_defaults::define(vobh, kModule, "sttype_define_default", current_level, new_level, event,
                                  _sttype_vob_msg_table_adr(), kTypes,
                                  [&](const char *name, const vob_event_info_t *own, tbs_dbid_t *made) {
                                      // Each default is a root with no supertype and shared master
                                      // kind, created with no oplog entry.
                                      return sttype_create(vobh, name, 1, 0, TYPE_MASTER_SHARED, own, nullptr, made);
                                  });
}
