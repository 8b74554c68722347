// The common-ancestor search's cached reads, vtree paths and the vtree ancestor tests.
#include "vobstorlib/ver_anc.h"

#include <algorithm>

#include "../db_failure.h"
#include "../read_frame.h"
#include "dbwirelib/db_checkout_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "kssvclib/grow_array.h"
#include "tbssvclib/tbs_msg.h"
#include "ver_anc_internal.h"

namespace {

using ver_anc::kAreaSize;
using ver_anc::kModule;
// Starting bucket count for the cache's hash table, which is created on the first lookup of a
// search.
constexpr size_t kCacheBuckets = 1023;
constexpr int kDynamicMode = 4;
constexpr int kFirstPathCapacity = 4;

// The cache of the search in progress. It is null outside a search, and then lookup returns null
// and every getter below reads its source on each call.
ver_anc_cache_t *active = nullptr;
// Created lazily by lookup and deleted by end_cache, so its entries last for exactly one search.
hash_table_t *cache_table = nullptr;

// The caller passes its own line so the failure report points at the read that failed.
tbs_status_t db_failure(vob_vob_h_t vobh, db_status_t db_status, int line) {
    return vob_db_failure(vobh, nullptr, db_status, kModule.tag, kModule.source, line);
}

// The answer of a dbid read whose "not found" stands for 0 into *out, else the failure
// reported. answer is read after the call that filled it.
tbs_status_t dbid_or_zero(vob_vob_h_t vobh, db_status_t db_status, const db_dbid_t &answer, tbs_dbid_t *out,
                          int line) {
    // Only OK and NOT_FOUND are answers. For example, a version with no predecessor gives
    // NOT_FOUND and *out becomes 0; any other status is reported as a database failure and *out is
    // left alone.
    if (db_status != DB_OK && db_status != DB_NOT_FOUND) return db_failure(vobh, db_status, line);
    *out = db_status == DB_OK ? answer : 0;
    return TBS_ST_OK;
}

// The value a field of the cache entry holds for key, or read(value) and stored on success.
template <class T, class Read>
tbs_status_t cached(uint32_t key, T ver_anc_cache_entry_t::*field, int ver_anc_cache_entry_t::*valid, T *value,
                    Read read) {
    // A null entry (no active search, or the table could not grow) means read on every call and
    // store nothing. The separate valid flag lets 0 be a real cached answer, such as "no
    // predecessor".
    ver_anc_cache_entry_t *entry = ver_anc::lookup(key);
    if (entry != nullptr && entry->*valid) {
        ++active->hits;
        *value = entry->*field;
        return TBS_ST_OK;
    }
    // A failed read is not stored, so the next call reads again.
    if (const tbs_status_t status = read(value); status != TBS_ST_OK) return status;
    if (entry != nullptr) {
        entry->*field = *value;
        entry->*valid = 1;
    }
    return TBS_ST_OK;
}

// The same for a field whose 0 means "not yet read".
template <class Read>
tbs_status_t cached_nonzero(uint32_t key, tbs_dbid_t ver_anc_cache_entry_t::*field, tbs_dbid_t *value, Read read) {
    // An answer of 0 is stored but still looks unread, so a 0 answer is read again on every call.
    ver_anc_cache_entry_t *entry = ver_anc::lookup(key);
    if (entry != nullptr && entry->*field != 0) {
        ++active->hits;
        *value = entry->*field;
        return TBS_ST_OK;
    }
    if (const tbs_status_t status = read(value); status != TBS_ST_OK) return status;
    if (entry != nullptr) entry->*field = *value;
    return TBS_ST_OK;
}

// grow_array_reserve may move the array, so items is reassigned before the write. On failure the
// old array and count stay as they were.
tbs_status_t append_item(ver_anc_path_t *path, const ver_anc_path_item_t &item) {
    auto *items = static_cast<ver_anc_path_item_t *>(grow_array_reserve(path->items, path->count + 1));
    if (items == nullptr) return TBS_ST_NO_MEMORY;
    path->items = items;
    path->items[path->count++] = item;
    return TBS_ST_OK;
}

}  // namespace

namespace ver_anc {

ver_anc_cache_t *active_cache() { return active; }

// Zeroes the counters and records the area that cached paths and arrows must live in; the table
// itself waits for the first lookup.
void start_cache(ver_anc_cache_t *cache, stg_area_t area) {
    *cache = ver_anc_cache_t{};
    cache->area = area;
    active = cache;
}

// Deleting the table drops every entry. The paths and arrow lists the entries point to live in the
// search's area and are freed with it, not here.
void end_cache() {
    if (cache_table != nullptr) hash_delete_ht(cache_table);
    cache_table = nullptr;
    active = nullptr;
}

// Each call counts a probe; the callers count hits. The returned record is found or entered by
// key, and an enter result of 0 is counted as a new entry.
ver_anc_cache_entry_t *lookup(uint32_t key) {
    if (active == nullptr) return nullptr;
    ++active->probes;
    if (cache_table == nullptr) {
        cache_table = hash_flen_create(kCacheBuckets, sizeof(ver_anc_cache_entry_t),
                                       offsetof(ver_anc_cache_entry_t, key), sizeof(uint32_t));
        // A failed creation leaves cache_table null, so the next lookup tries again.
        if (cache_table == nullptr) return nullptr;
        hash_set_dynamic(cache_table, kDynamicMode);
    }
    void *record = nullptr;
    const int entered = hash_flen_enter(cache_table, &key, &record);
    // A negative enter result means no entry, so the caller reads from its source and caches
    // nothing.
    if (entered < 0) return nullptr;  // out of memory: the read goes to its source
    if (entered == 0) ++active->entries;
    return static_cast<ver_anc_cache_entry_t *>(record);
}

tbs_status_t get_branch(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t *branch) {
    return cached_nonzero(version, &ver_anc_cache_entry_t::branch, branch,
                          [&](tbs_dbid_t *out) -> tbs_status_t { return map_ver_get_branch(vobh, version, out); });
}

tbs_status_t get_elem(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t *element) {
    return cached_nonzero(version, &ver_anc_cache_entry_t::element, element,
                          [&](tbs_dbid_t *out) -> tbs_status_t { return map_ver_get_elem(vobh, version, out); });
}

// Version numbers get a valid flag because 0 is a possible number.
tbs_status_t get_ver_num(vob_vob_h_t vobh, db_db_h_t *dbh, tbs_dbid_t version, vob_ver_num_t *number) {
    return cached(version, &ver_anc_cache_entry_t::number, &ver_anc_cache_entry_t::number_valid, number,
                  [&](vob_ver_num_t *out) -> tbs_status_t {
                      const db_status_t db_status = db_ver_get_ver_num(*dbh, version, out);
                      return db_status == DB_OK ? TBS_ST_OK : db_failure(vobh, db_status, __LINE__);
                  });
}

// The two boolean outputs of db_ver_get_pred_ver are read and discarded; only the predecessor id,
// or 0, is kept.
tbs_status_t get_pred(vob_vob_h_t vobh, db_db_h_t *dbh, tbs_dbid_t version, tbs_dbid_t *pred) {
    return cached(version, &ver_anc_cache_entry_t::pred, &ver_anc_cache_entry_t::pred_valid, pred,
                  [&](tbs_dbid_t *out) -> tbs_status_t {
                      db_dbid_t answer = 0;
                      tbs_boolean_t first = 0;
                      tbs_boolean_t second = 0;
                      return dbid_or_zero(vobh, db_ver_get_pred_ver(*dbh, version, &answer, &first, &second), answer,
                                          out, __LINE__);
                  });
}

// A version that is not checked out yields 0 through NOT_FOUND.
tbs_status_t get_checkout(vob_vob_h_t vobh, db_db_h_t *dbh, tbs_dbid_t version, tbs_dbid_t *checkout) {
    return cached(version, &ver_anc_cache_entry_t::checkout, &ver_anc_cache_entry_t::checkout_valid, checkout,
                  [&](tbs_dbid_t *out) -> tbs_status_t {
                      db_dbid_t answer = 0;
                      return dbid_or_zero(vobh, db_ver_get_ckout(*dbh, version, &answer), answer, out, __LINE__);
                  });
}

// Keyed by the branch id, not a version id.
tbs_status_t get_branch_point(vob_vob_h_t vobh, db_db_h_t *dbh, tbs_dbid_t branch, tbs_dbid_t *version) {
    // A main branch: servers answer version 0 or "not found".
    return cached(branch, &ver_anc_cache_entry_t::branch_point, &ver_anc_cache_entry_t::branch_point_valid, version,
                  [&](tbs_dbid_t *out) -> tbs_status_t {
                      db_dbid_t answer = 0;
                      return dbid_or_zero(vobh, db_branch_get_pred_ver(*dbh, branch, &answer), answer, out, __LINE__);
                  });
}

// Walks from version towards the root. A checked-out item steps to its predecessor; any other item
// steps to its branch's branch point. For example, br/3 gives item (br/3, br), then br's branch
// point main/5 gives (main/5, main), then main's branch point is 0, so the path is [br/3, main/5].
// The cache is consulted only when area is the search's area, because a cached path is allocated
// there.
tbs_status_t get_path(stg_area_t area, vob_vob_h_t vobh, db_db_h_t *dbh, tbs_dbid_t version,
                      ver_anc_path_t **path) {
    // Only a path in the search's own area outlives this call's caller.
    ver_anc_cache_entry_t *entry = active != nullptr && active->area == area ? lookup(version) : nullptr;
    if (entry != nullptr && entry->path != nullptr) {
        ++active->hits;
        *path = entry->path;
        return TBS_ST_OK;
    }
    // On a failure later in the walk, the partly built path stays in area and is freed with it.
    auto *built = static_cast<ver_anc_path_t *>(stg_alloc(area, sizeof(ver_anc_path_t)));
    if (built == nullptr) return TBS_ST_NO_MEMORY;
    built->count = 0;
    built->items = static_cast<ver_anc_path_item_t *>(
        grow_array_create(area, sizeof(ver_anc_path_item_t), kFirstPathCapacity));
    if (built->items == nullptr) return TBS_ST_NO_MEMORY;

    ver_anc_path_item_t item{version, 0, 0};
    // Only the first item reads a checkout. Later items keep checkout 0, so after one predecessor
    // step the walk follows branch points only.
    if (const tbs_status_t status = get_branch(vobh, version, &item.branch); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = get_checkout(vobh, dbh, version, &item.checkout); status != TBS_ST_OK) {
        return status;
    }
    // Each step leaves a branch for its parent (or a checkout for its predecessor), so the
    // walk ends after at most one step per branch of the element.
    for (;;) {
        if (const tbs_status_t status = append_item(built, item); status != TBS_ST_OK) return status;
        tbs_dbid_t next = 0;
        const tbs_status_t status = item.checkout != 0 ? get_pred(vobh, dbh, item.version, &next)
                                                       : get_branch_point(vobh, dbh, item.branch, &next);
        if (status != TBS_ST_OK) return status;
        // 0 means no predecessor or no branch point, so the root has been reached.
        if (next == 0) break;
        item = ver_anc_path_item_t{next, 0, 0};
        if (const tbs_status_t read = get_branch(vobh, next, &item.branch); read != TBS_ST_OK) return read;
        // A branch met twice would make the walk endless: the tree is inconsistent.
        if (std::any_of(built->items, built->items + built->count, [&](const ver_anc_path_item_t &seen) {
                return seen.branch == item.branch && seen.checkout == 0;
            })) {
            return vob_read::internal_error(ver_anc::kIntErrorModule, __LINE__);
        }
    }
    // Stored only when the entry exists, which means the path is in the active search's area.
    if (entry != nullptr) entry->path = built;
    *path = built;
    return TBS_ST_OK;
}

// x is an ancestor when some path item has x's branch and checkout. For a checkout match, x is
// that checkout. Otherwise the path must leave the branch at a number no lower than x's. For
// example, item main/5 and x = main/3 gives 5 >= 3, so *is_anc is 1; x = main/7 gives 0.
tbs_status_t path_has_anc(vob_vob_h_t vobh, db_db_h_t *dbh, tbs_dbid_t x, const ver_anc_path_t *path,
                          int *is_anc) {
    *is_anc = 0;
    tbs_dbid_t branch = 0;
    vob_ver_num_t number = 0;
    // Either read's own status is replaced by TBS_ST_FAILED.
    if (get_branch(vobh, x, &branch) != TBS_ST_OK || get_ver_num(vobh, dbh, x, &number) != TBS_ST_OK) {
        return TBS_ST_FAILED;
    }
    tbs_dbid_t checkout = 0;
    // A version that is not checked out keeps checkout 0, so it can match only items that are not
    // checkouts.
    if (number == VER_NUM_CHECKEDOUT) {
        if (const tbs_status_t status = get_checkout(vobh, dbh, x, &checkout); status != TBS_ST_OK) return status;
    }
    const ver_anc_path_item_t *begin = path->items;
    const ver_anc_path_item_t *end = begin + path->count;
    const ver_anc_path_item_t *item = std::find_if(begin, end, [&](const ver_anc_path_item_t &candidate) {
        return candidate.branch == branch && candidate.checkout == checkout;
    });
    // x's branch is not on the path, so *is_anc stays 0.
    if (item == end) return TBS_ST_OK;
    if (checkout != 0) {
        *is_anc = 1;
        return TBS_ST_OK;
    }
    vob_ver_num_t reached = 0;
    if (const tbs_status_t status = get_ver_num(vobh, dbh, item->version, &reached); status != TBS_ST_OK) {
        return status;
    }
    *is_anc = reached >= number ? 1 : 0;
    return TBS_ST_OK;
}

}  // namespace ver_anc

// Takes the first item of a's path, nearest to a, that shares branch and checkout with any item of
// b's path, and returns the lower-numbered of the two versions. For example, a = br/3 has path
// [br/3, main/5] and b = main/8 has path [main/8]; br/3 matches nothing, main/5 matches main/8,
// and 5 < 8 gives main/5. NOT_FOUND means the paths share no branch.
extern "C" tbs_status_t ver_find_vtree_common_anc_ver(stg_area_t area, vob_vob_h_t vobh, db_db_h_t *dbh,
                                                      tbs_dbid_t a, tbs_dbid_t b, tbs_dbid_t *ancestor) {
    // Both paths are allocated in area and not freed here, so the heap area is refused as an
    // invalid argument.
    if (area == STG_AREA_HEAP) {
        return vob_read::invalid_arg(ver_anc::kIntErrorModule, "ver_find_vtree_common_anc_ver", __LINE__,
                                     TBS_ST_FAILED);
    }
    // Equal versions return at once, without reading anything.
    if (a == b) {
        *ancestor = a;
        return TBS_ST_OK;
    }
    ver_anc_path_t *path_a = nullptr;
    ver_anc_path_t *path_b = nullptr;
    if (const tbs_status_t status = ver_anc::get_path(area, vobh, dbh, a, &path_a); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = ver_anc::get_path(area, vobh, dbh, b, &path_b); status != TBS_ST_OK) {
        return status;
    }
    for (int i = 0; i < path_a->count; ++i) {
        const ver_anc_path_item_t &item_a = path_a->items[i];
        for (int j = 0; j < path_b->count; ++j) {
            const ver_anc_path_item_t &item_b = path_b->items[j];
            if (item_a.branch != item_b.branch || item_a.checkout != item_b.checkout) continue;
            if (item_a.version == item_b.version) {
                *ancestor = item_a.version;
                return TBS_ST_OK;
            }
            // Two different versions on the same checkout item are reported as an internal error
            // rather than compared by number.
            if (item_a.checkout != 0 || item_b.checkout != 0) {
                return vob_read::internal_error(ver_anc::kIntErrorModule, __LINE__);
            }
            vob_ver_num_t number_a = 0;
            vob_ver_num_t number_b = 0;
            if (const tbs_status_t status = ver_anc::get_ver_num(vobh, dbh, item_a.version, &number_a);
                status != TBS_ST_OK) {
                return status;
            }
            if (const tbs_status_t status = ver_anc::get_ver_num(vobh, dbh, item_b.version, &number_b);
                status != TBS_ST_OK) {
                return status;
            }
            *ancestor = number_a > number_b ? item_b.version : item_a.version;
            return TBS_ST_OK;
        }
    }
    return TBS_ST_NOT_FOUND;
}

// Answers whether x is an ancestor of y through predecessors and branch points alone.
extern "C" tbs_status_t ver_is_anc_ver(vob_vob_h_t vobh, tbs_dbid_t x, tbs_dbid_t y, int *is_anc) {
    constexpr const char *routine = "ver_is_anc_ver";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, is_anc); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    // During a search the path lands in the search's area, where the cache keeps it.
    ver_anc_cache_t *cache = ver_anc::active_cache();
    // Outside a search, a temporary area holds y's path just for this call.
    const stg_area_t area = cache != nullptr ? cache->area : stg_create_area(kAreaSize);
    if (area == STG_AREA_NULL) return frame.fail(TBS_ST_NO_MEMORY, __LINE__);
    ver_anc_path_t *path = nullptr;
    int answer = 0;
    tbs_status_t status = ver_anc::get_path(area, vobh, frame.handle(), y, &path);
    if (status == TBS_ST_OK) status = ver_anc::path_has_anc(vobh, frame.handle(), x, path, &answer);
    // The area is deleted only when this call created it; the search's area stays with the cache.
    if (cache == nullptr) stg_delete_area(area);
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    // The answer reaches *is_anc only through the frame's ending.
    return frame.end_with(is_anc, answer);
}
