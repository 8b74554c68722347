// Public writes of work items: each activity's process-engine session around the inner write.
#include "../read_frame.h"
#include "../vob_call.h"
#include "kssvclib/grow_array.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/obj_selector.h"
#include "vobstorlib/proceng.h"
#include "vobstorlib/vob_utl_client.h"
#include "vobstorlib/work.h"

namespace {

// Module identity used when an argument error is reported.
constexpr vob_read::Module kModule{"vob", "lib/vob/vob_work_w"};
// Kind codes passed to proceng_init_sess. in_sessions also compares the kind with them to choose
// the routine name in argument errors and to decide whether to warn about checkouts.
constexpr int kSessionSet = 8;
constexpr int kSessionUnset = 26;
// Size of the buffer that receives an activity's selector for a warning.
constexpr size_t kSelectorSize = 1024;

// One process-engine session per activity, ended and freed with the object.
class Sessions {
public:
    // Copying is deleted because the destructor ends the sessions and frees the slots, which a
    // copy would do twice.
    Sessions(const Sessions &) = delete;
    Sessions &operator=(const Sessions &) = delete;
    // Allocates count + 1 slots, so even count 0 gives a non-null array and allocated() holds. If
    // stg_malloc fails, slots_ is null and the nulling loop is skipped.
    explicit Sessions(int count)
        : count_(count),
          slots_(static_cast<proceng_sess_t **>(stg_malloc(sizeof(proceng_sess_t *) * static_cast<size_t>(count + 1)))) {
        for (int i = 0; slots_ != nullptr && i <= count_; ++i) slots_[i] = nullptr;
    }
    // Ends each non-null slot, including sessions opened before a failing step. It runs on every
    // return of in_sessions, whether or not postop ran.
    ~Sessions() {
        if (slots_ == nullptr) return;
        for (int i = 0; i < count_; ++i) {
            if (slots_[i] != nullptr) proceng_term_sess(&slots_[i]);
        }
        stg_free(slots_);
    }
    // Must be checked before open, which writes to the slots without testing the array.
    bool allocated() const { return slots_ != nullptr; }
    // Opens each activity's session and runs its pre-operation check; the first failure.
    tbs_status_t open(vob_vob_h_t vobh, int kind, const tbs_dbid_t *activities, const char *view_tag,
                      const vob_event_info_t *event) {
        // Returns at the first failing init or preop, leaving later slots null. Sessions already
        // opened are ended by the destructor without postop.
        for (int i = 0; i < count_; ++i) {
            if (const tbs_status_t status =
                    proceng_init_sess(vobh, kind, VOB_MTYPE_ACTIVITY, activities[i], view_tag, event, &slots_[i]);
                status != TBS_ST_OK) {
                return status;
            }
            if (const tbs_status_t status = proceng_preop(slots_[i]); status != TBS_ST_OK) return status;
        }
        return TBS_ST_OK;
    }
    // Called only after the inner write succeeded. It runs each session's post-operation step in
    // activity order.
    void postop() {
        for (int i = 0; i < count_; ++i) proceng_postop(slots_[i]);
    }

private:
    int count_;
    proceng_sess_t **slots_;
};

// Warnings about checkouts in the change sets of the activities about to lose their work.
void warn_checkouts(vob_vob_h_t vobh, int count, const tbs_dbid_t *activities) {
    // The first change-set lookup that fails prints one unknown warning and stops the scan.
    // Missing objects are only tallied, so any number of them yields a single trailing warning.
    // For example, with three activities where the second reports 2 missing, there is one warning
    // after the loop.
    const imsg_msg_table_t *catalog = _work_vob_msg_table_adr();
    bool unavailable = false;
    for (int i = 0; i < count; ++i) {
        int checkouts = 0;
        int missing = 0;
        if (vob_utl_get_change_set(vobh, activities[i], 1, nullptr, 0, nullptr, nullptr, &checkouts, &missing) !=
            TBS_ST_OK) {
            imsg_print(IMSG_WARNING, catalog, WORK_MSG_CHECKOUTS_UNKNOWN);
            return;
        }
        unavailable = unavailable || missing > 0;
        if (checkouts > 0) {
            char selector[kSelectorSize] = "";
            // If the lookup fails, the warning is printed with an empty selector.
            if (obj_get_selector(vobh, activities[i], sizeof selector, selector) != TBS_ST_OK) selector[0] = '\0';
            imsg_print(IMSG_WARNING, catalog, WORK_MSG_HAS_CHECKOUTS, selector);
        }
    }
    if (unavailable) imsg_print(IMSG_WARNING, catalog, WORK_MSG_CHECKOUTS_UNKNOWN);
}

// Order: validate, allocate, open and pre-check every session, warn (unset only), run the inner
// write, then postop only on success. A count of 0 with null activities passes, and the write
// still runs with no sessions.
template <class Inner>
tbs_status_t in_sessions(vob_vob_h_t vobh, int kind, int count, const tbs_dbid_t *activities, const char *view_tag,
                         const vob_event_info_t *event, Inner &&inner) {
    if (count < 0 || (count > 0 && activities == nullptr)) {
        return vob_read::invalid_arg(kModule, kind == kSessionSet ? "vob_work_set_user" : "vob_work_unset_user",
                                     __LINE__);
    }
    Sessions sessions(count);
    if (!sessions.allocated()) {
        // An allocation failure is reported as out of memory and returns TBS_ST_FAILED.
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
        return TBS_ST_FAILED;
    }
    if (const tbs_status_t status = sessions.open(vobh, kind, activities, view_tag, event); status != TBS_ST_OK) {
        return status;
    }
    // Warnings come only after every pre-op check has passed, and before the write.
    if (kind == kSessionUnset) warn_checkouts(vobh, count, activities);
    const tbs_status_t status = inner();
    if (status == TBS_ST_OK) sessions.postop();
    return status;
}

}  // namespace

// Layers: vob_barrier outside, activity sessions inside it, work_set_user innermost.
extern "C" tbs_status_t vob_work_set_user(vob_vob_h_t vobh, tbs_dbid_t user, const char *host, const char *host_path,
                                          const tbs_uuid_t *view_uuid, int count, const tbs_dbid_t *activities,
                                          const char *view_tag, const vob_event_info_t *event) {
    return vob_barrier("vob_work_set_user", vobh, [&] {
        return in_sessions(vobh, kSessionSet, count, activities, view_tag, event, [&] {
            return work_set_user(vobh, user, host, host_path, view_uuid, count, activities, event, nullptr);
        });
    });
}

// Same layers as set, and the checkout warnings are printed before work_unset_user runs.
extern "C" tbs_status_t vob_work_unset_user(vob_vob_h_t vobh, tbs_dbid_t user, const tbs_uuid_t *view_uuid, int count,
                                            const tbs_dbid_t *activities, const char *view_tag,
                                            const vob_event_info_t *event) {
    return vob_barrier("vob_work_unset_user", vobh, [&] {
        return in_sessions(vobh, kSessionUnset, count, activities, view_tag, event, [&] {
            return work_unset_user(vobh, user, view_uuid, count, activities, event, nullptr);
        });
    });
}
