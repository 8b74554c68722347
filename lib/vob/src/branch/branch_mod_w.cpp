// Branch object writes: creation, membership of versions, change of type, reservation of a
// checkout, the pending checkout bits and the generation counter.
#include "../obj/obj_w_internal.h"
#include "../write_frame.h"
#include "branch_internal.h"
#include "dbwirelib/db_checkout_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/utl_d.h"
#include "../replay_row.h"

using branch_internal::kModule;

namespace {

// Operation code that branch_change_type passes to record_event with the branch's event.
constexpr vob_op_t kOpChtype = 18;
// Operation codes that change_reservation picks by its reserve flag and passes to both the access
// check and the version's event.
constexpr vob_op_t kOpReserve = 37;
constexpr vob_op_t kOpUnreserve = 41;
// Link count a branch gets from branch_create when the caller gives no file status; a
// caller-supplied status keeps its own count.
constexpr uint32_t kNewBranchLinks = 2;
// Size of each type-name buffer in branch_change_type; its comment buffer holds two such names
// plus 64 bytes for the message text around them.
constexpr size_t kTypeNameSize = 256;

// The reservation change of the view's checkout (reserve or not), or of the one a received
// entry names.
tbs_status_t change_reservation(vob_vob_h_t vobh, const char *routine, bool reserve, tbs_dbid_t branch,
                                const char *view_host, const char *view_stg_path, const tbs_uuid_t *view_uuid,
                                const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    // Shared body of branch_reserve and branch_unreserve. A direct call names the checkout by
    // branch and view; a replay names it by the checked-out version's oid from the entry. Both
    // paths then run the same steps in this order: reservation test, access check, setting the
    // reserved bit, event, log entry.
    vob_read::trace_called(kModule, routine);
    // A replay takes branch, view and event from the entry, so only a direct call must supply
    // them; the view host and storage path are not checked here.
    if (entry == nullptr && (branch == 0 || view_uuid == nullptr || event == nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    // A non-null entry puts the write in replay mode; each later failure goes through write.fail
    // or write.fail_db so the transaction is ended with the line recorded.
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t checkout = 0;
    ver_ckout_info_t info{};
    // Replay path: the checkout is found from the version recorded in the entry, not from a view.
    if (write.replaying()) {
        if (const tbs_status_t status = write.admit(); status != TBS_ST_OK) return write.fail(status, __LINE__);
        tbs_dbid_t version = 0;
        // The oid is the one a direct call stored in its log entry; dbid_of maps it to this VOB's
        // dbid, and 0 means no such version here.
        if (const tbs_status_t status = write.dbid_of(write.body().body.reserve.ckout_ver_oid, &version);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        db_dbid_t found = 0;
        // A version unknown here is treated as DB_NOT_FOUND without asking the database.
        const db_status_t db_status = version != 0 ? db_ver_get_ckout(write.dbh(), version, &found) : DB_NOT_FOUND;
        // Both "no row" and a row with checkout dbid 0 mean the version is not checked out; the
        // replay then fails with the status from missing_checkout.
        if (db_status == DB_NOT_FOUND || (db_status == DB_OK && found == 0)) {
            return write.fail(branch_internal::missing_checkout(), __LINE__);
        }
        if (db_status != DB_OK) return write.fail_db(db_status, __LINE__);
        checkout = found;
        if (const tbs_status_t status = ver_ckout_get_info(vobh, checkout, &info); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        // The branch and event come from the found checkout and the entry, replacing the zero and
        // null the replay caller passed.
        branch = info.branch;
        event = write.event();
    } else if (const tbs_status_t status = branch_get_ckout(vobh, branch, nullptr, view_host, view_stg_path, view_uuid,
                                                            0, &checkout, &info);
               status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // Reserving needs no other reserved checkout on the branch; branch_check_reserved, called not
    // quiet, prints the holder and fails. This test runs on replay as well.
    if (reserve) {
        if (const tbs_status_t status = branch_check_reserved(vobh, branch, 0, nullptr, nullptr); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    } else if (!write.replaying() && info.reserved == 0) {
        // The name is read while the transaction is still open, and the write is failed before the
        // message is printed, the same order branch_check_reserved keeps.
        const std::string pname = branch_internal::pname_or_unknown(vobh, branch);
        (void)write.fail(TBS_ST_FAILED, __LINE__);
        branch_internal::print_held(BRANCH_MSG_CHECKED_OUT_UNRESERVED, pname, info.view_uuid, info.view_host,
                                    info.view_stg_path);
        return TBS_ST_FAILED;
    }
    const vob_op_t op = reserve ? kOpReserve : kOpUnreserve;
    // The access check sees the chosen operation code, so reserve and unreserve are checked as
    // different operations.
    if (const tbs_status_t status = acc_check_modcheckout(op, vobh, branch); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // The checkout record's reserved bit becomes 1 or 0; this is the change both entry points
    // exist for.
    if (const db_status_t db_status = db_ckout_set_info(write.dbh(), checkout, reserve ? 1 : 0, 0);
        db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    // When reserving a checkout whose ckout_replica is nonzero, the checked-out version's master
    // is set to 0 and the master cache is flushed so later reads do not see the old master.
    if (reserve && info.ckout_replica != 0) {
        if (const db_status_t db_status = db_obj_set_master(write.dbh(), info.version, 0); db_status != DB_OK) {
            return write.fail_db(db_status, __LINE__);
        }
        map_master_cache_action(vobh, MAP_CACHE_FLUSH);
    }
    tbs_dbid_t event_dbid = 0;
    // The event is attached to the checked-out version, not to the branch, with the operation code
    // chosen above.
    if (const tbs_status_t status = obj_add_event(vobh, info.version, VOB_EVKIND_MODIFY_MD, op, 0, event, &event_dbid);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    vob_oplog_data_t body{};
    body.op = reserve ? VOB_OPLOG_OP_RESERVE : VOB_OPLOG_OP_UNRESERVE;
    // Only a direct call fills the version's oid into the entry; a replaying replica finds the
    // checkout from it through dbid_of above.
    if (!write.replaying()) {
        if (const tbs_status_t status = map_obj_get_oid(vobh, info.version, &body.body.reserve.ckout_ver_oid);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    if (const tbs_status_t status = write.append(body, event_dbid); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // Ends the logged write; a failure here is returned as the result of the whole change.
    return write.end();
}

}  // namespace

// Creates the branch object inside element through obj_create_in_elem. The outputs are cleared
// first, so a caller sees 0 in them after an argument or file-status failure; master may be 0 and
// fstat may be null.
extern "C" tbs_status_t branch_create(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t branch_type,
                                      tbs_dbid_t element, tbs_dbid_t master, const tbs_fstat_db_t *fstat,
                                      const vob_event_info_t *event, tbs_dbid_t *branch, tbs_dbid_t *event_dbid) {
    constexpr const char *routine = "branch_create";
    vob_read::trace_called(kModule, routine);
    if (branch != nullptr) *branch = 0;
    if (event_dbid != nullptr) *event_dbid = 0;
    if (oid == nullptr || branch_type == 0 || element == 0 || event == nullptr || branch == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    tbs_fstat_db_t fresh{};
    // Without a caller status a fresh one is made for a branch; a caller-supplied one is passed on
    // unchanged, link count included.
    if (fstat == nullptr) {
        if (const tbs_status_t status = utl_fstat_init(vobh, VOB_MTYPE_BRANCH, nullptr, 0, &fresh);
            status != TBS_ST_OK) {
            return status;
        }
        // A nonzero event time becomes the first, modify and change times, e.g. an event at tv_sec
        // 100 gives all three tv_sec 100; a zero time keeps what utl_fstat_init set.
        if (event->time.tv_sec != 0 || event->time.tv_usec != 0) {
            fresh.first_time = event->time;
            fresh.mtime = event->time;
            fresh.ctime = event->time;
        }
        fresh.nlink = kNewBranchLinks;
        fstat = &fresh;
    }
    // The element is the container and branch_type the object's type; the new dbid and the event's
    // dbid come back through branch and event_dbid.
    return obj_create_in_elem(vobh, oid, nullptr, VOB_MTYPE_BRANCH, branch_type, master, 0, element, event, fstat,
                              branch, event_dbid);
}

// Adds version to branch using only the event's time, in a plain write transaction: no event
// object and no log entry are written here.
extern "C" tbs_status_t branch_add_ver(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t version,
                                       const vob_event_info_t *event) {
    constexpr const char *routine = "branch_add_ver";
    vob_read::trace_called(kModule, routine);
    if (branch == 0 || version == 0 || event == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // Level gives the database handle and ends or fails the write transaction; each return after
    // start_write goes through it.
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = db_branch_add_ver(level.dbh(), branch, version, &event->time);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    return level.end();
}

// Changes the branch's type, tested as if a branch of new_type were created where this one
// sprouts. A replay gets branch and type from the entry's oids; a direct call takes them from its
// arguments and stores their oids in the entry.
extern "C" tbs_status_t branch_change_type(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t new_type,
                                           const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    constexpr const char *routine = "branch_change_type";
    vob_read::trace_called(kModule, routine);
    if (entry == nullptr && (branch == 0 || new_type == 0 || event == nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    if (write.replaying()) {
        if (const tbs_status_t status = write.admit(); status != TBS_ST_OK) return write.fail(status, __LINE__);
        const vob_oplog_chtype_branch_t &record = write.body().body.chtype_branch;
        if (const tbs_status_t status = write.dbid_of(record.branch_oid, &branch); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (const tbs_status_t status = write.dbid_of(record.brtype_oid, &new_type); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        // A 0 after mapping means the branch or type is not known here; it fails as an internal
        // error before anything is written.
        if (branch == 0 || new_type == 0) return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
        event = write.event();
    }
    tbs_dbid_t old_type = 0;
    if (const tbs_status_t status = map_obj_get_type(vobh, branch, &old_type); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // Asking for the current type fails with its own message before anything is written.
    if (old_type == new_type) {
        imsg_print(IMSG_ERROR, _branch_vob_msg_table_adr(), BRANCH_MSG_SAME_TYPE);
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    db_dbid_t element = 0;
    if (const db_status_t db_status = db_branch_get_elem(write.dbh(), branch, &element); db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    tbs_dbid_t sprouted_from = 0;
    // The element and the version the branch sprouts from are what elem_ok_to_create_branch tests
    // new_type against; any refusal ends the change before the type is written.
    if (const tbs_status_t status = branch_get_pred_ver(vobh, branch, &sprouted_from); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    tbs_dbid_t existing = 0;
    if (const tbs_status_t status = elem_ok_to_create_branch(vobh, element, sprouted_from, new_type, 0, 0, 0, &existing);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // The access check runs last, after the type itself was found acceptable.
    if (const tbs_status_t status = acc_check_chtype(vobh, branch, new_type, 0); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (const db_status_t db_status = db_obj_set_type(write.dbh(), branch, new_type); db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    // The object-type cache is flushed after the type changes so a cached old type is not read
    // later.
    map_objtype_cache_action(vobh, MAP_CACHE_FLUSH);
    // Filled only on a direct call; a replay records its event with this buffer left empty, since
    // the type names are formatted only when not replaying.
    char comment[2 * kTypeNameSize + 64] = "";
    if (!write.replaying()) {
        char old_name[kTypeNameSize] = "";
        char new_name[kTypeNameSize] = "";
        if (const tbs_status_t status = map_obj_get_name(vobh, old_type, sizeof old_name, old_name);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (const tbs_status_t status = map_obj_get_name(vobh, new_type, sizeof new_name, new_name);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        // imsg_snprintf cuts the formatted text at the buffer size, so long type names cannot
        // overrun it.
        imsg_snprintf(comment, sizeof comment, _branch_vob_msg_table_adr(), BRANCH_MSG_CHANGED_TYPE, old_name,
                      new_name);
    }
    tbs_dbid_t event_dbid = 0;
    // The event is recorded on the branch, with the comment and the chtype operation code.
    if (const tbs_status_t status =
            vob_write::record_event(vobh, branch, VOB_EVKIND_MODIFY_MD, kOpChtype, event, comment, &event_dbid);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_CHTYPE_BRANCH;
    if (!write.replaying()) {
        // Both oids go into the entry so that a replica replaying it can map them back to its own
        // dbids.
        if (const tbs_status_t status = map_obj_get_oid(vobh, branch, &body.body.chtype_branch.branch_oid);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (const tbs_status_t status = map_obj_get_oid(vobh, new_type, &body.body.chtype_branch.brtype_oid);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    // The entry is appended with the branch event's dbid, then the write is ended.
    if (const tbs_status_t status = write.append(body, event_dbid); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return write.end();
}

// Reserves the view's checkout of branch; with an entry, every other argument is taken from it.
extern "C" tbs_status_t branch_reserve(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_host,
                                       const char *view_stg_path, const tbs_uuid_t *view_uuid,
                                       const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    return change_reservation(vobh, "branch_reserve", true, branch, view_host, view_stg_path, view_uuid, event, entry);
}

// Clears the reservation of the view's checkout; refused on a direct call when it is already
// unreserved.
extern "C" tbs_status_t branch_unreserve(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_host,
                                         const char *view_stg_path, const tbs_uuid_t *view_uuid,
                                         const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    return change_reservation(vobh, "branch_unreserve", false, branch, view_host, view_stg_path, view_uuid, event,
                              entry);
}

// Clears pending checkout bits on a branch or a version, in its own write transaction and without
// a log entry. A branch loses BRANCH_FLAG_PENDING_RESERVED; a version of any of the three version
// kinds loses that and BRANCH_FLAG_PENDING_HERE; any other kind of object is left unchanged and
// the call still succeeds.
extern "C" tbs_status_t branch_clear_pending_co_flag(vob_vob_h_t vobh, tbs_dbid_t object) {
    constexpr const char *routine = "branch_clear_pending_co_flag";
    vob_read::trace_called(kModule, routine);
    if (object == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    const bool version =
        mtype == VOB_MTYPE_DIR_VERSION || mtype == VOB_MTYPE_DO_VERSION || mtype == VOB_MTYPE_VERSION;
    if (mtype == VOB_MTYPE_BRANCH || version) {
        if (const tbs_status_t status = obj_set_flag(vobh, object, BRANCH_FLAG_PENDING_RESERVED, 0);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    if (version) {
        if (const tbs_status_t status = obj_set_flag(vobh, object, BRANCH_FLAG_PENDING_HERE, 0); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    return level.end();
}

// Resets the branch's next generation number through one database call in its own write
// transaction; no event or log entry is written.
extern "C" tbs_status_t branch_reset_next_gen_num(vob_vob_h_t vobh, tbs_dbid_t branch) {
    constexpr const char *routine = "branch_reset_next_gen_num";
    vob_read::trace_called(kModule, routine);
    if (branch == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = db_vtr_utl_reset_next_gen_num(level.dbh(), branch); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    return level.end();
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({40}, {.write = [](const vob_replay::Call &call) {
                   // The write gets only the handle and the entry; every other argument is zero or
                   // null because the routine reads them from the entry.
                   return branch_reserve(call.vobh, 0, nullptr, nullptr, nullptr, nullptr, call.entry);
               }});
VOB_REPLAY_ROW({41}, {.write = [](const vob_replay::Call &call) {
                   // Same shape as the reserve row, for an unreserve entry.
                   return branch_unreserve(call.vobh, 0, nullptr, nullptr, nullptr, nullptr, call.entry);
               }});
VOB_REPLAY_ROW({51}, {.write = [](const vob_replay::Call &call) {
                   // Branch and type come from the entry's oids, so zero and null are passed here.
                   return branch_change_type(call.vobh, 0, 0, nullptr, call.entry);
               }});
