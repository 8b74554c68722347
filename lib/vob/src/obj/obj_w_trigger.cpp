// Trigger types put on an object's lists and taken off them, and the deletion of an object's
// events.
#include <vector>

#include "../read_frame.h"
#include "dbwirelib/db_event_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/obj_msg.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/trig.h"
#include "vobstorlib/trtype.h"

namespace {

constexpr vob_read::Module kModule{"vob/obj", "lib/vob/obj_w"};
// These op values go to acc_check_modify_md and are recorded as the op of the object's
// modify-meta-data event.
constexpr vob_op_t kOpMktrigger = 22;
constexpr vob_op_t kOpRmtrigger = 26;
// Room for the trigger type's name as map_obj_get_name writes it. The name is used only in
// messages.
constexpr size_t kNameSize = 256;
// Page size for reading event ids; every page is gathered before the first deletion.
constexpr int kEventBatch = 32;

// The kinds of object that carry trigger types.
constexpr std::initializer_list<vob_mtype_t> kCarriers = {
    VOB_MTYPE_DIR_ELEM, VOB_MTYPE_FILE_ELEM, VOB_MTYPE_ACTIVITY, VOB_MTYPE_CHECKPOINT, VOB_MTYPE_COMPONENT,
    VOB_MTYPE_FOLDER,   VOB_MTYPE_PROJECT,   VOB_MTYPE_CSET_ACTIVITY, VOB_MTYPE_STREAM, VOB_MTYPE_BASELINE,
    42};

// A trigger type's information, released with the object.
class TriggerInfo {
public:
    TriggerInfo() = default;
    // Copying is deleted, so the info read into one object is freed once, by its destructor.
    TriggerInfo(const TriggerInfo &) = delete;
    TriggerInfo &operator=(const TriggerInfo &) = delete;
    // Frees only after a successful read, so an object that was never read, or whose read failed,
    // hands nothing to trtype_free_info.
    ~TriggerInfo() {
        if (read_) trtype_free_info(&info_);
    }
    tbs_status_t read(vob_vob_h_t vobh, tbs_dbid_t trtype) {
        // The info is read into STG_AREA_HEAP, and read_ records whether there is anything for the
        // destructor to release.
        const tbs_status_t status = trtype_get_info(vobh, trtype, STG_AREA_HEAP, &info_);
        read_ = status == TBS_ST_OK;
        return status;
    }
    const vob_trtype_info_t &info() const { return info_; }

private:
    vob_trtype_info_t info_{};
    bool read_ = false;
};

// Whether the trigger type's restrictions admit the object: an element by its element type,
// any other object by its type when it has one.
tbs_status_t type_matches(vob_vob_h_t vobh, tbs_dbid_t object, const vob_trtype_info_t &info, bool *matches) {
    // An object with no type (0) always matches, without asking trig_type_match. The type's meta
    // type is read only when a type exists; otherwise it stays 0.
    tbs_dbid_t type = 0;
    if (const tbs_status_t status = map_obj_get_type(vobh, object, &type); status != TBS_ST_OK) return status;
    vob_mtype_t type_mtype = 0;
    if (type != 0) {
        if (const tbs_status_t status = map_obj_get_mtype(vobh, type, &type_mtype); status != TBS_ST_OK) {
            return status;
        }
    }
    *matches = type == 0 || trig_type_match(&info, type, type_mtype, 0) != 0;
    return TBS_ST_OK;
}

// The inheritance list belongs to directory elements only: else message 35, 1001.
tbs_status_t check_list(vob_vob_h_t vobh, tbs_dbid_t object, int list) {
    // Any list other than the inheritance list passes with no read of the meta type.
    if (list != OBJ_TRIGGERS_INHERITED) return TBS_ST_OK;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    if (mtype == VOB_MTYPE_DIR_ELEM) return TBS_ST_OK;
    imsg_print(IMSG_ERROR, _obj_vob_msg_table_adr(), OBJ_MSG_NO_INHERITANCE_LIST);
    return TBS_ST_FAILED;
}

// The start both trigger writes share: the arguments, the write level, the object (its meta
// type checked while failure tracing is on), the trigger type's name, the access check and
// the list.
tbs_status_t enter(vob_read::Level &level, vob_vob_h_t vobh, const char *routine, tbs_dbid_t object,
                   tbs_dbid_t trtype, int list, const vob_event_info_t *event, vob_op_t op,
                   char (&name)[kNameSize]) {
    // These argument checks come before the level is started, so their failures return without
    // level.fail.
    if (vobh == nullptr || trtype == 0 || event == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // A failed start is returned as it stands; from here on, failures in enter go through
    // level.fail.
    if (const tbs_status_t status = level.start_write_checked(__LINE__, object, kCarriers); status != TBS_ST_OK) {
        return status;
    }
    tbs_status_t status = map_obj_get_name(vobh, trtype, sizeof name, name);
    // op is kOpMktrigger for an add and kOpRmtrigger for a drop, so the two are checked as
    // different operations on the same type.
    if (status == TBS_ST_OK) status = acc_check_modify_md(op, vobh, object, trtype);
    if (status == TBS_ST_OK) status = check_list(vobh, object, list);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return TBS_ST_OK;
}

// Whether the list holds the trigger type must be wanted: else message (with the type's
// name) and 1001.
tbs_status_t check_on_list(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t trtype, int list, bool wanted,
                           int message, const char *name) {
    // has is an int flag. Comparing (has != 0) with wanted covers both callers: an add wants false
    // (not yet on the list), a drop wants true.
    int has = 0;
    if (const tbs_status_t status = obj_has_trigger(vobh, object, trtype, list, &has); status != TBS_ST_OK) {
        return status;
    }
    if ((has != 0) == wanted) return TBS_ST_OK;
    imsg_print(IMSG_ERROR, _obj_vob_msg_table_adr(), message, name);
    return TBS_ST_FAILED;
}

// The end both trigger writes share: the list changed by change (a database call), the
// object's modify-meta-data event of op naming the type, the level ended.
template <class Change>
tbs_status_t change_list(vob_read::Level &level, vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t trtype,
                         vob_op_t op, const vob_event_info_t *event, Change change) {
    // The event is added only after the database call succeeded, so a failed change records no
    // event.
    if (const db_status_t db_status = change(); db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    if (const tbs_status_t status = obj_add_event(vobh, object, VOB_EVKIND_MODIFY_MD, op, trtype, event, nullptr);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    return level.end();
}

}  // namespace

// The checks run in order: arguments and access, the type's info, its all flag, presence on the
// list, then the type match for the attached list. For example, a type already on the list fails
// with its name before any match is tried.
extern "C" tbs_status_t obj_add_trigger(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t trtype, int list,
                                        int skip_match, int quiet_mismatch, const vob_event_info_t *event) {
    constexpr const char *routine = "obj_add_trigger";
    vob_read::trace_called(kModule, routine);
    vob_read::Level level(vobh, kModule, routine);
    char name[kNameSize] = "";
    if (const tbs_status_t status = enter(level, vobh, routine, object, trtype, list, event, kOpMktrigger, name);
        status != TBS_ST_OK) {
        return status;
    }
    TriggerInfo trigger;
    if (const tbs_status_t status = trigger.read(vobh, trtype); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // A type whose info has all set is refused for any list, with a message naming it.
    if (trigger.info().all != 0) {
        imsg_print(IMSG_ERROR, _obj_vob_msg_table_adr(), OBJ_MSG_ALL_ELEMENT_TRIGGER, name);
        return level.fail(TBS_ST_FAILED, __LINE__);
    }
    if (const tbs_status_t status =
            check_on_list(vobh, object, trtype, list, false, OBJ_MSG_TRIGGER_ALREADY_ON, name);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // The type match is checked only for the attached list and only when skip_match is 0. The
    // inheritance list is never matched against the object's type.
    if (list == OBJ_TRIGGERS_ATTACHED && skip_match == 0) {
        bool matches = false;
        if (const tbs_status_t status = type_matches(vobh, object, trigger.info(), &matches); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        if (!matches) {
            // A quiet mismatch ends the level with end's status, leaves the list as it was and
            // records no event.
            if (quiet_mismatch != 0) return level.end();
            imsg_print(IMSG_WARNING, _obj_vob_msg_table_adr(), OBJ_MSG_TRIGGER_RESTRICTED, name);
            return level.fail(TBS_ST_FAILED, __LINE__);
        }
    }
    // list != 0 turns the list into the flag the database call takes, so any nonzero list value
    // gives true.
    return change_list(level, vobh, object, trtype, kOpMktrigger, event,
                       [&] { return db_obj_add_trtype(level.dbh(), object, trtype, list != 0); });
}

extern "C" tbs_status_t obj_drop_trigger(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t trtype, int list,
                                         const vob_event_info_t *event) {
    constexpr const char *routine = "obj_drop_trigger";
    vob_read::trace_called(kModule, routine);
    vob_read::Level level(vobh, kModule, routine);
    char name[kNameSize] = "";
    if (const tbs_status_t status = enter(level, vobh, routine, object, trtype, list, event, kOpRmtrigger, name);
        status != TBS_ST_OK) {
        return status;
    }
    // A drop needs no type match, only presence on the list; otherwise the not-found message names
    // the type.
    if (const tbs_status_t status = check_on_list(vobh, object, trtype, list, true, OBJ_MSG_TRIGGER_NOT_FOUND, name);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    return change_list(level, vobh, object, trtype, kOpRmtrigger, event,
                       [&] { return db_obj_drop_trtype(level.dbh(), object, trtype, list != 0); });
}

// Deletes each event of object, one database call per event, inside its own level. The first
// failing delete stops the loop and the remaining events are not attempted.
extern "C" tbs_status_t obj_delete_events(vob_vob_h_t vobh, tbs_dbid_t object) {
    constexpr const char *routine = "obj_delete_events";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || object == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    // The whole listing is read before the first deletion, so that no deletion shifts a batch
    // still to come.
    std::vector<db_dbid_t> events;
    // Cursor 0 means no cursor: the first call opens one, and the loop stops when a call sets it
    // back to 0.
    db_rcursor_h_t cursor = 0;
    do {
        db_dbid_t batch[kEventBatch] = {};
        int count = 0;
        if (const db_status_t db_status =
                db_obj_next_events(level.dbh(), object, 1, &cursor, kEventBatch, batch, &count);
            db_status != DB_OK) {
            // A cursor left open by the failed call is closed. A failure to close is reported as
            // an internal error, but the original db_status is the one returned.
            if (cursor != 0 && db_cursor_close(level.dbh(), &cursor) != DB_OK) {
                vob_read::internal_error(kModule, __LINE__);
            }
            return level.fail_db(db_status, __LINE__);
        }
        events.insert(events.end(), batch, batch + count);
    } while (cursor != 0);
    for (const db_dbid_t event : events) {
        if (const db_status_t db_status = db_event_delete(level.dbh(), event); db_status != DB_OK) {
            return level.fail_db(db_status, __LINE__);
        }
    }
    return level.end();
}
