// Public calls that change user objects: the update, under a process-engine session "modify"
// on the user whose postop runs whatever the update's result.
#include "../vob_call.h"
#include "../proc/proceng_guard.h"
#include "vobstorlib/user.h"

extern "C" tbs_status_t vob_user_update(vob_vob_h_t vobh, tbs_dbid_t user, uint32_t mask, const char *full_name,
                                        const char *email, const vob_user_domain_entry_t *domain_entry,
                                        tbs_dbid_t rm_domain, const char *view_tag, const vob_event_info_t *event) {
    return vob_barrier("vob_user_update", vobh, [&] {
        return proceng_guard::run(
            vobh, proceng_guard::kModify, VOB_MTYPE_USER, user, view_tag, event, [](proceng_sess_t *) { return TBS_ST_OK; },
            [&] {
                return user_update(vobh, user, mask, full_name, email, domain_entry, rm_domain, view_tag, event,
                                   nullptr);
            },
            proceng_guard::Postop::always);
    });
}
