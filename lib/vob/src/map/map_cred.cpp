// Credential-checked cached reads: permission sets and stored file status. The caches
// behind them answer only their owner, the identity that first read through them after
// creation or a flush; other identities always ask the server and leave the cache alone.
#include "dbwirelib/db_acl.h"
#include "dbwirelib/db_acl_procs.h"
#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "kssvclib/hash.h"
#include "kssvclib/stg.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_msg.h"
#include "kssvclib/credutl.h"
#include "map_internal.h"
#include "map_read.h"
#include "vobstorlib/acc.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"

#include <cstring>

using map_read::check_kind;
using map_read::ReadLevel;
using map_read::trace_called;

namespace {

// The caller's whole credentials for the length of one read.
class Caller {
public:
    Caller() = default;
    Caller(const Caller &) = delete;
    Caller &operator=(const Caller &) = delete;
    // Frees the credentials whenever a Caller goes out of scope, so each early return in the read
    // functions below releases whatever get() fetched.
    ~Caller() { credutl_free_whole_credentials(&credentials_); }
    // True only when the fetch returns TBS_ST_OK. The name functions call it lazily and record
    // that in have_caller, so credentials are fetched at most once per call.
    bool get() { return credutl_get_complete_whole_credentials(&credentials_) == TBS_ST_OK; }
    // Overloaded address-of: &caller yields a pointer to the held credentials, not to the Caller
    // object itself.
    const credutl_whole_credentials_t *operator&() const { return &credentials_; }
    const credutl_whole_credentials_t &value() const { return credentials_; }

private:
    credutl_whole_credentials_t credentials_{};
};

// kFresh means this call just made the caller the owner. kOwner means the caller equals the stored
// owner. kOther means a different identity, or a claim that could not be recorded. Only kOther
// keeps a call away from the cache.
enum class Claim { kFresh, kOwner, kOther };

// The owner rule: an unclaimed cache (owner nobody) is claimed by the caller.
Claim claim(credutl_whole_credentials_t &owner, const credutl_whole_credentials_t &caller) {
    map_internal::Inhibit inhibit;
    // Unclaimed means both the user and the group SID are nobody; an owner with either one set is
    // treated as claimed.
    if (credutl_sid_eq(&owner.user, &CREDUTL_SID_NOBODY) && credutl_sid_eq(&owner.group, &CREDUTL_SID_NOBODY)) {
        // If the copy fails the owner goes back to nobody, so the cache stays unclaimed for the
        // next caller. This caller is answered kOther, so it neither reads nor fills the cache.
        if (credutl_copy_whole_credentials(&caller, &owner) != TBS_ST_OK) {
            owner.user = CREDUTL_SID_NOBODY;
            owner.group = CREDUTL_SID_NOBODY;
            return Claim::kOther;
        }
        return Claim::kFresh;
    }
    // Compares the whole credentials, so an identity with the same user but a different group
    // still gets kOther.
    return credutl_compare_whole_credentials(&owner, &caller) == 0 ? Claim::kOwner : Claim::kOther;
}

// Runs the whole-credentials form while the handle's server takes it (12 turns the flag off
// for good), else the SID form.
template <class Whole, class Sid>
db_status_t with_credentials(vob_vob_h_t vobh, const credutl_whole_credentials_t &caller, Whole whole, Sid sid) {
    // whole_creds_supported lives on the handle and is shared with map_get_effective_acl_info.
    // Once a DB_INCOMPATIBLE answer clears it, every later call on the handle goes straight to the
    // SID form, and this call retries that form at once.
    if (vobh->whole_creds_supported) {
        const db_status_t db_status = whole(&caller);
        if (db_status != DB_INCOMPATIBLE) {
            return db_status;
        }
        vobh->whole_creds_supported = 0;
    }
    credutl_sid_credentials_t flat{};
    // A failed conversion yields DB_ERROR without calling the SID form, so close_level sends it
    // down the common failure path.
    if (credutl_whole_credentials_to_sid(&caller, 1, &flat) != TBS_ST_OK) {
        return DB_ERROR;
    }
    return sid(&flat);
}

// Whether the caller's credentials go with a read of an object of the meta type, and the
// element to send along for a version.
tbs_status_t credential_decision(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t mtype, bool *send,
                                 tbs_dbid_t *element) {
    *send = false;
    *element = 0;
    // Privileged recovery, replay and the server itself read without credentials: send stays false
    // and element stays 0.
    if (map_is_privileged_local_in_recovery(vobh) || map_is_replaying(vobh) || map_is_server()) {
        return TBS_ST_OK;
    }
    int enforced = 0;
    if (const tbs_status_t status = acc_check_acls_enforced(vobh, static_cast<int>(mtype), &enforced);
        status != TBS_ST_OK) {
        return status;
    }
    *send = enforced != 0;
    // Only for these three meta types is an element looked up. Its status comes back directly, so
    // a failed lookup ends the decision with send already set.
    if (*send && (mtype == 3 || mtype == 6 || mtype == 8)) {
        return map_ver_get_elem(vobh, dbid, element);
    }
    return TBS_ST_OK;
}

// Ends a read level: 1002 without a message for an absent object (when not_found counts as
// absent) or a refused credentialed read, the level ended normally so that a caller's
// transaction goes on; the common failure path for another failure.
tbs_status_t close_level(ReadLevel &level, db_status_t db_status, bool not_found, bool sent, int line) {
    // Example: get_fstat passes not_found true, so DB_NOT_FOUND ends the level and returns
    // TBS_ST_NOT_FOUND. map_obj_get_name passes false, so the same status goes to level.fail. A
    // DB_NO_PERMISSION when no credentials were sent is also a plain failure.
    if ((not_found && db_status == DB_NOT_FOUND) || (sent && db_status == DB_NO_PERMISSION)) {
        // If ending the level itself fails, the level is aborted and the end status is returned
        // instead of the not-found status.
        if (const tbs_status_t status = level.end(); status != TBS_ST_OK) {
            level.abort();
            return status;
        }
        return TBS_ST_NOT_FOUND;
    }
    if (db_status != DB_OK) {
        return level.fail(db_status, line);
    }
    return level.end();
}

// check selects the credentialed read: it fetches the caller, applies the owner rule to
// fstat_cache and sends credentials when ACLs are enforced. Without it the cache is still read but
// never filled, and the server read is a plain one.
tbs_status_t get_fstat(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_fstat_db_t *fstat, bool check, const char *routine) {
    trace_called(routine);
    MAP_CHECK_VOBH(vobh);
    // dbid 0 and a null output are rejected before any cache or server work.
    if (dbid == 0 || fstat == nullptr) {
        return vob_read::invalid_arg(map_read::kModule, routine, __LINE__, TBS_ST_FAILED);
    }
    Caller caller;
    Claim owner = Claim::kOther;
    if (check) {
        if (!caller.get()) {
            return TBS_ST_FAILED;
        }
        owner = claim(vobh->fstat_owner, caller.value());
    }
    // The cache is consulted when no check is asked for, or when the caller owns the cache or has
    // just become its owner.
    if ((!check || owner != Claim::kOther) &&
        map_internal::hash_cache_lookup(vobh, vobh->fstat_cache, dbid, fstat, sizeof *fstat)) {
        return TBS_ST_OK;
    }
    // The read level is started only after a cache miss, so a hit costs no transaction.
    ReadLevel level(vobh, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
        return status;
    }
    vob_mtype_t mtype = 0;
    bool send = false;
    tbs_dbid_t element = 0;
    // The meta type is needed only for the credential decision; with check false, send stays
    // false.
    if (check) {
        tbs_status_t status = map_obj_get_mtype(vobh, dbid, &mtype);
        if (status == TBS_ST_OK) {
            status = credential_decision(vobh, dbid, mtype, &send, &element);
        }
        if (status != TBS_ST_OK) {
            level.abort();
            return status;
        }
    }
    // The answer goes to a local first, so *fstat is written only after the level closed
    // successfully. It is left alone on any failure or not-found.
    tbs_fstat_db_t answer{};
    db_status_t db_status = DB_OK;
    if (send) {
        db_status = with_credentials(
            vobh, caller.value(),
            [&](const credutl_whole_credentials_t *whole) {
                return db_obj_get_fstat_db_whole_cred(level.dbh(), dbid, element, whole, MAP_PERM_FSTAT, &answer);
            },
            [&](const credutl_sid_credentials_t *flat) {
                return db_obj_get_fstat_db_cred(level.dbh(), dbid, element, flat, MAP_PERM_FSTAT, &answer);
            });
    } else {
        db_status = db_obj_get_fstat_db(level.dbh(), dbid, &answer);
    }
    if (const tbs_status_t status = close_level(level, db_status, true, send, __LINE__); status != TBS_ST_OK) {
        return status;
    }
    *fstat = answer;
    // Only a caller that owns the cache, or just claimed it, stores the answer.
    if (check && owner != Claim::kOther) {
        map_fstat_cache_save(vobh, dbid, &answer);
    }
    return TBS_ST_OK;
}

// These are the states of obj_info_state for the quick name reads. The state is unknown until the
// first quick attempt, missing after the server answered DB_INCOMPATIBLE, and present after a
// success.
constexpr int kQuickUnknown = 0;
constexpr int kQuickMissing = 1;
constexpr int kQuickPresent = 2;
// Entry limit of the name cache; reaching it wipes the whole cache rather than evicting single
// entries.
constexpr int kNameCapacity = 256;

// The meta types that have names.
constexpr vob_mtype_t kNamed[] = {12, 13, 14, 15, 16, 17, 18, 20, 24, 27, 28, 29, 30, 31, 32, 33,
                                  34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44};

// Linear search of kNamed; map_obj_resolve_name uses it to refuse other meta types.
bool named(vob_mtype_t mtype) {
    for (const vob_mtype_t kind : kNamed) {
        if (kind == mtype) {
            return true;
        }
    }
    return false;
}

// A name cache entry; the name lives in the cache's area.
struct NameEntry {
    tbs_dbid_t dbid;
    vob_mtype_t mtype; // 0 while not known
    // Points into cache.area and stays valid until the area is deleted when the cache is wiped.
    char *name;
};

void name_cache_save(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t mtype, const char *name) {
    auto &cache = vobh->name_cache;
    // A disabled cache or a dbid of 0 is never stored.
    if (!cache.enabled || dbid == 0) {
        return;
    }
    map_internal::Inhibit inhibit;
    // Example: with 256 entries stored, the next save deletes table and area and resets count to
    // 0. The new entry is then stored in a fresh table as its first entry.
    if (cache.count >= kNameCapacity) {
        hash_delete_ht(cache.table);
        cache.table = nullptr;
        stg_delete_area_adr(&cache.area);
        cache.count = 0;
    }
    if (cache.table == nullptr) {
        // Either creation may fail; the null checks on the next lines then skip the save silently.
        cache.table = hash_int_create(64, sizeof(NameEntry));
    }
    if (cache.area == nullptr) {
        cache.area = stg_create_area(1024);
    }
    char *copy = cache.table != nullptr && cache.area != nullptr ? stg_area_strdup(cache.area, name) : nullptr;
    void *slot = nullptr;
    // A negative result or no slot means nothing is stored; the string copy stays in the area
    // until the next wipe.
    const int entered = copy != nullptr ? hash_int_enter(cache.table, dbid, &slot) : -1;
    if (entered < 0 || slot == nullptr) {
        return;
    }
    // Only a result of 0 raises count. Any other non-negative result overwrites the existing entry
    // in place, and its old name string stays in the area.
    if (entered == 0) {
        ++cache.count;
    }
    *static_cast<NameEntry *>(slot) = NameEntry{dbid, mtype, copy};
    // Marks the name cache for map_internal::end_write_saves, so aborting the current write
    // transaction flushes it.
    map_internal::note_save(vobh, map_internal::SAVE_NAME);
}

// Whether the caller may use the name cache (the owner rule); fills caller on success.
bool name_cache_usable(vob_vob_h_t vobh, Caller &caller, bool *have_caller) {
    // A disabled cache answers false before any credentials are fetched.
    if (!vobh->name_cache.enabled) {
        return false;
    }
    if (!*have_caller) {
        if (!caller.get()) {
            return false;
        }
        *have_caller = true;
    }
    // The same owner rule as the other caches, applied to its own owner record, name_owner.
    return claim(vobh->name_owner, caller.value()) != Claim::kOther;
}

}  // namespace

extern "C" tbs_status_t map_obj_get_name(vob_vob_h_t vobh, tbs_dbid_t dbid, size_t size, char *buffer) {
    constexpr const char *routine = "map_obj_get_name";
    trace_called(routine);
    MAP_CHECK_VOBH(vobh);
    if (imsg_should_trace(MAP_TAG, 1) && (dbid == 0 || buffer == nullptr)) {
        return vob_read::invalid_arg(map_read::kModule, routine, __LINE__, TBS_ST_FAILED);
    }
    // Refuses objects whose kind is not in kNamed, before any cache lookup.
    if (const tbs_status_t status = check_kind(vobh, dbid, routine, kNamed); status != TBS_ST_OK) {
        return status;
    }
    Caller caller;
    bool have_caller = false;
    const bool use_cache = name_cache_usable(vobh, caller, &have_caller);
    if (use_cache) {
        // probes counts each cache attempt and hits counts each successful one.
        ++vobh->name_cache.probes;
        const void *held = vobh->name_cache.table != nullptr ? hash_int_lookup(vobh->name_cache.table, dbid) : nullptr;
        if (held != nullptr) {
            ++vobh->name_cache.hits;
            // A nonzero result means the cached name does not fit in size bytes. That is logged
            // and reported as TBS_ST_NAME_TOO_LONG without asking the server.
            if (strutl_cpy_buf(size, buffer, static_cast<const NameEntry *>(held)->name) != 0) {
                tbs_log_int_error(MAP_TAG, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TOO_LONG, MAP_CACHE_SOURCE,
                                  __LINE__, 0);
                return TBS_ST_NAME_TOO_LONG;
            }
            return TBS_ST_OK;
        }
    }
    vob_mtype_t mtype = 0;
    bool send = false;
    tbs_dbid_t element = 0;
    tbs_status_t status = map_obj_get_mtype(vobh, dbid, &mtype);
    if (status == TBS_ST_OK) {
        status = credential_decision(vobh, dbid, mtype, &send, &element);
    }
    if (status != TBS_ST_OK) {
        return status;
    }
    // Credentials are fetched here only when they will be sent and the cache check did not already
    // fetch them.
    if (send && !have_caller) {
        if (!caller.get()) {
            return TBS_ST_FAILED;
        }
        have_caller = true;
    }
    // The buffer size goes to the server calls as a long.
    const long length = static_cast<long>(size);
    ReadLevel level(vobh, routine);
    db_status_t db_status = DB_OK;
    // Outside a transaction the quick forms run without one while the server has them; a 12
    // from either means it has none, and the read runs in a transaction.
    bool done = false;
    if (!vobh->trans_on && vobh->obj_info_state != kQuickMissing) {
        db_db_h_t dbh = nullptr;
        // Open flag 1 with no transaction required: a read session is opened if the handle has
        // none.
        if (const tbs_status_t got = map_get_dbh(vobh, 1, 0, &dbh); got != TBS_ST_OK) {
            return got;
        }
        if (send) {
            db_status = with_credentials(
                vobh, caller.value(),
                [&](const credutl_whole_credentials_t *whole) {
                    return db_obj_get_name_whole_cred_quick(dbh, dbid, element, length, whole, MAP_PERM_NAMES, buffer);
                },
                [&](const credutl_sid_credentials_t *flat) {
                    return db_obj_get_name_cred_quick(dbh, dbid, element, length, flat, MAP_PERM_NAMES, buffer);
                });
        } else {
            db_status = db_obj_get_name_quick(dbh, dbid, length, buffer);
        }
        // DB_INCOMPATIBLE, returned after with_credentials has already tried the SID form, marks
        // the quick forms missing for the handle. The read then falls through to the transaction
        // path.
        if (db_status == DB_INCOMPATIBLE) {
            vobh->obj_info_state = kQuickMissing;
        } else if (db_status == DB_OK) {
            vobh->obj_info_state = kQuickPresent;
            done = true;
        } else if (send && db_status == DB_NO_PERMISSION) {
            return TBS_ST_NOT_FOUND;
        } else if (db_status == DB_NAME_TOO_LONG) {
            return TBS_ST_NAME_TOO_LONG;
        } else {
            return TBS_ST_FAILED;
        }
    }
    if (!done) {
        if (const tbs_status_t started = level.start(); started != TBS_ST_OK) {
            return started;
        }
        if (send) {
            db_status = with_credentials(
                vobh, caller.value(),
                [&](const credutl_whole_credentials_t *whole) {
                    return db_obj_get_name_whole_cred(level.dbh(), dbid, element, length, whole, MAP_PERM_NAMES,
                                                      buffer);
                },
                [&](const credutl_sid_credentials_t *flat) {
                    return db_obj_get_name_cred(level.dbh(), dbid, element, length, flat, MAP_PERM_NAMES, buffer);
                });
        } else {
            db_status = db_obj_get_name(level.dbh(), dbid, length, buffer);
        }
        // not_found is false here, so DB_NOT_FOUND takes the common failure path.
        if (const tbs_status_t ended = close_level(level, db_status, false, send, __LINE__); ended != TBS_ST_OK) {
            return ended;
        }
    }
    if (use_cache) {
        // Stored with meta type 0; map_obj_resolve_name fills the type in the first time the entry
        // matches a name.
        name_cache_save(vobh, dbid, 0, buffer);
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_obj_resolve_name(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name, tbs_dbid_t *dbid) {
    constexpr const char *routine = "map_obj_resolve_name";
    trace_called(routine);
    MAP_CHECK_VOBH(vobh);
    // A meta type without names is logged as unsupported and fails before *dbid is touched.
    if (!named(mtype)) {
        tbs_log_int_error(MAP_TAG, _vob_vob_msg_table_adr(), VOB_MSG_OP_NOT_SUPPORTED, MAP_CACHE_SOURCE, __LINE__, 0,
                          routine, utl_mtype_to_str(mtype));
        return TBS_ST_FAILED;
    }
    *dbid = 0;
    Caller caller;
    bool have_caller = false;
    const bool use_cache = name_cache_usable(vobh, caller, &have_caller);
    // A linear scan of the whole table by name. Entries of unknown type match by name alone until
    // their type is looked up.
    if (use_cache && vobh->name_cache.table != nullptr) {
        ++vobh->name_cache.probes;
        hash_cursor_t cursor = HASH_CURSOR_INIT;
        while (const hash_int_entry_t *found = hash_int_next(vobh->name_cache.table, &cursor)) {
            auto *entry = static_cast<NameEntry *>(found->value);
            if ((entry->mtype != 0 && entry->mtype != mtype) || std::strcmp(entry->name, name) != 0) {
                continue;
            }
            if (entry->mtype == 0) {
                // The type is written into the entry itself, so later scans compare it directly.
                if (const tbs_status_t status = map_obj_get_mtype(vobh, entry->dbid, &entry->mtype);
                    status != TBS_ST_OK) {
                    // The scan must be terminated before leaving it early, both here and on a hit.
                    hash_term_scan(vobh->name_cache.table, &cursor);
                    return status;
                }
            }
            if (entry->mtype == mtype) {
                ++vobh->name_cache.hits;
                *dbid = entry->dbid;
                hash_term_scan(vobh->name_cache.table, &cursor);
                return TBS_ST_OK;
            }
        }
    }
    // Unlike in map_obj_get_name, the level is started before the credential decision, so failures
    // from here on abort it.
    ReadLevel level(vobh, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
        return status;
    }
    bool send = false;
    tbs_dbid_t element = 0;
    // dbid 0 is passed because the object is not yet known.
    tbs_status_t status = credential_decision(vobh, 0, mtype, &send, &element);
    if (status == TBS_ST_OK && send && !have_caller) {
        status = caller.get() ? TBS_ST_OK : TBS_ST_FAILED;
    }
    if (status != TBS_ST_OK) {
        level.abort();
        return status;
    }
    db_dbid_t answer = 0;
    db_status_t db_status = DB_OK;
    if (send) {
        db_status = with_credentials(
            vobh, caller.value(),
            [&](const credutl_whole_credentials_t *whole) {
                return db_obj_resolve_name_whole_cred(level.dbh(), mtype, name, whole, MAP_PERM_NAMES, &answer);
            },
            [&](const credutl_sid_credentials_t *flat) {
                return db_obj_resolve_name_cred(level.dbh(), mtype, name, flat, MAP_PERM_NAMES, &answer);
            });
    } else {
        db_status = db_obj_resolve_name(level.dbh(), mtype, name, &answer);
    }
    // not_found is true, so an unknown name ends as TBS_ST_NOT_FOUND with *dbid still 0.
    if (const tbs_status_t ended = close_level(level, db_status, true, send, __LINE__); ended != TBS_ST_OK) {
        return ended;
    }
    *dbid = answer;
    if (use_cache) {
        // Stored with the meta type asked for, so a later resolve of the same name matches without
        // a type lookup.
        name_cache_save(vobh, answer, mtype, name);
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_obj_get_permission(vob_vob_h_t vobh, tbs_dbid_t dbid,
                                              tbs_acl_permission_set_t *permissions) {
    constexpr const char *routine = "map_obj_get_permission";
    trace_called(routine);
    MAP_CHECK_VOBH(vobh);
    if (dbid == 0 || permissions == nullptr) {
        return vob_read::invalid_arg(map_read::kModule, routine, __LINE__, TBS_ST_FAILED);
    }
    *permissions = 0;
    // Credentials are always needed: the permissions are asked for on behalf of the caller,
    // whatever the ACL enforcement.
    Caller caller;
    if (!caller.get()) {
        return TBS_ST_FAILED;
    }
    const Claim owner = claim(vobh->objperm_cache.owner, caller.value());
    // Only an established owner reads the cache here; a freshly claimed cache is skipped, unlike
    // in get_fstat.
    if (owner == Claim::kOwner &&
        map_internal::hash_cache_lookup(vobh, vobh->objperm_cache.cache, dbid, permissions, sizeof *permissions)) {
        return TBS_ST_OK;
    }
    ReadLevel level(vobh, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
        return status;
    }
    tbs_acl_permission_set_t answer = 0;
    const db_status_t db_status = with_credentials(
        vobh, caller.value(),
        [&](const credutl_whole_credentials_t *whole) {
            return db_obj_get_permission_whole(level.dbh(), dbid, whole, &answer);
        },
        [&](const credutl_sid_credentials_t *flat) { return db_obj_get_permission(level.dbh(), dbid, flat, &answer); });
    // Every failure, DB_NOT_FOUND included, is logged with the dbid and goes to level.fail; there
    // is no not-found shortcut here.
    if (db_status != DB_OK) {
        MAP_INT_ERROR(MAP_MSG_PERMISSION_FETCH, static_cast<int>(dbid));
        return level.fail(db_status, __LINE__);
    }
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) {
        return status;
    }
    *permissions = answer;
    // kFresh and kOwner both fill the cache.
    if (owner != Claim::kOther) {
        map_objperm_cache_save(vobh, dbid, answer);
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_obj_get_fstat_db(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_fstat_db_t *fstat) {
    // Credentialed read: the owner rule and ACL enforcement apply.
    return get_fstat(vobh, dbid, fstat, true, "map_obj_get_fstat_db");
}

extern "C" tbs_status_t map_obj_get_fstat_db_no_perm(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_fstat_db_t *fstat) {
    // No credentials are fetched or sent; the fstat cache is read but not filled.
    return get_fstat(vobh, dbid, fstat, false, "map_obj_get_fstat_db_no_perm");
}

namespace {

// Keeps only the pairs of the meta type, releasing the ACLs of the others.
void filter_pairs(rolemap_effective_acl_info_t *info, vob_mtype_t mtype) {
    int kept = 0;
    // Compacts in place and keeps the order. Example: kinds [1, 5, 1] with mtype 1 keep two pairs;
    // the 5's ACL is freed and the second 1 moves into slot 1.
    for (int i = 0; i < info->count; ++i) {
        if (info->pairs[i].mtype == static_cast<int>(mtype)) {
            info->pairs[kept++] = info->pairs[i];
        } else if (info->pairs[i].acl != nullptr) {
            tbs_sid_acl_free(info->pairs[i].acl);
        }
    }
    // Slots past the kept count are cleared, so a moved ACL is not referenced from two slots when
    // info is later freed.
    for (int i = kept; i < info->count; ++i) {
        info->pairs[i].acl = nullptr;
    }
    info->count = kept;
}

// Copies up to four pairs of the kinds 1, 5, 43 and 44 (the pairs of the filter only, when
// one is given) into info.
void copy_pairs(const rolemap_effective_acl_info_t &from_cache, const db_policy_info_t *answer, const vob_mtype_t *filter,
                rolemap_effective_acl_info_t *info) {
    *info = rolemap_effective_acl_info_t{};
    const auto take = [&](int mtype, tbs_sid_acl_h_t acl) {
        // Stops at ROLEMAP_EFFECTIVE_ACL_MAX pairs and skips kinds other than the filter.
        if (info->count >= ROLEMAP_EFFECTIVE_ACL_MAX || (filter != nullptr && static_cast<int>(*filter) != mtype)) {
            return;
        }
        auto &pair = info->pairs[info->count++];
        pair.mtype = mtype;
        // Each pair gets its own ACL copy; a failed copy still counts the pair, with a null ACL.
        if (acl != nullptr && tbs_sid_acl_copy(acl, &pair.acl) != TBS_ST_OK) {
            pair.acl = nullptr;
        }
    };
    if (answer == nullptr) {
        // From the cache every held pair is offered, so only the filter narrows the result.
        for (int i = 0; i < from_cache.count; ++i) {
            take(from_cache.pairs[i].mtype, from_cache.pairs[i].acl);
        }
        return;
    }
    for (u_int i = 0; i < answer->count && answer->entries != nullptr; ++i) {
        const int mtype = static_cast<int>(answer->entries[i].mtype);
        if (mtype == 1 || mtype == 5 || mtype == 43 || mtype == 44) {
            take(mtype, answer->entries[i].acl);
        }
    }
}

}  // namespace

extern "C" tbs_status_t map_get_effective_acl_info(vob_vob_h_t vobh, tbs_dbid_t object,
                                                  const credutl_whole_credentials_t *caller, const vob_mtype_t *mtype,
                                                  const tbs_acl_permission_set_t *permissions,
                                                  rolemap_effective_acl_info_t *info) {
    constexpr const char *routine = "map_get_effective_acl_info";
    trace_called(routine);
    MAP_CHECK_VOBH(vobh);
    *info = rolemap_effective_acl_info_t{};
    // Only queries with neither caller credentials nor permissions use eacl_cache, because the
    // answer depends on both.
    const bool cached = caller == nullptr && permissions == nullptr;
    if (cached) {
        rolemap_effective_acl_info_t held{};
        if (map_internal::hash_cache_lookup(vobh, vobh->eacl_cache, object, &held, sizeof held)) {
            // The caller gets fresh copies of the held ACLs, filtered by mtype.
            copy_pairs(held, nullptr, mtype, info);
            return TBS_ST_OK;
        }
    }
    // Local copies give the query structures stable addresses to point at.
    vob_mtype_t filter = mtype != nullptr ? *mtype : 0;
    tbs_acl_permission_set_t wanted = permissions != nullptr ? *permissions : 0;
    credutl_whole_credentials_t whole{};
    // Once copied, whole is freed on every path below.
    if (caller != nullptr && credutl_copy_whole_credentials(caller, &whole) != TBS_ST_OK) {
        return TBS_ST_FAILED;
    }
    ReadLevel level(vobh, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
        credutl_free_whole_credentials(&whole);
        return status;
    }
    db_policy_info_t answer{};
    db_status_t db_status = DB_INCOMPATIBLE;
    if (vobh->whole_creds_supported) {
        db_rcursor_h_t cursor = 0;
        // The meta type filter goes to the server only for uncached queries. A cached query
        // fetches all kinds so that the full set can be saved and then narrowed locally.
        const db_eacl_query_whole_t question{caller != nullptr ? &whole : nullptr,
                                             !cached && mtype != nullptr ? &filter : nullptr,
                                             permissions != nullptr ? &wanted : nullptr};
        db_status = db_effective_acl_get_info_whole(level.dbh(), object, &cursor, &answer, -1, &question);
        // Clears the shared flag so that the SID query below runs in this same call, as
        // with_credentials does.
        if (db_status == DB_INCOMPATIBLE) {
            vobh->whole_creds_supported = 0;
        }
    }
    if (!vobh->whole_creds_supported) {
        credutl_sid_credentials_t flat{};
        if (caller != nullptr && credutl_whole_credentials_to_sid(&whole, 1, &flat) != TBS_ST_OK) {
            credutl_free_whole_credentials(&whole);
            level.abort();
            return TBS_ST_FAILED;
        }
        db_rcursor_h_t cursor = 0;
        const db_eacl_query_t question{caller != nullptr ? &flat : nullptr, !cached && mtype != nullptr ? &filter : nullptr,
                                       permissions != nullptr ? &wanted : nullptr};
        db_status = db_effective_acl_get_info(level.dbh(), object, &cursor, &answer, -1, &question);
    }
    credutl_free_whole_credentials(&whole);
    if (db_status != DB_OK) {
        return level.fail(db_status, __LINE__);
    }
    // The answer is released on the level's own session, so that it is never left behind.
    copy_pairs(rolemap_effective_acl_info_t{}, &answer, nullptr, info);
    db_effective_acl_free_data(level.dbh(), &answer);
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) {
        // On a failed end the copied pairs are freed and info is reset to empty.
        rolemap_effective_acl_free_info(info);
        *info = rolemap_effective_acl_info_t{};
        return status;
    }
    if (cached) {
        // The cache gets the unfiltered pairs; only the caller's copy is then narrowed to mtype.
        map_effective_acl_info_cache_save(vobh, info, object);
        if (mtype != nullptr) {
            filter_pairs(info, *mtype);
        }
    }
    return TBS_ST_OK;
}
