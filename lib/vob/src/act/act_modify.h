// The unlogged inner writes on an activity below feature level 7 (its change-set list and
// timeline): a nested write level, the activity checked as meta type 28 while failure tracing
// is on, its access check, then work(level); the caller's write records and logs.
#ifndef VOBSTORLIB_SRC_ACT_ACT_MODIFY_H
#define VOBSTORLIB_SRC_ACT_ACT_MODIFY_H

#include "../proc/process_write.h"
#include "vobstorlib/acc_ops.h"

namespace act_modify {

template <class Work>
tbs_status_t unlogged(vob_vob_h_t vobh, const vob_read::Module &module, const char *routine, tbs_dbid_t activity,
                      Work &&work) {
    return vob_process::unlogged(vobh, module, routine, [&](vob_read::Level &level) -> tbs_status_t {
        if (const tbs_status_t status =
                vob_process::check_traced(vobh, module, routine, __LINE__, activity, {VOB_MTYPE_ACTIVITY});
            status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = acc_check_modactivity(vobh, activity); status != TBS_ST_OK) return status;
        return work(level);
    });
}

}  // namespace act_modify

#endif
