// Whether a VOB enforces ACLs for a meta type.
#include "vobstorlib/acc.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"

namespace {
constexpr int kAclFeatureLevel = 8;
}

// Reports not enforced for a null handle, a VOB being made, meta types outside the listed set, or
// a feature level below 8. At that level or above, types 43 and 44 are always enforced. The others
// need an ACL enforcement level of at least 2; for example, level 1 leaves *enforced at 0.
extern "C" tbs_status_t acc_check_acls_enforced(vob_vob_h_t vobh, int mtype, int *enforced) {
    *enforced = 0;
    if (vobh == nullptr || vobh->making_vob) {
        return TBS_ST_OK;
    }
    switch (mtype) {
    case 1: case 2: case 3: case 5: case 6: case 8: case 43: case 44:
        break;
    default:
        return TBS_ST_OK;
    }
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) {
        return status;
    }
    if (feature_level < kAclFeatureLevel) {
        return TBS_ST_OK;
    }
    if (mtype == 43 || mtype == 44) {
        *enforced = 1;
        return TBS_ST_OK;
    }
    int level = 0;
    if (const tbs_status_t status = map_get_acl_enforcement(vobh, &level); status != TBS_ST_OK) {
        return status;
    }
    *enforced = level >= 2 ? 1 : 0;
    return TBS_ST_OK;
}
