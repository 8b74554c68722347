// Recovery of a replica restored from a backup: the restore request it publishes
// ("restorereplica", logged with id 0xFFFFFFFF outside its log's numbering), the siblings'
// acknowledgements ("ackrestorereplica") and the completion ("restore complete").
#include <string>
#include <vector>

#include "../write_frame.h"
#include "dbwirelib/db_replica_procs.h"
#include "ntcompatlib/unix_nt.h"
#include "replica_internal.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/utl_d.h"
#include "../replay_row.h"

namespace {

using vob_replica::kWrite;

// Event op recorded on the replica each time a recovery row is set locally or a sibling's request
// is replayed without a newer one already held; replica_mark_recovery records kOpRestorereplica
// instead.
constexpr vob_op_t kOpChepoch = 52;
constexpr vob_op_t kOpRestorereplica = 53;
// Oplog ops of the request, the acknowledgement and the completion; they are the ops registered
// for replay at the end of the file.
enum : vob_oplog_op_t { kRestorereplica = 56, kAckrestorereplica = 57, kRestoreComplete = 79 };
// Each table names the single entry op its write accepts on replay; check_layout is given the
// table together with the received entry's op.
constexpr vob_replica::Layout kRequestLayouts[] = {{kRestorereplica, 0, nullptr}};
constexpr vob_replica::Layout kAckLayouts[] = {{kAckrestorereplica, 0, nullptr}};
constexpr vob_replica::Layout kCompleteLayouts[] = {{kRestoreComplete, 1, "v3 recovery complete"}};
// VOB feature level from which incarnations are written: set_incarnation and the "restore
// complete" entry are used only at this level or above.
constexpr int kFeatureLevelIncarnation = 1;
// The new-row text before its newline, and the request's comment.
constexpr std::size_t kRowTextMax = 4094;
constexpr std::size_t kCommentSize = 4096;

// Message table behind every message this file prints or formats.
const imsg_msg_table_t *catalog() { return _replica_vob_msg_table_adr(); }

// A replica's pending restore request: the entry of origin replica with id 0xFFFFFFFF.
struct Pending {
    // False when the replica has no reserved entry; order and op_time are then 0.
    bool found = false;
    // Position of the entry in the log, used as the key when it is deleted.
    vob_oplog_order_t order = 0;
    // Time of the request, compared with received entries' op times and with recovery times.
    int64_t op_time = 0;
};

// Clears *pending first, so a caller sees found == false on every path that returns DB_OK without
// a match.
db_status_t find_pending(db_db_h_t dbh, tbs_dbid_t replica, Pending *pending) {
    *pending = Pending{};
    vob_oplog_order_t order = 0;
    vob_oplog_order_t last = 0;
    db_status_t db_status = db_oplog_find_entry(dbh, replica, VOB_OPLOG_ID_RESERVED, &order, &last);
    // No reserved entry is not an error: the replica simply has no pending request.
    if (db_status == DB_NOT_FOUND) return DB_OK;
    if (db_status != DB_OK) return db_status;
    db_oplog_entry_t entry{};
    int count = 0;
    // The read starts after the order it is given.
    if (db_status = db_oplog_next_entries(dbh, 0, order - 1, 1, &entry, &count); db_status != DB_OK) return db_status;
    // The entry is taken as pending only when the one entry read back is the located order and
    // still carries the reserved id; otherwise found stays false and DB_OK is returned.
    if (count == 1 && entry.order == order && entry.id == VOB_OPLOG_ID_RESERVED) {
        pending->found = true;
        pending->order = order;
        pending->op_time = entry.op_time;
    }
    // Freed with the returned count, which is 0 when nothing was read.
    db_oplog_free_entries(dbh, &entry, count);
    return DB_OK;
}

// A no-op when nothing was found, so callers may call it without checking found first.
db_status_t delete_pending(db_db_h_t dbh, const Pending &pending) {
    return pending.found ? db_oplog_delete_entries(dbh, &pending.order, 1) : DB_OK;
}

// Stores incarnation in the replica's identity record, keeping its preserve mode, with no
// log entry and no access check (replica_redefine).
tbs_status_t set_incarnation(vob_vob_h_t vobh, db_db_h_t dbh, tbs_dbid_t replica, int64_t incarnation,
                             const vob_event_info_t *event) {
    vob_replica_info_t stored{};
    if (const db_status_t db_status = db_replica_get_info(dbh, replica, &stored); db_status != DB_OK) {
        return vob_db_failure(vobh, nullptr, db_status, kWrite.tag, kWrite.source, __LINE__);
    }
    // The host is copied before the record is freed, because info below points into this string; a
    // null host becomes an empty, non-null string, which replica_redefine requires.
    std::string host = stored.host_id_str != nullptr ? stored.host_id_str : "";
    db_replica_free_info(dbh, &stored);
    int preserve_mode = 0;
    // Passing the current mode back keeps the redefinition from changing it; a mode of 0 makes
    // replica_redefine only read the preserve flag.
    if (const tbs_status_t status = map_replica_get_fk_preserve(vobh, replica, &preserve_mode); status != TBS_ST_OK) {
        return status;
    }
    const vob_replica_info_t info{host.data(), incarnation};
    return replica_redefine(vobh, replica, &info, preserve_mode, event, nullptr, 0, 0);
}

// The replica's incarnation (its identity record's time).
tbs_status_t incarnation_of(vob_vob_h_t vobh, db_db_h_t dbh, tbs_dbid_t replica, int64_t *incarnation) {
    vob_replica_info_t info{};
    if (const db_status_t db_status = db_replica_get_info(dbh, replica, &info); db_status != DB_OK) {
        return vob_db_failure(vobh, nullptr, db_status, kWrite.tag, kWrite.source, __LINE__);
    }
    *incarnation = info.incarnation;
    db_replica_free_info(dbh, &info);
    return TBS_ST_OK;
}

// The request's epochs as epoch-row entries; entries of replicas this VOB does not know are
// dropped.
tbs_status_t received_row(vob_vob_h_t vobh, const vob_oplog_restorereplica_t &record,
                          std::vector<vob_epoch_row_entry_t> *row) {
    // Example: epochs for A, B and C where C maps to nothing here give a row of two entries, A and
    // B; any other lookup failure aborts the whole row.
    for (int i = 0; i < record.epoch_count; ++i) {
        tbs_dbid_t column = 0;
        const tbs_status_t status = map_obj_oid_to_dbid(vobh, &record.epochs[i].replica_oid, &column);
        if (status == TBS_ST_NOT_FOUND || (status == TBS_ST_OK && column == 0)) continue;
        if (status != TBS_ST_OK) return status;
        row->push_back({column, record.epochs[i].oplog_id});
    }
    return TBS_ST_OK;
}

// The replica's row here becomes row: its entries restored, every other column set to 0.
tbs_status_t rewrite_row(vob_vob_h_t vobh, tbs_dbid_t replica, const std::vector<vob_epoch_row_entry_t> &row) {
    // The given entries are written first, then the full heap row is read back so that columns
    // absent from row can be zeroed.
    for (const vob_epoch_row_entry_t &entry : row) {
        if (const tbs_status_t status = replica_restore_epoch_row_entry(vobh, replica, &entry); status != TBS_ST_OK) {
            return status;
        }
    }
    vob_replica::HeapRow current;
    if (const tbs_status_t status = replica_get_epoch_row(vobh, replica, STG_AREA_HEAP, &current.entries,
                                                          &current.count);
        status != TBS_ST_OK) {
        return status;
    }
    // Example: row {A:5} against a current row with columns A and B leaves A at 5 and sets B to 0.
    for (int i = 0; i < current.count; ++i) {
        const tbs_dbid_t column = current.entries[i].replica_dbid;
        bool given = false;
        // Linear search of row for this column; only membership matters, not the value.
        for (const vob_epoch_row_entry_t &entry : row) given = given || entry.replica_dbid == column;
        if (given) continue;
        const vob_epoch_row_entry_t cleared{column, 0};
        if (const tbs_status_t status = replica_restore_epoch_row_entry(vobh, replica, &cleared); status != TBS_ST_OK) {
            return status;
        }
    }
    return TBS_ST_OK;
}

// The comment of a published request: message 12 with the new-row text, cut to 4095
// characters.
tbs_status_t request_comment(vob_vob_h_t vobh, int count, const vob_epoch_row_entry_t *entries,
                             std::string *comment) {
    // The row text is built with REPLICA_MSG_NEW_ROW and limited to kRowTextMax before it is
    // embedded in the propagation message.
    std::string row;
    if (const tbs_status_t status =
            vob_replica::row_text(vobh, REPLICA_MSG_NEW_ROW, entries, count, kRowTextMax, &row);
        status != TBS_ST_OK) {
        return status;
    }
    // Formatted into a fixed kCommentSize buffer, then copied into comment up to its terminator.
    std::vector<char> text(kCommentSize);
    imsg_snprintf(text.data(), text.size(), catalog(), REPLICA_MSG_RESTORE_PROPAGATION, row.c_str());
    *comment = text.data();
    return TBS_ST_OK;
}

// The body of a fresh request: the replica and the given row, every replica by its oid.
struct RequestBody {
    vob_oplog_data_t body{};
    // Owns the array that body.body.restorereplica.epochs points to, so body is usable only while
    // this object lives; a copy of the struct would still point into the original's vector.
    std::vector<vob_oplog_replica_id_t> epochs;
};

// Fills the op, the replica's oid and, for each entry, its oplog id and its replica's oid; the
// first oid lookup that fails aborts with its status.
tbs_status_t request_body(vob_vob_h_t vobh, tbs_dbid_t replica, int count, const vob_epoch_row_entry_t *entries,
                          RequestBody *made) {
    made->body.op = kRestorereplica;
    vob_oplog_restorereplica_t &record = made->body.body.restorereplica;
    if (const tbs_status_t status = map_obj_get_oid(vobh, replica, &record.replica_oid); status != TBS_ST_OK) {
        return status;
    }
    // Sized once before the loop, so the data() pointer stored below stays valid.
    made->epochs.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        made->epochs[static_cast<std::size_t>(i)].oplog_id = entries[i].oplog_id;
        if (const tbs_status_t status = map_obj_get_oid(vobh, entries[i].replica_dbid,
                                                        &made->epochs[static_cast<std::size_t>(i)].replica_oid);
            status != TBS_ST_OK) {
            return status;
        }
    }
    record.epoch_count = count;
    // An empty row is stored as a null array with a count of 0.
    record.epochs = made->epochs.empty() ? nullptr : made->epochs.data();
    return TBS_ST_OK;
}

}  // namespace

extern "C" {

// Sets or clears the recovery flag on replica; clearing it on the local replica also drops that
// replica's pending request.
tbs_status_t replica_waiting_for_recovery(vob_vob_h_t vobh, tbs_dbid_t replica, int flag) {
    constexpr const char *routine = "replica_waiting_for_recovery";
    vob_read::trace_called(kWrite, routine);
    vob_read::Level level(vobh, kWrite, routine);
    if (const tbs_status_t status = vob_replica::start_write(level, vobh, routine, __LINE__, replica, false);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t local = 0;
    // Any nonzero flag sets the flag; 0 clears it.
    tbs_status_t status = obj_set_flag(vobh, replica, OBJ_FLAG_REPLICA_RECOVERY, flag != 0);
    if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // Only a clear on the local replica removes the reserved entry; a flag set or a sibling leaves
    // it alone.
    if (flag == 0 && replica == local) {
        Pending pending;
        db_status_t db_status = find_pending(level.dbh(), local, &pending);
        if (db_status == DB_OK) db_status = delete_pending(level.dbh(), pending);
        if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    }
    return level.end();
}

// Runs either as a local request (entry null: the row comes from entries and replica must be
// local) or as the replay of a sibling's "restorereplica" entry (replica and row come from its
// body).
tbs_status_t replica_set_recovery_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica, int count,
                                            const vob_epoch_row_entry_t *entries, const vob_event_info_t *event,
                                            const vob_oplog_entry_t *entry) {
    constexpr const char *routine = "replica_set_recovery_epoch_row";
    vob_read::trace_called(kWrite, routine);
    // On replay only vobh is checked, since count, entries and event are taken from the entry.
    if (vobh == nullptr ||
        (entry == nullptr && (count < 0 || (count > 0 && entries == nullptr) || event == nullptr))) {
        return vob_read::invalid_arg(kWrite, routine, __LINE__);
    }
    vob_write::LoggedWrite write(vobh, kWrite, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t local = 0;
    // Both paths require a privileged caller before anything is changed.
    tbs_status_t status = map_is_privileged(vobh, 0);
    if (status == TBS_ST_OK) status = write.local_replica(&local);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    std::vector<vob_epoch_row_entry_t> row;
    if (write.replaying()) {
        status = vob_replica::check_layout(vobh, kRequestLayouts, entry->op);
        if (status == TBS_ST_OK) status = write.admit();
        if (status == TBS_ST_OK) status = write.dbid_of(write.body().body.restorereplica.replica_oid, &replica);
        if (status == TBS_ST_OK) status = received_row(vobh, write.body().body.restorereplica, &row);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        // Replay records its event with the entry's event info rather than the argument.
        event = write.event();
    } else {
        if (replica != local) {
            imsg_print(IMSG_ERROR, catalog(), REPLICA_MSG_RECOVERY_NOT_LOCAL);
            return write.fail(TBS_ST_FAILED, __LINE__);
        }
        row.assign(entries, entries + count);
    }
    int deleted = 0;
    status = vob_replica::check_replica(vobh, kWrite, routine, __LINE__, replica);
    if (status == TBS_ST_OK) status = obj_get_flag(vobh, replica, OBJ_FLAG_REPLICA_REMOVED, &deleted);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    if (deleted != 0) {
        // Replay ends successfully without change, so the log can move past the entry; a local
        // request fails instead.
        if (write.replaying()) return write.end();  // a request for a removed replica is dropped
        imsg_print(IMSG_ERROR, catalog(), REPLICA_MSG_DELETED);
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    Pending pending;
    if (const db_status_t db_status = find_pending(write.dbh(), replica, &pending); db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    bool newer_held = false;
    // A local request always replaces any pending request of its own. On replay for a sibling, a
    // held request with op_time at or after the entry's is kept and marks newer_held; an older one
    // is deleted. A replay of the local replica's own request leaves the pending entry alone.
    if (!write.replaying() || replica != local) {
        if (write.replaying() && pending.found && pending.op_time >= entry->op_time) {
            newer_held = true;
        } else if (const db_status_t db_status = delete_pending(write.dbh(), pending); db_status != DB_OK) {
            return write.fail_db(db_status, __LINE__);
        }
    }
    std::string comment;
    if (!write.replaying()) {
        if (status = request_comment(vobh, count, entries, &comment); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    } else {
        int64_t incarnation = 0;
        if (status = incarnation_of(vobh, write.dbh(), replica, &incarnation); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (incarnation >= entry->op_time) {
            if (imsg_should_trace(kWrite.tag, 2)) {
                imsg_print_shared(IMSG_TRACE, kWrite.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT,
                                  incarnation == entry->op_time ? "A duplicate restorereplica oplog.\n"
                                                                : "A stale restorereplica oplog.\n");
            }
            return write.end();
        }
        // Only a sibling's row is rewritten, and only when no newer request of its own is already
        // held.
        if (!newer_held && replica != local) {
            if (status = rewrite_row(vobh, replica, row); status != TBS_ST_OK) return write.fail(status, __LINE__);
        }
    }
    tbs_dbid_t event_dbid = 0;
    if (!newer_held) {
        status = vob_write::record_event(vobh, replica, VOB_EVKIND_MODIFY, kOpChepoch, event, comment.c_str(),
                                         &event_dbid);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    // Replay uses the entry's op_time, so each replica that applies the request sets the same
    // incarnation; a local request takes the current time.
    const int64_t request_time = write.replaying() ? entry->op_time : unix_nt_time(nullptr);
    int vob_level = 0;
    // A failure from map_get_feature_level stays in status and is caught by the check after
    // map_is_replicated.
    if (status = map_get_feature_level(vobh, &vob_level); status == TBS_ST_OK && vob_level >= kFeatureLevelIncarnation) {
        status = set_incarnation(vobh, write.dbh(), replica, request_time, event);
    }
    int replicated = 0;
    if (status == TBS_ST_OK) status = map_is_replicated(vobh, &replicated);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    // Nothing is appended for an unreplicated VOB, for the local replica's own request coming
    // back, or when a newer request is held.
    if (replicated == 0 || (write.replaying() && replica == local) || newer_held) return write.end();
    RequestBody made;
    // A local request builds a fresh body with the oids of its row; a replay appends the received
    // body as it stands.
    if (!write.replaying()) {
        if (status = request_body(vobh, replica, count, entries, &made); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        write.append_as_request(request_time);
    }
    if (status = write.append(write.replaying() ? write.body() : made.body, event_dbid); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (!write.replaying()) return write.end();
    // Replay of a sibling's request continues here: it is acknowledged at once unless the local
    // replica is itself waiting for recovery.
    int restoring = 0;
    if (status = obj_get_flag(vobh, local, OBJ_FLAG_REPLICA_RECOVERY, &restoring); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (restoring == 0) {
        if (status = replica_ack_recovery_epoch_row(vobh, replica, request_time, nullptr); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        return write.end();
    }
    // The write is ended before the report, because replica_report_cant_ack refuses to run inside
    // a transaction.
    if (status = write.end(); status != TBS_ST_OK) return status;
    // The request stands whatever the report says.
    replica_report_cant_ack(replica, vobh);
    return TBS_ST_OK;
}

// Locally appends an acknowledgement of the request made at request_time by replica; on replay
// both values come from the entry's body.
tbs_status_t replica_ack_recovery_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica, int64_t request_time,
                                            const vob_oplog_entry_t *entry) {
    constexpr const char *routine = "replica_ack_recovery_epoch_row";
    vob_read::trace_called(kWrite, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kWrite, routine, __LINE__);
    vob_write::LoggedWrite write(vobh, kWrite, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t local = 0;
    tbs_status_t status = map_is_privileged(vobh, 0);
    if (status == TBS_ST_OK) status = write.local_replica(&local);
    if (status == TBS_ST_OK && write.replaying()) {
        status = vob_replica::check_layout(vobh, kAckLayouts, entry->op);
        if (status == TBS_ST_OK) status = write.admit();
        if (status == TBS_ST_OK) status = write.dbid_of(write.body().body.ackrestorereplica.replica_oid, &replica);
        request_time = write.body().body.ackrestorereplica.op_time;
    }
    if (status == TBS_ST_OK) status = vob_replica::check_replica(vobh, kWrite, routine, __LINE__, replica);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    // Only an acknowledgement addressed to the local replica can clear a recovery flag here.
    if (write.replaying() && replica == local) {
        Pending pending;
        if (const db_status_t db_status = find_pending(write.dbh(), local, &pending); db_status != DB_OK) {
            return write.fail_db(db_status, __LINE__);
        }
        // Only an acknowledgement of the request still pending ends the wait for its sender.
        if (pending.found && pending.op_time == request_time) {
            // The flag is cleared on the entry's origin, the replica that sent this
            // acknowledgement.
            if (status = obj_set_flag(vobh, write.origin(), OBJ_FLAG_REPLICA_RECOVERY, 0); status != TBS_ST_OK) {
                return write.fail(status, __LINE__);
            }
        }
    }
    // Built only for a local write; an acknowledgement records no event, hence the event id of 0.
    vob_oplog_data_t body{};
    if (!write.replaying()) {
        body.op = kAckrestorereplica;
        body.body.ackrestorereplica.op_time = request_time;
        status = map_obj_get_oid(vobh, replica, &body.body.ackrestorereplica.replica_oid);
    }
    if (status == TBS_ST_OK) status = write.append(write.replaying() ? write.body() : body, 0);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    return write.end();
}

// Marks a replica's restore as started or finished; on replay the body supplies the replica and
// recovery time, and the mark is always treated as finished.
tbs_status_t replica_mark_recovery(vob_vob_h_t vobh, tbs_dbid_t replica, int finished, const vob_event_info_t *event,
                                   const vob_oplog_entry_t *entry) {
    constexpr const char *routine = "replica_mark_recovery";
    vob_read::trace_called(kWrite, routine);
    if (vobh == nullptr || (entry == nullptr && event == nullptr)) {
        return vob_read::invalid_arg(kWrite, routine, __LINE__);
    }
    vob_write::LoggedWrite write(vobh, kWrite, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    int64_t recovery_time = 0;
    const char *comment = nullptr;
    tbs_status_t status = TBS_ST_OK;
    if (write.replaying()) {
        status = vob_replica::check_layout(vobh, kCompleteLayouts, entry->op);
        if (status == TBS_ST_OK) status = write.admit();
        if (status == TBS_ST_OK) status = write.dbid_of(write.body().body.restore_complete.replica_oid, &replica);
        recovery_time = write.body().body.restore_complete.recovery_time;
        event = write.event();
        finished = 1;
    } else {
        // Its entry moves incarnations at every sibling: an administrator's write only.
        status = map_is_privileged(vobh, 0);
        if (status == TBS_ST_OK) status = vob_replica::check_replica(vobh, kWrite, routine, __LINE__, replica);
        // A local mark uses the replica's current incarnation as the recovery time its entry
        // carries.
        if (status == TBS_ST_OK) status = incarnation_of(vobh, write.dbh(), replica, &recovery_time);
        // The event comment tells whether the restore started or finished; on replay it stays
        // null.
        comment = _replica_vob_msg_table_adr()->texts[finished != 0 ? REPLICA_MSG_RESTORE_FINISHED
                                                                    : REPLICA_MSG_RESTORE_STARTED];
    }
    if (status == TBS_ST_OK && write.replaying()) {
        // On replay the replica is checked only once its dbid has been mapped from the body.
        status = vob_replica::check_replica(vobh, kWrite, routine, __LINE__, replica);
    }
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    tbs_dbid_t event_dbid = 0;
    // The event is recorded for both a started and a finished mark.
    status = vob_write::record_event(vobh, replica, VOB_EVKIND_MODIFY, kOpRestorereplica, event, comment, &event_dbid);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    int vob_level = 0;
    if (status = map_get_feature_level(vobh, &vob_level); status != TBS_ST_OK) return write.fail(status, __LINE__);
    if (write.replaying()) {
        Pending pending;
        if (const db_status_t db_status = find_pending(write.dbh(), replica, &pending); db_status != DB_OK) {
            return write.fail_db(db_status, __LINE__);
        }
        // Example: a pending request at 100 with recovery time 120 is fulfilled and deleted; one
        // at 130 is kept.
        const bool fulfilled = pending.found && pending.op_time <= recovery_time;
        if (fulfilled) {
            if (const db_status_t db_status = delete_pending(write.dbh(), pending); db_status != DB_OK) {
                return write.fail_db(db_status, __LINE__);
            }
        }
        // The incarnation only moves forward: with no pending request or an older one, it is
        // raised to recovery_time when it is behind. Example: incarnation 90, recovery time 120
        // sets 120. A pending request equal to the recovery time is deleted but does not move it.
        if ((!pending.found || pending.op_time < recovery_time) && vob_level >= kFeatureLevelIncarnation) {
            int64_t incarnation = 0;
            status = incarnation_of(vobh, write.dbh(), replica, &incarnation);
            if (status == TBS_ST_OK && incarnation < recovery_time) {
                status = set_incarnation(vobh, write.dbh(), replica, recovery_time, event);
            }
            if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        }
    }
    // Below the incarnation level, and for a "started" mark, only the event is recorded and no
    // entry is appended.
    if (finished != 0 && vob_level >= kFeatureLevelIncarnation) {
        vob_oplog_data_t body{};
        if (!write.replaying()) {
            body.op = kRestoreComplete;
            body.body.restore_complete.recovery_time = recovery_time;
            status = map_obj_get_oid(vobh, replica, &body.body.restore_complete.replica_oid);
        }
        if (status == TBS_ST_OK) status = write.append(write.replaying() ? write.body() : body, event_dbid);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    return write.end();
}

// Warns that replica's request cannot be acknowledged yet, then prints the local replica's epoch
// row.
tbs_status_t replica_report_cant_ack(tbs_dbid_t replica, vob_vob_h_t vobh) {
    constexpr const char *routine = "replica_report_cant_ack";
    vob_read::trace_called(kWrite, routine);
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kWrite, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kWrite, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    std::string name;
    // When the name cannot be read, the replica is named by its dbid through REPLICA_MSG_DBID.
    if (vob_replica::name_of(vobh, replica, &name) != TBS_ST_OK) {
        char text[64];
        imsg_snprintf(text, sizeof text, catalog(), REPLICA_MSG_DBID, static_cast<unsigned long>(replica));
        name = text;
    }
    tbs_dbid_t local = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // The read level ends before anything is printed, so only the lookups run under it.
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    imsg_print(IMSG_WARNING, catalog(), REPLICA_MSG_CANT_ACK, name.c_str());
    return utl_print_epoch_row(vobh, local);
}

}  // extern "C"

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({56}, {.write = [](const vob_replay::Call &call) {
                   // Replica, count, entries and event are zero or null because replay reads them
                   // from the entry's body; the argument check accepts them since entry is
                   // non-null.
                   return replica_set_recovery_epoch_row(call.vobh, 0, 0, nullptr, nullptr, call.entry);
               }});
VOB_REPLAY_ROW({57}, {.write = [](const vob_replay::Call &call) {
                   // The replica and request time come from the entry's body.
                   return replica_ack_recovery_epoch_row(call.vobh, 0, 0, call.entry);
               }});
VOB_REPLAY_ROW({79}, {.write = [](const vob_replay::Call &call) {
                   // finished is forced to 1 on replay, so the 0 passed here has no effect.
                   return replica_mark_recovery(call.vobh, 0, 0, nullptr, call.entry);
               }});
