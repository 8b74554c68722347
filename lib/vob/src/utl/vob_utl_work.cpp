// Set-work: the work of the users concerned in one view replaced across the process VOBs the
// view uses, inside one set-work step of the view server.
#include <algorithm>
#include <memory>
#include <vector>

#include "../map/vob_ob_peers.h"
#include "utl_vocab.h"
#include "../read_frame.h"
#include "../vob_call.h"
#include "kssvclib/grow_array.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/user.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/utl_v.h"
#include "vobstorlib/vob_resolve_sel.h"
#include "vobstorlib/work.h"

namespace {

constexpr vob_read::Module kModule{"vob", "lib/vob/vob_utl_work"};
// Kind code passed to vob_resolve_general_parsed for user names; the result is checked again
// against VOB_MTYPE_USER.
constexpr int kKindUser = 22;

// A VOB of the set-work with the user whose work changes there.
struct Concerned {
    vob_vob_h_t vobh;
    tbs_dbid_t user;
};

struct ViewRelease {
    // The handle is released only when view_free_handle is present, that is when its address is
    // not null.
    void operator()(view_handle *view) const {
        if (view_free_handle != nullptr) view_free_handle(view);
    }
};

// Owns the two arrays from utl_work_get_work_items and frees both at scope exit, including on
// early error returns.
struct ItemsRelease {
    vob_vob_h_t *vobhs = nullptr;
    vob_work_item_t *items = nullptr;
    ~ItemsRelease() {
        grow_array_free(vobhs);
        grow_array_free(items);
    }
};

// The user of name in vobh (empty: the calling user); 588 and 1001 when it cannot be had.
tbs_status_t resolve_user(vob_vob_h_t vobh, const char *name, tbs_dbid_t *user) {
    tbs_status_t status = TBS_ST_OK;
    // A null or empty name selects the calling user.
    if (name == nullptr || name[0] == '\0') {
        status = vob_user_lookup_curr(vobh, user);
    } else {
        int mtype = 0;
        status = vob_resolve_general_parsed(name, kKindUser, vobh, 0, 0, nullptr, user, nullptr, &mtype, nullptr, 0,
                                            nullptr, 0, nullptr);
        if (status == TBS_ST_OK && mtype != VOB_MTYPE_USER) status = TBS_ST_FAILED;
    }
    // Any failure to find or check the user is reported once through the message table and returns
    // TBS_ST_FAILED, whatever status the lookup gave.
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _utl_vob_msg_table_adr(), utl_vocab::k_msg_no_work_objs);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

class SetWork {
public:
    SetWork(const char *user_name, const tbs_uuid_t &view_uuid, const char *view_tag, const vob_event_info_t *event)
        : user_name_(user_name), uuid_(view_uuid), tag_(view_tag), event_(event) {}

    tbs_status_t run(int count, const vob_vob_h_t *vobhs, const vob_work_item_t *items, vob_vob_h_t *last) {
        // Set-work needs a view handle; when the function that opens one is absent, the call is
        // not applicable.
        if (view_get_handle_by_uuid == nullptr) return TBS_ST_NOT_APPLICABLE;
        view_handle *opened = nullptr;
        if (const tbs_status_t status = view_get_handle_by_uuid(&uuid_, tag_ != nullptr ? tag_ : "", "", 1, &opened);
            status != TBS_ST_OK) {
            return status;
        }
        // From here the handle is owned by view_ and released when the SetWork is destroyed.
        view_.reset(opened);
        if (const tbs_status_t status = list_new(count, vobhs, items); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = add_process_vobs(); status != TBS_ST_OK) return status;
        // The set-work step is opened with every listed VOB: the VOBs of the items first, then the
        // view's process VOBs not already among them.
        std::vector<vob_vob_h_t> listed;
        for (const Concerned &each : list_) listed.push_back(each.vobh);
        int cookie = 0;
        if (const tbs_status_t status =
                utl_setwork_in_view(view_.get(), static_cast<int>(listed.size()), listed.data(), &cookie);
            status != TBS_ST_OK) {
            return status;
        }
        // Once the step is open, cleanup always runs; the change error wins over a cleanup error.
        const tbs_status_t status = change(count, vobhs, items, last);
        const tbs_status_t ended = utl_setwork_cleanup_in_view(view_.get(), cookie);
        return status != TBS_ST_OK ? status : ended;
    }

private:
    // A linear search keeps list_ in order of first appearance, which fixes the order of the unset
    // and set calls.
    Concerned *find(vob_vob_h_t vobh) {
        for (Concerned &each : list_) {
            if (each.vobh == vobh) return &each;
        }
        return nullptr;
    }
    tbs_status_t list_new(int count, const vob_vob_h_t *vobhs, const vob_work_item_t *items) {
        for (int i = 0; i < count; ++i) {
            // Every item must be for this view, and a VOB repeated in the items must carry the
            // same user each time; repeats add no new entry.
            if (!tbs_uuid_eq(&items[i].view_uuid, &uuid_)) return vob_read::internal_error(kModule, __LINE__);
            if (const Concerned *known = find(vobhs[i]); known != nullptr) {
                if (known->user != items[i].user) return vob_read::internal_error(kModule, __LINE__);
                continue;
            }
            list_.push_back({vobhs[i], items[i].user});
        }
        return TBS_ST_OK;
    }
    // Process VOBs with no item still join the step, with the user looked up by name in that VOB.
    tbs_status_t add_process_vobs() {
        int count = 0;
        vob_vob_h_t *pvobs = nullptr;
        if (const tbs_status_t status = utl_get_pvobs_from_view(view_.get(), &count, &pvobs); status != TBS_ST_OK) {
            return status;
        }
        // The array from utl_get_pvobs_from_view is freed with stg_free on every return.
        const std::unique_ptr<vob_vob_h_t, decltype(&stg_free)> held(pvobs, &stg_free);
        for (int i = 0; i < count; ++i) {
            if (find(pvobs[i]) != nullptr) continue;
            tbs_dbid_t user = 0;
            if (const tbs_status_t status = resolve_user(pvobs[i], user_name_, &user); status != TBS_ST_OK) {
                return status;
            }
            list_.push_back({pvobs[i], user});
        }
        return TBS_ST_OK;
    }
    // The unsets of every VOB, then the sets.
    tbs_status_t change(int count, const vob_vob_h_t *vobhs, const vob_work_item_t *items, vob_vob_h_t *last) {
        // users is index-aligned with listed, so entry i is the user whose work is read in VOB i.
        std::vector<vob_vob_h_t> listed;
        std::vector<tbs_dbid_t> users;
        for (const Concerned &each : list_) {
            listed.push_back(each.vobh);
            users.push_back(each.user);
        }
        int found = 0;
        ItemsRelease existing;
        if (const tbs_status_t status =
                utl_work_get_work_items(&uuid_, static_cast<int>(listed.size()), listed.data(), users.data(),
                                        STG_AREA_HEAP, &found, &existing.vobhs, &existing.items);
            status != TBS_ST_OK) {
            return status;
        }
        // Each existing item must belong to a listed VOB and carry that VOB's user and this view;
        // anything else is an internal error before anything is changed.
        for (int i = 0; i < found; ++i) {
            const Concerned *owner = find(existing.vobhs[i]);
            if (owner == nullptr || existing.items[i].user != owner->user ||
                !tbs_uuid_eq(&existing.items[i].view_uuid, &uuid_)) {
                return vob_read::internal_error(kModule, __LINE__);
            }
        }
        // is_new is true when the activity is among the caller's items for that VOB, and exists is
        // true when it is among the work already recorded there.
        const auto is_new = [&](vob_vob_h_t vobh, tbs_dbid_t activity) {
            for (int i = 0; i < count; ++i) {
                if (vobhs[i] == vobh && items[i].activity == activity) return true;
            }
            return false;
        };
        const auto exists = [&](vob_vob_h_t vobh, tbs_dbid_t activity) {
            for (int i = 0; i < found; ++i) {
                if (existing.vobhs[i] == vobh && existing.items[i].activity == activity) return true;
            }
            return false;
        };
        // Example: VOB V has recorded work A and B and the items give B and C; A is unset here,
        // and C is set below, while B is left alone.
        for (const Concerned &each : list_) {
            std::vector<tbs_dbid_t> gone;
            for (int i = 0; i < found; ++i) {
                if (existing.vobhs[i] == each.vobh && !is_new(each.vobh, existing.items[i].activity)) {
                    gone.push_back(existing.items[i].activity);
                }
            }
            if (gone.empty()) continue;
            *last = each.vobh;
            if (const tbs_status_t status = vob_work_unset_user(each.vobh, each.user, &uuid_,
                                                                static_cast<int>(gone.size()), gone.data(), tag_, event_);
                status != TBS_ST_OK) {
                return status;
            }
        }
        // A missing host or host path, or an absent function to read it, is passed on as an empty
        // string.
        const char *host = view_get_host != nullptr ? view_get_host(view_.get()) : nullptr;
        const char *host_path = view_get_host_path != nullptr ? view_get_host_path(view_.get()) : nullptr;
        for (const Concerned &each : list_) {
            std::vector<tbs_dbid_t> added;
            for (int i = 0; i < count; ++i) {
                if (vobhs[i] == each.vobh && !exists(each.vobh, items[i].activity)) added.push_back(items[i].activity);
            }
            // VOBs with nothing new are skipped, so a VOB whose items all exist already gets no
            // set call.
            if (added.empty()) continue;
            *last = each.vobh;
            if (const tbs_status_t status =
                    vob_work_set_user(each.vobh, each.user, host != nullptr ? host : "",
                                      host_path != nullptr ? host_path : "", &uuid_, static_cast<int>(added.size()),
                                      added.data(), tag_, event_);
                status != TBS_ST_OK) {
                return status;
            }
        }
        return TBS_ST_OK;
    }

    const char *user_name_;
    tbs_uuid_t uuid_;
    const char *tag_;
    const vob_event_info_t *event_;
    std::unique_ptr<view_handle, ViewRelease> view_;
    std::vector<Concerned> list_;
};

}  // namespace

extern "C" tbs_status_t vob_utl_set_work(void *, const char *user_name, const tbs_uuid_t *view_uuid, int count,
                                         const vob_vob_h_t *vobhs, const vob_work_item_t *items, const char *view_tag,
                                         const vob_event_info_t *event) {
    vob_vob_h_t last = nullptr;
    return vob_barrier_on("vob_utl_set_work", &last, [&] {
        // Argument checks run inside the barrier, so an invalid call goes through the same barrier
        // path as a failing one.
        if (view_uuid == nullptr || count < 0 || (count > 0 && (vobhs == nullptr || items == nullptr))) {
            return vob_read::invalid_arg(kModule, "vob_utl_set_work", __LINE__);
        }
        SetWork work(user_name, *view_uuid, view_tag, event);
        return work.run(count, vobhs, items, &last);
    });
}
