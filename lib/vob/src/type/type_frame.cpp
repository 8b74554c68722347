// The write frame of type creations shared by every kind.
#include "type_frame.h"

#include <algorithm>
#include <new>

#include "vobstorlib/acc_check.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"

namespace type_write {

namespace {

// Capacity of the buffer that receives the name as utl_check_obj_name returns it; that checked
// name, not made->name, is what obj_create_with_oid stores.
constexpr std::size_t kNameSize = 256;
// Feature level that a global creation needs before start lets it go on.
constexpr int kFeatureLevelGlobal = 1;

}  // namespace

std::string comment(bool replaying, const imsg_msg_table_t *catalog, int message, const char *name) {
    // A replayed write gets an empty string, so the catalog is not consulted and no text is
    // formatted.
    if (replaying) return {};
    char text[512] = "";
    imsg_snprintf(text, sizeof text, catalog, message, name);
    return text;
}

tbs_status_t is_replicated(vob_vob_h_t vobh, bool *replicated) {
    int flag = 0;
    // The map's int flag becomes a bool. *replicated is written only when the lookup succeeds.
    if (const tbs_status_t status = map_is_replicated(vobh, &flag); status != TBS_ST_OK) return status;
    *replicated = flag != 0;
    return TBS_ST_OK;
}

tbs_status_t received_attr_types(vob_vob_h_t vobh, int count, const tbs_oid_t *oids, std::vector<tbs_dbid_t> *dbids) {
    dbids->clear();
    try {
        // A negative count is clamped to zero, so the reserve never sees a huge unsigned size.
        dbids->reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    } catch (const std::bad_alloc &) {
        return TBS_ST_NO_MEMORY;
    }
    // A null oid array gives an empty list instead of being read.
    for (int i = 0; i < count && oids != nullptr; ++i) {
        tbs_dbid_t dbid = 0;
        const tbs_status_t status = oplog_oid_to_dbid(vobh, &oids[i], &dbid);
        // An oid with no replica here is skipped, not treated as an error, so the rest of the list
        // is still converted.
        if (status == TBS_ST_OPLOG_NO_REPLICA) continue;
        if (status != TBS_ST_OK) return status;
        // A zero dbid, which a null oid gives, adds no entry, so the list can be shorter than
        // count.
        if (dbid != 0) dbids->push_back(dbid);
    }
    return TBS_ST_OK;
}

tbs_status_t attr_type_oids(vob_vob_h_t vobh, const tbs_dbid_t *attr_types, int count, std::vector<tbs_oid_t> *oids) {
    try {
        // Unlike received_attr_types, the output keeps one slot per input. Each slot starts as the
        // null oid, and a zero dbid leaves its slot unchanged.
        oids->assign(static_cast<std::size_t>(count > 0 ? count : 0), tbs_oid_t{});
    } catch (const std::bad_alloc &) {
        return TBS_ST_NO_MEMORY;
    }
    for (int i = 0; i < count; ++i) {
        if (attr_types[i] == 0) continue;
        if (const tbs_status_t status = map_obj_get_oid(vobh, attr_types[i], &(*oids)[i]); status != TBS_ST_OK) {
            return status;
        }
    }
    return TBS_ST_OK;
}

tbs_status_t admit(vob_write::LoggedWrite *write, const vob_read::Module &module,
                   std::initializer_list<vob_oplog_op_t> codes) {
    // The code check comes before the frame's own admission, so an entry with an unexpected op
    // never gets as far as admit.
    if (std::find(codes.begin(), codes.end(), write->entry()->op) == codes.end()) {
        return vob_read::internal_error(module, __LINE__);
    }
    return write->admit();
}

TypeCreate::TypeCreate(vob_vob_h_t vobh, const vob_read::Module &module, const char *routine,
                       const CreateKind &kind, const vob_oplog_entry_t *entry, int log)
    : vobh_(vobh), module_(module), kind_(kind), write_(vobh, module, routine, entry), log_(log != 0) {}

tbs_status_t TypeCreate::start(NewType *made) {
    if (const tbs_status_t status = write_.start(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = write_.local_replica(&local_); status != TBS_ST_OK) return status;
    // A fresh creation leaves every field of *made as the caller filled it, apart from globalness.
    if (!replaying()) {
        if (made->globalness != 0) {
            if (const tbs_status_t status =
                    vob_write::require_feature_level(vobh_, kFeatureLevelGlobal, kind_.global_word);
                status != TBS_ST_OK) {
                return status;
            }
        }
        // The feature check above already ran for globalness 2, so a local copy still needs level
        // 1 even though it is stored as ordinary.
        if (made->globalness == 2) made->globalness = 0;
        return TBS_ST_OK;
    }
    const vob_oplog_op_t op = write_.entry()->op;
    // With no replayed_only code, extra repeats codes[2], and the admission list simply holds
    // codes[2] twice.
    const vob_oplog_op_t extra = kind_.replayed_only != vob_oplog_op_t{} ? kind_.replayed_only : kind_.codes[2];
    if (const tbs_status_t status = admit(&write_, module_, {kind_.codes[0], kind_.codes[1], kind_.codes[2], extra});
        status != TBS_ST_OK) {
        return status;
    }
    vob_oplog_data_t decoded = write_.body();
    const CreateRecord record = kind_.record(&decoded);
    made->oid = *record.oid;
    made->name = *record.name;
    made->master_kind = record.master_kind != nullptr ? static_cast<int>(*record.master_kind) : 0;
    made->event = write_.event();
    // The oldest layout carries no owner and no globalness. has_fstat is false, so make later
    // takes the owner from the event's identities.
    if (op == kind_.codes[0]) {
        made->globalness = 0;
        made->has_fstat = false;
        return TBS_ST_OK;
    }
    made->globalness = *record.globalness == 2 ? 0 : static_cast<int>(*record.globalness);
    // A level 1 body carries the older owner form, which is converted to the stored form.
    if (op == kind_.codes[1]) tbs_fstat_cvt_to_db(record.fstat, 0, &made->fstat);
    if (op == kind_.codes[2] || op == extra) made->fstat = *record.fstat_db;
    made->has_fstat = true;
    return TBS_ST_OK;
}

tbs_status_t TypeCreate::make(NewType *made, tbs_dbid_t *dbid) {
    tbs_dbid_t master = 0;
    tbs_status_t status = write_.new_object(made->oid, &made->oid, &master);
    // A new object whose master comes back as 0 is reported as an internal error, not written.
    if (status == TBS_ST_OK && master == 0) status = vob_read::internal_error(module_, __LINE__);
    if (status == TBS_ST_OK) status = acc_check_mktype(vobh_, kind_.mtype, 0);
    char checked_name[kNameSize] = "";
    if (status == TBS_ST_OK) {
        // Only a replayed write passes its origin replica to the name check; a fresh one passes 0.
        status = utl_check_obj_name(vobh_, kind_.mtype, made->name, replaying() ? write_.origin() : 0, 0, 0,
                                    sizeof checked_name, checked_name);
    }
    // The oldest layouts carry no owner: the event's user and group when both replicas keep
    // identities.
    if (status == TBS_ST_OK && replaying() && !made->has_fstat) {
        status = vob_write::event_identities(vobh_, local_, write_.origin(), made->event, &made->fstat);
    }
    // With no local replica, preserve_ keeps its default of true for the owner rule.
    if (status == TBS_ST_OK && local_ != 0) status = write_.preserves_identities(local_, &preserve_);
    if (status == TBS_ST_OK) status = write_.new_object_owner(preserve_, &made->fstat);
    if (status != TBS_ST_OK) return status;
    // event_dbid_ keeps the creation event, so finish can tie the log entry to it.
    return obj_create_with_oid(vobh_, &made->oid, checked_name, kind_.mtype, 0, master, made->event, &made->fstat,
                               dbid, &event_dbid_);
}

tbs_status_t TypeCreate::fill_body(const NewType &made, vob_oplog_data_t *body) const {
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh_, &level); status != TBS_ST_OK) return status;
    const CreateRecord record = kind_.record(body);
    *record.oid = made.oid;
    *record.name = const_cast<char *>(made.name);
    if (record.master_kind != nullptr) *record.master_kind = static_cast<vob_master_kind_t>(made.master_kind);
    *record.globalness = static_cast<vob_globalness_t>(made.globalness);
    // The layout is the feature level clamped to 0..2, with a floor of 1 when codes[0] is 0. For
    // example, level 0 with codes[0]==0 gives max(0,1)=1, then min(1,2)=1, so codes[1] is used;
    // level 5 gives 2.
    const int layout = std::min(std::max(level, kind_.codes[0] == 0 ? 1 : 0), 2);
    body->op = kind_.codes[layout];
    // Layout 0 carries no owner field, so the common fields set above are the whole job.
    if (layout < 1) return TBS_ST_OK;
    if (layout < 2) return oplog_set_fstat(vobh_, &made.fstat, preserve_, record.fstat);
    return oplog_set_fstat_db(vobh_, &made.fstat, preserve_, record.fstat_db);
}

tbs_status_t TypeCreate::finish(const NewType &made, tbs_dbid_t dbid, vob_oplog_data_t *body) {
    tbs_status_t status = TBS_ST_OK;
    // Master kinds other than these two are not stored.
    if (made.master_kind == TYPE_MASTER_SHARED || made.master_kind == TYPE_MASTER_UNSHARED) {
        status = type_set_master_kind(vobh_, dbid, made.master_kind);
    }
    if (status == TBS_ST_OK && made.globalness == 1) status = obj_set_flag(vobh_, dbid, OBJ_FLAG_GLOBAL, 1);
    if (status != TBS_ST_OK) return write_.fail(status, __LINE__);
    // A replayed entry is appended exactly as received, whatever log_ says. A fresh one is logged
    // only when log_ is set and the VOB is replicated.
    if (replaying()) {
        status = write_.append(write_.body(), event_dbid_);
    } else if (log_) {
        int replicated = 0;
        status = map_is_replicated(vobh_, &replicated);
        if (status == TBS_ST_OK && replicated != 0) status = fill_body(made, body);
        if (status == TBS_ST_OK && replicated != 0) status = write_.append(*body, event_dbid_);
    }
    if (status != TBS_ST_OK) return write_.fail(status, __LINE__);
    // Every earlier step has succeeded, so end closes the write level.
    return write_.end();
}

}  // namespace type_write
