// Attributes of objects: applying one, logged in a replicated VOB ("mkattr") and replayed from
// its entry.
#include "../write_frame.h"
#include "dbwirelib/db_type_procs.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_msg.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/val.h"

namespace {

// Trace and error-log identity, shared with the other object-write file.
constexpr vob_read::Module kModule{"vob/obj", "lib/vob/obj_w"};

// Operation code recorded with the modify event of an attribute change.
constexpr vob_op_t kOpMkattr = 20;
// Op-log entry kind of "mkattr". Replay accepts only entries of this kind.
constexpr vob_oplog_op_t kMkattr = 46;
constexpr int kObjMsgAttrExists = 5;  // "vob/obj": the object already has one of the type

// Objects whose attributes never reach the log when written here.
bool logged_kind(vob_mtype_t mtype) {
    // Derived objects, pools and trigger types are excluded here. In replay the entry is logged
    // regardless of kind.
    return mtype != VOB_MTYPE_DERIVED_OBJECT && mtype != VOB_MTYPE_POOL && mtype != VOB_MTYPE_TRIGGER_TYPE;
}

// The value stored as the object's attribute of the type; the database form is released.
tbs_status_t store_value(vob_vob_h_t vobh, db_db_h_t dbh, tbs_dbid_t object, tbs_dbid_t attr_type,
                         const vob_value_t *value) {
    // The database form is released even when the write fails. A database failure is returned in
    // preference to a release failure, and the release status is returned only after a successful
    // write.
    db_attr_value_t dbvalue{};
    if (const tbs_status_t status = val_value_to_dbvalue(vobh, value, &dbvalue); status != TBS_ST_OK) return status;
    const db_status_t db_status = db_obj_set_attr(dbh, object, attr_type, &dbvalue);
    const tbs_status_t freed = val_free_dbvalue(vobh, &dbvalue);
    if (db_status != DB_OK) return vob_db_failure(vobh, nullptr, db_status, kModule.tag, kModule.source, __LINE__);
    return freed;
}

}  // namespace

// Stores value as the object's attribute of attr_type, records a modify event, and in a replicated
// VOB appends an "mkattr" entry. When entry is given, the call replays it: the object and type are
// found from the entry's oids, the value is taken from the entry, replace is forced on, and the
// event comes from the write frame. For that reason the other inputs may then be zero or null.
extern "C" tbs_status_t obj_add_attr(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t attr_type,
                                     const vob_value_t *value, int replace, int no_comment,
                                     const vob_event_info_t *event, const vob_oplog_entry_t *entry, int log) {
    constexpr const char *routine = "obj_add_attr";
    vob_read::trace_called(kModule, routine);
    (void)no_comment;
    if (vobh == nullptr ||
        (entry == nullptr && (object == 0 || attr_type == 0 || value == nullptr || event == nullptr))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    if (write.replaying()) {
        // A replayed entry of any other kind is an internal error.
        tbs_status_t status = entry->op == kMkattr ? write.admit() : vob_read::internal_error(kModule, __LINE__);
        if (status == TBS_ST_OK) status = write.dbid_of(write.body().body.mkattr.obj_oid, &object);
        if (status == TBS_ST_OK) status = write.dbid_of(write.body().body.mkattr.attype_oid, &attr_type);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        value = &write.body().body.mkattr.value;
        // A replayed attribute always replaces an existing one, so replay does not fail on a value
        // that is already present.
        replace = 1;
        event = write.event();
    }
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    int has = 0;
    if (const tbs_status_t status = obj_has_attr(vobh, object, attr_type, &has); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // Without replace, an existing attribute of the type is an error printed with the type's name.
    // The status of the name read is ignored, so the name is left empty if that read fails.
    if (has != 0 && replace == 0) {
        char name[256] = "";
        map_obj_get_name(vobh, attr_type, sizeof name, name);
        imsg_print(IMSG_ERROR, _obj_vob_msg_table_adr(), kObjMsgAttrExists, name);
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    if (const tbs_status_t status = store_value(vobh, write.dbh(), object, attr_type, value); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    tbs_dbid_t event_dbid = 0;
    if (const tbs_status_t status =
            obj_add_event(vobh, object, VOB_EVKIND_MODIFY_MD, kOpMkattr, attr_type, event, &event_dbid);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    vob_oplog_data_t body{};
    // log at 0 suppresses logging altogether. Otherwise replay always logs, and a local write logs
    // unless the object's kind is excluded.
    const bool logged = log != 0 && (write.replaying() || logged_kind(mtype));
    int replicated = 0;
    if (const tbs_status_t status = map_is_replicated(vobh, &replicated); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // A fresh body is built only for a local, logged write in a replicated VOB. In every other
    // case body stays zero-initialised.
    if (!write.replaying() && logged && replicated != 0) {
        body.op = kMkattr;
        body.body.mkattr.value = *value;
        tbs_status_t status = map_obj_get_oid(vobh, object, &body.body.mkattr.obj_oid);
        if (status == TBS_ST_OK) status = map_obj_get_oid(vobh, attr_type, &body.body.mkattr.attype_oid);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    // Replay appends the body of its own entry, and a local write appends the body built above.
    // The event's dbid and the logged decision are passed along with the body.
    if (const tbs_status_t status = write.append(write.replaying() ? write.body() : body, event_dbid, logged);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return write.end();
}
