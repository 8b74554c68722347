// Dependencies between activities: the admission of a new dependency hyperlink and the
// automatic waiting/ready move after a change of dependencies.
#include "../read_frame.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/act.h"
#include "vobstorlib/act_dep.h"
#include "vobstorlib/obj_selector.h"

namespace {

constexpr vob_read::Module kModule{"vob/act", "lib/vob/act_w"};
constexpr size_t kSelectorSize = 1024;
constexpr int kMsgStarted = 44;
constexpr int kMsgFinished = 45;
// Well-known state types: waiting, ready, complete, abandoned.
constexpr int kWaiting = 37;
constexpr int kReady = 45;
constexpr int kComplete = 39;
constexpr int kAbandoned = 40;

}  // namespace

extern "C" tbs_status_t act_dependency_check(vob_vob_h_t vobh, tbs_dbid_t activity, int index) {
    constexpr const char *routine = "act_dependency_check";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || activity == 0 || index < 28 || index > 31) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_checked(__LINE__, activity, {VOB_MTYPE_ACTIVITY});
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = acc_check_modactivity(vobh, activity); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    int kind = 0;
    if (const tbs_status_t status = act_get_sttype_wkobj(vobh, activity, &kind); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // An end dependency only needs the activity unfinished; a start dependency, not started.
    const bool end_dependency = index == 29 || index == 31;
    const bool allowed = end_dependency ? kind != kComplete && kind != kAbandoned : kind == kWaiting || kind == kReady;
    if (allowed) return level.end();
    char selector[kSelectorSize] = "";
    if (obj_get_selector(vobh, activity, sizeof selector, selector) != TBS_ST_OK) {
        imsg_snprintf(selector, sizeof selector, _act_vob_msg_table_adr(), ACT_MSG_NOT_AVAILABLE);
    }
    imsg_print(IMSG_ERROR, _act_vob_msg_table_adr(), end_dependency ? kMsgFinished : kMsgStarted, selector);
    return level.fail(TBS_ST_FAILED, __LINE__);
}

extern "C" tbs_status_t act_ready_wait_trans(vob_vob_h_t vobh, tbs_dbid_t activity, const vob_event_info_t *event) {
    constexpr const char *routine = "act_ready_wait_trans";
    vob_read::trace_called(kModule, routine);
    (void)event;
    if (vobh == nullptr || activity == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    return vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__);
}
