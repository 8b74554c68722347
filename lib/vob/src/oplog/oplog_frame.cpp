// The steps every loggable write shares: the admission of a received entry and the append of
// the write's log entry, with the write's transaction level around them.
#include "../write_frame.h"

#include <cstring>

#include "kssvclib/credutl.h"
#include "kssvclib/sysutl.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj_w.h"

#include "vobstorlib/utl.h"
#include "dbwirelib/db_replica.h"
#include "oplog_internal.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/replica.h"

namespace vob_write {

// Compares the raw bytes with a value-initialized sid and with CREDUTL_SID_NOBODY, and a sid that
// differs from both counts as real. new_object_owner keeps a replayed owner and group only when
// both of them pass.
bool real_identity(const credutl_sid_t &sid) {
    static const credutl_sid_t unset{};
    return std::memcmp(&sid, &unset, sizeof sid) != 0 && std::memcmp(&sid, &CREDUTL_SID_NOBODY, sizeof sid) != 0;
}

// Resets owner and group to the nobody pair. It fills them from the event's names only when the
// local replica and the origin replica both preserve all identities. A replica dbid of 0 skips its
// lookup and counts as preserving all. A null event, or a name that does not resolve, leaves that
// half at nobody.
tbs_status_t event_identities(vob_vob_h_t vobh, tbs_dbid_t local, tbs_dbid_t origin, const vob_event_info_t *event,
                              tbs_fstat_db_t *fstat) {
    fstat->owner = CREDUTL_SID_NOBODY;
    fstat->group = CREDUTL_SID_NOBODY_GROUP;
    for (const tbs_dbid_t replica : {local, origin}) {
        int mode = MAP_PRESERVE_ALL;
        if (replica != 0) {
            if (const tbs_status_t status = map_replica_get_fk_preserve(vobh, replica, &mode); status != TBS_ST_OK) {
                return status;
            }
        }
        // The first replica that does not preserve all ends the call with success. After a
        // restrictive local replica, the origin's mode is never read.
        if (mode != MAP_PRESERVE_ALL) return TBS_ST_OK;
    }
    if (event == nullptr) return TBS_ST_OK;
    credutl_sid_t sid{};
    if (event->login_name != nullptr && sysutl_user_to_usid(event->login_name, 1, &sid) == 0) fstat->owner = sid;
    if (event->group_name != nullptr && sysutl_group_to_gsid(event->group_name, 1, &sid) == 0) fstat->group = sid;
    return TBS_ST_OK;
}

// Formats vocabulary word number word as the feature's printed name. admit_sequence passes the
// pair that oplog_layout_level gives for the entry's op.
tbs_status_t require_feature_level(vob_vob_h_t vobh, int needed, int word) {
    char text[128];
    imsg_snprintf(text, sizeof text, _utl_vob_msg_table_adr(), word);
    return require_feature_level_named(vobh, needed, text);
}

// Level 5 with needed 5 passes. Level 4 with needed 5 prints the low-level error and returns
// TBS_ST_FEATURE_LEVEL_LOW. A failed level read returns its own status and prints no message.
tbs_status_t require_feature_level_named(vob_vob_h_t vobh, int needed, const char *name) {
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    if (level >= needed) return TBS_ST_OK;
    imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_FEATURE_LEVEL_LOW, name, needed);
    return TBS_ST_FEATURE_LEVEL_LOW;
}

// A null or empty comment adds a plain event. Any other text is added with EVENT_COMMENT_INSERT.
tbs_status_t record_event(vob_vob_h_t vobh, tbs_dbid_t object, vob_evkind_t kind, vob_op_t op,
                          const vob_event_info_t *event, const char *comment, tbs_dbid_t *event_dbid,
                          tbs_dbid_t related) {
    if (comment == nullptr || comment[0] == '\0') {
        return obj_add_event(vobh, object, kind, op, related, event, event_dbid);
    }
    return obj_add_event_com(vobh, object, kind, op, related, event, comment, EVENT_COMMENT_INSERT, event_dbid);
}

LoggedWrite::LoggedWrite(vob_vob_h_t vobh, const vob_read::Module &module, const char *routine,
                         const vob_oplog_entry_t *entry)
    : vobh_(vobh), module_(module), routine_(routine), entry_(entry), level_(vobh, module, routine) {}

// Runs on every exit from a write, early returns included. It aborts level_ and frees whatever
// admit decoded into decoded_.
LoggedWrite::~LoggedWrite() {
    level_.abort();
    oplog_decode_free(&decoded_);
}

tbs_status_t LoggedWrite::start() { return level_.start_write(); }

// Caches the local replica's dbid in local_, where 0 means not yet fetched. record_epoch_rows
// reads local_ directly, after append_stored has filled it.
tbs_status_t LoggedWrite::local_replica(tbs_dbid_t *local) {
    if (local_ == 0) {
        if (const tbs_status_t status = map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local_); status != TBS_ST_OK) {
            return status;
        }
    }
    *local = local_;
    return TBS_ST_OK;
}

tbs_status_t LoggedWrite::dbid_of(const tbs_oid_t &oid, tbs_dbid_t *dbid) const {
    return oplog_oid_to_dbid(vobh_, &oid, dbid);
}

// On replay the object keeps the body's oid and is mastered by origin_, which admit_sequence sets.
// An origin_ that is still 0 is an internal error. A new write gets a fresh oid mastered by the
// local replica.
tbs_status_t LoggedWrite::new_object(const tbs_oid_t &body_oid, tbs_oid_t *oid, tbs_dbid_t *master) {
    if (replaying()) {
        if (origin_ == 0) return vob_read::internal_error(module_, __LINE__);
        *oid = body_oid;
        *master = origin_;
        return TBS_ST_OK;
    }
    if (const tbs_status_t status = ob_gen_oid(vobh_, oid); status != TBS_ST_OK) return status;
    return local_replica(master);
}

tbs_status_t LoggedWrite::preserves_identities(tbs_dbid_t master, bool *preserve) {
    int mode = 0;
    if (const tbs_status_t status = map_replica_get_fk_preserve(vobh_, master, &mode); status != TBS_ST_OK) {
        return status;
    }
    *preserve = mode == MAP_PRESERVE_ALL;
    return TBS_ST_OK;
}

// On replay the received owner and group survive only if preserve is set and both halves are real;
// otherwise both become the VOB owner's. A new write zeroes the whole fstat first, so the caller
// must set its other members after this call.
tbs_status_t LoggedWrite::new_object_owner(bool preserve, tbs_fstat_db_t *fstat) {
    if (replaying()) {
        if (preserve && real_identity(fstat->owner) && real_identity(fstat->group)) return TBS_ST_OK;
        const credutl_sid_credentials_t *owner = nullptr;
        if (const tbs_status_t status = map_get_vob_owner(vobh_, &owner); status != TBS_ST_OK) return status;
        fstat->owner = owner->user;
        fstat->group = owner->group;
        return TBS_ST_OK;
    }
    *fstat = {};
    credutl_sid_credentials_t caller{};
    if (credutl_get_sid_credentials(&caller) != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, "credutl_get_sid_credentials",
                   imsg_strerror(TBS_ST_FAILED));
        return TBS_ST_FAILED;
    }
    fstat->owner = caller.user;
    fstat->group = caller.group;
    return TBS_ST_OK;
}

// Checks run in this order: a null entry is rejected, the layout's feature level is checked, then
// the event, the local replica and origin_ are resolved. Only numbered entries then get the
// sequence test.
tbs_status_t LoggedWrite::admit_sequence() {
    if (entry_ == nullptr) {
        return vob_read::invalid_arg(module_, routine_, __LINE__);
    }
    int needed = 0;
    int word = 0;
    if (oplog_layout_level(entry_->op, &needed, &word)) {
        if (const tbs_status_t status = require_feature_level(vobh_, needed, word); status != TBS_ST_OK) {
            return status;
        }
    }
    if (const tbs_status_t status = oplog_get_event(vobh_, entry_, &event_); status != TBS_ST_OK) return status;
    tbs_dbid_t local = 0;
    if (const tbs_status_t status = local_replica(&local); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = dbid_of(entry_->replica_oid, &origin_); status != TBS_ST_OK) return status;
    if (entry_->oplog_id == VOB_OPLOG_ID_UNNUMBERED) return TBS_ST_OK;
    vob_epoch_row_entry_t recorded{};
    const tbs_status_t status = replica_get_epoch_row_entry(vobh_, local, origin_, &recorded);
    // NOT_FOUND leaves recorded.oplog_id at 0, so only id 1 or the reserved id passes.
    if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) return status;
    // With recorded id 41, ids 40 and 41 return TBS_ST_OPLOG_APPLIED and 42 passes. Id 44 prints
    // the nonsequential message with 42 and 41, then fails.
    if (entry_->oplog_id <= recorded.oplog_id) return TBS_ST_OPLOG_APPLIED;
    if (entry_->oplog_id != recorded.oplog_id + 1 && entry_->oplog_id != VOB_OPLOG_ID_RESERVED) {
        imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_NONSEQUENTIAL_IDS,
                   static_cast<unsigned long>(recorded.oplog_id) + 1, static_cast<unsigned long>(recorded.oplog_id));
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// Any non-OK status from admit_sequence, TBS_ST_OPLOG_APPLIED included, returns before decoding. A
// body whose op differs from the entry's op is an invalid argument.
tbs_status_t LoggedWrite::admit() {
    if (const tbs_status_t status = admit_sequence(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = oplog_decode_data(entry_->data, entry_->data_size, &body_, &decoded_);
        status != TBS_ST_OK) {
        return status;
    }
    if (body_.op != entry_->op) {
        return vob_read::invalid_arg(module_, routine_, __LINE__);
    }
    return TBS_ST_OK;
}

// Nothing is logged when log is false or the VOB is not replicated. On replay the received bytes
// are stored as they came, and body is ignored.
tbs_status_t LoggedWrite::append(const vob_oplog_data_t &body, tbs_dbid_t event, bool log) {
    if (!log) return TBS_ST_OK;
    int replicated = 0;
    if (const tbs_status_t status = map_is_replicated(vobh_, &replicated); status != TBS_ST_OK) return status;
    if (replicated == 0) return TBS_ST_OK;
    if (replaying()) return append_stored(entry_->op, entry_->data, entry_->data_size, event);
    return append_encoded_body(body, event);
}

tbs_status_t LoggedWrite::append_encoded(vob_oplog_op_t op, const char *bytes, u_int length, tbs_dbid_t event,
                                         bool log) {
    if (!log) return TBS_ST_OK;
    int replicated = 0;
    if (const tbs_status_t status = map_is_replicated(vobh_, &replicated); status != TBS_ST_OK) return status;
    if (replicated == 0) return TBS_ST_OK;
    if (replaying()) return append_stored(entry_->op, entry_->data, entry_->data_size, event);
    return append_stored(op, bytes, length, event);
}

// Has no log flag, and encodes body even on replay. append_stored still takes the replica, id and
// time from the received entry.
tbs_status_t LoggedWrite::append_rebuilt(const vob_oplog_data_t &body, tbs_dbid_t event) {
    int replicated = 0;
    if (const tbs_status_t status = map_is_replicated(vobh_, &replicated); status != TBS_ST_OK) return status;
    if (replicated == 0) return TBS_ST_OK;
    return append_encoded_body(body, event);
}

// oplog_encode_free runs whatever append_stored returns. An encode failure returns before anything
// is freed here.
tbs_status_t LoggedWrite::append_encoded_body(const vob_oplog_data_t &body, tbs_dbid_t event) {
    char *bytes = nullptr;
    u_int length = 0;
    XDR *stream = nullptr;
    if (const tbs_status_t status = oplog_encode_data(&body, &bytes, &length, &stream); status != TBS_ST_OK) {
        return status;
    }
    const tbs_status_t status = append_stored(body.op, bytes, length, event);
    oplog_encode_free(&stream);
    return status;
}

// Wraps bytes, without copying them, in a one-event entry. On replay it keeps the origin, the id
// and, for a numbered entry, op_time, and it records the id in the epoch rows after the append. A
// new entry takes the local replica. It gets the reserved id and request_time_ when request_ is
// set, and the unnumbered id otherwise.
tbs_status_t LoggedWrite::append_stored(vob_oplog_op_t op, const char *bytes, u_int length, tbs_dbid_t event) {
    tbs_dbid_t local = 0;
    if (const tbs_status_t status = local_replica(&local); status != TBS_ST_OK) return status;
    db_dbid_t events[1] = {event};
    db_oplog_entry_t stored{};
    stored.op_code = op;
    stored.event_count = 1;
    stored.events_len = 1;
    stored.events = events;
    stored.body_length = length;
    stored.body_len = length;
    stored.body = const_cast<char *>(bytes);
    if (replaying()) {
        stored.replica = origin_;
        stored.id = entry_->oplog_id;
        if (entry_->oplog_id != VOB_OPLOG_ID_UNNUMBERED) stored.op_time = entry_->op_time;
    } else {
        stored.replica = local;
        stored.id = request_ ? VOB_OPLOG_ID_RESERVED : VOB_OPLOG_ID_UNNUMBERED;
        if (request_) stored.op_time = request_time_;
        // A new entry written while the VOB itself replays needs consent from
        // oplog_ok_to_store_new_entry.
        if (map_is_replaying(vobh_)) {
            if (const tbs_status_t status = oplog_ok_to_store_new_entry(vobh_, op, nullptr, &local);
                status != TBS_ST_OK) {
                return status;
            }
        }
    }
    vob_oplog_order_t order = 0;
    if (const db_status_t db_status = db_oplog_append_entry(level_.dbh(), &stored, &order); db_status != DB_OK) {
        return db_failure(db_status, __LINE__);
    }
    return replaying() ? record_epoch_rows() : TBS_ST_OK;
}

// {origin, id} into the rows of the local, the exporting and the origin replica. The id
// 0xFFFFFFFF is applied without a sequence test but never recorded: as a recorded id it would
// make every later entry of the origin count as applied.
tbs_status_t LoggedWrite::record_epoch_rows() {
    const vob_oplog_id_t id = entry_->oplog_id;
    if (id == VOB_OPLOG_ID_UNNUMBERED || id == VOB_OPLOG_ID_RESERVED) return TBS_ST_OK;
    const vob_epoch_row_entry_t recorded{origin_, id};
    if (const tbs_status_t status = replica_set_epoch_row_entry(vobh_, local_, &recorded, 0); status != TBS_ST_OK) {
        return status;
    }
    tbs_oid_t exporter_oid{};
    if (const tbs_status_t status = map_get_exporter_oid(vobh_, &exporter_oid); status != TBS_ST_OK) return status;
    tbs_dbid_t exporter = 0;
    // NOT_FOUND leaves exporter at 0, which skips the exporter's row.
    const tbs_status_t status = map_obj_oid_to_dbid(vobh_, &exporter_oid, &exporter);
    if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) return status;
    if (exporter != 0) {
        if (const tbs_status_t set = replica_set_epoch_row_entry(vobh_, exporter, &recorded, 0); set != TBS_ST_OK) {
            return set;
        }
        // With origin 7 and exporter 9, rows of local, 9 and 7 are written. With exporter 7, rows
        // of local and 7 are written once each.
        if (exporter == origin_) return TBS_ST_OK;
    }
    return replica_set_epoch_row_entry(vobh_, origin_, &recorded, 0);
}

// Only converts the status; level_ is left alone, whereas fail_db also aborts it.
tbs_status_t LoggedWrite::db_failure(db_status_t db_status, int line) const {
    vob_read::trace_failure(module_, routine_, line, db_status == DB_NOT_FOUND);
    return vob_db_failure(vobh_, nullptr, db_status, module_.tag, module_.source, line);
}

// Traces the line, aborts level_ at once and returns status unchanged.
tbs_status_t LoggedWrite::fail(tbs_status_t status, int line) {
    vob_read::trace_failure(module_, routine_, line, status == TBS_ST_NOT_FOUND);
    level_.abort();
    return status;
}

tbs_status_t LoggedWrite::fail_db(db_status_t db_status, int line) {
    const tbs_status_t status = db_failure(db_status, line);
    level_.abort();
    return status;
}

}  // namespace vob_write
