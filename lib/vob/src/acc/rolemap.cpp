// Effective-ACL records.
#include "vobstorlib/acc.h"

extern "C" tbs_status_t rolemap_effective_acl_free_info(rolemap_effective_acl_info_t *info) {
    tbs_status_t status = TBS_ST_OK;
    for (int i = 0; i < info->count && i < ROLEMAP_EFFECTIVE_ACL_MAX; ++i) {
        if (info->pairs[i].acl != nullptr) {
            status = tbs_sid_acl_free(info->pairs[i].acl);
            info->pairs[i].acl = nullptr;
        }
    }
    return status;
}
