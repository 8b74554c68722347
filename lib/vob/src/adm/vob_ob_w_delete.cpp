// Public calls of the deletion of a VOB: the call barrier on the handle the deletion frees.
#include "../vob_call.h"
#include "kssvclib/sysutl.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/vob_ob_w.h"

namespace {

// The barrier checks the handle *vobh holds at the end: none once the VOB is deleted.
tbs_status_t delete_in_frame(const char *name, vob_vob_h_t *vobh, int keep_registry, const char *login, int line) {
    vob_vob_h_t none = nullptr;
    vob_vob_h_t *slot = vobh != nullptr ? vobh : &none;
    return vob_barrier_on_at(name, slot, line, [&] { return ob_delete(vobh, keep_registry, login); });
}

}  // namespace

extern "C" tbs_status_t vob_ob_delete(vob_vob_h_t *vobh, int keep_registry) {
    return delete_in_frame("vob_ob_delete", vobh, keep_registry, nullptr, __LINE__);
}

extern "C" tbs_status_t vob_ob_delete_user(vob_vob_h_t *vobh, int keep_registry) {
    return delete_in_frame("vob_ob_delete_user", vobh, keep_registry, sysutl_myloginname(), __LINE__);
}
