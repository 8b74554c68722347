// ACL enforcement of a VOB: the administrative change of its level, the default role map of
// every governed object, and the reprotection of element containers role map by role map.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../replay_row.h"
#include "../write_frame.h"
#include "dbwirelib/db_policy_procs.h"
#include "ob_w_internal.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/acc.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/rolemap.h"
#include "vobstorlib/utl.h"

using ob_w::kModule;

namespace {

// Operation code used both for the modify check and for the event recorded on the VOB object.
constexpr vob_op_t kOpProtectvob = 120;
// Feature level from which ACL enforcement and default role maps exist; both the enforcement
// change and the default role map pass refuse a VOB below it.
constexpr int kAclLevel = 8;
// A default-role-map pass commits and reports progress once at least this many objects changed
// since the last commit, which keeps each write transaction bounded.
constexpr int kCommitEvery = 500;
// Role maps fetched per ob_next_objs call while reprotecting containers.
constexpr int kRolemapBatch = 32;
constexpr std::size_t kCommentSize = 256;
constexpr std::size_t kNameSize = 256;
// Meta types whose objects receive a default role map, visited in this order; a type at or beyond
// the VOB's meta type count is skipped.
constexpr vob_mtype_t kGoverned[] = {VOB_MTYPE_VOB, VOB_MTYPE_DIR_ELEM, VOB_MTYPE_FILE_ELEM, VOB_MTYPE_POLICY,
                                     VOB_MTYPE_ROLEMAP};

const imsg_msg_table_t *catalog() { return _ob_vob_msg_table_adr(); }

// The caller's event record (heap strings) with a comment of its own, freed with the object.
class CommentedEvent {
public:
    explicit CommentedEvent(vob_vob_h_t vobh) : vobh_(vobh) {}
    ~CommentedEvent() { release(); }
    CommentedEvent(const CommentedEvent &) = delete;
    CommentedEvent &operator=(const CommentedEvent &) = delete;

    // Reads the current event into heap strings and, when comment is non-null, replaces its
    // comment with a copy; TBS_ST_FAILED if that copy cannot be made. A second fill frees the
    // first record before reading again.
    tbs_status_t fill(const char *comment) {
        release();
        if (const tbs_status_t status = event_info_get_curr(vobh_, STG_AREA_HEAP, &event_); status != TBS_ST_OK) {
            return status;
        }
        filled_ = true;
        if (comment == nullptr) return TBS_ST_OK;
        std::free(event_.comment);
        event_.comment = strdup(comment);
        return event_.comment != nullptr ? TBS_ST_OK : TBS_ST_FAILED;
    }
    const vob_event_info_t *get() const { return &event_; }

private:
    // Frees only a record that event_info_get_curr filled, then zeroes it, so a failed fill leaves
    // nothing for the destructor to free twice.
    void release() {
        if (filled_) event_info_free(vobh_, &event_);
        event_ = vob_event_info_t{};
        filled_ = false;
    }

    vob_vob_h_t vobh_;
    vob_event_info_t event_{};
    bool filled_ = false;
};

// Decides whether a received ACL entry changes this replica. When both sides preserve everything
// it always applies; otherwise it applies only when this replica awaits recovery and the entry
// came from it. A false return with *status not OK is a failure, not a skip.
bool applies_replayed(vob_vob_h_t vobh, vob_write::LoggedWrite &write, tbs_dbid_t local, int local_preserve,
                      int entry_preserve, tbs_status_t *status) {
    if (local_preserve == MAP_PRESERVE_ALL && entry_preserve == MAP_PRESERVE_ALL) return true;
    // A replica restored from a backup takes its own changes back whatever it preserves.
    int awaiting = 0;
    *status = replica_is_awaiting_recovery(vobh, local, &awaiting);
    return *status == TBS_ST_OK && awaiting != 0 && write.origin() == local;
}

// One governed meta type: batches until the server's cursor is done, committed once at least
// kCommitEvery objects were handled since the last commit.
tbs_status_t default_rolemaps_of(vob_vob_h_t vobh, vob_mtype_t mtype, bool replaying) {
    constexpr const char *routine = "ob_verify_default_rolemap";
    const auto progress = [&](int total) {
        if (!replaying) imsg_print(IMSG_PLAIN, catalog(), OB_MSG_DEFAULT_ROLEMAP_DONE, total, utl_mtype_to_str(mtype));
    };
    vob_read::Level frame(vobh, kModule, routine);
    if (frame.start_write() != TBS_ST_OK) return TBS_ST_FAILED;
    db_rcursor_h_t cursor = 0;
    int total = 0;
    int since_commit = 0;
    // The server resumes from cursor and sets it to 0 once the type is exhausted; changed counts
    // the objects altered by this batch.
    do {
        int changed = 0;
        if (const db_status_t db_status = db_obj_set_default_rolemap(frame.dbh(), mtype, &cursor, &changed);
            db_status != DB_OK) {
            frame.fail_db(db_status, __LINE__);
            return TBS_ST_FAILED;
        }
        total += changed;
        since_commit += changed;
        // A commit happens only while work remains; with cursor 0 the final end below commits.
        // E.g. batches of 300 commit after the second (600 changed) and the counter restarts at 0.
        if (since_commit >= kCommitEvery && cursor != 0) {
            if (frame.end() != TBS_ST_OK) return TBS_ST_FAILED;
            progress(total);
            since_commit = 0;
            if (frame.start_write() != TBS_ST_OK) return TBS_ST_FAILED;
        }
    } while (cursor != 0);
    if (frame.end() != TBS_ST_OK) return TBS_ST_FAILED;
    // The last progress line is printed only when changes followed the last intermediate report,
    // so the final total is never printed twice.
    if (since_commit > 0) progress(total);
    return TBS_ST_OK;
}

// The lock an object had before the reprotection, and whether the reprotection locked it.
struct HeldLock {
    HeldLock() = default;
    HeldLock(tbs_dbid_t object, int unlock_warning, int lock_warning)
        : dbid(object), unlock_failed(unlock_warning), lock_failed(lock_warning) {}

    // Object whose lock is saved and restored, and the catalog warnings printed when restoring it
    // by unlocking or by relocking fails.
    tbs_dbid_t dbid = 0;
    int unlock_failed = 0;  // warnings of the "vob/ob" catalog
    int lock_failed = 0;
    // Filled by read: whether a lock existed, whether it was obsolete, and the user names it
    // exempted.
    bool locked = false;
    bool obsolete = false;
    std::vector<std::string> excluded;
    // True only after take locked the object, so restore touches only what this reprotection
    // locked.
    bool taken = false;

    // Captures the current lock; no lock (TBS_ST_NOT_FOUND) is a success that leaves locked false.
    // The user names are copied into strings before the lock record is freed.
    tbs_status_t read(vob_vob_h_t vobh) {
        vob_lock_info_t info{};
        const tbs_status_t status = obj_get_lock(vobh, dbid, STG_AREA_HEAP, &info);
        if (status == TBS_ST_NOT_FOUND) return TBS_ST_OK;
        if (status != TBS_ST_OK) return status;
        locked = true;
        obsolete = info.obsolete != 0;
        for (u_int i = 0; i < info.nusers_count; ++i) excluded.emplace_back(info.nusers[i]);
        return ob_free_lock_info(vobh, &info);
    }

    // An existing obsolete lock is left as it is and not marked taken; any other object is locked
    // with no exempted users.
    tbs_status_t take(vob_vob_h_t vobh, const vob_event_info_t *event) {
        if (locked && obsolete) return TBS_ST_OK;
        const tbs_status_t status = obj_lock(vobh, dbid, 0, 1, nullptr, 0, event, 1, nullptr);
        taken = status == TBS_ST_OK;
        return status;
    }

    // The earlier lock back; a failure only warns.
    void restore(vob_vob_h_t vobh, const vob_event_info_t *event) {
        if (!taken) return;
        taken = false;
        tbs_status_t status = TBS_ST_OK;
        int warning = 0;
        // An object that was unlocked before is unlocked again; one that was locked is relocked
        // with its saved exempted users.
        if (!locked) {
            status = obj_unlock(vobh, dbid, event, 1, nullptr);
            warning = unlock_failed;
        } else {
            // obj_lock takes non-const names, so the vector points into the strings of excluded,
            // which stay alive for the call.
            std::vector<char *> names;
            for (std::string &name : excluded) names.push_back(name.data());
            status = obj_lock(vobh, dbid, 0, 1, names.empty() ? nullptr : names.data(),
                              static_cast<int>(names.size()), event, 1, nullptr);
            warning = lock_failed;
        }
        // A failure prints the warning matching the operation tried, naming the object from a
        // buffer that starts empty.
        if (status == TBS_ST_OK) return;
        char name[kNameSize] = "";
        map_obj_get_name(vobh, dbid, sizeof name, name);
        imsg_print(IMSG_WARNING, catalog(), warning, name);
    }
};

// Reprotects the element containers of one role map with the role map and its policy locked.
// Inside a write level it first records both objects' current locks; then it takes the locks, runs
// rolemap_reprotect_containers and restores the earlier locks whatever the outcome.
tbs_status_t reprotect_rolemap(vob_vob_h_t vobh, tbs_dbid_t rolemap) {
    constexpr const char *routine = "ob_update_container_acls";
    // Slot 0 is the role map, slot 1 its policy; slot 1 keeps dbid 0 until the role map info has
    // been read.
    HeldLock held[2];
    held[0] = HeldLock{rolemap, OB_MSG_CANT_UNLOCK_ROLEMAP, OB_MSG_CANT_LOCK_ROLEMAP};
    {
        vob_read::Level frame(vobh, kModule, routine);
        if (const tbs_status_t status = frame.start_write(); status != TBS_ST_OK) return status;
        rolemap_info_t info{};
        tbs_status_t status = rolemap_get_info(vobh, rolemap, 0, &info);
        if (status == TBS_ST_OK) {
            held[1] = HeldLock{info.policy, OB_MSG_CANT_UNLOCK_POLICY, OB_MSG_CANT_LOCK_POLICY};
            rolemap_free_info(&info);
            status = held[0].read(vobh);
        }
        if (status == TBS_ST_OK) status = held[1].read(vobh);
        if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
        if (status = frame.end(); status != TBS_ST_OK) return status;
    }
    CommentedEvent event(vobh);
    // Restoring needs an event with its own comment; if that event cannot be made, no lock is
    // restored.
    const auto restore = [&] {
        if (event.fill("Unlocked for container reprotection.") != TBS_ST_OK) return;
        for (HeldLock &lock : held) lock.restore(vobh, event.get());
    };
    // Whatever stops the walk, no lock of the reprotection stays behind.
    tbs_status_t status = event.fill("Locked for container reprotection.");
    // The role map is locked before its policy; a failure on the policy still reaches restore,
    // which undoes only the locks taken.
    for (int i = 0; status == TBS_ST_OK && i < 2; ++i) status = held[i].take(vobh, event.get());
    if (status == TBS_ST_OK) status = rolemap_reprotect_containers(vobh, rolemap);
    // Runs on every path after the locks; the status returned is the first failure of locking or
    // reprotecting, never one of restoring.
    restore();
    return status;
}

}  // namespace

// Sets the VOB's ACL enforcement level as a logged write, or applies a received entry during
// replay. Locally it needs a privileged, local caller and refuses a level already in force; in
// replay the level and preserve mode come from the entry, an unchanged or unapplied level is
// appended without change, and an applied one is followed by container reprotection after commit.
extern "C" tbs_status_t ob_protectvob_set_acl_enforcement(vob_vob_h_t vobh, int level,
                                                          const vob_oplog_entry_t *entry) {
    constexpr const char *routine = "ob_set_acl_enforcement";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    if (const tbs_status_t status = vob_write::require_feature_level(vobh, kAclLevel, ob_w::kWordProtectvob);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t local = 0;
    int local_preserve = 0;
    // The local replica's preserve mode is read before the write starts; in replay
    // applies_replayed compares it with the entry's.
    tbs_status_t status = map_is_privileged_and_local(vobh, 0);
    if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local);
    if (status == TBS_ST_OK) status = map_replica_get_fk_preserve(vobh, local, &local_preserve);
    if (status != TBS_ST_OK) return status;

    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (status = write.start(); status != TBS_ST_OK) return status;
    const bool replaying = write.replaying();
    // Outside replay the appended entry carries the local preserve mode; in replay it carries the
    // received one.
    int preserve = local_preserve;
    bool apply = true;
    if (replaying) {
        status = write.admit();
        if (status == TBS_ST_OK) status = ob_w::require_code(write, VOB_OPLOG_OP_PROTECTVOB_ACL, __LINE__);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        const vob_oplog_protectvob_acl_t &received = write.body().body.protectvob_acl;
        level = static_cast<int>(received.acl_enforcement_level);
        preserve = static_cast<int>(received.preserve_mode);
        apply = applies_replayed(vobh, write, local, local_preserve, preserve, &status);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    // Stays 0 when nothing is applied, so the appended entry then refers to no event.
    tbs_dbid_t event_dbid = 0;
    if (apply) {
        int current = 0;
        if (status = map_get_acl_enforcement(vobh, &current); status != TBS_ST_OK) return write.fail(status, __LINE__);
        if (current == level) {
            // A replayed setting already in force changes nothing but must not stop the replay.
            if (!replaying) {
                imsg_print(IMSG_ERROR, catalog(), OB_MSG_ACLS_ALREADY);
                return write.fail(TBS_ST_FAILED, __LINE__);
            }
            apply = false;
        }
    }
    // Except for an entry of another VOB, the entry is appended whether or not the change applied,
    // so replay moves past it.
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_PROTECTVOB_ACL;
    if (apply) {
        tbs_dbid_t vob_object = 0;
        tbs_oid_t vob_oid{};
        status = ob_w::vob_object(vobh, &vob_object);
        // Only when the preserve mode in force is MAP_PRESERVE_ALL must the caller pass the modify
        // check on the VOB object.
        if (status == TBS_ST_OK && preserve == MAP_PRESERVE_ALL) {
            status = acc_check_simple_modify(kOpProtectvob, vobh, vob_object, 0);
        }
        if (status == TBS_ST_OK) status = map_obj_get_oid(vobh, vob_object, &vob_oid);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        // An entry of another VOB family is not for this VOB: nothing changes, nothing is appended.
        if (replaying && !tbs_oid_eq(&vob_oid, &write.body().body.protectvob_acl.vob_oid)) return TBS_ST_OK;
        body.body.protectvob_acl.vob_oid = vob_oid;

        // A local change records an event built from the caller's current event info; a replayed
        // one reuses the entry's event.
        CommentedEvent own(vobh);
        const vob_event_info_t *event = write.event();
        if (!replaying) {
            if (status = own.fill(nullptr); status != TBS_ST_OK) return write.fail(status, __LINE__);
            event = own.get();
        }
        // A received entry's event carries the comment already.
        char comment[kCommentSize] = "";
        if (!replaying) {
            imsg_snprintf(comment, sizeof comment, catalog(), OB_MSG_ACL_CHANGED, utl_acl_enforced_to_str(level));
        }
        status = vob_write::record_event(vobh, vob_object, VOB_EVKIND_MODIFY_MD, kOpProtectvob, event, comment,
                                         &event_dbid);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        imsg_print(IMSG_NOTE, catalog(), OB_MSG_ACL_CHANGE_SLOW);
        // The level is written through ob_set_acl_enforcement, then the cached value is flushed so
        // later reads see it.
        if (status = ob_set_acl_enforcement(vobh, level, 0); status != TBS_ST_OK) return write.fail(status, __LINE__);
        map_acl_enforcement_cache_action(vobh, MAP_CACHE_FLUSH);
    }
    body.body.protectvob_acl.acl_enforcement_level = static_cast<vob_acl_enforced_t>(level);
    body.body.protectvob_acl.preserve_mode = static_cast<vob_fk_preserve_t>(preserve);
    if (status = write.append(body, event_dbid); status != TBS_ST_OK) return write.fail(status, __LINE__);
    if (status = write.end(); status != TBS_ST_OK) return status;
    // Only an applied replay reprotects containers here, after the commit, since
    // ob_update_container_acls refuses to run inside a transaction.
    return replaying && apply ? ob_update_container_acls(vobh) : TBS_ST_OK;
}

// Gives every object of the governed meta types its default role map, one type at a time in
// committed batches. Runs only outside a transaction on a VOB at kAclLevel or above; every failure
// returns TBS_ST_FAILED.
extern "C" tbs_status_t ob_verify_default_rolemap(vob_vob_h_t vobh) {
    constexpr const char *routine = "ob_verify_default_rolemap";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    int level = 0;
    if (map_get_feature_level(vobh, &level) != TBS_ST_OK || level < kAclLevel) return TBS_ST_FAILED;
    imsg_print(IMSG_NOTE, catalog(), OB_MSG_PROTECTING_OBJECTS);
    int mtypes = 0;
    if (ob_get_num_mtypes(vobh, &mtypes) != TBS_ST_OK) return TBS_ST_FAILED;
    // Replay suppresses the progress messages of each pass.
    const bool replaying = map_is_replaying(vobh) != 0;
    for (const vob_mtype_t mtype : kGoverned) {
        // A meta type number the VOB does not have is skipped rather than failed.
        if (static_cast<int>(mtype) >= mtypes) continue;
        if (default_rolemaps_of(vobh, mtype, replaying) != TBS_ST_OK) return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// Reprotects element containers for every role map when ACLs are enforced on file elements. ACL
// checks are off for the whole walk and turned back on at any return after that.
extern "C" tbs_status_t ob_update_container_acls(vob_vob_h_t vobh) {
    constexpr const char *routine = "ob_update_container_acls";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    int enforced = 0;
    // A failing check and a not-enforced answer both return here; the latter returns TBS_ST_OK.
    if (const tbs_status_t status = acc_check_acls_enforced(vobh, VOB_MTYPE_FILE_ELEM, &enforced);
        status != TBS_ST_OK || enforced == 0) {
        return status;
    }
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    // The locks and reprotections must not be refused by the ACLs being applied.
    map_acls_off(vobh);
    // Its destructor turns ACL checking back on at every return below, including failures inside
    // the loop.
    const struct AclsBackOn {
        vob_vob_h_t vobh;
        ~AclsBackOn() { map_acls_on(vobh); }
    } acls_back_on{vobh};
    imsg_print(IMSG_NOTE, catalog(), OB_MSG_APPLYING_CONTAINER_ACLS);
    ob_cursor_t *cursor = nullptr;
    do {
        tbs_dbid_t batch[kRolemapBatch];
        int got = 0;
        // A failure on any role map of the batch stops the walk; the cursor is closed explicitly,
        // since only a finished walk leaves it null.
        tbs_status_t status = ob_next_objs(vobh, VOB_MTYPE_ROLEMAP, &cursor, kRolemapBatch, batch, &got);
        for (int i = 0; status == TBS_ST_OK && i < got; ++i) status = reprotect_rolemap(vobh, batch[i]);
        if (status != TBS_ST_OK) {
            ob_cursor_close(vobh, &cursor);
            return status;
        }
    } while (cursor != nullptr);
    return TBS_ST_OK;
}

// Replay of received ACL enforcement changes.
VOB_REPLAY_ROW({VOB_OPLOG_OP_PROTECTVOB_ACL}, {.write = [](const vob_replay::Call &call) {
                   return ob_protectvob_set_acl_enforcement(call.vobh, 0, call.entry);
               }});
