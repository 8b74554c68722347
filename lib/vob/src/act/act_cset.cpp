// Change sets of activities below feature level 7: the change-set list, and the reads of what a
// change set holds, shared with the change-set activities of pfl/.
#include <cstring>
#include <vector>

#include "../vob_call.h"
#include "act_cset_internal.h"
#include "act_vob_modcnt.h"
#include "../chkpnt/chkpnt_internal.h"
#include "dbwirelib/db_process_model_procs.h"
#include "kssvclib/grow_array.h"
#include "kssvclib/hash.h"
#include "../proc/process_write.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/act.h"
#include "vobstorlib/act_cset.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/obj_pname.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/pfl_activity.h"
#include "vobstorlib/utl_d.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/vob_hlink.h"

namespace vob_cset {

namespace {

// Well-known hyperlink type passed to obj_find_wk_hlink and hlink_create_wk, so find_change,
// add_ver and rm_ver all look up and make the same kind of link between an activity and a version.
constexpr int kWkChangeHltype = 25;
// Size of the buffer warn_unavailable fills with the activity name, or with the fallback text when
// no name is found.
constexpr size_t kNameSize = 1024;
// Bucket count for the hash of removed hyperlinks built on each walk_range call.
constexpr size_t kRangeBuckets = 64;

// A change set read with area 1, released when the object goes.
class HeapList {
public:
    // Holds only a reference to the model, so the Model passed in must outlive this list.
    HeapList(const Model &model, vob_vob_h_t vobh) : model_(model), vobh_(vobh) {}
    HeapList(const HeapList &) = delete;
    HeapList &operator=(const HeapList &) = delete;
    // Runs on every exit path, so callers can return early after read without freeing. It hands
    // whatever read left in entries_ and count_ back through the model's free_list, even when read
    // failed.
    ~HeapList() { model_.free_list(vobh_, entries_, count_); }

    tbs_status_t read(tbs_dbid_t activity) {
        // Always reads into the heap, which is why the destructor can free with the model's
        // free_list.
        return model_.get_list(vobh_, activity, STG_AREA_HEAP, &entries_, &count_);
    }
    const vob_timeline_t *entries() const { return entries_; }
    u_int count() const { return count_; }

private:
    const Model &model_;
    vob_vob_h_t vobh_;
    vob_timeline_t *entries_ = nullptr;
    u_int count_ = 0;
};

// Two word arrays taken from an area, released on failure when the area is the heap.
class RangeArrays {
public:
    // size is the number of slots in each array, to - from in walk_range; nothing is allocated
    // until take.
    RangeArrays(stg_area_t area, u_int size) : area_(area), size_(size) {}
    RangeArrays(const RangeArrays &) = delete;
    RangeArrays &operator=(const RangeArrays &) = delete;
    // Only heap arrays are freed here; arrays in any other area stay with that area. After give
    // both pointers are null, so a handed-over pair is not freed.
    ~RangeArrays() {
        if (area_ == STG_AREA_HEAP) {
            stg_free(hlinks_);
            stg_free(hashes_);
        }
    }

    // A size of zero allocates nothing and succeeds with both pointers null, so an empty range
    // yields null outputs and a count of 0. If either allocation fails, the one that worked is
    // released by the destructor when the area is the heap.
    bool take() {
        if (size_ == 0) return true;
        hlinks_ = static_cast<tbs_dbid_t *>(stg_alloc(area_, sizeof(tbs_dbid_t) * size_));
        hashes_ = static_cast<uint32_t *>(stg_alloc(area_, sizeof(uint32_t) * size_));
        return hlinks_ != nullptr && hashes_ != nullptr;
    }
    // at must be below the size given to the constructor; walk_range keeps that because it stores
    // at most one entry per index in [from, to).
    void put(u_int at, tbs_dbid_t hlink, uint32_t hash) {
        hlinks_[at] = hlink;
        hashes_[at] = hash;
    }
    // Moves ownership to the caller and nulls the members so the destructor frees nothing.
    void give(tbs_dbid_t **hlinks, uint32_t **hashes) {
        *hlinks = hlinks_;
        *hashes = hashes_;
        hlinks_ = nullptr;
        hashes_ = nullptr;
    }

private:
    stg_area_t area_;
    u_int size_;
    tbs_dbid_t *hlinks_ = nullptr;
    uint32_t *hashes_ = nullptr;
};

// The range walk over a list in hand (see vob_act_cset_in_range).
tbs_status_t walk_range(const Model &model, const char *name, const vob_timeline_t *entries, u_int size,
                        u_int from, u_int to, stg_area_t area, tbs_dbid_t **hlinks, uint32_t **hashes, u_int *count,
                        tbs_boolean_t *incomplete) {
    // to past the list end is an internal error, while an inverted range is the caller's bad
    // argument; from == to is valid and returns an empty result.
    if (to > size) return vob_read::internal_error(model.module, __LINE__);
    if (from > to) return vob_read::invalid_arg(model.module, name, __LINE__);
    // One slot per entry in the range is the most that can be kept, since each index adds at most
    // one pair.
    RangeArrays out(area, to - from);
    if (!out.take()) return TBS_ST_NO_MEMORY;
    // The removed set is local to this call and deleted before return on every path after it is
    // made.
    hash_table_t *removed = hash_int_create(kRangeBuckets, 0);
    if (removed == nullptr) return TBS_ST_NO_MEMORY;
    // found counts kept adds and is the next free slot in out. The loop runs i from to-1 down to
    // from, so for from=2, to=5 it visits 4, 3 and 2.
    u_int found = 0;
    tbs_status_t status = TBS_ST_OK;
    // Latest first: a remove hides the adds of its hyperlink before it.
    for (u_int i = to; i-- > from && status == TBS_ST_OK;) {
        // A dbid of 0 marks an entry whose hyperlink is gone. It is skipped and only raises
        // *incomplete, which the caller cleared beforehand.
        const vob_timeline_t &entry = entries[i];
        if (entry.dbid == 0) {
            *incomplete = 1;
        } else if (entry.kind == VOB_CSET_ENT_REMOVE_VER_ARROW) {
            // Each remove records its hyperlink dbid, so an earlier add of the same hyperlink met
            // later in the walk can be dropped.
            void *slot = nullptr;
            if (hash_int_enter(removed, entry.dbid, &slot) < 0) status = TBS_ST_NO_MEMORY;
        } else if (entry.kind != VOB_CSET_ENT_ADD_VER_ARROW) {
            // Only add and remove entries may appear in the range; any other kind stops the walk
            // with an internal error.
            status = vob_read::internal_error(model.module, __LINE__);
        } else if (hash_int_free(removed, entry.dbid) == 0) {
            // An add is kept only when hash_int_free reports 0 for its dbid. The second array
            // receives the entry's time, narrowed to 32 bits.
            out.put(found++, entry.dbid, static_cast<uint32_t>(entry.time));
        }
    }
    // Deleted before the status check so the set is released on failure as well.
    hash_delete_ht(removed);
    if (status != TBS_ST_OK) return status;
    // Outputs are written only on success; on failure they keep whatever values the caller set
    // beforehand.
    out.give(hlinks, hashes);
    *count = found;
    return TBS_ST_OK;
}

// Called from get_vers when some versions could not be reached. If obj_get_any_name fails or
// returns an empty name, the model's no-name text is put in the buffer so the warning always names
// something.
void warn_unavailable(const Model &model, vob_vob_h_t vobh, tbs_dbid_t activity) {
    char name[kNameSize] = "";
    if (obj_get_any_name(vobh, activity, nullptr, 1, sizeof name, name) != TBS_ST_OK || name[0] == '\0') {
        imsg_snprintf(name, sizeof name, model.catalog(), model.no_name_text);
    }
    imsg_print(IMSG_WARNING, model.catalog(), model.unavailable_text, name);
}

// The checkout of version was made in the view.
tbs_status_t checked_out_in(const Model &model, vob_vob_h_t vobh, tbs_dbid_t version, const tbs_uuid_t &view,
                            bool *in) {
    // A version with no checkout record is treated as an internal error, because only checkout
    // entries reach this check.
    ver_ckout_info_t checkout{};
    const tbs_status_t status = ver_get_ckout_info(vobh, version, &checkout);
    if (status == TBS_ST_NOT_FOUND) return vob_read::internal_error(model.module, __LINE__);
    if (status != TBS_ST_OK) return status;
    *in = tbs_uuid_eq(&checkout.view_uuid, &view) != 0;
    return TBS_ST_OK;
}

}  // namespace

// Frees whatever add built and give did not hand over; after give both members are null.
HandleDbidArrays::~HandleDbidArrays() {
    grow_array_free(vobs_);
    grow_array_free(dbids_);
}

// The first call creates both arrays with the capacity from the constructor. Later calls reserve
// one more slot and keep the old pointer when reserve returns null, so the capacity check below,
// not the pointer, detects that case. Both arrays always hold count_ matching entries.
tbs_status_t HandleDbidArrays::add(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    if (vobs_ == nullptr) {
        vobs_ = static_cast<vob_vob_h_t *>(grow_array_create(STG_AREA_HEAP, sizeof *vobs_, capacity_));
        dbids_ = static_cast<tbs_dbid_t *>(grow_array_create(STG_AREA_HEAP, sizeof *dbids_, capacity_));
    } else {
        if (void *grown = grow_array_reserve(vobs_, count_ + 1)) vobs_ = static_cast<vob_vob_h_t *>(grown);
        if (void *grown = grow_array_reserve(dbids_, count_ + 1)) dbids_ = static_cast<tbs_dbid_t *>(grown);
    }
    if (vobs_ == nullptr || dbids_ == nullptr || grow_array_capacity(vobs_) <= count_ ||
        grow_array_capacity(dbids_) <= count_) {
        return TBS_ST_NO_MEMORY;
    }
    // Written only after both arrays have been shown to have room at index count_.
    vobs_[count_] = vobh;
    dbids_[count_] = dbid;
    ++count_;
    return TBS_ST_OK;
}

// Passes both arrays to the caller, who then owns them; count_ is not reset.
void HandleDbidArrays::give(vob_vob_h_t **vobs, tbs_dbid_t **dbids) {
    *vobs = vobs_;
    *dbids = dbids_;
    vobs_ = nullptr;
    dbids_ = nullptr;
}

// Finds the well-known hyperlink from the activity to the version and the arrow handle on its
// activity side, the dbid that change-set entries store. A missing hyperlink is not an error: it
// returns TBS_ST_OK with *link zeroed, so callers test link->handle.
tbs_status_t find_change(const vob_read::Module &module, vob_vob_h_t act_vobh, tbs_dbid_t activity,
                         vob_vob_h_t ver_vobh, tbs_dbid_t version, ChangeLink *link) {
    *link = ChangeLink{};
    vob_vob_h_t home = nullptr;
    tbs_dbid_t hlink = 0;
    tbs_status_t status = obj_find_wk_hlink(act_vobh, activity, ver_vobh, version, kWkChangeHltype, &home, &hlink);
    if (status == TBS_ST_NOT_FOUND) return TBS_ST_OK;
    if (status != TBS_ST_OK) return status;
    hlink_info_t info{};
    // The hyperlink info is fetched into the heap and released with hlink_free_hlink_info before
    // handle is checked, so an error return does not leave it allocated.
    if (status = hlink_get_info(home, hlink, STG_AREA_HEAP, 0, &info); status != TBS_ST_OK) return status;
    tbs_dbid_t handle = 0;
    // The handle is taken only when the from end lies in the activity's VOB; a link whose from
    // side is elsewhere yields 0 and an internal error.
    if (info.from_vobh == act_vobh && info.from_arrow != nullptr) handle = info.from_arrow->arrow;
    hlink_free_hlink_info(&info);
    if (handle == 0) return vob_read::internal_error(module, __LINE__);
    *link = ChangeLink{home, hlink, handle};
    return TBS_ST_OK;
}

// Clears every output first, then checks arguments, so even an invalid call leaves null arrays and
// a zero count. It reads the whole change-set list into the heap and walks only [from, to).
tbs_status_t in_range(const Model &model, const char *name, vob_vob_h_t vobh, tbs_dbid_t activity, u_int from,
                      u_int to, stg_area_t area, tbs_dbid_t **hlinks, uint32_t **hashes, u_int *count,
                      tbs_boolean_t *incomplete) {
    if (const tbs_status_t status = vob_read::check_outputs(model.module, name, __LINE__, hlinks, hashes, count,
                                                            incomplete);
        status != TBS_ST_OK) {
        return status;
    }
    *hlinks = nullptr;
    *hashes = nullptr;
    *count = 0;
    *incomplete = 0;
    // Checked after the outputs are cleared because the outputs must already be valid pointers,
    // which check_outputs verifies.
    if (vobh == nullptr || activity == 0 || area == STG_AREA_NULL) {
        return vob_read::invalid_arg(model.module, name, __LINE__);
    }
    if (const tbs_status_t status = vob_process::require_project_vob(vobh, name); status != TBS_ST_OK) return status;
    HeapList list(model, vobh);
    if (const tbs_status_t status = list.read(activity); status != TBS_ST_OK) return status;
    // The list stays owned by the HeapList and is freed on return; walk_range copies what it keeps
    // into the arrays it hands out.
    return walk_range(model, name, list.entries(), list.count(), from, to, area, hlinks, hashes, count, incomplete);
}

// Answers whether the version is currently in the activity's change set by finding the hyperlink's
// handle, then scanning the list for that handle's most recent entry.
tbs_status_t ver_in_cset(const Model &model, const char *name, vob_vob_h_t act_vobh, tbs_dbid_t activity,
                         vob_vob_h_t ver_vobh, tbs_dbid_t version, tbs_boolean_t *in) {
    if (const tbs_status_t status = vob_read::enter(model.module, name, __LINE__, in); status != TBS_ST_OK) {
        return status;
    }
    if (act_vobh == nullptr || activity == 0 || ver_vobh == nullptr || version == 0) {
        return vob_read::invalid_arg(model.module, name, __LINE__);
    }
    if (const tbs_status_t status = vob_process::require_project_vob(act_vobh, name); status != TBS_ST_OK) {
        return status;
    }
    ChangeLink link;
    // With no hyperlink, find_change returns OK and a zero handle. This returns that OK without
    // touching *in again, so the answer is whatever vob_read::enter left there.
    if (const tbs_status_t status = find_change(model.module, act_vobh, activity, ver_vobh, version, &link);
        status != TBS_ST_OK || link.handle == 0) {
        return status;
    }
    const tbs_dbid_t handle = link.handle;
    HeapList list(model, act_vobh);
    if (const tbs_status_t status = list.read(activity); status != TBS_ST_OK) return status;
    // The latest entry of the hyperlink, checkout entries included, decides.
    for (u_int i = list.count(); i-- > 0;) {
        // The first match from the end is the latest. An add means the version is in the set; a
        // remove means it is not.
        if (list.entries()[i].dbid == handle) {
            *in = list.entries()[i].kind == VOB_CSET_ENT_ADD_VER_ARROW ? 1 : 0;
            return TBS_ST_OK;
        }
    }
    // A hyperlink that exists but has no entry in the list is treated as an internal error.
    return vob_read::internal_error(model.module, __LINE__);
}

// Lists the versions of the change set that still count, reading the whole list or only the part
// past the committed count. It then resolves each kept hyperlink to its version, optionally keeps
// only versions checked out in one view, and returns the handle and dbid arrays. count is how many
// were listed; unavailable is how many hyperlinks had no reachable end.
tbs_status_t get_vers(const Model &model, const char *name, vob_vob_h_t vobh, tbs_dbid_t activity,
                      int checkouts_only, const tbs_uuid_t *view_uuid, int quiet, vob_vob_h_t **vobs,
                      tbs_dbid_t **versions, int *count, int *unavailable) {
    if (const tbs_status_t status = vob_read::check_outputs(model.module, name, __LINE__, count, unavailable);
        status != TBS_ST_OK) {
        return status;
    }
    *count = 0;
    *unavailable = 0;
    // vobs and versions may be null; then only the counts are returned, so they are cleared only
    // when given.
    if (vobs != nullptr) *vobs = nullptr;
    if (versions != nullptr) *versions = nullptr;
    if (vobh == nullptr || activity == 0) return vob_read::invalid_arg(model.module, name, __LINE__);
    if (const tbs_status_t status = vob_process::require_project_vob(vobh, name); status != TBS_ST_OK) return status;

    HeapList list(model, vobh);
    if (const tbs_status_t status = list.read(activity); status != TBS_ST_OK) return status;
    // With checkouts_only, the walk starts at the committed count, so only entries after the
    // committed ones are examined. For example, committed 3 of 5 entries walks indexes 4 and 3.
    u_int from = 0;
    if (checkouts_only) {
        if (const tbs_status_t status = model.committed(vobh, activity, &from); status != TBS_ST_OK) return status;
    }
    tbs_dbid_t *hlinks = nullptr;
    uint32_t *hashes = nullptr;
    u_int size = 0;
    tbs_boolean_t incomplete = 0;
    if (const tbs_status_t status = walk_range(model, name, list.entries(), list.count(), from, list.count(),
                                               STG_AREA_HEAP, &hlinks, &hashes, &size, &incomplete);
        status != TBS_ST_OK) {
        return status;
    }
    // Only the hyperlink dbids are needed here, so the times are dropped at once.
    stg_free(hashes);
    std::vector<vob_vob_h_t> ends(size);
    std::vector<tbs_dbid_t> objects(size);
    // With an empty result, walk_range allocated nothing, so there is nothing to resolve or free.
    if (size > 0) {
        int lost = 0;
        const tbs_status_t fetched = hlink_hlinkhs_get_objs(vobh, hlinks, static_cast<int>(size), 1, 1, quiet,
                                                            ends.data(), objects.data(), &lost);
        // Freed before the status check so a failed fetch does not keep the array.
        stg_free(hlinks);
        if (fetched != TBS_ST_OK) return fetched;
    }

    // The view filter applies only to checkout listings given a non-null, non-nil view UUID;
    // otherwise every resolved version is kept.
    const bool one_view = checkouts_only && view_uuid != nullptr && !tbs_uuid_eq(view_uuid, &TBS_UUID_NULL);
    const bool wanted = vobs != nullptr && versions != nullptr;
    // Starts with room for 4 pairs and grows one slot at a time in add; anything not handed over
    // is freed when found goes out of scope.
    HandleDbidArrays found(4);
    int listed = 0;
    int missing = 0;
    for (u_int i = 0; i < size; ++i) {
        // An unresolved end counts as unavailable and is never listed, but the loop goes on with
        // the rest.
        if (ends[i] == nullptr) {
            ++missing;
            continue;
        }
        if (one_view) {
            bool in_view = false;
            if (const tbs_status_t status = checked_out_in(model, ends[i], objects[i], *view_uuid, &in_view);
                status != TBS_ST_OK) {
                return status;
            }
            if (!in_view) continue;
        }
        // Pairs are gathered only when the caller asked for arrays; listed still counts every kept
        // version.
        if (wanted) {
            if (const tbs_status_t status = found.add(ends[i], objects[i]); status != TBS_ST_OK) return status;
        }
        ++listed;
    }
    // At most one warning per call, however many versions are missing, and none when quiet is set.
    if (missing > 0 && !quiet) warn_unavailable(model, vobh, activity);
    // Handed over only after the loop, so an early error return leaves the caller's pointers null
    // and frees the partial arrays.
    if (wanted) found.give(vobs, versions);
    *count = listed;
    *unavailable = missing;
    return TBS_ST_OK;
}

namespace {

// The component root directory element of the version's element; none is an internal error
// naming message of the "vob" catalog, 1001.
tbs_status_t component_root(const vob_read::Module &module, vob_vob_h_t ver_vobh, tbs_dbid_t version, int message,
                            tbs_dbid_t *crde) {
    // Goes from version to element to that element's component root directory element. An error
    // from either lookup passes through unlogged, while a zero result is logged with the caller's
    // message and returns TBS_ST_FAILED.
    tbs_dbid_t element = 0;
    if (const tbs_status_t status = ver_get_elem(ver_vobh, version, &element); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = elem_get_crde(ver_vobh, element, crde); status != TBS_ST_OK) return status;
    if (*crde != 0) return TBS_ST_OK;
    tbs_log_int_error(module.tag, _vob_vob_msg_table_adr(), message, module.source, __LINE__, 0);
    return TBS_ST_FAILED;
}

}  // namespace

// Adds the version to the change set: it makes sure the well-known hyperlink exists, then, in a
// project VOB only, records an add entry through add_entry using the hyperlink's arrow handle and
// the component root.
tbs_status_t add_ver(const vob_read::Module &module, AddEntry add_entry, vob_vob_h_t act_vobh, tbs_dbid_t activity,
                     vob_vob_h_t ver_vobh, tbs_dbid_t version, tbs_boolean_t checkout, const vob_event_info_t *event) {
    ChangeLink link;
    if (const tbs_status_t status = find_change(module, act_vobh, activity, ver_vobh, version, &link);
        status != TBS_ST_OK) {
        return status;
    }
    if (link.handle == 0) {
        // hlink_create_wk gives back the new hyperlink dbid, but the arrow handle is needed, so
        // find_change runs again to read it. Still finding nothing is an internal error.
        tbs_dbid_t made = 0;
        if (const tbs_status_t status = hlink_create_wk(act_vobh, activity, ver_vobh, version, kWkChangeHltype, event,
                                                        &made);
            status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = find_change(module, act_vobh, activity, ver_vobh, version, &link);
            status != TBS_ST_OK) {
            return status;
        }
        if (link.handle == 0) return vob_read::internal_error(module, __LINE__);
    }
    // The VOB type of the activity's VOB decides whether an entry is written at all.
    int type = 0;
    if (const tbs_status_t status = map_get_vob_type(act_vobh, &type); status != TBS_ST_OK) return status;
    // Elsewhere the hyperlink alone is the change.
    if (type != MAP_VOB_PROJECT) return TBS_ST_OK;
    tbs_dbid_t crde = 0;
    if (const tbs_status_t status = component_root(module, ver_vobh, version, VOB_MSG_CSET_ADD_NO_COMPONENT, &crde);
        status != TBS_ST_OK) {
        return status;
    }
    // An existing hyperlink is not an error; a second add still appends another add entry for the
    // same handle.
    return add_entry(act_vobh, activity, VOB_CSET_ENT_ADD_VER_ARROW, link.handle, ver_vobh, crde, checkout, event,
                     nullptr);
}

// Removes the version from the change set. With no hyperlink it returns TBS_ST_NOT_FOUND. In a
// process VOB it deletes the hyperlink through vob_hlink_delete_pfl and returns. In a project VOB
// it appends a remove entry, and for a checkout it also deletes the hyperlink. Any other VOB type
// is logged as unknown and fails.
tbs_status_t rm_ver(const vob_read::Module &module, AddEntry add_entry, vob_vob_h_t act_vobh, tbs_dbid_t activity,
                    vob_vob_h_t ver_vobh, tbs_dbid_t version, tbs_boolean_t checkout, const char *text,
                    const vob_event_info_t *event) {
    ChangeLink link;
    if (const tbs_status_t status = find_change(module, act_vobh, activity, ver_vobh, version, &link);
        status != TBS_ST_OK) {
        return status;
    }
    if (link.handle == 0) return TBS_ST_NOT_FOUND;
    int type = 0;
    if (const tbs_status_t status = map_get_vob_type(act_vobh, &type); status != TBS_ST_OK) return status;
    if (type == MAP_VOB_PROCESS) return vob_hlink_delete_pfl(link.home, link.hlink, text, event);
    if (type != MAP_VOB_PROJECT) {
        tbs_log_int_error(module.tag, _vob_vob_msg_table_adr(), VOB_MSG_UNKNOWN_VOB_TYPE, module.source, __LINE__, 0,
                          type);
        return TBS_ST_FAILED;
    }
    tbs_dbid_t crde = 0;
    if (const tbs_status_t status = component_root(module, ver_vobh, version, VOB_MSG_CSET_REMOVE_NO_COMPONENT, &crde);
        status != TBS_ST_OK) {
        return status;
    }
    // The remove entry is written before any hyperlink delete, because it records link.handle. A
    // failure here, or a plain remove, returns at once and keeps the hyperlink.
    if (const tbs_status_t status = add_entry(act_vobh, activity, VOB_CSET_ENT_REMOVE_VER_ARROW, link.handle, ver_vobh,
                                              crde, checkout, event, nullptr);
        status != TBS_ST_OK || !checkout) {
        return status;
    }
    // An uncheckout takes the hyperlink away as well.
    return hlink_delete(link.home, link.hlink, 0, 0, 1, 1, 0, event, nullptr, 1);
}

namespace {

// The start of a question about the change set: *answer cleared, the arguments and the gate
// (naming the call), then the committed count.
tbs_status_t committed_of(const Model &model, const char *name, vob_vob_h_t vobh, tbs_dbid_t activity,
                          tbs_boolean_t *answer, u_int *committed) {
    // The committed count is read only after the entry step, the argument check and the project
    // VOB check all pass.
    if (const tbs_status_t status = vob_read::enter(model.module, name, __LINE__, answer); status != TBS_ST_OK) {
        return status;
    }
    if (vobh == nullptr || activity == 0) return vob_read::invalid_arg(model.module, name, __LINE__);
    if (const tbs_status_t status = vob_process::require_project_vob(vobh, name); status != TBS_ST_OK) return status;
    return model.committed(vobh, activity, committed);
}

}  // namespace

// Entries past the committed count are checkouts, so there are some exactly when the list is
// longer. For example, committed 3 with 5 entries gives 1, and committed 5 with 5 gives 0.
tbs_status_t has_cos(const Model &model, const char *name, vob_vob_h_t vobh, tbs_dbid_t activity,
                     tbs_boolean_t *has) {
    u_int committed = 0;
    if (const tbs_status_t status = committed_of(model, name, vobh, activity, has, &committed); status != TBS_ST_OK) {
        return status;
    }
    HeapList list(model, vobh);
    if (const tbs_status_t status = list.read(activity); status != TBS_ST_OK) return status;
    *has = committed < list.count() ? 1 : 0;
    return TBS_ST_OK;
}

// Walks only the committed part, [0, committed), and reports 1 when any add survives the removes
// in it. Entries with a zero dbid are skipped, so they count as nothing.
tbs_status_t has_cis(const Model &model, const char *name, vob_vob_h_t vobh, tbs_dbid_t activity,
                     tbs_boolean_t *has) {
    u_int committed = 0;
    if (const tbs_status_t status = committed_of(model, name, vobh, activity, has, &committed); status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t *hlinks = nullptr;
    uint32_t *hashes = nullptr;
    u_int count = 0;
    tbs_boolean_t incomplete = 0;
    const tbs_status_t status =
        in_range(model, name, vobh, activity, 0, committed, STG_AREA_HEAP, &hlinks, &hashes, &count, &incomplete);
    // in_range clears both arrays to null before anything can fail, so freeing them
    // unconditionally is correct on every path.
    stg_free(hlinks);
    stg_free(hashes);
    if (status == TBS_ST_OK) *has = count > 0 ? 1 : 0;
    return status;
}

// Asks the two questions through the callbacks passed in: pending checkouts first, then committed
// checkins. The set is empty only when neither is found. Checking the activity is left to the
// callbacks.
tbs_status_t is_empty(const Model &model, const char *name, vob_vob_h_t vobh, tbs_dbid_t activity,
                      CsetQuestion checkouts, CsetQuestion checkins, tbs_boolean_t *empty) {
    if (const tbs_status_t status = vob_read::enter(model.module, name, __LINE__, empty); status != TBS_ST_OK) {
        return status;
    }
    if (vobh == nullptr) return vob_read::invalid_arg(model.module, name, __LINE__);
    if (const tbs_status_t status = vob_process::require_project_vob(vobh, name); status != TBS_ST_OK) return status;
    tbs_boolean_t pending = 0;
    // Any pending checkout ends the call here, with *empty left as the entry step set it and the
    // checkin question never asked.
    if (const tbs_status_t status = checkouts(vobh, activity, &pending); status != TBS_ST_OK || pending) {
        return status;
    }
    tbs_boolean_t committed = 0;
    if (const tbs_status_t status = checkins(vobh, activity, &committed); status != TBS_ST_OK) return status;
    *empty = committed ? 0 : 1;
    return TBS_ST_OK;
}

}  // namespace vob_cset

namespace {

// Module tag and source name used in every trace, error and log call of the functions below.
constexpr vob_read::Module kModule{"vob/act", "lib/vob/act_cset"};

constexpr const char *kGetListOperation = "Get activity change set list";
// Used both as the number of children read per cursor step and as the first capacity of ModList.
constexpr int kChildBatch = 150;
constexpr int kMsgVerUnavailable = 82;  // "vob/act": activity name

// The committed count of the activity's change set, read through act_get_info. It is the boundary
// between committed entries and checkouts, and each activity's count in the modification list.
tbs_status_t committed_count(vob_vob_h_t vobh, tbs_dbid_t activity, u_int *count) {
    return act_get_info(vobh, activity, ACT_FETCH_CSET_COUNT, STG_AREA_NULL, nullptr, nullptr, count);
}

// Binds the shared vob_cset code to activities: list read and free through the act_ routines, the
// committed count above, and the message table and texts used for the unavailable warning.
const vob_cset::Model kModel{kModule,           act_get_cset_list,  act_free_cset_list,   committed_count,
                             _act_vob_msg_table_adr, kMsgVerUnavailable, ACT_MSG_NOT_AVAILABLE};

}  // namespace

extern "C" tbs_status_t act_get_cset_list(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area,
                                          vob_timeline_t **entries, u_int *count) {
    constexpr const char *routine = "act_get_cset_list";
    vob_read::trace_called(kModule, routine);
    // count is cleared before the argument check when it can be written, while *entries is set
    // only after entries is known to be non-null.
    if (count != nullptr) *count = 0;
    if (vobh == nullptr || activity == 0 || area == STG_AREA_NULL || entries == nullptr || count == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    *entries = nullptr;
    if (const tbs_status_t status = vob_process::require_project_vob(vobh, kGetListOperation); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kModule, routine);
    // The read level checks that activity really is an activity object before the list is read.
    if (const tbs_status_t status = level.start_checked(__LINE__, activity, {VOB_MTYPE_ACTIVITY});
        status != TBS_ST_OK) {
        return status;
    }
    return vob_cset::read_list(level, activity, area, db_activity_get_timeline, db_activity_free_timeline, entries,
                               count, __LINE__);
}

extern "C" tbs_status_t act_free_cset_list(vob_vob_h_t vobh, vob_timeline_t *entries, u_int count) {
    return vob_cset::free_list(vobh, kModule, "act_free_cset_list", db_activity_free_timeline, entries, count);
}

extern "C" tbs_status_t vob_act_cset_in_range(vob_vob_h_t vobh, tbs_dbid_t activity, u_int from, u_int to,
                                              stg_area_t area, tbs_dbid_t **hlinks, uint32_t **hashes, u_int *count,
                                              tbs_boolean_t *incomplete) {
    constexpr const char *name = "vob_act_cset_in_range";
    // The barrier wraps the shared walk; kModel supplies the list and count routines the walk
    // uses.
    return vob_barrier(name, vobh, [&] {
        return vob_cset::in_range(kModel, name, vobh, activity, from, to, area, hlinks, hashes, count, incomplete);
    });
}

extern "C" tbs_status_t vob_act_ver_in_cset(vob_vob_h_t act_vobh, tbs_dbid_t activity, vob_vob_h_t ver_vobh,
                                            tbs_dbid_t version, tbs_boolean_t *in) {
    constexpr const char *name = "vob_act_ver_in_cset";
    return vob_barrier(name, act_vobh,
                       [&] { return vob_cset::ver_in_cset(kModel, name, act_vobh, activity, ver_vobh, version, in); });
}

extern "C" tbs_status_t vob_act_cset_get_vers(vob_vob_h_t vobh, tbs_dbid_t activity, int checkouts_only,
                                              const tbs_uuid_t *view_uuid, int quiet, vob_vob_h_t **vobs,
                                              tbs_dbid_t **versions, int *count, int *unavailable) {
    constexpr const char *name = "vob_act_cset_get_vers";
    return vob_barrier(name, vobh, [&] {
        return vob_cset::get_vers(kModel, name, vobh, activity, checkouts_only, view_uuid, quiet, vobs, versions,
                                  count, unavailable);
    });
}

namespace {

// The modification list under construction: a growable array of pairs in the caller's area.
class ModList {
public:
    // The array is made in the caller's area because give passes it out as the result. If creation
    // fails, pairs_ is null and the first add reports TBS_ST_NO_MEMORY.
    explicit ModList(stg_area_t area)
        : pairs_(static_cast<vob_checkpoint_cset_list_t *>(
              grow_array_create(area, sizeof(vob_checkpoint_cset_list_t), kChildBatch))) {}
    ModList(const ModList &) = delete;
    ModList &operator=(const ModList &) = delete;
    ~ModList() { grow_array_free(pairs_); }

    // The activity with its count.
    tbs_status_t add(vob_vob_h_t vobh, tbs_dbid_t activity) {
        if (pairs_ == nullptr) return TBS_ST_NO_MEMORY;
        u_int modcnt = 0;
        if (const tbs_status_t status = committed_count(vobh, activity, &modcnt); status != TBS_ST_OK) return status;
        auto *grown = static_cast<vob_checkpoint_cset_list_t *>(grow_array_reserve(pairs_, count_ + 1));
        if (grown == nullptr) return TBS_ST_NO_MEMORY;
        pairs_ = grown;
        pairs_[count_++] = {activity, modcnt};
        return TBS_ST_OK;
    }
    // Only pairs_ is nulled, so the destructor frees nothing after the hand-over.
    void give(vob_checkpoint_cset_list_t **pairs, u_int *count) {
        *pairs = pairs_;
        *count = count_;
        pairs_ = nullptr;
    }

private:
    vob_checkpoint_cset_list_t *pairs_;
    u_int count_ = 0;
};

struct RestartRecord {
    utl_trans_restart_t *record = nullptr;
    // Frees the restart record on every exit from add_children.
    ~RestartRecord() { utl_free_transaction_restart(record); }
};

// The children of activity, batch by batch, each with its count; the read transaction of
// level restarted between batches once its quantum is spent.
tbs_status_t add_children(vob_vob_h_t vobh, tbs_dbid_t activity, vob_read::Level &level, ModList &list) {
    RestartRecord restart;
    if (const tbs_status_t status = utl_setup_transaction_restart(0, 0, &restart.record); status != TBS_ST_OK) {
        return status;
    }
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t batch[kChildBatch];
    tbs_status_t status = TBS_ST_OK;
    do {
        int got = 0;
        status = act_next_child_activities(vobh, activity, &cursor, kChildBatch, batch, &got);
        // An error on any child stops both the batch and the loop, and the cursor is closed below.
        for (int i = 0; status == TBS_ST_OK && i < got; ++i) status = list.add(vobh, batch[i]);
        if (status == TBS_ST_OK && cursor != nullptr) status = utl_restart_trans(restart.record, vobh, level.handle());
    } while (status == TBS_ST_OK && cursor != nullptr);
    // Closes a cursor left open by an error; a finished walk has already nulled it.
    if (cursor != nullptr) ob_cursor_close(vobh, &cursor);
    return status;
}

}  // namespace

extern "C" tbs_status_t act_get_cset_mod_list(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area,
                                              vob_checkpoint_cset_list_t **list, u_int *count) {
    constexpr const char *routine = "act_get_cset_mod_list";
    vob_read::trace_called(kModule, routine);
    // Same output clearing as act_get_cset_list: count first, list only once known to be non-null.
    if (count != nullptr) *count = 0;
    if (vobh == nullptr || activity == 0 || area == STG_AREA_NULL || list == nullptr || count == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    *list = nullptr;
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_checked(__LINE__, activity, {VOB_MTYPE_ACTIVITY});
        status != TBS_ST_OK) {
        return status;
    }
    // The activity itself is always the first pair, followed by its children in cursor order.
    ModList pairs(area);
    tbs_status_t status = pairs.add(vobh, activity);
    if (status == TBS_ST_OK) status = add_children(vobh, activity, level, pairs);
    // Any error goes through level.fail, and the pairs are freed by ModList's destructor.
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // The list is handed out only after the level ends cleanly, so a failed end still frees it.
    if (status = level.end(); status != TBS_ST_OK) return status;
    pairs.give(list, count);
    return TBS_ST_OK;
}

extern "C" tbs_status_t act_get_vob_modcnts(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area, tbs_oid_t **roots,
                                            tbs_oid_t **vobs, uint32_t **counts, int *count) {
    // Reads the per-VOB modification counts through act_vob_modcnt, using the activity's process
    // variable routines.
    return act_vob_modcnt::read_lines(kModule, "act_get_vob_modcnts", vobh, activity, VOB_MTYPE_ACTIVITY,
                                      act_get_process_var, act_free_process_var, area, roots, vobs, counts, count);
}

extern "C" tbs_status_t vob_act_get_cset_list(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area,
                                              vob_timeline_t **entries, u_int *count) {
    // Each vob_act_ wrapper below runs its act_ routine inside vob_barrier for the given VOB.
    return vob_barrier("vob_act_get_cset_list", vobh,
                       [&] { return act_get_cset_list(vobh, activity, area, entries, count); });
}

extern "C" tbs_status_t vob_act_free_cset_list(vob_vob_h_t vobh, vob_timeline_t *entries, u_int count) {
    return vob_barrier("vob_act_free_cset_list", vobh, [&] { return act_free_cset_list(vobh, entries, count); });
}

extern "C" tbs_status_t vob_act_get_cset_mod_list(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area,
                                                  vob_checkpoint_cset_list_t **list, u_int *count) {
    return vob_barrier("vob_act_get_cset_mod_list", vobh,
                       [&] { return act_get_cset_mod_list(vobh, activity, area, list, count); });
}

extern "C" tbs_status_t vob_act_free_cset_mod_list(vob_vob_h_t vobh, vob_checkpoint_cset_list_t *list) {
    return vob_barrier("vob_act_free_cset_mod_list", vobh, [&] { return act_free_cset_mod_list(list); });
}

extern "C" tbs_status_t vob_act_get_vob_modcnts(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area,
                                                tbs_oid_t **roots, tbs_oid_t **vobs, uint32_t **counts, int *count) {
    return vob_barrier("vob_act_get_vob_modcnts", vobh,
                       [&] { return act_get_vob_modcnts(vobh, activity, area, roots, vobs, counts, count); });
}

extern "C" tbs_status_t vob_act_cset_has_cos(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_boolean_t *has) {
    // The name used in traces and errors differs from the barrier label passed below.
    constexpr const char *name = "vob_act_has_cos";
    return vob_barrier("vob_act_cset_has_cos", vobh,
                       [&] { return vob_cset::has_cos(kModel, name, vobh, activity, has); });
}

extern "C" tbs_status_t vob_act_cset_has_cis(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_boolean_t *has) {
    constexpr const char *name = "vob_act_cset_has_cis";
    return vob_barrier(name, vobh, [&] { return vob_cset::has_cis(kModel, name, vobh, activity, has); });
}

extern "C" tbs_status_t vob_act_cset_is_empty(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_boolean_t *empty) {
    constexpr const char *name = "vob_act_cset_is_empty";
    // No barrier of its own: the two reads it asks have theirs.
    return vob_thin(name, [&] {
        // Passes the two barrier wrappers as the questions, so each read runs under its own
        // barrier.
        return vob_cset::is_empty(kModel, name, vobh, activity, vob_act_cset_has_cos, vob_act_cset_has_cis, empty);
    });
}
