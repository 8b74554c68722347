// Object writes of the named kinds: creation under a fresh oid, locking and unlocking; the checkout state a branch's mastership change leaves behind.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "../write_frame.h"
#include "dbwirelib/db_transaction_procs.h"
#include "dbwirelib/db_trigger.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/oplog.h"
#include "dbwirelib/db_checkout_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/ver.h"
#include "../replay_row.h"

namespace {

// Module tag and source name passed to every trace and error report in this file.
constexpr vob_read::Module kModule{"vob/obj", "lib/vob/obj_w"};
// Operation codes for access checks and events. The unlock code is also used when a lock replaces
// an older one.
constexpr vob_op_t kOpLock = 8;
constexpr vob_op_t kOpUnlock = 9;

}  // namespace

// Creates the object under a newly generated oid through obj_create_with_oid_rolemap, with no
// rolemap, no fstat and no event dbid returned.
extern "C" tbs_status_t obj_create(vob_vob_h_t vobh, const char *name, vob_mtype_t mtype, tbs_dbid_t type,
                                   tbs_dbid_t master, const vob_event_info_t *event, tbs_dbid_t *dbid,
                                   tbs_oid_t *oid) {
    constexpr const char *routine = "obj_create";
    vob_read::trace_called(kModule, routine);
    // dbid is required and oid is optional. *dbid is cleared first so that every failure leaves 0.
    if (dbid == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    *dbid = 0;
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    // Kinds that are never created on their own.
    if (mtype == 4 || mtype == 19 || (mtype >= 21 && mtype <= 23) || mtype == 26 || mtype < 1 || mtype > 44) {
        tbs_log_int_error(kModule.tag, _vob_vob_msg_table_adr(), VOB_MSG_OP_NOT_SUPPORTED, kModule.source, __LINE__,
                          0, routine, utl_mtype_to_str(mtype));
        return level.fail(TBS_ST_FAILED, __LINE__);
    }
    tbs_oid_t fresh{};
    if (const tbs_status_t status = ob_gen_oid(vobh, &fresh); status != TBS_ST_OK) return level.fail(status, __LINE__);
    tbs_dbid_t made = 0;
    if (const tbs_status_t status =
            obj_create_with_oid_rolemap(vobh, &fresh, name, mtype, type, master, 0, event, nullptr, &made, nullptr);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // The outputs are set only after the level ends successfully, so a failed commit leaves *dbid
    // at 0 and *oid untouched.
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    *dbid = made;
    if (oid != nullptr) *oid = fresh;
    return TBS_ST_OK;
}

namespace {

// Log entry codes. They must equal the codes 52 and 53 that the replay rows at the end register.
constexpr vob_oplog_op_t kLogLock = 52;
constexpr vob_oplog_op_t kLogUnlock = 53;
// Intent passed to start_in for the self-committing levels these writes open.
constexpr int kIntentSelfCommitting = 3;
// Second area whose lock follows a lock on the VOB object; area 1 is DB_AREA_MAIN.
constexpr int kAreaLinks = 2;
// Bit in the lock record's flags that marks an obsolete lock.
constexpr vob_object_flags_t kLockObsolete = 0x2;
// Lock kind written to and read from log entries. Only obsolete locks are logged, so it is the
// only kind set.
constexpr vob_lock_kind_t kLockKindObsolete = 2;
// Feature level required for a local lock of kinds 3, 6 and 8; replay skips this check.
constexpr int kFeatureLevelVersionLock = 5;
// Initial reservation for the excluded-users comment before it grows.
constexpr std::size_t kCommentStart = 1024;

// Allow list for refuse_kind; any other kind cannot be locked or unlocked.
bool lockable(vob_mtype_t m) {
    return m == 1 || m == 2 || m == 3 || m == 5 || m == 6 || m == 8 || (m >= 11 && m <= 18) || m == 20 ||
           (m >= 27 && m <= 39) || (m >= 41 && m <= 44);
}
// Kinds whose lock changes go to the log of a replicated VOB.
bool lock_logged(vob_mtype_t m) {
    return (m >= 1 && m <= 3) || (m >= 5 && m <= 8) || m == 10 || m == 11 || (m >= 13 && m <= 16) || m == 18 ||
           m == 20 || m == 24 || m == 25 || (m >= 27 && m <= 44);
}

tbs_status_t refuse_in_transaction(vob_vob_h_t vobh, const char *routine, int line) {
    // These writes commit their own levels, so they are refused while a database transaction is
    // already open.
    if (map_db_trans_in_progress(vobh) == 0) return TBS_ST_OK;
    tbs_log_int_error(kModule.tag, _vob_vob_msg_table_adr(), VOB_MSG_TRANS_IN_PROGRESS, kModule.source, line, 0,
                      routine);
    return TBS_ST_FAILED;
}

// The write's first level (area 1, self-committing), refused inside a transaction; a
// received entry admitted. Fails the level itself.
tbs_status_t begin(vob_vob_h_t vobh, vob_write::LoggedWrite &write, const char *routine, int line) {
    if (const tbs_status_t status = refuse_in_transaction(vobh, routine, line); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = write.start_in(DB_AREA_MAIN, kIntentSelfCommitting); status != TBS_ST_OK) {
        return status;
    }
    // Only a received entry needs admitting. A failed admission fails the level here, while a
    // failed start returns plain.
    if (!write.replaying()) return TBS_ST_OK;
    const tbs_status_t status = write.admit();
    return status == TBS_ST_OK ? status : write.fail(status, line);
}

tbs_status_t refuse_kind(vob_vob_h_t vobh, tbs_dbid_t object, const char *routine, int line, vob_mtype_t *mtype) {
    // mtype is filled even when the kind is refused, so the message can name it.
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, mtype); status != TBS_ST_OK) return status;
    if (lockable(*mtype)) return TBS_ST_OK;
    tbs_log_int_error(kModule.tag, _vob_vob_msg_table_adr(), VOB_MSG_OP_NOT_SUPPORTED, kModule.source, line, 0,
                      routine, utl_mtype_to_str(*mtype));
    return TBS_ST_FAILED;
}

// One area lock change in a self-committing transaction of its own; accepted is a status
// that counts as done.
tbs_status_t area_step(vob_vob_h_t vobh, int area, bool lock, db_status_t accepted, const char *routine) {
    // Each step is its own level and commits on its own. accepted is DB_NOT_FOUND when unlocking
    // an area that is not locked, and DB_WRITE_LOCKED when locking one that is already locked.
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_in(area, kIntentSelfCommitting); status != TBS_ST_OK) return status;
    const db_status_t db_status = lock ? db_area_lock(level.dbh()) : db_area_unlock(level.dbh());
    if (db_status != DB_OK && db_status != accepted) return level.fail_db(db_status, __LINE__);
    return level.end();
}

// The lock write's frame around the VOB object's area locks: lifting them commits the level,
// unlocks area 2 on its own, starts a new level and unlocks area 1 there. A failure after
// area 2 was lifted locks it again, so the areas stay as the lock record says.
class AreaLocks {
public:
    // Holds a reference to the write, which must outlive this object; both live on the caller's
    // stack.
    AreaLocks(vob_vob_h_t vobh, vob_write::LoggedWrite &write, const char *routine)
        : vobh_(vobh), write_(write), routine_(routine) {}
    // Every failure is handled here: the caller returns the status.
    tbs_status_t lift() {
        // The write's current level is committed first, so work done so far stays even if later
        // steps fail.
        if (const tbs_status_t status = write_.end(); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = area_step(vobh_, kAreaLinks, false, DB_NOT_FOUND, routine_);
            status != TBS_ST_OK) {
            return status;
        }
        // From here on, any failure locks area 2 again through restore.
        links_lifted_ = true;
        // A failed restart fails no level, because none is open: only area 2 is restored.
        if (const tbs_status_t status = write_.start_in(DB_AREA_MAIN, kIntentSelfCommitting); status != TBS_ST_OK) {
            return restore(status);
        }
        if (write_.replaying()) {
            // The new level must admit the received entry again in its place in the sequence.
            if (const tbs_status_t status = write_.admit_sequence(); status != TBS_ST_OK) return fail(status, __LINE__);
        }
        // Area 1 is unlocked inside the write's level and is committed when the write ends.
        if (const db_status_t db_status = db_area_unlock(write_.dbh()); db_status != DB_OK) {
            return fail_db(db_status, __LINE__);
        }
        return TBS_ST_OK;
    }
    // Locks area 1 in the write's level, commits it, then locks area 2 on its own.
    tbs_status_t impose(bool replacing) {
        // When replacing, an area already write-locked counts as locked.
        if (const db_status_t db_status = db_area_lock(write_.dbh());
            db_status != DB_OK && !(replacing && db_status == DB_WRITE_LOCKED)) {
            return write_.fail_db(db_status, __LINE__);
        }
        // Area 1's lock is committed with the lock record before area 2 is touched.
        if (const tbs_status_t status = write_.end(); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = area_step(vobh_, kAreaLinks, true, DB_WRITE_LOCKED, routine_);
            status != TBS_ST_OK) {
            // Area 1 is committed locked: unlock it again, as the areas were before.
            (void)area_step(vobh_, DB_AREA_MAIN, false, DB_NOT_FOUND, routine_);
            return status;
        }
        return TBS_ST_OK;
    }
    // The failure paths: the level aborted, area 2 locked again when it was lifted.
    tbs_status_t fail(tbs_status_t status, int line) {
        // The failure status is returned even when restoring area 2 fails, since restore ignores
        // that result.
        write_.fail(status, line);
        return restore(status);
    }
    tbs_status_t fail_db(db_status_t db_status, int line) { return restore(write_.fail_db(db_status, line)); }

private:
    tbs_status_t restore(tbs_status_t status) {
        // Nothing to restore unless lift got past unlocking area 2.
        if (links_lifted_) (void)area_step(vobh_, kAreaLinks, true, DB_WRITE_LOCKED, routine_);
        return status;
    }

    vob_vob_h_t vobh_;
    vob_write::LoggedWrite &write_;
    const char *routine_;
    // Set only by lift, after area 2 is unlocked.
    bool links_lifted_ = false;
};

// "Locked except for users: a b c" and the like, in a buffer grown from the names.
tbs_status_t lock_comment(bool obsolete, int count, char *const *users, std::string *comment) {
    // Only growth of the string can fail; a bad_alloc becomes TBS_ST_NO_MEMORY instead of escaping
    // into C callers.
    try {
        if (obsolete) {
            *comment = "Locked for all users (obsolete).";
        } else if (count == 0) {
            *comment = "Locked for all users.";
        } else {
            comment->reserve(kCommentStart);
            *comment = "Locked except for users:";
            // Each name adds a space and the name. Example: users "u1" and "u2" give "Locked
            // except for users: u1 u2".
            for (int i = 0; i < count; ++i) {
                const std::size_t needed = comment->size() + 1 + std::strlen(users[i]);
                // Capacity doubles when the next name would not fit. Example: capacity 1024 and
                // 1030 bytes needed reserve 2048.
                if (needed >= comment->capacity()) comment->reserve(std::max(comment->capacity() * 2, needed + 1));
                comment->append(" ").append(users[i]);
            }
        }
    } catch (const std::bad_alloc &) {
        return TBS_ST_NO_MEMORY;
    }
    return TBS_ST_OK;
}

tbs_status_t lock_entry_oid(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype, tbs_oid_t *oid) {
    // For the kinds listed, the oid is read past the identifier cache.
    const bool readthru = mtype == 3 || mtype == 6 || mtype == 8 || mtype == 9 || mtype == 22 || mtype == 26;
    return readthru ? map_obj_get_oid_readthru(vobh, object, oid) : map_obj_get_oid(vobh, object, oid);
}

// A local lock (52) or unlock (53) entry when the VOB is replicated.
tbs_status_t log_local(vob_write::LoggedWrite &write, vob_vob_h_t vobh, vob_oplog_op_t op, tbs_dbid_t object,
                       vob_mtype_t mtype, tbs_dbid_t event) {
    vob_oplog_data_t body{};
    // An unlock body carries only the oid; a lock body also carries the obsolete kind, the only
    // kind logged.
    body.op = op;
    vob_oplog_lock_t &lock = op == kLogLock ? body.body.lock : body.body.unlock;
    if (op == kLogLock) lock.lock_kind = kLockKindObsolete;
    if (const tbs_status_t status = lock_entry_oid(vobh, object, mtype, &lock.obj_oid); status != TBS_ST_OK) {
        return status;
    }
    // The entry is tied to the event through its dbid.
    return write.append(body, event);
}

}  // namespace

extern "C" tbs_status_t obj_lock(vob_vob_h_t vobh, tbs_dbid_t dbid, int obsolete, int replace, char **nusers,
                                 int nusers_count, const vob_event_info_t *event, int log,
                                 const vob_oplog_entry_t *entry) {
    constexpr const char *routine = "obj_lock";
    vob_read::trace_called(kModule, routine);
    // Both are built before begin, so the AreaLocks failure paths can use the write at any point.
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    AreaLocks areas(vobh, write, routine);
    if (const tbs_status_t status = begin(vobh, write, routine, __LINE__); status != TBS_ST_OK) return status;
    // A replayed lock is always obsolete or not, for all users, replacing any lock already there,
    // and logged again.
    if (write.replaying()) {
        if (const tbs_status_t status = write.dbid_of(write.body().body.lock.obj_oid, &dbid); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        obsolete = write.body().body.lock.lock_kind == kLockKindObsolete ? 1 : 0;
        nusers_count = 0;
        nusers = nullptr;
        event = write.event();
        replace = 1;
        log = 1;
    }
    // An obsolete lock may not exclude users, and users need a list. Breaking these rules is an
    // internal error.
    if ((obsolete != 0 && nusers_count > 0) || (nusers_count > 0 && nusers == nullptr) || nusers_count < 0 ||
        dbid == 0) {
        return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    }
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = refuse_kind(vobh, dbid, routine, __LINE__, &mtype); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // Local locks of kinds 3, 6 and 8 need feature level 5; a received entry was already allowed
    // at its source.
    if (!write.replaying() && (mtype == 3 || mtype == 6 || mtype == 8)) {
        if (const tbs_status_t status =
                vob_write::require_feature_level_named(vobh, kFeatureLevelVersionLock, "lock");
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    int replicated = 0;
    if (const tbs_status_t status = map_is_replicated(vobh, &replicated); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // Only a replicated VOB, a caller asking to log, and a logged kind lead to an entry.
    const bool logging = replicated != 0 && log != 0 && lock_logged(mtype);
    vob_lock_info_t old{};
    vob_object_flags_t old_flags = 0;
    // NOT_FOUND means the object is not locked; any other failure stops the write.
    const db_status_t read = db_obj_get_lock_info(write.dbh(), dbid, &old, &old_flags);
    if (read != DB_OK && read != DB_NOT_FOUND) return write.fail_db(read, __LINE__);
    const bool locked = read == DB_OK;
    const bool old_obsolete = locked && (old_flags & kLockObsolete) != 0;
    const bool old_excludes = locked && old.nusers_count > 0;
    // The old record is freed once its flags and user count are taken.
    if (locked) db_free_lock_info(write.dbh(), &old);
    const bool vob_object = mtype == VOB_MTYPE_VOB;
    if (locked) {
        if (replace == 0) {
            imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "Object is already locked.\n");
            return write.fail(TBS_ST_FAILED, __LINE__);
        }
        // Replacing needs the right to remove the old lock, judged by its obsolete state.
        if (const tbs_status_t status = acc_check_lock_unlock(kOpUnlock, vobh, dbid, old_obsolete ? 1 : 0);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        // The areas refuse the record's change while they are locked: lifted whenever the old
        // lock locked them, locked again below when the new one does.
        if (vob_object && !old_excludes) {
            if (const tbs_status_t status = areas.lift(); status != TBS_ST_OK) return status;
        }
        if (const db_status_t db_status = db_obj_delete_lock(write.dbh(), dbid); db_status != DB_OK) {
            return areas.fail_db(db_status, __LINE__);
        }
        tbs_dbid_t unlock_event = 0;
        // The old lock's removal is recorded as its own unlock event. A local unlock entry is
        // written only when the old lock was obsolete, the only kind ever logged.
        tbs_status_t status = obj_add_event(vobh, dbid, VOB_EVKIND_UNLOCK, kOpUnlock, 0, event, &unlock_event);
        if (status == TBS_ST_OK && !write.replaying() && logging && old_obsolete) {
            status = log_local(write, vobh, kLogUnlock, dbid, mtype, unlock_event);
        }
        if (status != TBS_ST_OK) return areas.fail(status, __LINE__);
    }
    // The right to place the new lock is checked after the old one is gone.
    if (const tbs_status_t status = acc_check_lock_unlock(kOpLock, vobh, dbid, obsolete != 0 ? 1 : 0);
        status != TBS_ST_OK) {
        return areas.fail(status, __LINE__);
    }
    // The user list is not copied here; the caller keeps ownership of the names.
    const vob_lock_info_t lock{static_cast<u_int>(nusers_count), nusers, 0};
    if (const db_status_t db_status = db_obj_set_lock(write.dbh(), dbid, &lock, obsolete != 0 ? kLockObsolete : 0);
        db_status != DB_OK) {
        return areas.fail_db(db_status, __LINE__);
    }
    std::string comment;
    // A replay records its lock event with an empty comment.
    if (!write.replaying()) {
        if (const tbs_status_t status = lock_comment(obsolete != 0, nusers_count, nusers, &comment);
            status != TBS_ST_OK) {
            return areas.fail(status, __LINE__);
        }
    }
    tbs_dbid_t event_dbid = 0;
    tbs_status_t status =
        vob_write::record_event(vobh, dbid, VOB_EVKIND_LOCK, kOpLock, event, comment.c_str(), &event_dbid);
    // Only obsolete locks reach the log. A replay passes on the received entry, and a local write
    // builds entry 52.
    if (status == TBS_ST_OK && logging && obsolete != 0) {
        status = write.replaying() ? write.append(write.body(), event_dbid)
                                   : log_local(write, vobh, kLogLock, dbid, mtype, event_dbid);
    }
    if (status != TBS_ST_OK) return areas.fail(status, __LINE__);
    // A lock on the VOB object for all users also locks both areas. locked tells impose that an
    // area may already be locked.
    if (vob_object && nusers_count == 0) return areas.impose(locked);
    return write.end();
}

extern "C" tbs_status_t obj_unlock(vob_vob_h_t vobh, tbs_dbid_t dbid, const vob_event_info_t *event, int log,
                                   const vob_oplog_entry_t *entry) {
    constexpr const char *routine = "obj_unlock";
    vob_read::trace_called(kModule, routine);
    // Built before begin, so the AreaLocks failure paths can use the write at any point.
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    AreaLocks areas(vobh, write, routine);
    if (const tbs_status_t status = begin(vobh, write, routine, __LINE__); status != TBS_ST_OK) return status;
    // A replayed unlock takes the object and event from the entry; log stays as the replay row
    // passes it.
    if (write.replaying()) {
        if (const tbs_status_t status = write.dbid_of(write.body().body.unlock.obj_oid, &dbid); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        event = write.event();
    }
    if (dbid == 0) return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = refuse_kind(vobh, dbid, routine, __LINE__, &mtype); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    vob_lock_info_t old{};
    // Unlocking an object that is not locked is a user error, not a failure of the read.
    if (const tbs_status_t status = obj_get_lock(vobh, dbid, STG_AREA_HEAP, &old); status == TBS_ST_NOT_FOUND) {
        imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "Object is not locked.\n");
        return write.fail(TBS_ST_FAILED, __LINE__);
    } else if (status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // Only the old lock's flags matter from here on, so the record is freed at once.
    const bool old_obsolete = old.obsolete != 0;
    const bool old_excludes = old.nusers_count > 0;
    ob_free_lock_info(vobh, &old);
    if (const tbs_status_t status = acc_check_lock_unlock(kOpUnlock, vobh, dbid, old_obsolete ? 1 : 0);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // A VOB object locked for all users has its areas locked; lift unlocks them before the record
    // can be deleted.
    if (mtype == VOB_MTYPE_VOB && !old_excludes) {
        if (const tbs_status_t status = areas.lift(); status != TBS_ST_OK) return status;
    }
    if (const db_status_t db_status = db_obj_delete_lock(write.dbh(), dbid); db_status != DB_OK) {
        return areas.fail_db(db_status, __LINE__);
    }
    tbs_dbid_t event_dbid = 0;
    tbs_status_t status = obj_add_event(vobh, dbid, VOB_EVKIND_UNLOCK, kOpUnlock, 0, event, &event_dbid);
    int replicated = 0;
    if (status == TBS_ST_OK) status = map_is_replicated(vobh, &replicated);
    // Only the removal of an obsolete lock is logged, matching the lock entries that exist.
    if (status == TBS_ST_OK && log != 0 && replicated != 0 && old_obsolete && lock_logged(mtype)) {
        status = write.replaying() ? write.append(write.body(), event_dbid)
                                   : log_local(write, vobh, kLogUnlock, dbid, mtype, event_dbid);
    }
    if (status != TBS_ST_OK) return areas.fail(status, __LINE__);
    // A failed final commit still locks area 2 again when it was lifted.
    if (const tbs_status_t ended = write.end(); ended != TBS_ST_OK) return areas.fail(ended, __LINE__);
    return TBS_ST_OK;
}

namespace {

// Feature level from which pending-reserved-checkout flags exist and are cleared.
constexpr int kFeatureLevelPending = 6;
constexpr size_t kPnameSize = 1024;

// Clears the pending-reserved-checkout flag of a branch or checked-out version; a failure is
// reported naming the branch by its path name (nothing when that cannot be built), or in
// general words for another object.
tbs_status_t clear_pending(vob_vob_h_t vobh, tbs_dbid_t object, bool only_pending) {
    tbs_status_t status = TBS_ST_OK;
    vob_mtype_t mtype = 0;
    // A failed meta type lookup leaves mtype 0 and falls to the general message.
    status = map_obj_get_mtype(vobh, object, &mtype);
    // A checkout keeps its local-srfm flag: only the pending bit goes.
    if (status == TBS_ST_OK) {
        // only_pending clears the single pending bit. Otherwise the branch's own clearing routine
        // is used.
        status = only_pending ? obj_set_flag(vobh, object, BRANCH_FLAG_PENDING_RESERVED, 0)
                              : branch_clear_pending_co_flag(vobh, object);
    }
    if (status == TBS_ST_OK) return status;
    if (mtype != VOB_MTYPE_BRANCH) {
        imsg_print(IMSG_ERROR, _branch_vob_msg_table_adr(), BRANCH_MSG_PENDING_CLEAR);
    } else if (char pname[kPnameSize]; branch_get_pname(vobh, object, sizeof pname, pname) == TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _branch_vob_msg_table_adr(), BRANCH_MSG_PENDING_CLEAR_BRANCH, pname);
    }
    return status;
}

}  // namespace

extern "C" tbs_status_t obj_find_ckout_clear_flags(vob_vob_h_t vobh, tbs_dbid_t branch) {
    constexpr const char *routine = "obj_find_ckout_clear_flags";
    vob_read::trace_called(kModule, routine);
    // A zero branch is refused before any level is opened.
    if (branch == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // Below level 6 no flag is cleared, but the checkout's master is still reset below.
    const bool pending = feature_level >= kFeatureLevelPending;
    if (pending) {
        if (const tbs_status_t status = clear_pending(vobh, branch, false); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    db_dbid_t checkout = 0;
    // A branch with no locking checkout has nothing more to change.
    if (const db_status_t db_status = db_branch_get_locking_ckout(level.dbh(), branch, &checkout);
        db_status == DB_NOT_FOUND) {
        return level.end();
    } else if (db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // The checkout's flags and master are those of its checked-out version.
    ver_ckout_info_t info{};
    if (const tbs_status_t status = ver_ckout_get_info(vobh, checkout, &info); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    vob_object_flags_t flags = 0;
    if (const tbs_status_t status = map_obj_get_flags(vobh, info.version, &flags); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    constexpr vob_object_flags_t kBoth = OBJ_FLAG_PENDING_RESERVED_CKOUT | OBJ_FLAG_LOCAL_SRFM_CKOUT;
    // The version's pending bit is cleared only when both flags are set; the local-srfm flag
    // stays.
    if (pending && (flags & kBoth) == kBoth) {
        if (const tbs_status_t status = clear_pending(vobh, info.version, true); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    // The checked-out version's master is set to 0.
    if (const db_status_t db_status = db_obj_set_master(level.dbh(), info.version, 0); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // The whole master cache is flushed, so later reads do not see the old master.
    map_master_cache_action(vobh, MAP_CACHE_FLUSH);
    return level.end();
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({52}, {.write = [](const vob_replay::Call &call) {
                   // The zero and null arguments are replaced from the entry inside obj_lock,
                   // which also forces replace and logging on.
                   return obj_lock(call.vobh, 0, 0, 0, nullptr, 0, nullptr, 1, call.entry);
               }});
VOB_REPLAY_ROW({53}, {.write = [](const vob_replay::Call &call) {
                   // Object and event come from the received unlock entry; log 1 passes the entry
                   // on.
                   return obj_unlock(call.vobh, 0, nullptr, 1, call.entry);
               }});
