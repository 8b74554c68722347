// Process definitions: storing a definition and associating it with a version (a logged
// write), dropping a version's association, and a definition's references.
#include "dbwirelib/db_procdef_procs.h"
#include "process_write.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_mode.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/procdef.h"
#include "../replay_row.h"

namespace {

using vob_process::Frame;

// Module identity handed to the trace and error helpers and to kAssoc, so messages from every
// routine here carry the same tag and source name.
constexpr vob_read::Module kModule{"vob/procdef", "lib/vob/procdef_w"};
// One operation code serves both the modify access check and the event recorded on the version, so
// the check and the history name the same operation.
constexpr vob_op_t kOpStoreProcdef = 74;

// The write has a single op-log layout, the set-procdef entry, whose body arguments reads and fill
// writes.
constexpr vob_process::Layout kAssocLayouts[] = {{VOB_OPLOG_OP_SET_PROCDEF}};
const vob_process::Write kAssoc{kModule, "procdef_assoc_with_ver", kAssocLayouts};

// Steps of the logged write run by vob_process::run; the fields hold either the direct caller's
// inputs or, when none were given, pointers into the replayed entry's body, and both pointers stay
// borrowed, never owned.
struct Assoc {
    tbs_dbid_t version;
    const vob_procdef_rec_t *record;
    const tbs_uuid_t *procdef_uuid;

    // All three inputs are needed: a version of 0 or a null pointer counts as not given, as in the
    // replay row at the end, which passes 0 and nulls.
    bool given() const { return version != 0 && record != nullptr && procdef_uuid != nullptr; }
    // Takes the definition and the UUID by pointer from the entry body and turns the entry's
    // version OID into this VOB's dbid.
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_set_procdef_t &body = frame.body().body.set_procdef;
        // An entry without a definition has nothing to store.
        if (body.procdef == nullptr) return frame.at(__LINE__, vob_read::internal_error(kModule, __LINE__));
        record = body.procdef;
        procdef_uuid = &body.instance_uuid;
        // record and procdef_uuid are already set even when the OID has no local dbid; the dbid_of
        // status decides the result.
        return frame.at(__LINE__, frame.dbid_of(body.ver_oid, &version));
    }
    tbs_status_t objects(Frame &frame) {
        // Only the three version meta types are accepted; an element or branch dbid is refused
        // here before any access check.
        return frame.check(__LINE__, version, {VOB_MTYPE_DIR_VERSION, VOB_MTYPE_DO_VERSION, VOB_MTYPE_VERSION});
    }
    // Replacing a version's definition is a change of the version: its master, its locks and
    // its owner's (or the VOB owner's) right, then the objects the definition names.
    tbs_status_t access(Frame &frame) {
        if (const tbs_status_t status = acc_check_simple_modify(kOpStoreProcdef, frame.vobh(), version, 0);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // Validation runs only after the modify check has passed, so a caller without the right
        // gets the access status rather than a validation message.
        return frame.at(__LINE__, procdef_validate_procdef(frame.vobh(), record, version));
    }
    // Drops any earlier association first, then stores the new one, then records a modify-metadata
    // event on the version whose dbid goes to *event.
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        vob_vob_h_t vobh = frame.vobh();
        // NOT_FOUND means the version had no definition yet, which is the normal first
        // association, so only other failures stop the write.
        if (const tbs_status_t status = procdef_disassoc_with_ver(vobh, version);
            status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) {
            return frame.at(__LINE__, status);
        }
        if (const db_status_t db_status = db_process_set_procdef(frame.dbh(), procdef_uuid, version, record);
            db_status != DB_OK) {
            // The store failure is reported with the VOB's name before fail_db turns the database
            // status into the result.
            imsg_print(IMSG_ERROR, _procdef_vob_msg_table_adr(), PROCDEF_MSG_NO_STORE, map_get_any_vob_name(vobh));
            return frame.fail_db(db_status, __LINE__);
        }
        // During replay the event gets this empty comment; only a live call formats the stored
        // message with the definition's UUID as text.
        char comment[256] = "";
        if (!frame.replaying()) {
            char uuid_text[TBS_ID_STR_SIZE];
            imsg_snprintf(comment, sizeof comment, _procdef_vob_msg_table_adr(), PROCDEF_MSG_STORED,
                          tbs_uuid_to_str(procdef_uuid, uuid_text));
        }
        return frame.at(__LINE__, obj_add_event_com(vobh, version, VOB_EVKIND_MODIFY_MD, kOpStoreProcdef, 0,
                                                    frame.event(), comment, EVENT_COMMENT_INSERT, event));
    }
    // Reverse of arguments: writes the version's OID, a copy of the UUID and the shared record
    // pointer into the outgoing entry.
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_oplog_set_procdef_t &entry = body.body.set_procdef;
        // The read-through lookup yields the OID that arguments later converts back to a dbid on
        // the receiving side.
        if (const tbs_status_t status = map_obj_get_oid_readthru(frame.vobh(), version, &entry.ver_oid);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        entry.instance_uuid = *procdef_uuid;
        entry.procdef = const_cast<vob_procdef_rec_t *>(record);  // encoding only reads it
        return TBS_ST_OK;
    }
};

}  // namespace

extern "C" tbs_status_t procdef_assoc_with_ver(vob_vob_h_t vobh, tbs_dbid_t version, const vob_procdef_rec_t *record,
                                               const tbs_uuid_t *procdef_uuid, const vob_event_info_t *event,
                                               const vob_oplog_entry_t *entry) {
    // Direct callers give all three inputs; the replay row gives none and passes the entry
    // instead.
    Assoc steps{version, record, procdef_uuid};
    return vob_process::run(vobh, kAssoc, event, entry, steps);
}

// Adds one reference to a definition in its own write level; a null UUID is refused before any
// level is opened.
extern "C" tbs_status_t procdef_add_ref(vob_vob_h_t vobh, const tbs_uuid_t *procdef) {
    constexpr const char *routine = "procdef_add_ref";
    vob_read::trace_called(kModule, routine);
    if (procdef == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = db_process_add_procdef_ref(level.dbh(), procdef); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    return level.end();
}

// Removes one reference; a non-zero version_ref is passed as 1, so 2 and 1 behave alike.
extern "C" tbs_status_t procdef_rm_ref(vob_vob_h_t vobh, const tbs_uuid_t *procdef, int version_ref) {
    constexpr const char *routine = "procdef_rm_ref";
    vob_read::trace_called(kModule, routine);
    if (procdef == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    u_int left = 0;
    const db_status_t db_status = db_process_rm_procdef_ref(level.dbh(), procdef, version_ref != 0 ? 1 : 0, &left);
    // A definition without references is reported as not found, not as a database failure.
    if (db_status == DB_NOT_FOUND) return level.not_found();
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    // left is the count of references remaining; with one reference before the call, left comes
    // back 0 and the definition row itself is deleted in the same level.
    if (left == 0) {
        if (const db_status_t deleted = db_process_delete_procdef(level.dbh(), procdef); deleted != DB_OK) {
            return level.fail_db(deleted, __LINE__);
        }
    }
    return level.end();
}

// Only a process VOB keeps definition associations: elsewhere this ends with OK after the
// version's meta type is checked.
extern "C" tbs_status_t procdef_disassoc_with_ver(vob_vob_h_t vobh, tbs_dbid_t version) {
    constexpr const char *routine = "procdef_disassoc_with_ver";
    vob_read::trace_called(kModule, routine);
    vob_read::Level level(vobh, kModule, routine);
    if (version == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    if (const tbs_status_t status = level.start_write_checked(
            __LINE__, version, {VOB_MTYPE_DIR_VERSION, VOB_MTYPE_DO_VERSION, VOB_MTYPE_VERSION});
        status != TBS_ST_OK) {
        return status;
    }
    int pvob = 0;
    if (const tbs_status_t status = map_is_pvob(vobh, &pvob); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (pvob == 0) return level.end();
    tbs_uuid_t procdef{};
    const db_status_t db_status = db_process_get_procdef_ver_uuid(level.dbh(), version, &procdef);
    // A version without a definition gives not_found, which Assoc::apply accepts before storing a
    // new one.
    if (db_status == DB_DBID_NOT_FOUND) return level.not_found();
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    // Removes a version reference (version_ref 1) in a nested level, which may delete the
    // definition when it was the last reference.
    if (const tbs_status_t status = procdef_rm_ref(vobh, &procdef, 1); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    return level.end();
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({115}, {.write = [](const vob_replay::Call &call) {
                   // Received entries of row 115 run the same write with nothing given, so Assoc
                   // reads the version, definition and UUID from call.entry.
                   return procdef_assoc_with_ver(call.vobh, 0, nullptr, nullptr, nullptr, call.entry);
               }});
