// Writes of label types: creation, logged in a replicated VOB and replayed from its entry.
#include "../write_frame.h"
#include "dbwirelib/db_type_procs.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/lbtype.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"

namespace {

constexpr vob_read::Module kModule{"vob/lbtype", "lib/vob/lbtype_w"};

constexpr std::size_t kNameSize = 256;
enum : vob_oplog_op_t { kMklbtypeV2 = 21, kMklbtypeV3 = 85, kMklbtypeV4 = 145 };
constexpr int kFeatureLevelGlobal = 1;

// What a creation stores: from the caller, or from a received entry.
struct NewLbtype {
    tbs_oid_t oid{};
    const char *name = nullptr;
    vob_occurs_t occurs = 0;
    int globalness = 0;
    int master_kind = 0;
    tbs_fstat_db_t fstat{};
    bool has_fstat = false;
    const vob_event_info_t *event = nullptr;
};

void from_body(const vob_oplog_data_t &body, NewLbtype *made) {
    const vob_oplog_mklbtype_t &record = body.body.mklbtype;
    made->oid = record.lbtype_oid;
    made->name = record.name_p;
    made->occurs = record.occurs;
    made->master_kind = static_cast<int>(record.master_kind);
    if (body.op == kMklbtypeV3) tbs_fstat_cvt_to_db(&record.obj_fstat, 0, &made->fstat);
    if (body.op == kMklbtypeV4) made->fstat = record.obj_fstat_db;
    made->has_fstat = body.op != kMklbtypeV2;
    made->globalness = body.op == kMklbtypeV2 ? 0 : static_cast<int>(record.globalness);
    if (made->globalness == 2) made->globalness = 0;
}

// The body of a fresh creation, its code by the VOB's feature level.
tbs_status_t creation_body(vob_vob_h_t vobh, const NewLbtype &made, bool preserve, vob_oplog_data_t *body) {
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    vob_oplog_mklbtype_t &record = body->body.mklbtype;
    record.lbtype_oid = made.oid;
    record.name_p = const_cast<char *>(made.name);
    record.occurs = made.occurs;
    record.master_kind = static_cast<vob_master_kind_t>(made.master_kind);
    record.globalness = static_cast<vob_globalness_t>(made.globalness);
    if (level < 1) {
        body->op = kMklbtypeV2;
        return TBS_ST_OK;
    }
    if (level < 2) {
        body->op = kMklbtypeV3;
        return oplog_set_fstat(vobh, &made.fstat, preserve, &record.obj_fstat);
    }
    body->op = kMklbtypeV4;
    return oplog_set_fstat_db(vobh, &made.fstat, preserve, &record.obj_fstat_db);
}

// Replay admission of a creation entry: its code's feature level, then the frame's admission.
tbs_status_t admit_creation(vob_vob_h_t vobh, vob_write::LoggedWrite *write, NewLbtype *made) {
    tbs_status_t status = TBS_ST_OK;
    switch (write->entry()->op) {
    case kMklbtypeV4: status = vob_write::require_feature_level_named(vobh, 2, "v4 mklbtype"); break;
    case kMklbtypeV3: status = vob_write::require_feature_level_named(vobh, 1, "v3 mklbtype"); break;
    case kMklbtypeV2: break;
    default: status = vob_read::internal_error(kModule, __LINE__); break;
    }
    if (status == TBS_ST_OK) status = write->admit();
    if (status != TBS_ST_OK) return status;
    from_body(write->body(), made);
    made->event = write->event();
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t lbtype_create_loggable(vob_vob_h_t vobh, const char *name, vob_occurs_t occurs,
                                               int globalness, int reserved, int master_kind,
                                               const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                               int log, tbs_dbid_t *label_type) {
    constexpr const char *routine = "lbtype_create_loggable";
    vob_read::trace_called(kModule, routine);
    (void)reserved;
    if (label_type != nullptr) *label_type = 0;
    if (vobh == nullptr || label_type == nullptr ||
        (entry == nullptr && (name == nullptr || event == nullptr || globalness < 0 || globalness > 2))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t local = 0;
    if (const tbs_status_t status = write.local_replica(&local); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    NewLbtype made;
    if (write.replaying()) {
        if (const tbs_status_t status = admit_creation(vobh, &write, &made); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    } else {
        if (globalness != 0) {
            if (const tbs_status_t status =
                    vob_write::require_feature_level_named(vobh, kFeatureLevelGlobal, "create global label type");
                status != TBS_ST_OK) {
                return write.fail(status, __LINE__);
            }
        }
        made.name = name;
        made.occurs = occurs;
        made.globalness = globalness == 2 ? 0 : globalness;
        made.master_kind = master_kind;
        made.event = event;
    }
    // A type without a master replica cannot be made: a VOB without a local replica, or an
    // entry without an origin, is an internal error rather than an abort.
    tbs_dbid_t master = 0;
    tbs_status_t status = write.new_object(made.oid, &made.oid, &master);
    if (status == TBS_ST_OK && master == 0) status = vob_read::internal_error(kModule, __LINE__);
    if (status == TBS_ST_OK) status = acc_check_mktype(vobh, VOB_MTYPE_LABEL_TYPE, 0);
    char checked_name[kNameSize] = "";
    if (status == TBS_ST_OK) {
        status = utl_check_obj_name(vobh, VOB_MTYPE_LABEL_TYPE, made.name, write.replaying() ? write.origin() : 0, 0,
                                    0, sizeof checked_name, checked_name);
    }
    if (status == TBS_ST_OK && write.replaying() && !made.has_fstat) {
        status = vob_write::event_identities(vobh, local, write.origin(), made.event, &made.fstat);
    }
    bool preserve = true;  // a VOB without a local replica yet keeps identities
    if (status == TBS_ST_OK && local != 0) status = write.preserves_identities(local, &preserve);
    if (status == TBS_ST_OK) status = write.new_object_owner(preserve, &made.fstat);
    tbs_dbid_t made_dbid = 0;
    tbs_dbid_t event_dbid = 0;
    if (status == TBS_ST_OK) {
        status = obj_create_with_oid(vobh, &made.oid, checked_name, VOB_MTYPE_LABEL_TYPE, 0, master, made.event,
                                     &made.fstat, &made_dbid, &event_dbid);
    }
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    if (const db_status_t db_status = db_type_set_info(write.dbh(), made_dbid, made.occurs, 0, nullptr);
        db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    if (made.master_kind == TYPE_MASTER_SHARED || made.master_kind == TYPE_MASTER_UNSHARED) {
        status = type_set_master_kind(vobh, made_dbid, made.master_kind);
    }
    if (status == TBS_ST_OK && made.globalness == 1) status = obj_set_flag(vobh, made_dbid, OBJ_FLAG_GLOBAL, 1);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    vob_oplog_data_t body{};
    int replicated = 0;
    if (status = map_is_replicated(vobh, &replicated); status != TBS_ST_OK) return write.fail(status, __LINE__);
    if (!write.replaying() && replicated != 0 && log != 0) {
        if (status = creation_body(vobh, made, preserve, &body); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    if (status = write.append(write.replaying() ? write.body() : body, event_dbid, log != 0 || write.replaying());
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (status = write.end(); status != TBS_ST_OK) return status;
    *label_type = made_dbid;
    return TBS_ST_OK;
}

extern "C" tbs_status_t lbtype_create(vob_vob_h_t vobh, const char *name, vob_occurs_t occurs, int globalness,
                                      int reserved, int master_kind, const vob_event_info_t *event,
                                      const vob_oplog_entry_t *entry, tbs_dbid_t *label_type) {
    return lbtype_create_loggable(vobh, name, occurs, globalness, reserved, master_kind, event, entry, 1,
                                  label_type);
}
