// The per-VOB caches: their switches and the process-wide default with its push/pop stack,
// the per-cache and all-cache actions, statistics lines, and the saves and enters through
// which other modules put values in. A value that cannot be stored is simply not cached.
#include <cstring>
#include <vector>

#include "kssvclib/list.h"
#include "kssvclib/pfm.h"
#include "map_internal.h"
#include "tbssvclib/tbs_acl.h"
#include "tbssvclib/tbs_fstat.h"
#include "vobstorlib/acc.h"

namespace {

// Entry limits for the bounded caches: once a cache holds this many keys, each further new key
// evicts the entry taken as oldest, so the count never passes the limit (see bounded_enter and
// map_oid_cache_save).
constexpr int kMtypeCapacity = 256;
constexpr int kOidCapacity = 128;
constexpr int kObjflagsCapacity = 128;
constexpr int kObjpermCapacity = 128;
constexpr int kObjtypeCapacity = 64;
constexpr int kFstatCapacity = 8;
constexpr int kEaclCapacity = 32;
// Initial bucket count given to every table this file creates.
constexpr int kBuckets = 32;
// Growth setting passed to hash_set_dynamic on each table this file creates.
constexpr int kDynamicGrowth = 10;

// Process-wide enable state, 1 or 0, copied into a new handle's switches by init_caches and
// rewritten by set_everywhere on each global enable, disable, push or pop.
int cache_default = 0;
// enable_stack[0] records the default as it was at the first push from depth 0; enable_stack[d]
// holds the code in force at depth d, so a pop from depth d restores enable_stack[d - 1].
std::vector<int> enable_stack;
// Number of pushes not yet popped; 0 means no push is in effect.
int stack_depth = 0;

// Scope guard that pairs pfm_inhibit with pfm_enable, so every return path out of a guarded block
// re-enables; copying is deleted so one guard can never enable twice.
struct Inhibited {
    Inhibited() { pfm_inhibit(); }
    ~Inhibited() { pfm_enable(); }
    Inhibited(const Inhibited &) = delete;
    Inhibited &operator=(const Inhibited &) = delete;
};

/* A record of the oid side of the dbid/oid cache. */
struct OidRecord {
    // Value stored in oid_table under the oid's bytes; dbid points back to the dbid_table entry of
    // the same pair.
    tbs_oid_t oid;
    tbs_dbid_t dbid;
};
// Value stored in dbid_table under the dbid; keeping the oid here lets a pair be removed by dbid
// alone, because the oid key is read from this record.
struct DbidValue {
    tbs_dbid_t dbid;
    tbs_oid_t oid;
};

void print_stats(int index, int hits, int probes) {
    // Integer percentage; the product is taken in long long so hits * 100 cannot overflow int.
    // Example: 3 hits in 8 probes gives 300 / 8 = 37. With no probes the rate is 0, not a division
    // by zero.
    const int rate = probes > 0 ? static_cast<int>(static_cast<long long>(hits) * 100 / probes) : 0;
    imsg_print(IMSG_PLAIN, _map_vob_msg_table_adr(), index, hits, probes, rate);
}

/* Releases what the entries of a table own before the table goes. */
using ReleaseFn = void (*)(void *value);

// Runs release over every entry before the table is deleted, so memory owned by the values is
// freed first. The reference is then nulled so later saves see no table and build a new one.
void delete_table(hash_table_t *&table, ReleaseFn release) {
    if (table != nullptr && release != nullptr) {
        hash_cursor_t cursor = HASH_CURSOR_INIT;
        while (const hash_int_entry_t *entry = hash_int_next(table, &cursor)) {
            release(entry->value);
        }
    }
    hash_delete_ht(table);
    table = nullptr;
}

// Adapts rolemap_effective_acl_free_info to the ReleaseFn signature so effective-ACL entries free
// their ACL copies on flush and eviction.
void release_eacl(void *value) { rolemap_effective_acl_free_info(static_cast<rolemap_effective_acl_info_t *>(value)); }

/* Actions 1-4 of a switchable cache; flush empties it. */
template <class Flush>
tbs_status_t switchable_action(int &enabled, int hits, int probes, int stats_index, int action, const char *routine,
                               Flush flush) {
    // Enable only sets the flag and never flushes. Disable and flush empty the cache only when it
    // was enabled, so a disabled cache is left untouched. Stats print whatever the switch. Any
    // other code is reported through invalid_arg with the routine name, and its status is
    // returned.
    Inhibited inhibited;
    switch (action) {
    case MAP_CACHE_ENABLE:
        enabled = 1;
        return TBS_ST_OK;
    case MAP_CACHE_DISABLE:
        if (enabled) {
            enabled = 0;
            flush();
        }
        return TBS_ST_OK;
    case MAP_CACHE_FLUSH:
        if (enabled) {
            flush();
        }
        return TBS_ST_OK;
    case MAP_CACHE_PRINT_STATS:
        print_stats(stats_index, hits, probes);
        return TBS_ST_OK;
    default:
        return vob_read::invalid_arg(map_internal::kModule, routine, __LINE__, TBS_ST_FAILED);
    }
}

// The flush deletes the table, releasing entries first when release is given, and zeroes the count
// so the next bounded_enter starts a fresh table.
tbs_status_t hash_cache_action(map_hash_cache_t &cache, int stats_index, int action, const char *routine,
                               ReleaseFn release = nullptr) {
    return switchable_action(cache.enabled, cache.hits, cache.probes, stats_index, action, routine, [&] {
        delete_table(cache.table, release);
        cache.count = 0;
    });
}

// A cache that is never switched: only its flush does anything.
template <class Flush>
tbs_status_t flush_only(int action, Flush flush) {
    // Enable, disable, stats and unknown codes all return TBS_ST_OK without doing anything.
    if (action == MAP_CACHE_FLUSH) {
        Inhibited inhibited;
        flush();
    }
    return TBS_ST_OK;
}

template <std::size_t N>
void clear_slots(map_slot_t (&slots)[N]) {
    // Because slots binds to the whole array, sizeof gives the full array size and every slot is
    // zeroed.
    std::memset(slots, 0, sizeof slots);
}

/* Finds or enters dbid in a bounded cache; null when the table cannot be made or grown.
 * *entered tells whether the key is new; at the capacity the oldest entry is dropped. */
void *bounded_enter(map_hash_cache_t &cache, tbs_dbid_t dbid, std::size_t value_size, int capacity, bool *entered,
                    ReleaseFn release = nullptr) {
    // The table is created lazily on the first save. Insertion order is set so that
    // hash_int_next_in_order yields the entry this cache evicts first. On creation failure nothing
    // is stored and the caller skips the save.
    if (cache.table == nullptr) {
        cache.table = hash_int_create(kBuckets, value_size);
        if (cache.table == nullptr) {
            return nullptr;
        }
        hash_set_order(cache.table);
        hash_set_dynamic(cache.table, kDynamicGrowth);
        cache.count = 0;
    }
    void *value = nullptr;
    // hash_int_enter gives a negative result on failure, 0 for a new key and nonzero for an
    // existing one. The slot is returned either way, so saving an existing key overwrites it in
    // place.
    const int found = hash_int_enter(cache.table, dbid, &value);
    if (found < 0) {
        return nullptr;
    }
    *entered = found == 0;
    if (*entered) {
        // At the limit the count stays put and the new key replaces the oldest. Example with
        // kFstatCapacity 8: eight keys held, a ninth new dbid is entered, the first entry in order
        // is released and freed, and the count stays 8.
        if (cache.count < capacity) {
            ++cache.count;
        } else {
            hash_cursor_t cursor = HASH_CURSOR_INIT;
            const hash_int_entry_t *oldest = hash_int_next_in_order(cache.table, &cursor);
            // If the scan yields nothing, the key falls back to dbid, and the check below then
            // frees nothing.
            const uint32_t oldest_key = oldest != nullptr ? oldest->key : dbid;
            if (oldest != nullptr && release != nullptr) {
                release(oldest->value);
            }
            // The scan is ended before the entry is freed, so the cursor is not held across the
            // removal.
            hash_term_scan(cache.table, &cursor);
            if (oldest_key != dbid) {
                hash_int_free(cache.table, oldest_key);
            }
        }
    }
    return value;
}

// Does nothing when the handle check fails or the cache is disabled. The table's value size is
// fixed at sizeof(T) by the first save, so every save into one cache must use the same T. If no
// slot can be had, the value is just not cached.
template <class T>
void bounded_save(vob_vob_h_t vobh, map_hash_cache_t &cache, tbs_dbid_t dbid, const T &value, int capacity) {
    if (!map_check_vobh(vobh, MAP_SOURCE, __LINE__) || !cache.enabled) {
        return;
    }
    Inhibited inhibited;
    bool entered = false;
    if (void *slot = bounded_enter(cache, dbid, sizeof(T), capacity, &entered)) {
        std::memcpy(slot, &value, sizeof(T));
    }
}

void trace_oid(const char *format, tbs_dbid_t dbid, const tbs_oid_t *oid) {
    // Trace output only at level 4 of MAP_TAG, and only then is the oid formatted.
    if (imsg_should_trace(MAP_TAG, 4)) {
        imsg_print_shared(IMSG_TRACE, MAP_TAG, nullptr, IMSG_LITERAL, format, static_cast<long>(dbid),
                          map_internal::oid_text(oid));
    }
}

/* Removes a dbid/oid pair by its dbid. */
void oid_cache_drop(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    // The oid key is read from the dbid entry before that entry is freed, because the DbidValue
    // lives inside it. Both sides go and the count drops by one. A dbid not present changes
    // nothing.
    auto &cache = vobh->oid_cache;
    if (const auto *value = static_cast<DbidValue *>(hash_int_lookup(cache.dbid_table, dbid))) {
        hash_flen_free(cache.oid_table, value->oid.bytes);
        hash_int_free(cache.dbid_table, dbid);
        --cache.count;
    }
}

void flush_userobj(vob_vob_h_t vobh) {
    // Frees each slot's name string, then resets the slot to a value-initialized record so no
    // freed pointer remains.
    for (map_userobj_slot_t &slot : vobh->userobj_cache.slots) {
        stg_free(slot.name);
        slot = map_userobj_slot_t{};
    }
}

void reset_owner(credutl_whole_credentials_t &owner) {
    // Frees the held credentials and puts user and group back to CREDUTL_SID_NOBODY, the same
    // state init_caches sets.
    credutl_free_whole_credentials(&owner);
    owner.user = CREDUTL_SID_NOBODY;
    owner.group = CREDUTL_SID_NOBODY;
}

// Objperm flush drops the table, the count and the owner credentials kept beside it.
void flush_objperm(vob_vob_h_t vobh) {
    auto &cache = vobh->objperm_cache;
    delete_table(cache.cache.table, nullptr);
    cache.cache.count = 0;
    reset_owner(cache.owner);
}

/* The version caches: switch without flushing; a flush drops the table whatever the switch. */
tbs_status_t version_cache_action(map_hash_cache_t &cache, int stats_index, int action) {
    // Enable and disable only flip the flag. A flush drops the table even while disabled. Unknown
    // codes return TBS_ST_OK instead of an error, unlike switchable_action.
    Inhibited inhibited;
    switch (action) {
    case MAP_CACHE_ENABLE:
        cache.enabled = 1;
        break;
    case MAP_CACHE_DISABLE:
        cache.enabled = 0;
        break;
    case MAP_CACHE_FLUSH:
        delete_table(cache.table, nullptr);
        cache.count = 0;
        break;
    case MAP_CACHE_PRINT_STATS:
        print_stats(stats_index, cache.hits, cache.probes);
        break;
    default:
        break;
    }
    return TBS_ST_OK;
}

using ActionFn = tbs_status_t (*)(vob_vob_h_t, int);
// The order in which run_on_handle applies an action to one handle. A failing routine stops the
// walk, so the entries after it are not reached.
constexpr ActionFn kAllCaches[] = {
    map_wkobj_cache_action,          map_mtype_cache_action,          map_poolkind_cache_action,
    map_tsop_wc_mgr_cache_action,    map_name_cache_action,           map_oid_cache_action,
    map_userobj_cache_action,        map_objflags_cache_action,       map_objtype_cache_action,
    map_fstat_cache_action,          map_master_cache_action,         map_acl_enforcement_cache_action,
    map_feature_level_cache_action,  map_fk_preserve_mode_cache_action, map_effective_acl_cache_action,
    map_objperm_cache_action,        map_ver_get_elem_cache_action,   map_ver_get_branch_cache_action,
};

tbs_status_t run_on_handle(vob_vob_h_t vobh, int action) {
    for (ActionFn routine : kAllCaches) {
        // The first non-OK status is returned as is, and the remaining caches of this handle are
        // skipped.
        if (const tbs_status_t status = routine(vobh, action); status != TBS_ST_OK) {
            return status;
        }
    }
    return TBS_ST_OK;
}

tbs_status_t run_on_every_handle(int action) {
    // No handle list means nothing to act on, which counts as success.
    list_t *handles = map_internal::handle_list();
    if (handles == nullptr) {
        return TBS_ST_OK;
    }
    list_cursor_t cursor = 0;
    while (auto *vobh = static_cast<vob_vob_h_t>(list_next(handles, &cursor))) {
        // For stats, a line naming the VOB is printed before that handle's cache statistics.
        if (action == MAP_CACHE_PRINT_STATS) {
            imsg_print(IMSG_PLAIN, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT_LINE, map_get_any_vob_name(vobh));
        }
        // A failing handle stops the walk; handles after it in the list are not acted on.
        if (const tbs_status_t status = run_on_handle(vobh, action); status != TBS_ST_OK) {
            return status;
        }
    }
    return TBS_ST_OK;
}

/* Runs an enable (1) or disable (2) on every handle and makes it the default. */
tbs_status_t set_everywhere(int action) {
    // The default is updated even when some handle failed, and that failure is still returned. Any
    // code other than MAP_CACHE_ENABLE makes the default 0.
    const tbs_status_t status = run_on_every_handle(action);
    cache_default = action == MAP_CACHE_ENABLE ? 1 : 0;
    return status;
}

}  // namespace

namespace map_internal {

void init_caches(vob_vob_h_t vobh) {
    // A new handle takes the current process default in each listed switch, so handles opened
    // during a push start in the pushed state.
    for (int *enabled :
         {&vobh->mtype_cache.enabled, &vobh->poolkind_cache.enabled, &vobh->wc_mgr_cache.enabled,
          &vobh->name_cache.enabled, &vobh->oid_cache.enabled, &vobh->userobj_cache.enabled,
          &vobh->objflags_cache.enabled, &vobh->objperm_cache.cache.enabled, &vobh->objtype_cache.enabled,
          &vobh->master_cache.enabled, &vobh->fstat_cache.enabled, &vobh->eacl_cache.enabled,
          &vobh->verelem_cache.enabled, &vobh->verbranch_cache.enabled}) {
        *enabled = cache_default;
    }
    // Owners start as NOBODY, matching what reset_owner leaves after a flush.
    for (credutl_whole_credentials_t *owner : {&vobh->objperm_cache.owner, &vobh->name_owner, &vobh->fstat_owner}) {
        owner->user = CREDUTL_SID_NOBODY;
        owner->group = CREDUTL_SID_NOBODY;
    }
}

}  // namespace map_internal

// Reports the default that new handles receive.
extern "C" int map_cache_default(void) { return cache_default; }

extern "C" tbs_status_t map_wkobj_cache_action(vob_vob_h_t vobh, int action) {
    MAP_CHECK_VOBH(vobh);
    Inhibited inhibited;
    // The well-known-object cache has no switch: enable and disable are accepted and do nothing,
    // and a flush zeroes the whole wkobj array.
    switch (action) {
    case MAP_CACHE_ENABLE:
    case MAP_CACHE_DISABLE:
        return TBS_ST_OK;
    case MAP_CACHE_FLUSH:
        std::memset(vobh->wkobj, 0, sizeof vobh->wkobj);
        return TBS_ST_OK;
    case MAP_CACHE_PRINT_STATS:
        print_stats(MAP_MSG_WKOBJ_STATS, vobh->wkobj_hits, vobh->wkobj_probes);
        return TBS_ST_OK;
    default:
        return vob_read::invalid_arg(map_internal::kModule, "map_wkobj_cache_action", __LINE__, TBS_ST_FAILED);
    }
}

extern "C" tbs_status_t map_mtype_cache_action(vob_vob_h_t vobh, int action) {
    MAP_CHECK_VOBH(vobh);
    return hash_cache_action(vobh->mtype_cache, MAP_MSG_MTYPE_STATS, action, "map_mtype_cache_action");
}

extern "C" tbs_status_t map_poolkind_cache_action(vob_vob_h_t vobh, int action) {
    MAP_CHECK_VOBH(vobh);
    auto &cache = vobh->poolkind_cache;
    return switchable_action(cache.enabled, cache.hits, cache.probes, MAP_MSG_POOLKIND_STATS, action,
                             "map_poolkind_cache_action", [&] { clear_slots(cache.slots); });
}

extern "C" tbs_status_t map_tsop_wc_mgr_cache_action(vob_vob_h_t vobh, int action) {
    MAP_CHECK_VOBH(vobh);
    auto &cache = vobh->wc_mgr_cache;
    return switchable_action(cache.enabled, cache.hits, cache.probes, MAP_MSG_WC_MGR_STATS, action,
                             "map_tsop_wc_mgr_cache_action", [&] { clear_slots(cache.slots); });
}

// Besides the table, the name cache flush frees its string area and the owner credentials kept
// beside it.
extern "C" tbs_status_t map_name_cache_action(vob_vob_h_t vobh, int action) {
    MAP_CHECK_VOBH(vobh);
    auto &cache = vobh->name_cache;
    return switchable_action(cache.enabled, cache.hits, cache.probes, MAP_MSG_NAME_STATS, action,
                             "map_name_cache_action", [&] {
                                 delete_table(cache.table, nullptr);
                                 stg_delete_area_adr(&cache.area);
                                 cache.count = 0;
                                 reset_owner(vobh->name_owner);
                             });
}

extern "C" tbs_status_t map_oid_cache_action(vob_vob_h_t vobh, int action) {
    MAP_CHECK_VOBH(vobh);
    auto &cache = vobh->oid_cache;
    // Both sides of the dbid/oid pairing are dropped together, so neither table is left referring
    // to the other.
    return switchable_action(cache.enabled, cache.hits, cache.probes, MAP_MSG_OID_STATS, action,
                             "map_oid_cache_action", [&] {
                                 delete_table(cache.dbid_table, nullptr);
                                 delete_table(cache.oid_table, nullptr);
                                 cache.count = 0;
                             });
}

extern "C" tbs_status_t map_userobj_cache_action(vob_vob_h_t vobh, int action) {
    MAP_CHECK_VOBH(vobh);
    auto &cache = vobh->userobj_cache;
    return switchable_action(cache.enabled, cache.hits, cache.probes, MAP_MSG_USEROBJ_STATS, action,
                             "map_userobj_cache_action", [&] { flush_userobj(vobh); });
}

extern "C" tbs_status_t map_objflags_cache_action(vob_vob_h_t vobh, int action) {
    MAP_CHECK_VOBH(vobh);
    return hash_cache_action(vobh->objflags_cache, MAP_MSG_OBJFLAGS_STATS, action, "map_objflags_cache_action");
}

extern "C" tbs_status_t map_objtype_cache_action(vob_vob_h_t vobh, int action) {
    MAP_CHECK_VOBH(vobh);
    return hash_cache_action(vobh->objtype_cache, MAP_MSG_OBJTYPE_STATS, action, "map_objtype_cache_action");
}

extern "C" tbs_status_t map_fstat_cache_action(vob_vob_h_t vobh, int action) {
    MAP_CHECK_VOBH(vobh);
    auto &cache = vobh->fstat_cache;
    return switchable_action(cache.enabled, cache.hits, cache.probes, MAP_MSG_FSTAT_STATS, action,
                             "map_fstat_cache_action", [&] {
                                 delete_table(cache.table, nullptr);
                                 cache.count = 0;
                                 reset_owner(vobh->fstat_owner);
                             });
}

extern "C" tbs_status_t map_master_cache_action(vob_vob_h_t vobh, int action) {
    MAP_CHECK_VOBH(vobh);
    auto &cache = vobh->master_cache;
    return switchable_action(cache.enabled, cache.hits, cache.probes, MAP_MSG_MASTER_STATS, action,
                             "map_master_cache_action", [&] { clear_slots(cache.slots); });
}

extern "C" tbs_status_t map_acl_enforcement_cache_action(vob_vob_h_t vobh, int action) {
    MAP_CHECK_VOBH(vobh);
    // Flush resets the acl_enforcement value to 0.
    return flush_only(action, [&] { vobh->acl_enforcement = 0; });
}

extern "C" tbs_status_t map_feature_level_cache_action(vob_vob_h_t vobh, int action) {
    MAP_CHECK_VOBH(vobh);
    // Flush marks the transaction info stale rather than freeing anything.
    return flush_only(action, [&] { vobh->trans_info_stale = 1; });
}

extern "C" tbs_status_t map_fk_preserve_mode_cache_action(vob_vob_h_t vobh, int action) {
    MAP_CHECK_VOBH(vobh);
    // Flush deletes the preserve-modes table; there is no count or switch here.
    return flush_only(action, [&] { delete_table(vobh->preserve_modes, nullptr); });
}

extern "C" tbs_status_t map_effective_acl_cache_action(vob_vob_h_t vobh, int action) {
    MAP_CHECK_VOBH(vobh);
    // release_eacl frees the ACL copies each entry owns before the table goes.
    return hash_cache_action(vobh->eacl_cache, MAP_MSG_EACL_STATS, action, "map_effective_acl_cache_action",
                             release_eacl);
}

extern "C" tbs_status_t map_objperm_cache_action(vob_vob_h_t vobh, int action) {
    MAP_CHECK_VOBH(vobh);
    auto &cache = vobh->objperm_cache.cache;
    return switchable_action(cache.enabled, cache.hits, cache.probes, MAP_MSG_OBJPERM_STATS, action,
                             "map_objperm_cache_action", [&] { flush_objperm(vobh); });
}

extern "C" tbs_status_t map_ver_get_elem_cache_action(vob_vob_h_t vobh, int action) {
    MAP_CHECK_VOBH(vobh);
    return version_cache_action(vobh->verelem_cache, MAP_MSG_VERELEM_STATS, action);
}

extern "C" tbs_status_t map_ver_get_branch_cache_action(vob_vob_h_t vobh, int action) {
    MAP_CHECK_VOBH(vobh);
    return version_cache_action(vobh->verbranch_cache, MAP_MSG_VERBRANCH_STATS, action);
}

extern "C" tbs_status_t map_all_cache_action(vob_vob_h_t vobh, int action, int global) {
    // Routing: a handle with a plain action acts on that handle alone and ignores global. Push and
    // pop need a null handle and global set. Global enable or disable also becomes the new
    // default. Anything else runs on every handle with the default unchanged.
    const bool push = action == MAP_CACHE_PUSH_ENABLE || action == MAP_CACHE_PUSH_DISABLE;
    if (vobh != nullptr && !push && action != MAP_CACHE_POP) {
        return run_on_handle(vobh, action);
    }
    if (push) {
        if (vobh != nullptr || !global) {
            return vob_read::invalid_arg(map_internal::kModule, "map_all_cache_action", __LINE__, TBS_ST_FAILED);
        }
        // At depth 0 the current default is recorded in slot 0, so the final pop can restore it.
        if (stack_depth == 0) {
            if (enable_stack.empty()) {
                // First use allocates a few slots; later growth doubles the size and always leaves
                // room for index stack_depth.
                enable_stack.resize(4);
            }
            enable_stack[0] = cache_default ? MAP_CACHE_ENABLE : MAP_CACHE_DISABLE;
        }
        ++stack_depth;
        if (enable_stack.size() <= static_cast<std::size_t>(stack_depth)) {
            enable_stack.resize(std::max(enable_stack.size() * 2, static_cast<std::size_t>(stack_depth) + 1));
        }
        // Example with default 1: push-disable stores ENABLE in slot 0 and DISABLE in slot 1 at
        // depth 1. Push-enable stores ENABLE in slot 2 at depth 2. Pop applies slot 1 (DISABLE) at
        // depth 1. A second pop applies slot 0 (ENABLE) at depth 0.
        const int code = action == MAP_CACHE_PUSH_ENABLE ? MAP_CACHE_ENABLE : MAP_CACHE_DISABLE;
        enable_stack[static_cast<std::size_t>(stack_depth)] = code;
        return set_everywhere(code);
    }
    if (action == MAP_CACHE_POP) {
        // Popping with nothing pushed, or with a handle or without global, is reported as an
        // invalid argument and changes nothing.
        if (vobh != nullptr || !global || enable_stack.empty() || stack_depth < 1) {
            return vob_read::invalid_arg(map_internal::kModule, "map_all_cache_action", __LINE__, TBS_ST_FAILED);
        }
        const int code = enable_stack[static_cast<std::size_t>(stack_depth - 1)];
        --stack_depth;
        return set_everywhere(code);
    }
    if (action == MAP_CACHE_ENABLE || action == MAP_CACHE_DISABLE) {
        // Under a push, a global enable or disable overwrites the current depth's code, so popping
        // a later, deeper push returns to this setting rather than the one pushed.
        if (global && stack_depth > 0) {
            enable_stack[static_cast<std::size_t>(stack_depth)] = action;
        }
        if (global) {
            return set_everywhere(action);
        }
    }
    // Reached by flush, stats and non-global enable or disable with a null handle; these act on
    // every handle and leave the default alone.
    return run_on_every_handle(action);
}

extern "C" void map_mtype_cache_save(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t mtype) {
    // note_save runs whenever the handle's magic matches, even when the cache is disabled or the
    // value could not be stored.
    if (vobh != nullptr && vobh->magic == VOB_VOBH_MAGIC) {
        bounded_save(vobh, vobh->mtype_cache, dbid, mtype, kMtypeCapacity);
        map_internal::note_save(vobh, map_internal::SAVE_MTYPE);
    }
}

extern "C" void map_objflags_cache_save(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_object_flags_t flags) {
    if (vobh != nullptr && vobh->magic == VOB_VOBH_MAGIC) {
        bounded_save(vobh, vobh->objflags_cache, dbid, flags, kObjflagsCapacity);
        map_internal::note_save(vobh, map_internal::SAVE_OBJFLAGS);
    }
}

extern "C" void map_objperm_cache_save(vob_vob_h_t vobh, tbs_dbid_t dbid, uint32_t permissions) {
    if (vobh != nullptr && vobh->magic == VOB_VOBH_MAGIC) {
        bounded_save(vobh, vobh->objperm_cache.cache, dbid, permissions, kObjpermCapacity);
        map_internal::note_save(vobh, map_internal::SAVE_OBJPERM);
    }
}

extern "C" void map_objtype_cache_save(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_dbid_t type) {
    if (vobh != nullptr && vobh->magic == VOB_VOBH_MAGIC) {
        bounded_save(vobh, vobh->objtype_cache, dbid, type, kObjtypeCapacity);
        map_internal::note_save(vobh, map_internal::SAVE_OBJTYPE);
    }
}

extern "C" void map_fstat_cache_save(vob_vob_h_t vobh, tbs_dbid_t dbid, const tbs_fstat_db_t *fstat) {
    // A null fstat skips the save and note_save alike.
    if (vobh != nullptr && vobh->magic == VOB_VOBH_MAGIC && fstat != nullptr) {
        bounded_save(vobh, vobh->fstat_cache, dbid, *fstat, kFstatCapacity);
        map_internal::note_save(vobh, map_internal::SAVE_FSTAT);
    }
}

extern "C" void map_effective_acl_info_cache_save(vob_vob_h_t vobh, const rolemap_effective_acl_info_t *info,
                                                  tbs_dbid_t dbid) {
    // Unlike the plain saves, note_save is reached only when the handle passes, the cache is
    // enabled and info is non-null.
    if (!map_check_vobh(vobh, MAP_SOURCE, __LINE__) || !vobh->eacl_cache.enabled || info == nullptr) {
        return;
    }
    Inhibited inhibited;
    map_internal::note_save(vobh, map_internal::SAVE_EACL);
    auto &cache = vobh->eacl_cache;
    // A dbid already cached keeps its old value; only map_effective_acl_info_cache_invalidate
    // removes it so that a later save can store anew.
    if (cache.table != nullptr && hash_int_lookup(cache.table, dbid) != nullptr) {
        return;
    }
    rolemap_effective_acl_info_t copy{};
    // The pair count is clamped to ROLEMAP_EFFECTIVE_ACL_MAX so the copy never indexes past its
    // fixed pairs array; pairs past the count stay zeroed from the value-initialization.
    copy.count = info->count < ROLEMAP_EFFECTIVE_ACL_MAX ? info->count : ROLEMAP_EFFECTIVE_ACL_MAX;
    for (int i = 0; i < copy.count; ++i) {
        copy.pairs[i].mtype = info->pairs[i].mtype;
        // Each ACL is copied deeply so the cache owns its own copies. On a failed copy the failing
        // pair is nulled and the pairs copied so far are freed, leaving nothing cached.
        if (info->pairs[i].acl != nullptr && tbs_sid_acl_copy(info->pairs[i].acl, &copy.pairs[i].acl) != TBS_ST_OK) {
            copy.pairs[i].acl = nullptr;
            rolemap_effective_acl_free_info(&copy);
            return;
        }
    }
    bool entered = false;
    // release_eacl is passed so an evicted entry's ACL copies are freed.
    void *slot = bounded_enter(cache, dbid, sizeof copy, kEaclCapacity, &entered, release_eacl);
    if (slot == nullptr) {
        rolemap_effective_acl_free_info(&copy);
        return;
    }
    // The raw copy hands the ACL pointers to the table entry; from here they are freed by flush,
    // eviction or invalidate, not by this function.
    std::memcpy(slot, &copy, sizeof copy);
}

extern "C" void map_oid_cache_save(vob_vob_h_t vobh, tbs_dbid_t dbid, const tbs_oid_t *oid) {
    if (!map_check_vobh(vobh, MAP_SOURCE, __LINE__) || !vobh->oid_cache.enabled || oid == nullptr) {
        return;
    }
    Inhibited inhibited;
    map_internal::note_save(vobh, map_internal::SAVE_OID);
    auto &cache = vobh->oid_cache;
    // The two tables are created together, and if either fails both are deleted, so they are
    // either both present or both null. Order is set only on dbid_table because eviction picks its
    // victim there.
    if (cache.dbid_table == nullptr) {
        cache.dbid_table = hash_int_create(kBuckets, sizeof(DbidValue));
        cache.oid_table = hash_flen_create(kBuckets, sizeof(OidRecord), 0, sizeof(tbs_oid_t));
        if (cache.dbid_table == nullptr || cache.oid_table == nullptr) {
            delete_table(cache.dbid_table, nullptr);
            delete_table(cache.oid_table, nullptr);
            return;
        }
        hash_set_order(cache.dbid_table);
        hash_set_dynamic(cache.dbid_table, kDynamicGrowth);
        hash_set_dynamic(cache.oid_table, kDynamicGrowth);
        cache.count = 0;
    }
    // An oid already cached under another dbid means one of the two pairs is stale: drop
    // it and keep neither.
    if (const auto *held = static_cast<OidRecord *>(hash_flen_lookup(cache.oid_table, oid->bytes));
        held != nullptr && held->dbid != dbid) {
        // An internal error is reported, then both the other dbid's pair and any pair held under
        // this dbid are removed, and the new pair is not stored.
        vob_read::internal_error(map_internal::kModule, __LINE__);
        oid_cache_drop(vobh, held->dbid);
        oid_cache_drop(vobh, dbid);
        return;
    }
    void *slot = nullptr;
    // found is 1 when the dbid was already cached: its old oid record is freed before the new oid
    // is entered, keeping one oid-side record per dbid.
    const int found = hash_int_enter(cache.dbid_table, dbid, &slot);
    if (found < 0) {
        return;
    }
    auto *value = static_cast<DbidValue *>(slot);
    if (found == 1) {
        // The old oid is traced before its record is freed.
        trace_oid("refreshing dbid %ld, was %s\n", dbid, &value->oid);
        hash_flen_free(cache.oid_table, value->oid.bytes);
    } else {
        trace_oid("adding dbid %ld, is %s\n", dbid, oid);
    }
    void *record = nullptr;
    if (hash_flen_enter(cache.oid_table, oid->bytes, &record) < 0) {
        // If the oid side cannot be entered, the dbid entry is removed so no half pair stays. A
        // refreshed key had been counted and is uncounted; a new key was never counted.
        hash_int_free(cache.dbid_table, dbid);
        if (found == 1) {
            --cache.count;
        }
        return;
    }
    value->dbid = dbid;
    value->oid = *oid;
    static_cast<OidRecord *>(record)->dbid = dbid;
    // Only a new dbid counts toward kOidCapacity. At 128 pairs the first dbid in order is traced
    // and removed from both tables, and the count stays 128.
    if (found == 0) {
        if (cache.count < kOidCapacity) {
            ++cache.count;
        } else {
            hash_cursor_t cursor = HASH_CURSOR_INIT;
            const hash_int_entry_t *oldest = hash_int_next_in_order(cache.dbid_table, &cursor);
            hash_term_scan(cache.dbid_table, &cursor);
            if (oldest != nullptr) {
                const auto *dropped = static_cast<DbidValue *>(oldest->value);
                trace_oid("dropped dbid %ld, was %s\n", dropped->dbid, &dropped->oid);
                hash_flen_free(cache.oid_table, dropped->oid.bytes);
                hash_int_free(cache.dbid_table, oldest->key);
            }
        }
    } else {
        trace_oid("refreshed dbid %ld, is %s\n", dbid, oid);
    }
}

extern "C" tbs_status_t map_mtype_cache_enter(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t mtype) {
    // Each enter checks the handle and then saves; it returns TBS_ST_OK whether or not the value
    // was stored.
    MAP_CHECK_VOBH(vobh);
    map_mtype_cache_save(vobh, dbid, mtype);
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_oid_cache_enter(vob_vob_h_t vobh, tbs_dbid_t dbid, const tbs_oid_t *oid) {
    MAP_CHECK_VOBH(vobh);
    map_oid_cache_save(vobh, dbid, oid);
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_objflags_cache_enter(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_object_flags_t flags) {
    MAP_CHECK_VOBH(vobh);
    map_objflags_cache_save(vobh, dbid, flags);
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_objperm_cache_enter(vob_vob_h_t vobh, tbs_dbid_t dbid, uint32_t permissions) {
    MAP_CHECK_VOBH(vobh);
    map_objperm_cache_save(vobh, dbid, permissions);
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_objtype_cache_enter(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_dbid_t type) {
    MAP_CHECK_VOBH(vobh);
    map_objtype_cache_save(vobh, dbid, type);
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_fstat_cache_enter(vob_vob_h_t vobh, tbs_dbid_t dbid, const tbs_fstat_db_t *fstat) {
    MAP_CHECK_VOBH(vobh);
    map_fstat_cache_save(vobh, dbid, fstat);
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_effective_acl_info_cache_invalidate(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    MAP_CHECK_VOBH(vobh);
    auto &cache = vobh->eacl_cache;
    // TBS_ST_NOT_FOUND covers a disabled cache, a missing table and an absent dbid alike.
    if (!cache.enabled || cache.table == nullptr) {
        return TBS_ST_NOT_FOUND;
    }
    Inhibited inhibited;
    auto *info = static_cast<rolemap_effective_acl_info_t *>(hash_int_lookup(cache.table, dbid));
    if (info == nullptr) {
        return TBS_ST_NOT_FOUND;
    }
    // The entry's ACL copies are freed before the entry itself is removed, and the count is
    // lowered to match.
    rolemap_effective_acl_free_info(info);
    hash_int_free(cache.table, dbid);
    --cache.count;
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_get_whole_creds_supported(vob_vob_h_t vobh, int *flag) {
    MAP_CHECK_VOBH(vobh);
    *flag = vobh->whole_creds_supported;
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_set_whole_creds_supported(vob_vob_h_t vobh, int flag) {
    MAP_CHECK_VOBH(vobh);
    vobh->whole_creds_supported = flag;
    return TBS_ST_OK;
}

namespace map_internal {

// A disabled cache returns 0 without counting a probe. With no table yet, a probe is still counted
// as a miss. On a hit, size bytes are copied out, so size must match the value size the table was
// built with; vobh is not used.
int hash_cache_lookup(vob_vob_h_t vobh, map_hash_cache_t &cache, tbs_dbid_t dbid, void *value, std::size_t size) {
    (void)vobh;
    if (!cache.enabled) {
        return 0;
    }
    Inhibited inhibited;
    ++cache.probes;
    const void *held = cache.table != nullptr ? hash_int_lookup(cache.table, dbid) : nullptr;
    if (held == nullptr) {
        return 0;
    }
    ++cache.hits;
    std::memcpy(value, held, size);
    return 1;
}

// No handle check is made here; the caller must pass a valid handle. A hit copies out the oid
// stored with the dbid.
int oid_cache_lookup(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_oid_t *oid) {
    auto &cache = vobh->oid_cache;
    if (!cache.enabled) {
        return 0;
    }
    Inhibited inhibited;
    ++cache.probes;
    const auto *held =
        cache.dbid_table != nullptr ? static_cast<const DbidValue *>(hash_int_lookup(cache.dbid_table, dbid)) : nullptr;
    if (held == nullptr) {
        return 0;
    }
    ++cache.hits;
    *oid = held->oid;
    return 1;
}

// Looks up the reverse side keyed by oid bytes; it counts probes and hits in the same counters as
// the lookup by dbid.
int oid_cache_lookup_dbid(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t *dbid) {
    auto &cache = vobh->oid_cache;
    if (!cache.enabled) {
        return 0;
    }
    Inhibited inhibited;
    ++cache.probes;
    const auto *held =
        cache.oid_table != nullptr ? static_cast<const OidRecord *>(hash_flen_lookup(cache.oid_table, oid->bytes)) : nullptr;
    if (held == nullptr) {
        return 0;
    }
    ++cache.hits;
    *dbid = held->dbid;
    return 1;
}

}  // namespace map_internal
