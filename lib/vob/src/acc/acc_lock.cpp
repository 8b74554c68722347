// The lock test of the access checks: the process-wide lists, the objects whose locks govern
// an operation, the test of them in one database call, and the lock report.
#include <new>
#include <string>
#include <vector>

#include "../db_failure.h"
#include "../read_frame.h"
#include "acc_internal.h"
#include "dbwirelib/db_trigger_procs.h"
#include "kssvclib/strutl.h"
#include "vobstorlib/acc.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"

namespace {

// Collects, in a process-wide list, the dbids whose locks govern an operation, then tests them in
// acc_check_locks. The list can hold the VOB object, an element and branch, their types, a source
// pool, a governing rolemap and the object itself. One database call says whether any listed
// object is locked, and each is then tested with acc_check_locks_on_obj_genl. Each object's global
// type definition, found by type_find_gtype, is tested in the VOB that holds it. LockLevel owns
// the read transaction of that test, and GtypeScope saves and restores shared state around each
// definition test. Callers fill lock_objs before acc_check_locks and empty it with
// acc_reset_lock_objs.
constexpr vob_read::Module kAcc{"vob/acc", "lib/vob/acc_lock"};
// Well-known object id asked of map_get_wk_obj when no rolemap governs the object.
constexpr int kWkDefaultRolemap = 81;
// Below this VOB feature level, the controlling-rolemap collection adds only the VOB object.
constexpr int kAclFeatureLevel = 8;
// The operation kind for which an obsolete lock does not block.
constexpr vob_op_t kOpChmaster = 49;
// Size of the name buffer in the lock report, and the bound on the excepted-users line.
constexpr size_t kLineSize = 1024;

// A dbid list whose emptying keeps the items, so that a saved length brings them back.
class DbidList {
public:
    // Scans only the first length_ slots, so items hidden by set_length do not count as present.
    bool contains(tbs_dbid_t dbid) const {
        for (size_t i = 0; i < length_; ++i) {
            if (items_[i] == dbid) return true;
        }
        return false;
    }
    // Adding a present dbid is a no-op, so the list never holds duplicates. A slot hidden by
    // set_length is overwritten before the vector grows. On allocation failure length_ is left
    // unchanged.
    tbs_status_t add(tbs_dbid_t dbid) {
        if (contains(dbid)) return TBS_ST_OK;
        try {
            if (length_ < items_.size()) {
                items_[length_] = dbid;
            } else {
                items_.push_back(dbid);
            }
        } catch (const std::bad_alloc &) {
            return TBS_ST_NO_MEMORY;
        }
        ++length_;
        return TBS_ST_OK;
    }
    size_t length() const { return length_; }
    // Shrinking hides items without freeing them. Restoring an earlier length shows those slots
    // again as they now stand, including anything add wrote into them since.
    void set_length(size_t length) { length_ = length; }
    tbs_dbid_t at(size_t index) const { return items_[index]; }
    const tbs_dbid_t *data() const { return items_.data(); }

private:
    std::vector<tbs_dbid_t> items_;
    size_t length_ = 0;
};

// The objects acc_check_locks tests; it persists across calls until acc_reset_lock_objs hides
// them.
DbidList lock_objs;
// Objects whose global definition has been tested, skipped by later acc_check_locks loops until
// acc_clear_type_locked empties it.
DbidList checked_gtypes;
// Nonzero lets acc_clear_type_locked empty checked_gtypes; it starts at 1.
int flush_lock_cache = 1;

// Meta types treated as versions when collecting: their element, their branch and the types of
// both join the list.
bool is_version(vob_mtype_t mtype) { return mtype == 3 || mtype == 6 || mtype == 8; }

// Objects that carry their own lock: never tree elements, symbolic links, derived objects,
// hyperlinks, view objects, replicas or timelines.
bool locks_itself(vob_mtype_t mtype) {
    return mtype == 1 || mtype == 2 || mtype == 3 || mtype == 5 || mtype == 6 || mtype == 8 ||
           (mtype >= 11 && mtype <= 18) || mtype == 20 || (mtype >= 27 && mtype <= 39) || (mtype >= 41 && mtype <= 44);
}

// Meta types whose own type joins the lock list.
bool collects_own_type(vob_mtype_t mtype) {
    return mtype == 5 || mtype == 2 || mtype == 11 || mtype == 10 || mtype == 24 || mtype == 28 || mtype == 30;
}

// A zero type reaches acc_add_lock_obj, which ignores it.
tbs_status_t add_type_of(vob_vob_h_t vobh, tbs_dbid_t object) {
    tbs_dbid_t type = 0;
    if (const tbs_status_t status = map_obj_get_type(vobh, object, &type); status != TBS_ST_OK) return status;
    return acc_add_lock_obj(type);
}

// The one lock line of the report: by obsolete, named and global.
int lock_line(bool obsolete, bool named, bool global) {
    if (!global) {
        if (obsolete) return named ? ACC_MSG_LOCK_OBSOLETE_NAMED : ACC_MSG_LOCK_OBSOLETE;
        return named ? ACC_MSG_LOCK_NAMED : ACC_MSG_LOCK;
    }
    if (obsolete) return named ? ACC_MSG_GLOBAL_LOCK_OBSOLETE_NAMED : ACC_MSG_GLOBAL_LOCK_OBSOLETE;
    return named ? ACC_MSG_GLOBAL_LOCK_NAMED : ACC_MSG_GLOBAL_LOCK;
}

// The kind of object a lock message names: the selector keyword of the process objects that
// have one, else the meta type's display name.
std::string kind_text(vob_vob_h_t vobh, vob_mtype_t mtype, tbs_dbid_t object) {
    if (mtype == 28 || mtype == 33 || (mtype >= 35 && mtype <= 42)) {
        int kind = 0;
        // Falls back to the meta type's name when the selector lookup fails or yields kind 0.
        if (obj_get_selector_kind(vobh, object, &kind) == TBS_ST_OK && kind != 0) return utl_objsel_kind_to_str(kind);
    }
    return utl_mtype_to_str(mtype);
}

// The lock test's own read level: its failures are traced under "vob/acc" and abort it.
class LockLevel {
public:
    explicit LockLevel(vob_vob_h_t vobh) : vobh_(vobh) {}
    LockLevel(const LockLevel &) = delete;
    LockLevel &operator=(const LockLevel &) = delete;
    // Aborts any transaction still held, so each early return from acc_check_locks rolls back its
    // read.
    ~LockLevel() { abort(); }

    tbs_status_t start() { return map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token_); }
    db_db_h_t dbh() const { return token_; }
    // Commits every level of the handle's transaction: *ended levels, their area and intent.
    tbs_status_t commit_all(int *ended) {
        int level = 0;
        if (const tbs_status_t status = map_get_curr_trans_info(vobh_, &area_, &intent_, &level);
            status != TBS_ST_OK) {
            return status;
        }
        const tbs_status_t status = map_really_end_trans(vobh_, ended);
        // The token is cleared before the status is checked, so the destructor never aborts a
        // transaction this call has already ended.
        token_ = nullptr;
        if (status != TBS_ST_OK) return status;
        return map_set_half_trans_committed(vobh_, 1);
    }
    // Reopens as many levels as commit_all ended and fetches the new handle. If no transaction is
    // in progress, the token is cleared so the destructor does nothing.
    tbs_status_t restart(int levels) {
        const tbs_status_t status = map_restart_trans_at_level(vobh_, area_, intent_, levels);
        map_get_dbh(vobh_, 0, 0, &token_);
        if (!map_db_trans_in_progress(vobh_)) token_ = nullptr;
        return status;
    }
    tbs_status_t end() { return map_db_end_trans(vobh_, &token_); }
    // Traces whether the failure was not-found, then passes the token to vob_db_failure, which
    // produces the returned status.
    tbs_status_t fail_db(db_status_t db_status, int line) {
        vob_read::trace_failure(kAcc, "acc_check_locks", line, db_status == DB_NOT_FOUND);
        return vob_db_failure(vobh_, &token_, db_status, kAcc.tag, kAcc.source, line);
    }
    void abort() {
        if (token_ != nullptr) map_db_abort_trans(vobh_, &token_);
    }

private:
    vob_vob_h_t vobh_;
    db_db_h_t token_ = nullptr;
    int area_ = DB_AREA_MAIN;
    int intent_ = DB_INTENT_READ;
};

// Restores the switch and the checked definitions on every way out of one object's
// global-definition test.
class GtypeScope {
public:
    // Forces flush_lock_cache to 1 for the test, so acc_clear_type_locked empties checked_gtypes
    // there. On exit the caller's switch and list length are restored.
    GtypeScope() : flush_(flush_lock_cache), length_(checked_gtypes.length()) { flush_lock_cache = 1; }
    GtypeScope(const GtypeScope &) = delete;
    GtypeScope &operator=(const GtypeScope &) = delete;
    ~GtypeScope() {
        flush_lock_cache = flush_;
        checked_gtypes.set_length(length_);
    }

private:
    int flush_;
    size_t length_;
};

}  // namespace

namespace acc_internal {

std::string op_text(vob_op_t op) {
    // Operation kind 0 has no long string of its own; its text is formatted from the catalog into
    // a 64-byte buffer.
    if (op != 0) return utl_op_to_long_str(op);
    char text[64] = "";
    imsg_snprintf(text, sizeof text, _acc_vob_msg_table_adr(), ACC_MSG_MODIFY_VOB);
    return text;
}

tbs_status_t object_name(vob_vob_h_t vobh, vob_mtype_t mtype, tbs_dbid_t object, char *name, size_t size,
                         bool *named) {
    *named = true;
    name[0] = '\0';
    // These kinds are named by their stored name; a failed lookup status is returned as it stands.
    if ((mtype >= 12 && mtype <= 18) || mtype == 20 || mtype == 24 || (mtype >= 27 && mtype <= 44)) {
        return map_obj_get_name(vobh, object, size, name);
    }
    if (mtype == VOB_MTYPE_BRANCH) return branch_get_pname(vobh, object, size, name);
    if (mtype == VOB_MTYPE_VOB) {
        strutl_cpy_buf(size, name, map_get_any_vob_name(vobh));
        return TBS_ST_OK;
    }
    *named = false;
    return TBS_ST_OK;
}

}  // namespace acc_internal

// A zero dbid is ignored, so callers can pass an id that was never set, such as a missing element
// or pool.
extern "C" tbs_status_t acc_add_lock_obj(tbs_dbid_t dbid) { return dbid == 0 ? TBS_ST_OK : lock_objs.add(dbid); }

extern "C" tbs_status_t acc_add_checked_gtype(tbs_dbid_t dbid) { return checked_gtypes.add(dbid); }

// Keeps the items in place so later adds reuse their slots.
extern "C" void acc_reset_lock_objs(void) { lock_objs.set_length(0); }

// Returns the value it set.
extern "C" int acc_set_flush_lock_cache(int flush) {
    flush_lock_cache = flush;
    return flush;
}

// Empties the checked definitions only while flushing is allowed.
extern "C" void acc_clear_type_locked(void) {
    if (flush_lock_cache != 0) checked_gtypes.set_length(0);
}

// Adds the VOB object first on every call. For a version, the order is the element's type, the
// branch's type, the element, the branch, then the version itself. Example: version v on branch b
// of non-directory element e, with pool_flag set, gives VOB, type(e), type(b), e, b, source pool
// of e, v. Any failed lookup is returned at once and leaves what was already added.
extern "C" tbs_status_t acc_collect_lock_objs(vob_vob_h_t vobh, tbs_dbid_t object, int pool_flag) {
    tbs_dbid_t vob_object = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = acc_add_lock_obj(vob_object); status != TBS_ST_OK) return status;
    // With no object, only the VOB object is collected.
    if (object == 0) return TBS_ST_OK;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    tbs_dbid_t element = 0;
    // A zero element is ignored by acc_add_lock_obj and skips the pool step.
    if (const tbs_status_t status = obj_get_elem(vobh, object, &element); status != TBS_ST_OK) return status;
    const bool branch = mtype == VOB_MTYPE_BRANCH;
    const bool version = is_version(mtype);
    if (branch || version) {
        if (const tbs_status_t status = add_type_of(vobh, element); status != TBS_ST_OK) return status;
    }
    tbs_dbid_t version_branch = 0;
    if (version) {
        if (const tbs_status_t status = map_ver_get_branch(vobh, object, &version_branch); status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = add_type_of(vobh, version_branch); status != TBS_ST_OK) return status;
    }
    if (branch || version) {
        if (const tbs_status_t status = acc_add_lock_obj(element); status != TBS_ST_OK) return status;
    }
    if (version) {
        if (const tbs_status_t status = acc_add_lock_obj(version_branch); status != TBS_ST_OK) return status;
    }
    if (collects_own_type(mtype)) {
        if (const tbs_status_t status = add_type_of(vobh, object); status != TBS_ST_OK) return status;
    }
    // The source pool is added only on request, and never for a directory element.
    if (pool_flag && element != 0) {
        vob_mtype_t element_mtype = 0;
        if (const tbs_status_t status = map_obj_get_mtype(vobh, element, &element_mtype); status != TBS_ST_OK) {
            return status;
        }
        if (element_mtype != VOB_MTYPE_DIR_ELEM) {
            tbs_dbid_t pool = 0;
            if (const tbs_status_t status = elem_get_pool(vobh, element, ELEM_POOL_SOURCE, &pool); status != TBS_ST_OK) {
                return status;
            }
            if (const tbs_status_t status = acc_add_lock_obj(pool); status != TBS_ST_OK) return status;
        }
    }
    return locks_itself(mtype) ? acc_add_lock_obj(object) : TBS_ST_OK;
}

extern "C" tbs_status_t acc_collect_controlling_rolemap_locks(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype,
                                                              tbs_dbid_t rolemap, int pool_flag) {
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) return status;
    // A VOB below the ACL feature level collects only the VOB object.
    if (feature_level < kAclFeatureLevel) return acc_collect_lock_objs(vobh, 0, pool_flag);
    // With no object, the given rolemap governs. With an object, only the listed kinds are asked
    // for their rolemap, and a zero answer falls back to the default rolemap.
    tbs_dbid_t governing = rolemap;
    if (object != 0) {
        governing = 0;
        if (mtype == 1 || mtype == 2 || mtype == 5 || mtype == 43 || mtype == 44) {
            if (const tbs_status_t status = obj_get_rolemap(vobh, object, 1, 1, 0, &governing); status != TBS_ST_OK) {
                return status;
            }
        }
    }
    if (governing == 0) {
        if (const tbs_status_t status = map_get_wk_obj(vobh, kWkDefaultRolemap, &governing); status != TBS_ST_OK) {
            return status;
        }
    }
    if (const tbs_status_t status = acc_add_lock_obj(governing); status != TBS_ST_OK) return status;
    // The rolemap is added, then collected as an object, so its own type and its own lock also
    // join the list.
    return acc_collect_lock_objs(vobh, governing, pool_flag);
}

extern "C" tbs_status_t acc_check_locks(vob_vob_h_t vobh, const credutl_whole_credentials_t *caller, vob_op_t op,
                                        int max, tbs_oid_t *oids, int *count) {
    // A positive max switches to collecting mode: up to max locked objects' oids are stored,
    // *count is set, and OBJ_LOCKED is returned if any were stored. Otherwise the first lock found
    // returns OBJ_LOCKED and its message is printed.
    const bool collecting = max > 0;
    if (collecting) *count = 0;
    // While the VOB is replaying, no lock is tested.
    if (map_is_replaying(vobh)) return TBS_ST_OK;
    credutl_sid_credentials_t flat{};
    // Credentials are flattened once for all the per-object tests.
    if (credutl_whole_credentials_to_sid(caller, 1, &flat) != TBS_ST_OK) return TBS_ST_FAILED;
    LockLevel level(vobh);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    tbs_boolean_t any_locked = 0;
    // One call over the whole list says whether any listed object is locked. If none is, the
    // per-object tests are skipped, but global definitions are still tested.
    if (const db_status_t db_status =
            db_obj_check_locks(level.dbh(), lock_objs.data(),
                               static_cast<int>(lock_objs.length()), &any_locked);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    int stored = 0;
    // A locked object: ends the plain test; stored (while there is room) when collecting.
    const auto locked = [&](tbs_dbid_t object) -> tbs_status_t {
        if (!collecting) return TBS_ST_OBJ_LOCKED;
        if (stored < max) {
            if (const tbs_status_t status = map_obj_get_oid(vobh, object, &oids[stored]); status != TBS_ST_OK) {
                return status;
            }
            ++stored;
        }
        return TBS_ST_OK;
    };
    for (size_t i = 0; i < lock_objs.length() && !(collecting && stored >= max); ++i) {
        const tbs_dbid_t object = lock_objs.at(i);
        if (any_locked) {
            // Quiet while collecting, so only the plain test prints lock messages.
            const tbs_status_t status = acc_check_locks_on_obj_genl(vobh, object, 0, op, &flat, collecting);
            if (status == TBS_ST_OBJ_LOCKED) {
                if (const tbs_status_t stop = locked(object); stop != TBS_ST_OK) return stop;
                if (collecting && stored >= max) break;
            } else if (status != TBS_ST_OK) {
                return status;
            }
        }
        if (checked_gtypes.contains(object)) continue;
        tbs_dbid_t global_type = 0;
        {
            GtypeScope scope;
            vob_vob_h_t global_vobh = nullptr;
            tbs_status_t status = type_find_gtype(vobh, object, &global_vobh, &global_type);
            // A privileged caller whose object has no findable global definition is treated as
            // having none, rather than failing.
            if (status == TBS_ST_NOT_FOUND && credutl_is_privileged(caller)) {
                status = TBS_ST_OK;
                global_type = 0;
            }
            if (status != TBS_ST_OK) return status;
            if (global_type != 0) {
                int ended = 0;
                // A definition held in another VOB is tested outside this VOB's transaction. Every
                // level is committed first, and the same number of levels is reopened afterwards.
                const bool commit = global_vobh != vobh && map_db_trans_in_progress(vobh);
                if (commit) {
                    if (status = level.commit_all(&ended); status != TBS_ST_OK) return status;
                }
                status = acc_check_locks_on_obj_genl(global_vobh, global_type, 1, op, &flat, collecting);
                if (commit) {
                    if (const tbs_status_t restarted = level.restart(ended); restarted != TBS_ST_OK) return restarted;
                }
                if (status == TBS_ST_OBJ_LOCKED) {
                    if (const tbs_status_t stop = locked(object); stop != TBS_ST_OK) return stop;
                } else if (status != TBS_ST_OK) {
                    return status;
                }
            }
        }
        // Recorded only after the scope ends, because GtypeScope's destructor resets the list
        // length and would otherwise drop this entry.
        if (global_type != 0) {
            if (const tbs_status_t status = acc_add_checked_gtype(object); status != TBS_ST_OK) return status;
        }
    }
    if (collecting) *count = stored;
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    // In the plain test, reaching this point means no lock blocked.
    return collecting && stored > 0 ? TBS_ST_OBJ_LOCKED : TBS_ST_OK;
}

extern "C" tbs_status_t acc_check_locks_on_obj_genl(vob_vob_h_t vobh, tbs_dbid_t object, int global, vob_op_t op,
                                                    const credutl_sid_credentials_t *caller, int quiet) {
    vob_lock_info_t lock{};
    if (const tbs_status_t status = obj_get_lock(vobh, object, STG_AREA_HEAP, &lock); status != TBS_ST_OK) {
        // An object with no lock does not block.
        return status == TBS_ST_NOT_FOUND ? TBS_ST_OK : status;
    }
    // Run as a lambda so the lock info is freed on every path out.
    const auto decide = [&]() -> tbs_status_t {
        vob_mtype_t mtype = 0;
        if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
        int replicated = 0;
        if (const tbs_status_t status = map_is_replicated(vobh, &replicated); status != TBS_ST_OK) return status;
        int recovering = 0;
        // Only a replicated VOB can have a local replica awaiting recovery. In that state no
        // exception applies and the restore-lock message is reported.
        if (replicated) {
            tbs_dbid_t local = 0;
            if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local); status != TBS_ST_OK) {
                return status;
            }
            if (const tbs_status_t status = replica_is_awaiting_recovery(vobh, local, &recovering);
                status != TBS_ST_OK) {
                return status;
            }
        }
        if (!recovering) {
            credutl_whole_credentials_t whole{};
            if (const tbs_status_t status = credutl_sid_credentials_to_whole(caller, &whole); status != TBS_ST_OK) {
                return status;
            }
            const bool excepted = utl_lock_excludes_user(&lock, &whole) != 0;
            credutl_free_whole_credentials(&whole);
            // An excepted user, an obsolete lock under the mastership-change operation, and the
            // ignore-locks fix mode for file elements and pools each let the operation pass.
            if (excepted) return TBS_ST_OK;
            if (op == kOpChmaster && lock.obsolete) return TBS_ST_OK;
            if (map_is_fix_cntr_ign_locks(vobh) && (mtype == VOB_MTYPE_FILE_ELEM || mtype == VOB_MTYPE_POOL)) {
                return TBS_ST_OK;
            }
        }
        // Quiet callers get OBJ_LOCKED with no message printed.
        if (!quiet) {
            if (const tbs_status_t status = acc_report_lock_on_obj(vobh, mtype, object, global, op, &lock, recovering);
                status != TBS_ST_OK) {
                return status;
            }
        }
        return TBS_ST_OBJ_LOCKED;
    };
    const tbs_status_t status = decide();
    ob_free_lock_info(vobh, &lock);
    return status;
}

extern "C" tbs_status_t acc_check_locks_on_obj(vob_vob_h_t vobh, tbs_dbid_t object, int global, vob_op_t op,
                                               const credutl_sid_credentials_t *caller) {
    return acc_check_locks_on_obj_genl(vobh, object, global, op, caller, 0);
}

extern "C" tbs_status_t acc_report_lock_on_obj(vob_vob_h_t vobh, vob_mtype_t mtype, tbs_dbid_t object, int global,
                                               vob_op_t op, const vob_lock_info_t *lock, int recovering) {
    char name[kLineSize];
    bool named = false;
    if (const tbs_status_t status = acc_internal::object_name(vobh, mtype, object, name, sizeof name, &named);
        status != TBS_ST_OK) {
        return status;
    }
    const std::string operation = acc_internal::op_text(op);
    const imsg_msg_table_t *catalog = _acc_vob_msg_table_adr();
    // During recovery only the restore-replica message is printed; the lock's details are not
    // shown.
    if (recovering) {
        imsg_print(IMSG_ERROR, catalog, ACC_MSG_RESTORE_LOCK, operation.c_str());
        return TBS_ST_OK;
    }
    const std::string kind = kind_text(vobh, mtype, object);
    const char *vob_name = map_get_any_vob_name(vobh);
    // Example: an obsolete, named, non-global lock selects ACC_MSG_LOCK_OBSOLETE_NAMED, printed
    // with kind, name and operation.
    const int line = lock_line(lock->obsolete != 0, named, global != 0);
    switch (line) {
    case ACC_MSG_LOCK:
    case ACC_MSG_LOCK_OBSOLETE:
        imsg_print(IMSG_ERROR, catalog, line, kind.c_str(), operation.c_str());
        break;
    case ACC_MSG_LOCK_NAMED:
    case ACC_MSG_LOCK_OBSOLETE_NAMED:
        imsg_print(IMSG_ERROR, catalog, line, kind.c_str(), name, operation.c_str());
        break;
    case ACC_MSG_GLOBAL_LOCK:
    case ACC_MSG_GLOBAL_LOCK_OBSOLETE:
        imsg_print(IMSG_ERROR, catalog, line, kind.c_str(), vob_name, operation.c_str());
        break;
    // The two named global lines take kind, name, VOB name and operation.
    default:
        imsg_print(IMSG_ERROR, catalog, line, kind.c_str(), name, vob_name, operation.c_str());
        break;
    }
    // Each excepted user after a blank, as far as the line has room.
    std::string users;
    for (u_int i = 0; i < lock->nusers_count && lock->nusers != nullptr; ++i) {
        const std::string entry = std::string(" ") + lock->nusers[i];
        // Stops at the first entry that would bring the line to kLineSize. Example: 1020
        // characters held plus " bob" gives 1024, so that entry and all later ones are dropped.
        if (users.size() + entry.size() >= kLineSize) break;
        users += entry;
    }
    if (!users.empty()) imsg_print(IMSG_ERROR, catalog, ACC_MSG_LOCK_EXCEPT, users.c_str());
    return TBS_ST_OK;
}
