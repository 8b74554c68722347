// The administrative hierarchy: the VOBs linked to a VOB through AdminVOB or RelocationVOB
// hyperlinks between their VOB objects, and the local copies of a global type across it.
#include <algorithm>

#include "kssvclib/grow_array.h"
#include "kssvclib/imsg.h"
#include "ob_internal.h"
#include "ob_vob_internal.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl_d.h"

namespace {

using ob_vob::HierarchyKind;
using ob_vob::HlinkEnds;
using ob_vob::kTag;

constexpr int kWkAdminVob = 35;
constexpr int kWkRelocationVob = 36;
constexpr int kBatch = 8;
constexpr size_t kFirstCapacity = 5;
constexpr int kFrom = 1;  // hyperlinks that start at the object
constexpr int kTo = 0;    // hyperlinks that end at it

// The walk is depth first. array_ collects each newly found VOB once, and with recursive_ each is
// walked in turn, so the duplicate check in found() is what ends cycles.
class Walk {
public:
    Walk(HierarchyKind kind, int recursive, int quiet, HlinkEnds ends, vob_vob_h_t *array)
        : kind_(kind), recursive_(recursive), quiet_(quiet), ends_(ends), array_(array) {}

    tbs_status_t vob(vob_vob_h_t vobh) {
        tbs_dbid_t vob_object = 0;
        tbs_dbid_t hltype = 0;
        if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object); status != TBS_ST_OK) {
            return status;
        }
        // Relocation walks use their own hyperlink type; admin and client walks share the AdminVOB
        // type.
        const int wk_type = kind_ == HierarchyKind::relocation ? kWkRelocationVob : kWkAdminVob;
        if (const tbs_status_t status = map_get_wk_obj(vobh, wk_type, &hltype); status != TBS_ST_OK) return status;
        switch (kind_) {
            // Admin follows hyperlinks from the VOB object and client follows those to it.
            // Relocation falls through and does both, from first.
            case HierarchyKind::admin: return direction(vobh, vob_object, hltype, kFrom);
            case HierarchyKind::client: return direction(vobh, vob_object, hltype, kTo);
            case HierarchyKind::relocation: break;
        }
        if (const tbs_status_t status = direction(vobh, vob_object, hltype, kFrom); status != TBS_ST_OK) return status;
        return direction(vobh, vob_object, hltype, kTo);
    }

    int count() const { return count_; }
    vob_vob_h_t *array() const { return array_; }

private:
    // The ends of the hyperlinks of one direction, batch by batch.
    tbs_status_t direction(vob_vob_h_t vobh, tbs_dbid_t vob_object, tbs_dbid_t hltype, int way) {
        ob_cursor_t *cursor = nullptr;
        // The cursor starts null, and ends_ leaves it non-null while more batches remain, so the
        // loop runs at least once and stops after the last batch. On any failure the cursor is
        // closed before returning.
        do {
            vob_vob_h_t vobhs[kBatch] = {};
            tbs_dbid_t dbids[kBatch] = {};
            int unavailable[kBatch] = {};
            int got = 0;
            tbs_status_t status =
                ends_(vobh, vob_object, hltype, 0, way, 0, 0, &cursor, kBatch, vobhs, dbids, unavailable, &got);
            for (int i = 0; status == TBS_ST_OK && i < got; ++i) {
                // An end that is unavailable or has no handle is passed to lost(), and every other
                // end to found().
                status = unavailable[i] || vobhs[i] == nullptr ? lost(vobh) : found(vobh, vobhs[i]);
            }
            if (status != TBS_ST_OK) {
                ob_cursor_close(vobh, &cursor);
                return status;
            }
        } while (cursor != nullptr);
        return TBS_ST_OK;
    }

    // An end whose VOB cannot be determined.
    tbs_status_t lost(vob_vob_h_t vobh) {
        switch (kind_) {
            // Relocation skips these ends silently, and client warns unless quiet. Admin warns and
            // fails the whole walk.
            case HierarchyKind::relocation: return TBS_ST_OK;
            case HierarchyKind::client:
                if (!quiet_) {
                    imsg_print(IMSG_WARNING, _ob_vob_msg_table_adr(), OB_MSG_NO_CLIENT_VOB, map_get_any_vob_name(vobh));
                }
                return TBS_ST_OK;
            case HierarchyKind::admin: break;
        }
        imsg_print(IMSG_WARNING, _ob_vob_msg_table_adr(), OB_MSG_NO_ADMIN_VOB, map_get_any_vob_name(vobh));
        return TBS_ST_FAILED;
    }

    tbs_status_t found(vob_vob_h_t vobh, vob_vob_h_t other) {
        // Only the VOB being walked and the VOBs already collected are skipped; the check is a
        // linear search of the array.
        if (other == vobh || std::find(array_, array_ + count_, other) != array_ + count_) return TBS_ST_OK;
        // grow_array_reserve may move the array, so array_ is reassigned. Callers must read
        // walk.array() after the walk, not the pointer they passed in.
        auto *grown = static_cast<vob_vob_h_t *>(grow_array_reserve(array_, static_cast<size_t>(count_) + 1));
        if (grown == nullptr) return TBS_ST_NO_MEMORY;
        array_ = grown;
        array_[count_++] = other;
        // The VOB is recorded before its own links are walked, so a link that leads back to it is
        // skipped.
        return recursive_ ? vob(other) : TBS_ST_OK;
    }

    HierarchyKind kind_;
    int recursive_;
    int quiet_;
    HlinkEnds ends_;
    vob_vob_h_t *array_;
    int count_ = 0;
};

}  // namespace

namespace ob_vob {

tbs_status_t walk_hierarchy(vob_vob_h_t vobh, HierarchyKind kind, int recursive, int quiet, stg_area_t area,
                            HlinkEnds ends, int *count, vob_vob_h_t **vobhs) {
    *count = 0;
    *vobhs = nullptr;
    if (ends == nullptr) {
        OB_INT_ERROR(kTag, kSource, TBS_MSG_INTERNAL);
        return TBS_ST_FAILED;
    }
    // The array lives in the caller's area with room for kFirstCapacity handles. On failure it is
    // freed only when that area is the heap.
    auto *array = static_cast<vob_vob_h_t *>(grow_array_create(area, sizeof(vob_vob_h_t), kFirstCapacity));
    if (array == nullptr) return TBS_ST_NO_MEMORY;
    Walk walk(kind, recursive, quiet, ends, array);
    const tbs_status_t status = walk.vob(vobh);
    if (status != TBS_ST_OK) {
        if (area == STG_AREA_HEAP) grow_array_free(walk.array());
        return status;
    }
    *count = walk.count();
    *vobhs = walk.array();
    return TBS_ST_OK;
}

}  // namespace ob_vob

extern "C" tbs_status_t ob_get_admin_vobs(vob_vob_h_t vobh, int recursive, stg_area_t area, int *count,
                                          vob_vob_h_t **vobhs) {
    ob_trace_called(kTag, "ob_get_admin_vobs");
    return ob_vob::walk_hierarchy(vobh, HierarchyKind::admin, recursive, 0, area, obj_next_hlink_objs_genl, count,
                                  vobhs);
}

extern "C" tbs_status_t ob_get_client_vobs(vob_vob_h_t vobh, int recursive, stg_area_t area, int quiet, int *count,
                                           vob_vob_h_t **vobhs) {
    ob_trace_called(kTag, "ob_get_client_vobs");
    return ob_vob::walk_hierarchy(vobh, HierarchyKind::client, recursive, quiet, area, obj_next_hlink_objs_genl, count,
                                  vobhs);
}

extern "C" tbs_status_t ob_get_relocation_vobs(vob_vob_h_t vobh, int recursive, stg_area_t area, int *count,
                                               vob_vob_h_t **vobhs) {
    ob_trace_called(kTag, "ob_get_relocation_vobs");
    return ob_vob::walk_hierarchy(vobh, HierarchyKind::relocation, recursive, 0, area, obj_next_hlink_objs_genl,
                                  count, vobhs);
}

namespace {

constexpr int kWkGlobalDefinition = 24;
constexpr int kGlobalBatch = 32;

// Appends value to the caller's growable array of count elements.
template <class T>
tbs_status_t append(T **array, int count, T value) {
    // The caller's count is not changed here. local_copies increments it only after both arrays
    // have grown, so a failure between the two appends leaves the count at the last complete pair.
    auto *grown = static_cast<T *>(grow_array_reserve(*array, static_cast<size_t>(count) + 1));
    if (grown == nullptr) return TBS_ST_NO_MEMORY;
    *array = grown;
    grown[count] = value;
    return TBS_ST_OK;
}

// The local copies of the global type: the ends of the GlobalDefinition hyperlinks to it,
// each as its master replica holds it.
tbs_status_t local_copies(vob_vob_h_t vobh, tbs_dbid_t global_type, int *count, vob_vob_h_t **vobhs,
                          tbs_dbid_t **dbids) {
    tbs_dbid_t hltype = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, kWkGlobalDefinition, &hltype); status != TBS_ST_OK) {
        return status;
    }
    ob_cursor_t *cursor = nullptr;
    do {
        vob_vob_h_t ends[kGlobalBatch] = {};
        tbs_dbid_t objects[kGlobalBatch] = {};
        int unavailable[kGlobalBatch] = {};
        int got = 0;
        tbs_status_t status = obj_next_hlink_objs(vobh, global_type, hltype, kTo, &cursor, kGlobalBatch, ends,
                                                  objects, unavailable, &got);
        // An empty batch while the cursor is still open is treated as TBS_ST_NOT_FOUND.
        if (status == TBS_ST_OK && got == 0 && cursor != nullptr) status = TBS_ST_NOT_FOUND;
        for (int i = 0; status == TBS_ST_OK && i < got; ++i) {
            // Ends whose VOB cannot be had are skipped and not counted.
            if (unavailable[i] || ends[i] == nullptr) continue;
            vob_vob_h_t copy_vobh = nullptr;
            tbs_dbid_t copy = 0;
            // A copy whose master cannot be had is counted as it is found.
            (void)utl_get_mastered_obj(ends[i], objects[i], &copy_vobh, &copy);
            status = append(vobhs, *count, copy_vobh);
            if (status == TBS_ST_OK) status = append(dbids, *count, copy);
            if (status == TBS_ST_OK) ++*count;
        }
        if (status != TBS_ST_OK) {
            ob_cursor_close(vobh, &cursor);
            return status;
        }
    } while (cursor != nullptr);
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t ob_get_global_hierarchy(vob_vob_h_t vobh, tbs_dbid_t type, vob_vob_h_t *global_vobh,
                                                tbs_dbid_t *global_type, int *count, vob_vob_h_t **vobhs,
                                                tbs_dbid_t **dbids) {
    constexpr const char *routine = "ob_get_global_hierarchy";
    ob_trace_called(kTag, routine);
    // vobhs and dbids must already point to growable arrays, which are appended to. *count
    // restarts at 0, so earlier contents are overwritten from the start.
    if (global_vobh == nullptr || global_type == nullptr || count == nullptr || vobhs == nullptr ||
        *vobhs == nullptr || dbids == nullptr || *dbids == nullptr) {
        OB_INT_ERROR(kTag, ob_vob::kSource, TBS_MSG_INVALID_ARG, routine);
        return TBS_ST_INVALID_ARG;
    }
    *global_vobh = nullptr;
    *global_type = 0;
    *count = 0;
    int globalness = TYPE_ORDINARY;
    if (const tbs_status_t status = type_get_globalness(vobh, type, &globalness); status != TBS_ST_OK) return status;
    vob_vob_h_t definition_vobh = vobh;
    tbs_dbid_t definition = type;
    // A global type is its own definition, and a local copy is resolved to its global type. An
    // ordinary type, or any other value, gives TBS_ST_NOT_FOUND with the outputs already cleared.
    switch (globalness) {
        case TYPE_GLOBAL: break;
        case TYPE_LOCAL_COPY:
            if (const tbs_status_t status = type_find_gtype(vobh, type, &definition_vobh, &definition);
                status != TBS_ST_OK) {
                return status;
            }
            break;
        default: return TBS_ST_NOT_FOUND;
    }
    // A definition whose master cannot be had is taken where it was found.
    (void)utl_get_mastered_obj(definition_vobh, definition, global_vobh, global_type);
    // The copies are gathered from the VOB that holds the mastered definition, not from the VOB
    // that was passed in.
    return local_copies(*global_vobh, *global_type, count, vobhs, dbids);
}
