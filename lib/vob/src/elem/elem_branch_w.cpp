// Branch creation on an element: the branch sprouted from a version with its version 0, the
// version's data stored again for version 0 outside any transaction, the log entry and its
// replay, and the retry of a concurrent change.
#include <cstring>
#include <string>
#include <vector>

#include "../utl/utl_vocab.h"
#include "../write_frame.h"
#include "dbwirelib/db_checkout_procs.h"
#include "dbwirelib/db_derived_procs.h"
#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "dbwirelib/dbrpc.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/nsdir.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/utl_d.h"
#include "vobstorlib/ver.h"
#include "../replay_row.h"

namespace {

constexpr vob_read::Module kModule{"vob/elem", "lib/vob/elem_branch_w"};
constexpr vob_op_t kOpMkbranch = 12;
// elem_create_branch makes at most this many attempts, and only while an attempt returns
// TBS_ST_RETRY; after the last one it prints kMsgModified and returns TBS_ST_FAILED.
constexpr int kTries = 5;
// A fresh creation that asks for an explicit master needs at least this feature level; from_caller
// otherwise returns what vob_write::require_feature_level gives.
constexpr int kLevelExplicitMaster = 2;
// From this feature level on, a received entry's pending and resolved flags are checked against an
// existing pending branch, and write_branch sets the pending state.
constexpr int kLevelPendingBranch = 9;
// Well-known object asked of map_get_wk_obj in drop_component_roots to find the root directory
// element.
constexpr int kWkRootDir = 2;
// Entries read per nsdir_next_entries call; the names buffer gives each of them 64 bytes on
// average.
constexpr int kEntryBatch = 32;
// The same bit serves as the branch's object flag (obj_set_flag) and as the lock flag on the
// branch and version 0 (db_obj_set_lock, db_obj_get_lock_info).
constexpr vob_object_flags_t kPendingBranch = 0x1000000;
enum { kMsgCheckedOutParent = 7, kMsgCrMismatch = 40, kMsgModified = 41, kMsgMasterCache = 51 };

// Message table for every imsg_print in this file.
const imsg_msg_table_t *catalog() { return _elem_vob_msg_table_adr(); }

// What one branch creation works with: the caller's arguments, or a received entry's.
struct MkBranch {
    // Element, parent version and branch type must all be nonzero: from_entry rejects zero with an
    // internal error, and the exported entry point rejects zero on the caller's path.
    tbs_dbid_t element = 0;
    tbs_dbid_t from_ver = 0;
    tbs_dbid_t branch_type = 0;
    // Fresh from ob_gen_oid on the caller's path, or taken from the entry, so a replayed creation
    // makes the branch and version 0 under the same identities.
    tbs_oid_t branch_oid{};
    tbs_oid_t zero_oid{};
    // Replica passed to branch_create: the entry's origin when it marked the master explicit, the
    // local replica when the caller asked for master_here, else 0.
    tbs_dbid_t master = 0;
    // write_branch sets this to true from feature level 9 when master_here, after the pending
    // state and before logging, so the appended entry records the master as explicit.
    bool explicit_master = false;
    bool pending = false;
    bool resolved = false;
    // Set for a received entry whose oplog_id is 0; such a creation copies no data and never looks
    // for a pending branch.
    bool relocation = false;
    bool existing_pending = false;  // the pending branch is there already: only its state changes
    tbs_fstat_db_t branch_fstat{};  // replaying: the entry's
    tbs_fstat_db_t zero_fstat{};
    // Either VOB_MTYPE_FILE_ELEM or VOB_MTYPE_DIR_ELEM; stays 0 when existing_pending, since that
    // path skips reading it.
    vob_mtype_t elem_mtype = 0;
    // Its time gives version 0's times and the time handed to the data store; the caller's event
    // or write.event().
    const vob_event_info_t *event = nullptr;
    // Copy of *event with further_dbid set to the branch type and op to kOpMkbranch; version 0's
    // event is this one with an empty comment.
    vob_event_info_t branch_event{};
    // Set only from a received entry, and only when non-empty; a non-null path makes a file
    // element copy data even when the parent has none.
    const char *data_path = nullptr;
};

// What storing version 0's data gave, and what a failure must clean up.
struct Stored {
    // True only for a file element whose parent has data or that got a data path; every container
    // step below is skipped without it.
    bool copy = false;
    // Source pool of the element; store_zero_data stores into it and both cleanups after the
    // transaction work in it.
    tbs_dbid_t pool = 0;
    // Data predecessor seen before the transaction: from the store, or from ver_get_data_pred_ver
    // for a relocation. check_data_pred compares it again inside the transaction.
    tbs_dbid_t data_pred = 0;
    // Filled only by the store, so it stays empty for a relocation; after success it goes to
    // ver_upd_cont_del_old.
    char pred_container[POOL_PNAME_SIZE] = "";
    // Deleted from the pool when the transaction fails and cont_status is VER_CONT_NEW or
    // VER_CONT_REPLACED.
    char new_container[POOL_PNAME_SIZE] = "";
    int cont_status = 0;
};

// The values of a received entry (admitted by write), with the pending-branch test.
tbs_status_t from_entry(vob_vob_h_t vobh, vob_write::LoggedWrite &write, int feature_level, MkBranch *mk) {
    // Admission comes first; its failure status is returned unchanged, before the entry body is
    // parsed.
    if (const tbs_status_t status = write.admit(); status != TBS_ST_OK) return status;
    oplog_mkbranch_args_t args{};
    if (const tbs_status_t status = oplog_get_mkbranch(vobh, &write.body(), &args); status != TBS_ST_OK) {
        return status;
    }
    mk->element = args.element;
    mk->branch_type = args.branch_type;
    mk->from_ver = args.from_ver;
    mk->branch_oid = args.branch_oid;
    mk->zero_oid = args.zero_ver_oid;
    mk->branch_fstat = args.branch_fstat;
    mk->zero_fstat = args.zero_ver_fstat;
    mk->explicit_master = args.explicit_master != 0;
    mk->pending = args.pending != 0;
    mk->resolved = args.resolved != 0;
    // The entry's origin becomes the master only when the entry marked it explicit; otherwise
    // branch_create gets 0.
    mk->master = mk->explicit_master ? write.origin() : 0;
    mk->event = write.event();
    mk->relocation = write.entry()->oplog_id == 0;
    // An entry lacking any of the three ids is an internal error, not an invalid argument.
    if (mk->element == 0 || mk->branch_type == 0 || mk->from_ver == 0) return vob_read::internal_error(kModule, __LINE__);
    // A pending branch is looked for only at level 9 or higher, not for a relocation, and only
    // when the entry is pending or resolved. A nonzero found sends create_branch_once to
    // settle_pending_branch instead of creating anything.
    if (feature_level >= kLevelPendingBranch && !mk->relocation && (mk->pending || mk->resolved)) {
        int found = 0;
        if (const tbs_status_t status =
                elem_chk_pending_branch(vobh, mk->element, mk->from_ver, mk->branch_type, &mk->branch_oid, &found);
            status != TBS_ST_OK) {
            return status;
        }
        mk->existing_pending = found != 0;
    }
    return TBS_ST_OK;
}

// The values of a fresh creation: new identifiers, the master replica.
tbs_status_t from_caller(vob_vob_h_t vobh, int feature_level, bool master_here, MkBranch *mk) {
    // Checked before any identifier is generated, so a refused request allocates no oids.
    if (mk->explicit_master && feature_level < kLevelExplicitMaster) {
        return vob_write::require_feature_level(vobh, kLevelExplicitMaster, utl_vocab::k_layout_v4_mkbranch);
    }
    // Two identifiers per attempt: the branch's, then version 0's. A retried attempt generates new
    // ones.
    if (const tbs_status_t status = ob_gen_oid(vobh, &mk->branch_oid); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = ob_gen_oid(vobh, &mk->zero_oid); status != TBS_ST_OK) return status;
    // Without master_here the master stays 0.
    if (master_here) return map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &mk->master);
    return TBS_ST_OK;
}

// Whether the parent version has data to be copied for version 0.
tbs_status_t parent_has_data(vob_vob_h_t vobh, const MkBranch &mk, bool *has_data) {
    *has_data = false;
    char path[POOL_PNAME_SIZE];
    // The path is only a probe: TBS_ST_NOT_FOUND means no data and returns OK with *has_data
    // false, any other failure is passed on.
    const tbs_status_t status =
        ver_get_data_pname(vobh, mk.from_ver, &TBS_OID_NULL, mk.element, 0, sizeof path, path);
    if (status == TBS_ST_NOT_FOUND) return TBS_ST_OK;
    if (status != TBS_ST_OK) return status;
    *has_data = true;
    return TBS_ST_OK;
}

// A checked-out parent version cannot sprout a branch: message 7, 1001. Then the
// branch-creation rules and access check.
tbs_status_t check_parent(vob_vob_h_t vobh, db_db_h_t dbh, const MkBranch &mk, db_status_t *db_failure) {
    *db_failure = DB_OK;
    db_dbid_t checkout = 0;
    // DB_NOT_FOUND counts as not checked out. A checkout id of nonzero prints message
    // kMsgCheckedOutParent and fails with db_failure left DB_OK.
    const db_status_t db_status = db_ver_get_ckout(dbh, mk.from_ver, &checkout);
    if (db_status == DB_OK && checkout != 0) {
        imsg_print(IMSG_ERROR, catalog(), kMsgCheckedOutParent);
        return TBS_ST_FAILED;
    }
    // Any other database failure is handed back through db_failure, so the caller can report it
    // with fail_db rather than fail.
    if (db_status != DB_OK && db_status != DB_NOT_FOUND) {
        *db_failure = db_status;
        return TBS_ST_FAILED;
    }
    // Only the status of elem_ok_to_create_branch is used; the id it fills is discarded.
    tbs_dbid_t existing = 0;
    return elem_ok_to_create_branch(vobh, mk.element, mk.from_ver, mk.branch_type, 1, 0, mk.explicit_master ? 1 : 0,
                                    &existing);
}

// Version 0's data stored again from the parent version through the element type's
// manager, in no transaction.
tbs_status_t store_zero_data(vob_vob_h_t vobh, const MkBranch &mk, Stored *stored) {
    tbs_dbid_t eltype = 0;
    tbs_oid_t element_oid{};
    tbs_fstat_db_t element_fstat{};
    {
        // The element's type, oid and status are read in their own read level, which ends before
        // the store so the store runs in no transaction.
        vob_read::Level read(vobh, kModule, "elem_create_branch_no_retry");
        if (const tbs_status_t status = read.start(); status != TBS_ST_OK) return status;
        tbs_status_t status = map_obj_get_type(vobh, mk.element, &eltype);
        if (status == TBS_ST_OK) status = map_obj_get_oid(vobh, mk.element, &element_oid);
        if (status == TBS_ST_OK) status = map_obj_get_fstat_db(vobh, mk.element, &element_fstat);
        if (status != TBS_ST_OK) return read.fail(status, __LINE__);
        if (const tbs_status_t ended = read.end(); ended != TBS_ST_OK) return ended;
    }
    // The 64-bit seconds are passed as two 32-bit halves, low then high: for tv_sec 0x100000005
    // the store gets 5 and 1.
    const auto seconds = static_cast<uint64_t>(mk.event->time.tv_sec);
    // Fills stored's data predecessor, both container names and cont_status; the new container
    // exists in the pool from here on, before any database write of the branch.
    return ver_store_data_upd_cont(vobh, &mk.zero_oid, &element_oid, &mk.branch_oid, eltype, stored->pool, 0,
                                   mk.from_ver, mk.data_path, static_cast<uint32_t>(seconds),
                                   static_cast<uint32_t>(seconds >> 32), &element_fstat, 1, &stored->data_pred,
                                   sizeof stored->pred_container, stored->pred_container,
                                   sizeof stored->new_container, stored->new_container, &stored->cont_status);
}

// The parent's data predecessor and its container as the store saw them; 1034 when another
// process changed them meanwhile.
tbs_status_t check_data_pred(vob_vob_h_t vobh, vob_write::LoggedWrite &write, const MkBranch &mk,
                             const Stored &stored) {
    tbs_dbid_t data_pred = 0;
    tbs_dbid_t container = 0;
    // Read again inside the transaction and compared with what the store saw outside it.
    if (const tbs_status_t status = ver_get_data_pred_ver(vobh, mk.from_ver, &data_pred, &container);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    char pname[POOL_PNAME_SIZE] = "";
    if (container != 0) {
        if (const db_status_t db_status = db_container_get_pname(write.dbh(), container, sizeof pname, pname);
            db_status != DB_OK) {
            return write.fail_db(db_status, __LINE__);
        }
    }
    // A relocation copied no data: only its data predecessor can have changed.
    if (data_pred != stored.data_pred || (!mk.relocation && std::strcmp(pname, stored.pred_container) != 0)) {
        // TBS_ST_RETRY makes elem_create_branch run a whole new attempt; create_branch_once first
        // deletes a new container this attempt made.
        return write.fail(TBS_ST_RETRY, __LINE__);
    }
    return TBS_ST_OK;
}

// A fresh status of the version's meta type: its kind, no line count, size 0.
tbs_status_t fresh_status(vob_vob_h_t vobh, tbs_dbid_t version, tbs_fstat_db_t *fstat) {
    vob_mtype_t mtype = 0;
    tbs_status_t status = map_obj_get_mtype(vobh, version, &mtype);
    if (status == TBS_ST_OK) status = utl_fstat_init(vobh, mtype, nullptr, 0, fstat);
    return status;
}

// Version 0's stored status: the parent's kind, mode, links and size; the event's time (with
// keep_times the parent's modification time).
tbs_status_t zero_status(vob_vob_h_t vobh, vob_write::LoggedWrite &write, const MkBranch &mk, tbs_dbid_t zero,
                         bool keep_times, tbs_fstat_db_t *fstat) {
    // Replaying keeps the entry's status exactly, so every replica stores the same values for
    // version 0.
    if (write.replaying()) {
        *fstat = mk.zero_fstat;
        return TBS_ST_OK;
    }
    // Version 0 was just made by ver_create; when it has no stored status it starts from a fresh
    // one of its meta type.
    tbs_status_t status = map_obj_get_fstat_db(vobh, zero, fstat);
    if (status == TBS_ST_NOT_FOUND) status = fresh_status(vobh, zero, fstat);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    // Version 0 of an element made by an older client has no status stored, or the empty one
    // its replayed creation carried: it is a version without data of its meta type.
    tbs_fstat_db_t parent{};
    // The parent's status is read straight from the database so that DB_NOT_FOUND can be told
    // apart from other failures.
    const db_status_t db_status = db_obj_get_fstat_db(write.dbh(), mk.from_ver, &parent);
    if (db_status == DB_NOT_FOUND || (db_status == DB_OK && parent.type == TBS_FTYPE_NONE)) {
        if (const tbs_status_t fresh = fresh_status(vobh, mk.from_ver, &parent); fresh != TBS_ST_OK) {
            return write.fail(fresh, __LINE__);
        }
    } else if (db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    // Only these fields and the three times are replaced; the rest keep the values read for
    // version 0.
    fstat->type = parent.type;
    fstat->mode = parent.mode;
    fstat->nlink = parent.nlink;
    fstat->size = parent.size;
    fstat->first_time = mk.event->time;
    // Example: with keep_times the modification time stays the parent's, while first_time and
    // ctime are still the event's time.
    fstat->mtime = keep_times ? parent.mtime : mk.event->time;
    fstat->ctime = mk.event->time;
    return TBS_ST_OK;
}

// The parent branch counts one more sub-branch and was changed now (replaying: at version
// 0's last time).
tbs_status_t touch_parent_branch(vob_vob_h_t vobh, vob_write::LoggedWrite &write, const MkBranch &mk,
                                 const tbs_fstat_db_t &zero_fstat) {
    tbs_dbid_t parent_branch = 0;
    if (const tbs_status_t status = map_ver_get_branch(vobh, mk.from_ver, &parent_branch); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    tbs_fstat_db_t fstat{};
    if (const tbs_status_t status = map_obj_get_fstat_db(vobh, parent_branch, &fstat); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // The parent branch's link count counts its sub-branches, so each creation adds one.
    ++fstat.nlink;
    if (write.replaying()) {
        // Replaying takes version 0's ctime from the entry rather than the clock, so replicas
        // agree.
        fstat.ctime = zero_fstat.ctime;
    } else if (const tbs_status_t status = ob_get_time(vobh, &fstat.ctime); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (const tbs_status_t status = obj_set_fstat_db(vobh, parent_branch, &fstat); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return TBS_ST_OK;
}

// A new directory branch from version 0 of the root directory's main branch leaves out the
// components' root directory elements.
tbs_status_t drop_component_roots(vob_vob_h_t vobh, vob_write::LoggedWrite &write, const MkBranch &mk,
                                  tbs_dbid_t zero) {
    tbs_dbid_t root = 0;
    tbs_dbid_t main = 0;
    tbs_dbid_t root_zero = 0;
    // The check runs only when from_ver is version 0 of the root directory element's main branch;
    // for any other parent the function returns OK at once.
    tbs_status_t status = map_get_wk_obj(vobh, kWkRootDir, &root);
    if (status == TBS_ST_OK) status = elem_get_main_branch(vobh, root, &main);
    if (status == TBS_ST_OK) status = branch_get_ver(vobh, main, 0, &root_zero);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    if (root_zero != mk.from_ver) return TBS_ST_OK;
    std::vector<std::string> roots;
    vob_nsdir_offset_t position = 0;
    // Reads version 0's entries in batches from position, which moves to the last entry's offset;
    // the loop stops on the end flag or an empty batch.
    for (int end = 0; end == 0;) {
        char names[kEntryBatch * 64];
        tbs_dirent_t entries[kEntryBatch];
        int count = 0;
        if (const tbs_status_t read = nsdir_next_entries(vobh, zero, position, names, sizeof names, entries,
                                                         kEntryBatch, &count, &end);
            read != TBS_ST_OK) {
            return write.fail(read, __LINE__);
        }
        for (int i = 0; i < count; ++i) {
            vob_mtype_t mtype = 0;
            if (const tbs_status_t read = map_obj_get_mtype(vobh, entries[i].object, &mtype); read != TBS_ST_OK) {
                return write.fail(read, __LINE__);
            }
            // Only file and directory elements are tested; other entries stay in version 0.
            if (mtype != VOB_MTYPE_FILE_ELEM && mtype != VOB_MTYPE_DIR_ELEM) continue;
            tbs_dbid_t crde = 0;
            if (const tbs_status_t read = elem_get_crde(vobh, entries[i].object, &crde); read != TBS_ST_OK) {
                return write.fail(read, __LINE__);
            }
            // An element whose elem_get_crde result is itself is recorded by name.
            if (crde == entries[i].object) roots.emplace_back(entries[i].name);
        }
        if (count > 0) position = entries[count - 1].offset;
        if (count == 0) break;
    }
    // Names are uncataloged only after the listing ends, so the directory is not changed while it
    // is being read.
    for (const std::string &name : roots) {
        if (const tbs_status_t removed = nsdir_uncatalog_obj(vobh, zero, name.c_str(), 1, 0, 1, 1, 1, mk.event,
                                                             nullptr, 0, 0, nullptr, nullptr);
            removed != TBS_ST_OK) {
            return write.fail(removed, __LINE__);
        }
    }
    return TBS_ST_OK;
}

// The pending state of the branch and its version 0 from feature level 9: the pending branch
// flag, and the pending branch locks changed by the entry's pending flag and an existing
// pending branch.
tbs_status_t set_pending_state(vob_vob_h_t vobh, vob_write::LoggedWrite &write, const MkBranch &mk,
                               tbs_dbid_t branch, tbs_dbid_t zero) {
    // The branch flag is set only for a pending entry that is not resolved and has no pending
    // branch already; every other case clears it. Example: pending and resolved both set gives 0.
    const int flag = mk.pending && !mk.resolved && !mk.existing_pending ? 1 : 0;
    if (const tbs_status_t status = obj_set_flag(vobh, branch, kPendingBranch, flag); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // With none of the three set there are no locks to change.
    if (!mk.pending && !mk.resolved && !mk.existing_pending) return TBS_ST_OK;
    // The branch and its version 0 are handled alike.
    for (const tbs_dbid_t object : {branch, zero}) {
        vob_lock_info_t lock{};
        vob_object_flags_t lock_flags = 0;
        const db_status_t read = db_obj_get_lock_info(write.dbh(), object, &lock, &lock_flags);
        if (read != DB_OK && read != DB_NOT_FOUND) return write.fail_db(read, __LINE__);
        // A DB_NOT_FOUND read means no lock, so the object counts as not holding the
        // pending-branch lock.
        const bool holds = read == DB_OK && (lock_flags & kPendingBranch) != 0;
        db_status_t changed = DB_OK;
        // Settling an existing pending branch removes a held lock; a fresh pending creation adds
        // an empty lock with the flag when none is held. A resolved entry without an existing
        // pending branch changes no lock.
        if (holds && mk.existing_pending) {
            changed = db_obj_delete_lock(write.dbh(), object);
        } else if (!holds && !mk.existing_pending && mk.pending) {
            const vob_lock_info_t empty{};
            changed = db_obj_set_lock(write.dbh(), object, &empty, kPendingBranch);
        }
        if (changed != DB_OK) return write.fail_db(changed, __LINE__);
    }
    return TBS_ST_OK;
}

// The log entry of the creation.
tbs_status_t append_mkbranch(vob_vob_h_t vobh, vob_write::LoggedWrite &write, const MkBranch &mk, tbs_dbid_t branch,
                             tbs_dbid_t zero, tbs_dbid_t event_dbid, bool log) {
    vob_oplog_data_t body{};
    // Replaying, or with log false, the body stays empty and the append below gets it as is.
    if (!write.replaying() && log) {
        int replicated = 0;
        if (const tbs_status_t status = map_is_replicated(vobh, &replicated); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        // In a VOB that is not replicated this returns OK without calling write.append at all.
        if (replicated == 0) return TBS_ST_OK;
        tbs_fstat_db_t branch_fstat{};
        tbs_fstat_db_t zero_fstat{};
        // Statuses are read after all other writes, so the entry carries the final values that a
        // replica's zero_status and branch_create take over.
        tbs_status_t status = map_obj_get_fstat_db(vobh, branch, &branch_fstat);
        if (status == TBS_ST_OK) status = map_obj_get_fstat_db(vobh, zero, &zero_fstat);
        if (status == TBS_ST_OK) {
            status = oplog_store_mkbranch(vobh, mk.element, branch, &branch_fstat, mk.branch_type, mk.from_ver, zero,
                                          &zero_fstat, mk.explicit_master, mk.pending, mk.resolved, &body);
        }
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    if (const tbs_status_t status = write.append(body, event_dbid, log); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return TBS_ST_OK;
}

// Only the pending state and the log entry of a branch an earlier attempt left pending.
tbs_status_t settle_pending_branch(vob_vob_h_t vobh, vob_write::LoggedWrite &write, const MkBranch &mk, bool log,
                                   tbs_dbid_t *branch) {
    tbs_dbid_t found = 0;
    tbs_dbid_t zero = 0;
    // The branch and version 0 are found by the entry's oids; nothing is created.
    tbs_status_t status = map_obj_oid_to_dbid(vobh, &mk.branch_oid, &found);
    if (status == TBS_ST_OK) status = map_obj_oid_to_dbid(vobh, &mk.zero_oid, &zero);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    if (const tbs_status_t set = set_pending_state(vobh, write, mk, found, zero); set != TBS_ST_OK) return set;
    // Event id 0: no event is made for settling.
    if (const tbs_status_t appended = append_mkbranch(vobh, write, mk, found, zero, 0, log); appended != TBS_ST_OK) {
        return appended;
    }
    // This path ends the transaction itself, which is why create_branch_once calls write.end only
    // when existing_pending is false.
    if (const tbs_status_t ended = write.end(); ended != TBS_ST_OK) return ended;
    *branch = found;
    return TBS_ST_OK;
}

// Version 0 of a branch from a derived-object version becomes one too: the parent's names
// and configuration record, and version 0's own container when it has one.
tbs_status_t copy_do_info(vob_vob_h_t vobh, vob_write::LoggedWrite &write, const MkBranch &mk, tbs_dbid_t zero) {
    struct Info {
        db_db_h_t dbh = nullptr;
        db_dbid_t *directories = nullptr;
        ks_char_ptr_t *names = nullptr;
        int count = 0;
        // Frees the lists db_do_get_info returned on every return path, once either pointer is
        // set.
        ~Info() {
            if (directories != nullptr || names != nullptr) db_do_free_info(dbh, directories, names, count);
        }
    } info;
    info.dbh = write.dbh();
    db_dbid_t config_record = 0;
    if (const db_status_t db_status = db_do_get_info(write.dbh(), mk.from_ver, &info.directories, &info.names,
                                                     &info.count, nullptr, nullptr, nullptr, &config_record);
        db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    if (const tbs_status_t status = obj_set_mtype(vobh, zero, VOB_MTYPE_DO_VERSION); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    bool add = true;
    // On replay the configuration record may already list version 0's oid; it is then not added
    // twice, and a different record only prints kMsgCrMismatch with both ids.
    if (write.replaying()) {
        db_dbid_t held = 0;
        const db_status_t db_status = db_cr_lookup_by_do(write.dbh(), &mk.zero_oid, &held);
        if (db_status == DB_OK) {
            add = false;
            if (held != config_record) {
                imsg_print(IMSG_WARNING, catalog(), kMsgCrMismatch, static_cast<int>(held),
                           static_cast<int>(config_record));
            }
        } else if (db_status != DB_NOT_FOUND) {
            return write.fail_db(db_status, __LINE__);
        }
    }
    if (add) {
        if (const db_status_t db_status = db_cr_add_do(write.dbh(), config_record, &mk.zero_oid); db_status != DB_OK) {
            return write.fail_db(db_status, __LINE__);
        }
    }
    db_dbid_t container = 0;
    tbs_dbid_t pool = 0;
    // When version 0 has a container, its pool is looked up and flag 1 is passed; otherwise
    // container, pool and flag stay 0.
    const db_status_t found = db_ver_get_container(write.dbh(), zero, &container);
    if (found == DB_OK) {
        if (const tbs_status_t status = elem_get_pool(vobh, mk.element, MAP_POOL_SOURCE, &pool); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    } else if (found != DB_NOT_FOUND) {
        return write.fail_db(found, __LINE__);
    }
    if (const db_status_t db_status = db_do_set_info(write.dbh(), zero, info.directories, info.names, info.count,
                                                     found == DB_OK ? 1 : 0, container, pool, config_record);
        db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    return TBS_ST_OK;
}

// The database writes of the creation, in write's transaction level (left open on success).
tbs_status_t write_branch(vob_vob_h_t vobh, vob_write::LoggedWrite &write, int feature_level, MkBranch &mk,
                          const Stored &stored, bool master_here, bool keep_times, bool log, tbs_dbid_t *made) {
    // A store with data predecessor 0 has nothing to compare.
    if (stored.copy && stored.data_pred != 0) {
        if (const tbs_status_t status = check_data_pred(vobh, write, mk, stored); status != TBS_ST_OK) return status;
    }
    db_status_t db_failure = DB_OK;
    // Checked again inside the transaction, since the read level that checked before the store has
    // ended.
    if (const tbs_status_t status = check_parent(vobh, write.dbh(), mk, &db_failure); status != TBS_ST_OK) {
        return db_failure != DB_OK ? write.fail_db(db_failure, __LINE__) : write.fail(status, __LINE__);
    }
    // The master cache is flushed before branch_create; a failure prints kMsgMasterCache and fails
    // the write.
    if (map_master_cache_action(vobh, MAP_CACHE_FLUSH) != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog(), kMsgMasterCache);
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    tbs_dbid_t branch = 0;
    tbs_dbid_t event_dbid = 0;
    // Replaying passes the entry's branch status; a fresh creation passes none.
    if (const tbs_status_t status =
            branch_create(vobh, &mk.branch_oid, mk.branch_type, mk.element, mk.master,
                          write.replaying() ? &mk.branch_fstat : nullptr, &mk.branch_event, &branch, &event_dbid);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (const db_status_t db_status = db_ver_sprout_branch(write.dbh(), mk.from_ver, branch); db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    vob_mtype_t zero_mtype = 0;
    if (const tbs_status_t status = elem_get_ver_mtype(vobh, mk.element, &zero_mtype); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    vob_event_info_t zero_event = mk.branch_event;
    zero_event.comment = const_cast<char *>("");
    tbs_dbid_t zero = 0;
    // Version number 0, in the element's version meta type.
    if (const tbs_status_t status = ver_create(vobh, &mk.zero_oid, mk.element, zero_mtype, 0, &zero_event, nullptr, &zero);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // Version 0 must be on the branch before its status is set and the parent branch touched.
    if (const tbs_status_t status = branch_add_ver(vobh, branch, zero, mk.event); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    tbs_fstat_db_t zero_fstat{};
    if (const tbs_status_t status = zero_status(vobh, write, mk, zero, keep_times, &zero_fstat); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = obj_set_fstat_db(vobh, zero, &zero_fstat); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (const tbs_status_t status = touch_parent_branch(vobh, write, mk, zero_fstat); status != TBS_ST_OK) {
        return status;
    }
    if (stored.copy) {
        // A relocation writes the relocation container's name with VER_CONT_SHARED; any other copy
        // writes the container and status from the store.
        const char *container = mk.relocation ? POOL_RELOCATE_CONTAINER_PNAME : stored.new_container;
        const int cont_status = mk.relocation ? VER_CONT_SHARED : stored.cont_status;
        if (const tbs_status_t status = ver_store_data_write(vobh, zero, container, stored.data_pred, cont_status);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    if (mk.elem_mtype == VOB_MTYPE_DIR_ELEM) {
        // Version 0 of a directory element gets the parent's entries, then loses the component
        // roots when the parent is the root's version 0.
        if (const tbs_status_t status = nsdir_copy(vobh, mk.from_ver, zero); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (const tbs_status_t status = drop_component_roots(vobh, write, mk, zero); status != TBS_ST_OK) {
            return status;
        }
    }
    vob_mtype_t parent_mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, mk.from_ver, &parent_mtype); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // The parent's meta type, not the element's, decides whether version 0 becomes a
    // derived-object version.
    if (parent_mtype == VOB_MTYPE_DO_VERSION) {
        if (const tbs_status_t status = copy_do_info(vobh, write, mk, zero); status != TBS_ST_OK) return status;
    }
    if (feature_level >= kLevelPendingBranch) {
        if (const tbs_status_t status = set_pending_state(vobh, write, mk, branch, zero); status != TBS_ST_OK) {
            return status;
        }
        if (master_here) mk.explicit_master = true;
    }
    if (const tbs_status_t status = append_mkbranch(vobh, write, mk, branch, zero, event_dbid, log);
        status != TBS_ST_OK) {
        return status;
    }
    *made = branch;
    return TBS_ST_OK;
}

// One attempt: reads in a read level, stores data outside any transaction, then writes in one
// logged transaction. On failure it deletes a new container; on success it lets the store remove
// the old one.
tbs_status_t create_branch_once(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t from_ver, tbs_dbid_t branch_type,
                                const vob_event_info_t *event, const vob_oplog_entry_t *entry, int log,
                                int master_here, const char *data_path, int explicit_master, int keep_times,
                                tbs_dbid_t *branch) {
    constexpr const char *routine = "elem_create_branch_no_retry";
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    MkBranch mk;
    Stored stored;
    int feature_level = 0;
    {
        vob_read::Level read(vobh, kModule, routine);
        if (const tbs_status_t status = read.start(); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) {
            return read.fail(status, __LINE__);
        }
        // A received entry supplies every value; the caller's element, version, type, event and
        // explicit_master are then unused.
        if (entry != nullptr) {
            if (const tbs_status_t status = from_entry(vobh, write, feature_level, &mk); status != TBS_ST_OK) {
                return read.fail(status, __LINE__);
            }
            // An empty data path counts as none.
            mk.data_path = data_path != nullptr && data_path[0] != '\0' ? data_path : nullptr;
        } else {
            mk.element = element;
            mk.from_ver = from_ver;
            mk.branch_type = branch_type;
            mk.event = event;
            mk.explicit_master = explicit_master != 0;
            if (const tbs_status_t status = from_caller(vobh, feature_level, master_here != 0, &mk);
                status != TBS_ST_OK) {
                return read.fail(status, __LINE__);
            }
        }
        // An existing pending branch only changes state, so its element type, events and data are
        // not prepared and stored.copy stays false.
        if (!mk.existing_pending) {
            if (const tbs_status_t status = map_obj_get_mtype(vobh, mk.element, &mk.elem_mtype); status != TBS_ST_OK) {
                return read.fail(status, __LINE__);
            }
            // Any element that is neither file nor directory is an internal error.
            if (mk.elem_mtype != VOB_MTYPE_FILE_ELEM && mk.elem_mtype != VOB_MTYPE_DIR_ELEM) {
                return read.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
            }
            mk.branch_event = *mk.event;
            mk.branch_event.further_dbid = mk.branch_type;
            mk.branch_event.op = kOpMkbranch;
            if (mk.elem_mtype == VOB_MTYPE_FILE_ELEM) {
                bool has_data = false;
                if (const tbs_status_t status = parent_has_data(vobh, mk, &has_data); status != TBS_ST_OK) {
                    return read.fail(status, __LINE__);
                }
                stored.copy = has_data || mk.data_path != nullptr;
            }
            // The parent is checked before storing, so a checked-out parent fails before anything
            // goes into the pool.
            if (stored.copy) {
                db_status_t db_failure = DB_OK;
                if (const tbs_status_t status = check_parent(vobh, read.dbh(), mk, &db_failure); status != TBS_ST_OK) {
                    return db_failure != DB_OK ? read.fail_db(db_failure, __LINE__) : read.fail(status, __LINE__);
                }
                if (const tbs_status_t status = elem_get_pool(vobh, mk.element, MAP_POOL_SOURCE, &stored.pool);
                    status != TBS_ST_OK) {
                    return read.fail(status, __LINE__);
                }
            }
        }
        if (const tbs_status_t status = read.end(); status != TBS_ST_OK) return status;
    }
    // A relocation runs no type manager: version 0 shares the parent's data under the
    // relocation container's name.
    if (stored.copy && mk.relocation) {
        tbs_dbid_t container = 0;
        if (const tbs_status_t status = ver_get_data_pred_ver(vobh, mk.from_ver, &stored.data_pred, &container);
            status != TBS_ST_OK) {
            return status;
        }
    } else if (stored.copy) {
        if (const tbs_status_t status = store_zero_data(vobh, mk, &stored); status != TBS_ST_OK) return status;
    }
    // Only a container the store made new or replaced is deleted on failure; a reused one stays.
    const bool new_container = stored.new_container[0] != '\0' &&
                               (stored.cont_status == VER_CONT_NEW || stored.cont_status == VER_CONT_REPLACED);
    tbs_status_t status = write.start();
    // Replaying, the entry's place in sequence is admitted inside the transaction before any
    // write.
    if (status == TBS_ST_OK && write.replaying()) {
        status = write.admit_sequence();
        if (status != TBS_ST_OK) status = write.fail(status, __LINE__);
    }
    tbs_dbid_t made = 0;
    if (status == TBS_ST_OK) {
        // Both paths close their own failures through write.fail; on success write_branch leaves
        // the transaction open for write.end here.
        status = mk.existing_pending ? settle_pending_branch(vobh, write, mk, log != 0, &made)
                                     : write_branch(vobh, write, feature_level, mk, stored, master_here != 0,
                                                    keep_times != 0, log != 0, &made);
        if (status == TBS_ST_OK && !mk.existing_pending) status = write.end();
    }
    if (status != TBS_ST_OK) {
        // Deletion failure is ignored; the creation's status is returned.
        if (new_container) (void)pool_delete_container(vobh, stored.pool, stored.new_container);
        return status;
    }
    // After success, a store outside relocation hands its predecessor container, status and new
    // name to ver_upd_cont_del_old; its result is ignored.
    if (stored.copy && !mk.relocation && !mk.existing_pending) {
        (void)ver_upd_cont_del_old(vobh, stored.pool, stored.pred_container, stored.cont_status,
                                   stored.new_container);
    }
    *branch = made;
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t elem_create_branch_no_retry(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t from_ver,
                                                    tbs_dbid_t branch_type, const vob_event_info_t *event,
                                                    const vob_oplog_entry_t *entry, int log, int master_here,
                                                    const char *data_path, int explicit_master, int keep_times,
                                                    tbs_dbid_t *branch) {
    constexpr const char *routine = "elem_create_branch_no_retry";
    vob_read::trace_called(kModule, routine);
    // The result is zeroed first, so every failure leaves 0 behind when branch is given.
    if (branch != nullptr) *branch = 0;
    // The caller's path needs all three ids and an event; with an entry they come from the entry
    // and from_entry checks them.
    if (branch == nullptr ||
        (entry == nullptr && (element == 0 || from_ver == 0 || branch_type == 0 || event == nullptr))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    return create_branch_once(vobh, element, from_ver, branch_type, event, entry, log, master_here, data_path,
                              explicit_master, keep_times, branch);
}

extern "C" tbs_status_t elem_create_branch(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t from_ver,
                                           tbs_dbid_t branch_type, const vob_event_info_t *event,
                                           const vob_oplog_entry_t *entry, int log, int master_here,
                                           const char *data_path, int explicit_master, int keep_times,
                                           tbs_dbid_t *branch) {
    vob_read::trace_called(kModule, "elem_create_branch");
    // Each attempt is a full run: new reads, new oids on the caller's path, a new store and a new
    // transaction.
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const tbs_status_t status = elem_create_branch_no_retry(vobh, element, from_ver, branch_type, event, entry,
                                                                log, master_here, data_path, explicit_master,
                                                                keep_times, branch);
        if (status != TBS_ST_RETRY) return status;
    }
    imsg_print(IMSG_ERROR, catalog(), kMsgModified);
    return TBS_ST_FAILED;
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({33, 139, 170, 218}, {.write =
                                         [](const vob_replay::Call &call) {
                                             // Replay passes no caller values, log 1, no
                                             // master_here, explicit_master or keep_times, and the
                                             // call's data path; it goes through the retrying
                                             // entry point.
                                             tbs_dbid_t made = 0;
                                             return elem_create_branch(call.vobh, 0, 0, 0, nullptr, call.entry, 1, 0,
                                                                       call.data_path, 0, 0, &made);
                                         },
                                     .data_path = true});
