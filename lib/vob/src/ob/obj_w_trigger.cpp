// Trigger types put on an object's lists.
#include "../read_frame.h"
#include "dbwirelib/db_trigger_procs.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/obj_msg.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/trig.h"
#include "vobstorlib/trtype.h"

namespace {

constexpr vob_read::Module kModule{"vob/obj", "lib/vob/obj_w"};
constexpr vob_op_t kOpMktrigger = 22;
constexpr size_t kNameSize = 256;

// Whether the trigger type's restrictions admit the object: an element by its element type,
// any other object by its type when it has one.
tbs_status_t type_matches(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t trtype, bool *matches) {
    // An object whose type dbid is 0 has no type and is admitted without consulting the trigger
    // type's restrictions.
    tbs_dbid_t type = 0;
    if (const tbs_status_t status = map_obj_get_type(vobh, object, &type); status != TBS_ST_OK) return status;
    vob_mtype_t type_mtype = 0;
    if (type != 0) {
        if (const tbs_status_t status = map_obj_get_mtype(vobh, type, &type_mtype); status != TBS_ST_OK) {
            return status;
        }
    }
    vob_trtype_info_t info{};
    // The trigger type's info is allocated on the heap and freed after the match.
    if (const tbs_status_t status = trtype_get_info(vobh, trtype, STG_AREA_HEAP, &info); status != TBS_ST_OK) {
        return status;
    }
    *matches = type == 0 || trig_type_match(&info, type, type_mtype, 0) != 0;
    trtype_free_info(&info);
    return TBS_ST_OK;
}

}  // namespace

// Fails on a zero object, a zero trigger type or a null event, since an event is recorded for each
// added trigger. Every failure after start_write goes through level.fail.
extern "C" tbs_status_t obj_add_trigger(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t trtype, int list,
                                        int skip_match, int quiet_mismatch, const vob_event_info_t *event) {
    constexpr const char *routine = "obj_add_trigger";
    vob_read::trace_called(kModule, routine);
    if (object == 0 || trtype == 0 || event == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    // The inherited list is allowed only on directory elements; asking for it on any other meta
    // type is an internal error.
    if (list == OBJ_TRIGGERS_INHERITED) {
        vob_mtype_t mtype = 0;
        if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        if (mtype != VOB_MTYPE_DIR_ELEM) return level.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    }
    // A nonzero skip_match adds the trigger without checking the type's restrictions.
    if (skip_match == 0) {
        bool matches = false;
        if (const tbs_status_t status = type_matches(vobh, object, trtype, &matches); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        if (!matches) {
            // With quiet_mismatch set, a mismatch ends the write with success and adds nothing.
            if (quiet_mismatch != 0) return level.end();
            char name[kNameSize] = "";
            (void)map_obj_get_name(vobh, trtype, sizeof name, name);
            imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_OP_NOT_SUPPORTED, "mktrigger", name);
            return level.fail(TBS_ST_FAILED, __LINE__);
        }
    }
    int has = 0;
    if (const tbs_status_t status = obj_has_trigger(vobh, object, trtype, list, &has); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // A trigger type may be on a list only once; a duplicate is refused with a message naming the
    // type.
    if (has != 0) {
        char name[kNameSize] = "";
        (void)map_obj_get_name(vobh, trtype, sizeof name, name);
        imsg_print(IMSG_ERROR, _obj_vob_msg_table_adr(), OBJ_MSG_TRIGGER_ON_LIST, name);
        return level.fail(TBS_ST_FAILED, __LINE__);
    }
    // The database only learns whether list is nonzero, so every nonzero list value is stored
    // alike.
    if (const db_status_t db_status = db_obj_add_trtype(level.dbh(), object, trtype, list != 0); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // The modification event records the trigger type dbid alongside the object.
    if (const tbs_status_t status = obj_add_event(vobh, object, VOB_EVKIND_MODIFY_MD, kOpMktrigger, trtype, event,
                                                  nullptr);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    return level.end();
}
