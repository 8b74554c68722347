// The open-VOB access check.
#include "kssvclib/credutl.h"
#include "vobstorlib/acc.h"

extern "C" tbs_status_t acc_check_open_vob(vob_vob_h_t vobh, int quiet, int *allowed) {
    (void)quiet;
    *allowed = 1;
    if (vobh->replaying || vobh->making_vob || vobh->feature_level < 8 || vobh->acl_enforcement <= 1) {
        return TBS_ST_OK;
    }
    *allowed = credutl_is_privileged(nullptr) ? 1 : 0;
    return TBS_ST_OK;
}
