// The activities whose change set holds a version and the versions of an activity's change
// set, over the Change hyperlinks between them.
#include "../read_frame.h"
#include "kssvclib/grow_array.h"
#include "kssvclib/imsg.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "utl_vocab.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/vob_ob.h"
#include "vobstorlib/vob_ob_vob.h"
#include "vobstorlib/vob_obj.h"
#include "vobstorlib/vob_utl_client.h"
#include "vobstorlib/vob_ver.h"

namespace {

// Module identity passed to vob_read::internal_error when project_vob_cset refuses a call.
constexpr vob_read::Module kModule{"vob", "vob_utl_cset"};
// Index passed to vob_ob_get_wk_obj to get the dbid of the hyperlink type that for_each_change_end
// follows.
constexpr int kWkChangeHltype = 25;
// Most hyperlink ends returned by one vob_obj_next_hlink_objs call; it also sizes the stack arrays
// in for_each_change_end.
constexpr int kChangeBatch = 32;
// VOB type from map_get_vob_type for which both change-set reads refuse through project_vob_cset.
constexpr int kProjectVob = 2;
// Size of the activity-name buffer used in the unavailable-version warning.
constexpr size_t kNameSize = 1024;

// Two parallel growable heap arrays of VOB handles and dbids, freed unless handed over.
class HandleDbidArrays {
public:
    // capacity is only the starting size used when the first add creates the arrays; later adds
    // grow them through grow_array_reserve to count_ + 1.
    explicit HandleDbidArrays(size_t capacity) : capacity_(capacity) {}
    // Copying is deleted because two copies would free the same arrays in their destructors.
    HandleDbidArrays(const HandleDbidArrays &) = delete;
    HandleDbidArrays &operator=(const HandleDbidArrays &) = delete;
    // Frees whatever give has not handed over; after give both pointers are null.
    ~HandleDbidArrays() {
        grow_array_free(vobs_);
        grow_array_free(dbids_);
    }

    tbs_status_t add(vob_vob_h_t vobh, tbs_dbid_t dbid) {
        // The arrays are created on the first add, so an instance that never adds allocates
        // nothing.
        if (vobs_ == nullptr) {
            vobs_ = static_cast<vob_vob_h_t *>(grow_array_create(STG_AREA_HEAP, sizeof *vobs_, capacity_));
            dbids_ = static_cast<tbs_dbid_t *>(grow_array_create(STG_AREA_HEAP, sizeof *dbids_, capacity_));
        } else {
            // When a reserve yields null the old array pointer is kept, and the capacity check
            // below then reports the shortfall.
            if (void *grown = grow_array_reserve(vobs_, count_ + 1)) vobs_ = static_cast<vob_vob_h_t *>(grown);
            if (void *grown = grow_array_reserve(dbids_, count_ + 1)) dbids_ = static_cast<tbs_dbid_t *>(grown);
        }
        // Both arrays are checked, since either creation or growth can fail alone; count_ rises
        // only when both slots exist, keeping the arrays parallel.
        if (vobs_ == nullptr || dbids_ == nullptr || grow_array_capacity(vobs_) <= count_ ||
            grow_array_capacity(dbids_) <= count_) {
            return TBS_ST_NO_MEMORY;
        }
        vobs_[count_] = vobh;
        dbids_[count_] = dbid;
        ++count_;
        return TBS_ST_OK;
    }
    // Hands both arrays to the caller, who then owns them, and empties this object so its
    // destructor frees nothing handed out; with no adds both outputs are null.
    void give(vob_vob_h_t **vobs, tbs_dbid_t **dbids) {
        *vobs = vobs_;
        *dbids = dbids_;
        vobs_ = nullptr;
        dbids_ = nullptr;
    }

private:
    size_t capacity_;
    // Filled slots, the same number in both arrays.
    size_t count_ = 0;
    vob_vob_h_t *vobs_ = nullptr;
    tbs_dbid_t *dbids_ = nullptr;
};

// The change-set reads of a project VOB belong to the process layer, which this library does
// not reach yet.
tbs_status_t project_vob_cset(int line) {
    // Logs an internal error carrying the caller's line and reports TBS_ST_NOT_APPLICABLE.
    vob_read::internal_error(kModule, line);
    return TBS_ST_NOT_APPLICABLE;
}

// Calls each(vobh, dbid, unavailable, batch count) for every object at the other end of the
// object's Change hyperlinks in direction.
template <class Each>
tbs_status_t for_each_change_end(vob_vob_h_t vobh, tbs_dbid_t object, int direction, Each each) {
    tbs_dbid_t hltype = 0;
    // If the hyperlink type cannot be found, the loop never runs and that status is returned.
    tbs_status_t status = vob_ob_get_wk_obj(vobh, kWkChangeHltype, &hltype);
    ob_cursor_t *cursor = nullptr;
    // One batch of results, refilled on each call from the position kept in cursor.
    vob_vob_h_t vobs[kChangeBatch];
    tbs_dbid_t dbids[kChangeBatch];
    int unavailable[kChangeBatch];
    while (status == TBS_ST_OK) {
        int count = 0;
        status = vob_obj_next_hlink_objs(vobh, object, hltype, direction, &cursor, kChangeBatch, vobs, dbids,
                                         unavailable, &count);
        // Stops at the first callback failure; passing count lets the callback see how many ends
        // this batch held.
        for (int i = 0; i < count && status == TBS_ST_OK; ++i) status = each(vobs[i], dbids[i], unavailable[i], count);
        // A null cursor after a read means the scan is done; otherwise the next batch is read
        // while status is still OK.
        if (cursor == nullptr) break;
    }
    // A scan cut short by an error can leave the cursor open, so it is closed here.
    if (cursor != nullptr) vob_ob_cursor_close(vobh, &cursor);
    return status;
}

}  // namespace

extern "C" {

tbs_status_t vob_utl_get_activities(vob_vob_h_t vobh, tbs_dbid_t version, int quiet, int *count,
                                    vob_vob_h_t **vobs, tbs_dbid_t **activities, int *unavailable_count) {
    *count = 0;
    *vobs = nullptr;
    *activities = nullptr;
    *unavailable_count = 0;
    // Starts with room for two activities and grows as needed.
    HandleDbidArrays found(2);
    // Read once, from the VOB of the first available activity, and reused for all later ones.
    int vob_type = -1;
    bool check_membership = false;
    tbs_status_t status = for_each_change_end(
        vobh, version, OBJ_HLINK_TO_OBJ,
        [&](vob_vob_h_t act_vobh, tbs_dbid_t activity, int unavailable, int batch) -> tbs_status_t {
            // Unreachable activities are counted, and warned about unless quiet, but not returned.
            if (unavailable != 0) {
                ++*unavailable_count;
                if (!quiet) imsg_print(IMSG_WARNING, _utl_vob_msg_table_adr(), utl_vocab::k_msg_act_unavailable);
                return TBS_ST_OK;
            }
            if (vob_type < 0) {
                if (const tbs_status_t read = map_get_vob_type(act_vobh, &vob_type); read != TBS_ST_OK) return read;
            }
            // Once any batch holds more than one activity, the flag stays set for the rest of the
            // scan; a batch of 3 sets it, a batch of 1 does not.
            if (batch > 1) check_membership = true;
            // In a project VOB a Change hyperlink alone does not put the version in the set.
            if (vob_type == kProjectVob && check_membership) {
                return project_vob_cset(__LINE__);
            }
            const tbs_status_t added = found.add(act_vobh, activity);
            // count rises only for added activities, so it matches the array length.
            if (added == TBS_ST_OK) ++*count;
            return added;
        });
    if (status != TBS_ST_OK) {
        *count = 0;
        return status;
    }
    found.give(vobs, activities);
    return TBS_ST_OK;
}

tbs_status_t vob_utl_get_change_set(vob_vob_h_t vobh, tbs_dbid_t activity, int checkouts_only,
                                    const tbs_uuid_t *view_uuid, int quiet, vob_vob_h_t **vobs,
                                    tbs_dbid_t **versions, int *count, int *unavailable_count) {
    *count = 0;
    *unavailable_count = 0;
    // Either output may be null; versions are collected only when both are given, and count still
    // reports how many matched.
    if (vobs != nullptr) *vobs = nullptr;
    if (versions != nullptr) *versions = nullptr;
    int vob_type = 0;
    tbs_status_t status = map_get_vob_type(vobh, &vob_type);
    if (status != TBS_ST_OK) return status;
    // Project VOBs are refused before any hyperlink is read.
    if (vob_type == kProjectVob) return project_vob_cset(__LINE__);

    // A null view or the null uuid means checkouts from any view count.
    const bool one_view = view_uuid != nullptr && !tbs_uuid_eq(view_uuid, &TBS_UUID_NULL);
    const bool wanted = versions != nullptr && vobs != nullptr;
    HandleDbidArrays found(4);
    status = for_each_change_end(
        vobh, activity, OBJ_HLINK_FROM_OBJ,
        [&](vob_vob_h_t ver_vobh, tbs_dbid_t version, int unavailable, int) -> tbs_status_t {
            if (unavailable != 0) {
                ++*unavailable_count;
                if (!quiet) {
                    char name[kNameSize];
                    // The warning names the activity, falling back to the message table's text
                    // when its name cannot be read.
                    if (vob_obj_get_name(vobh, activity, sizeof name, name) != TBS_ST_OK) {
                        strutl_cpy_buf(sizeof name, name,
                                       _utl_vob_msg_table_adr()->texts[utl_vocab::k_msg_name_unavailable]);
                    }
                    imsg_print(IMSG_WARNING, _utl_vob_msg_table_adr(), utl_vocab::k_msg_cset_ver_unavailable, name);
                }
                return TBS_ST_OK;
            }
            // With checkouts_only, a version without checkout info is skipped, and with one_view
            // so is one checked out in another view.
            if (checkouts_only) {
                ver_ckout_info_t checkout{};
                const tbs_status_t read = vob_ver_get_ckout_info(ver_vobh, version, &checkout);
                // TBS_ST_NOT_FOUND here means not checked out and is not an error.
                if (read == TBS_ST_NOT_FOUND) return TBS_ST_OK;
                if (read != TBS_ST_OK) return read;
                if (one_view && !tbs_uuid_eq(&checkout.view_uuid, view_uuid)) return TBS_ST_OK;
            }
            // Counted before the add; if the add fails, the failure path below zeroes count
            // anyway.
            ++*count;
            return wanted ? found.add(ver_vobh, version) : TBS_ST_OK;
        });
    if (status != TBS_ST_OK) {
        *count = 0;
        return status;
    }
    if (wanted) found.give(vobs, versions);
    return TBS_ST_OK;
}

}  // extern "C"
