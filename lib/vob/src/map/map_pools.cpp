// The pathnames of all pools of a VOB, and the cached whole-copy flag of element types.
#include "vobstorlib/map_pools.h"

#include <algorithm>

#include "kssvclib/grow_array.h"
#include "map_internal.h"
#include "map_read.h"
#include "map_slots.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/tsop.h"

namespace {

// Number of pool dbids fetched per ob_next_objs call.
constexpr int kPoolBatch = 10;
// Size of the buffer for one pool's relative pathname.
constexpr size_t kPathSize = 1024;

// Pathnames collected into a growable array of the caller's area; a collection that is
// not handed out leaves nothing allocated in the heap.
class PathList {
public:
    // The array starts with room for 10 pathnames.
    explicit PathList(stg_area_t area)
        : area_(area), paths_(static_cast<char **>(grow_array_create(area, sizeof(char *), 10))) {}
    PathList(const PathList &) = delete;
    PathList &operator=(const PathList &) = delete;
    // Only a heap-area collection that was not handed out frees its copies and array; in any other
    // area they are reclaimed with the area. After give_out, paths_ is null, so nothing is freed.
    ~PathList() {
        if (paths_ != nullptr && area_ == STG_AREA_HEAP) {
            std::for_each(paths_, paths_ + count_, stg_free);
            grow_array_free(paths_);
        }
    }

    bool made() const { return paths_ != nullptr; }

    // Reserve before copying, and store the moved pointer, so count_ only counts fully copied
    // entries.
    bool append(const char *path) {
        auto *paths = static_cast<char **>(grow_array_reserve(paths_, count_ + 1));
        if (paths == nullptr) {
            return false;
        }
        paths_ = paths;
        paths_[count_] = stg_area_strdup(area_, path);
        if (paths_[count_] == nullptr) {
            return false;
        }
        ++count_;
        return true;
    }

    // Ownership of the array and its strings passes to the caller, so the destructor then frees
    // nothing.
    void give_out(int *count, char ***paths) {
        *count = static_cast<int>(count_);
        *paths = paths_;
        paths_ = nullptr;
    }

private:
    stg_area_t area_;
    char **paths_;
    size_t count_ = 0;
};

// An object walk's cursor, closed when the walk stops early.
class WalkCursor {
public:
    explicit WalkCursor(vob_vob_h_t vobh) : vobh_(vobh) {}
    WalkCursor(const WalkCursor &) = delete;
    WalkCursor &operator=(const WalkCursor &) = delete;
    // Closes whatever cursor the walk still holds, including when a return leaves the loop early.
    ~WalkCursor() { ob_cursor_close(vobh_, &cursor); }

    ob_cursor_t *cursor = nullptr;

private:
    vob_vob_h_t vobh_;
};

}  // namespace

// The third parameter is ignored. Kinds filter the pools only when kind_count is positive and
// kinds is non-null; otherwise every pool is listed. Each pathname is taken relative, in the form
// POOL_PNAME_RELATIVE gives.
extern "C" tbs_status_t map_get_all_pools_pnames(vob_vob_h_t vobh, stg_area_t area, int, int kind_count,
                                                 const int *kinds, int *count, char ***pnames) {
    map_read::trace_called("map_get_all_pools_pnames");
    MAP_CHECK_VOBH(vobh);
    *count = 0;
    *pnames = nullptr;
    PathList list(area);
    if (!list.made()) {
        return TBS_ST_NO_MEMORY;
    }
    const bool by_kind = kind_count > 0 && kinds != nullptr;
    WalkCursor walk(vobh);
    // The walk starts with a null cursor and ends once ob_next_objs leaves it null; a batch may
    // hold fewer than kPoolBatch pools.
    do {
        tbs_dbid_t pools[kPoolBatch];
        int got = 0;
        // Any walk failure is reduced to TBS_ST_FAILED.
        if (ob_next_objs(vobh, VOB_MTYPE_POOL, &walk.cursor, kPoolBatch, pools, &got) != TBS_ST_OK) {
            return TBS_ST_FAILED;
        }
        for (int i = 0; i < got; ++i) {
            if (by_kind) {
                int kind = 0;
                if (const tbs_status_t status = map_pool_get_poolkind(vobh, pools[i], &kind); status != TBS_ST_OK) {
                    return status;
                }
                // A pool whose kind is not among kinds is skipped, e.g. kinds {2} passes only
                // kind-2 pools.
                if (std::find(kinds, kinds + kind_count, kind) == kinds + kind_count) {
                    continue;
                }
            }
            char pathname[kPathSize];
            if (const tbs_status_t status =
                    pool_get_pname(vobh, pools[i], POOL_PNAME_RELATIVE, sizeof pathname, pathname);
                status != TBS_ST_OK) {
                return status;
            }
            if (!list.append(pathname)) {
                return TBS_ST_NO_MEMORY;
            }
        }
    } while (walk.cursor != nullptr);
    // Reached only after the whole walk, so a failure part way through hands out nothing.
    list.give_out(count, pnames);
    return TBS_ST_OK;
}

// Answers from the handle's cache when possible; otherwise it asks tsop_find_mgr_name, caches the
// value in slot 0 while the cache is enabled, and marks the cache for saving. *whole_copy is 0
// whenever the call fails.
extern "C" tbs_status_t map_eltype_get_tsop_wc_mgr(vob_vob_h_t vobh, tbs_dbid_t eltype, int *whole_copy) {
    map_read::trace_called("map_eltype_get_tsop_wc_mgr");
    MAP_CHECK_VOBH(vobh);
    *whole_copy = 0;
    uint32_t held = 0;
    // The lookup always misses while the cache is disabled, and an eltype of 0 never hits.
    if (map_internal::slot_lookup(vobh->wc_mgr_cache, eltype, &held)) {
        *whole_copy = static_cast<int>(held);
        return TBS_ST_OK;
    }
    char manager[TSOP_MGR_NAME_SIZE];
    int value = 0;
    if (const tbs_status_t status = tsop_find_mgr_name(vobh, eltype, sizeof manager, manager, &value);
        status != TBS_ST_OK) {
        return status;
    }
    // A disabled cache is neither filled nor marked for saving.
    if (vobh->wc_mgr_cache.enabled) {
        map_internal::Inhibit inhibit;
        map_internal::slot_insert(vobh->wc_mgr_cache, map_slot_t{eltype, static_cast<uint32_t>(value)});
        map_internal::note_save(vobh, map_internal::SAVE_WC_MGR);
    }
    *whole_copy = value;
    return TBS_ST_OK;
}
