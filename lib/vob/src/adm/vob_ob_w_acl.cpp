// Public calls of the ACL enforcement of a VOB, each behind the call barrier.
#include "../vob_call.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/vob_ob_w.h"

// The inner call's last argument is always null here.
extern "C" tbs_status_t vob_ob_protectvob_set_acl_enforcement(vob_vob_h_t vobh, int level) {
    return vob_barrier("vob_ob_protectvob_set_acl_enforcement", vobh,
                       [&] { return ob_protectvob_set_acl_enforcement(vobh, level, nullptr); });
}

// The same role-map check that vob_ob_raise_feature_level runs after raising to level 8 or more,
// available on its own.
extern "C" tbs_status_t vob_ob_verify_default_rolemap(vob_vob_h_t vobh) {
    return vob_barrier("vob_ob_verify_default_rolemap", vobh, [&] { return ob_verify_default_rolemap(vobh); });
}

extern "C" tbs_status_t vob_ob_update_container_acls(vob_vob_h_t vobh) {
    return vob_barrier("vob_ob_update_container_acls", vobh, [&] { return ob_update_container_acls(vobh); });
}
