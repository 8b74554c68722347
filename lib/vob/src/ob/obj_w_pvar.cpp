// Process variables of process-layer objects: a text variable set, logged on a replicated VOB
// when the caller asks for it, and replayed from a received entry.
#include <string>

#include "../write_frame.h"
#include "dbwirelib/db_procdef_procs.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "../replay_row.h"

namespace {

constexpr vob_read::Module kModule{"vob/obj", "lib/vob/obj_w"};
constexpr vob_op_t kOpSetpvar = 73;
constexpr vob_procdef_pvar_type_t kTextVariable = 1;
constexpr vob_mtype_t kFirstProcessKind = VOB_MTYPE_COMPONENT;
constexpr vob_mtype_t kLastProcessKind = 42;

}  // namespace

// Works in two modes: a direct call names the object, name and value itself, while a replay passes
// a received oplog entry and takes the object, name, value and event from it. After start, every
// failure ends the write frame through write.fail.
extern "C" tbs_status_t obj_set_process_var(vob_vob_h_t vobh, tbs_dbid_t object, const char *name, const char *value,
                                            const vob_event_info_t *event, const vob_oplog_entry_t *entry, int log) {
    constexpr const char *routine = "obj_set_process_var";
    vob_read::trace_called(kModule, routine);
    // In a replay the object, name and value arguments may be 0 or null, since the code below
    // overwrites them from the entry.
    if (vobh == nullptr || (entry == nullptr && (object == 0 || name == nullptr || value == nullptr))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    std::string comment;
    if (write.replaying()) {
        tbs_status_t status = write.admit();
        // An admitted entry must carry the set-process-variable op; any other op is refused as an
        // invalid argument.
        if (status == TBS_ST_OK && write.body().op != VOB_OPLOG_OP_SETPVAR) {
            status = vob_read::invalid_arg(kModule, routine, __LINE__);
        }
        // The entry names the object by its oid, which is mapped back to this VOB's dbid.
        if (status == TBS_ST_OK) status = write.dbid_of(write.body().body.setpvar.obj_oid, &object);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        name = write.body().body.setpvar.name_p;
        value = write.body().body.setpvar.value_p;
        event = write.event();
        if (name == nullptr || value == nullptr) return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    } else {
        // Only direct calls get an event comment; a replay records its event with an empty
        // comment.
        comment = std::string("Set process variable named \"") + name + "\".\n";
    }
    vob_mtype_t mtype = 0;
    tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype);
    // Only meta types from kFirstProcessKind to kLastProcessKind hold process variables; any other
    // type is logged as an unsupported operation and fails.
    if (status == TBS_ST_OK && (mtype < kFirstProcessKind || mtype > kLastProcessKind)) {
        tbs_log_int_error(kModule.tag, _vob_vob_msg_table_adr(), VOB_MSG_OP_NOT_SUPPORTED, kModule.source, __LINE__, 0,
                          routine, utl_mtype_to_str(mtype));
        status = TBS_ST_FAILED;
    }
    // The access check receives the caller's log flag unchanged.
    if (status == TBS_ST_OK) status = acc_check_modpvar(vobh, object, kOpSetpvar, log);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    if (const db_status_t db_status = db_process_set_var(write.dbh(), object, name, kTextVariable, 0, value);
        db_status != DB_OK) {
        imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL,
                   "Unable to store new value of process variable \"%s\" in VOB database.\n", name);
        return write.fail_db(db_status, __LINE__);
    }
    // The event is recorded before the oplog append because its dbid is passed to append.
    tbs_dbid_t event_dbid = 0;
    if (status = vob_write::record_event(vobh, object, VOB_EVKIND_MODIFY_MD, kOpSetpvar, event, comment.c_str(),
                                         &event_dbid);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    vob_oplog_data_t body{};
    // The body is filled only for a direct call that asks for logging; it points at the caller's
    // name and value.
    if (!write.replaying() && log) {
        body.op = VOB_OPLOG_OP_SETPVAR;
        body.body.setpvar.name_p = const_cast<char *>(name);
        body.body.setpvar.value_p = const_cast<char *>(value);
        if (status = map_obj_get_oid(vobh, object, &body.body.setpvar.obj_oid); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    // A replay re-appends the received body and always logs. A direct call logs only when log is
    // nonzero; otherwise it appends an empty body with logging off.
    if (status = write.append(write.replaying() ? write.body() : body, event_dbid, write.replaying() || log != 0);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return write.end();
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({114}, {.write =
                           [](const vob_replay::Call &call) {
                               // Only the entry is passed, so every value comes from it. The log
                               // argument 0 does not stop logging, since replaying forces it on.
                               return obj_set_process_var(call.vobh, 0, nullptr, nullptr, nullptr, call.entry, 0);
                           },
                       .from_level = 7});
