// Public cache interface over the per-VOB caches.
#include "vobstorlib/vob_map.h"

#include "kssvclib/imsg.h"
#include "xdrlib/rgy.h"
#include "vob_ob_peers.h"


namespace {
constexpr const char *kTag = "vob";
}  // namespace

extern "C" tbs_status_t vob_ob_all_cache_action(vob_vob_h_t vobh, int action, int global) {
    const tbs_status_t status = map_all_cache_action(vobh, action, global);
    if (vobh == nullptr && status == TBS_ST_OK && view_clnt_cache_all_action != nullptr) {
        const int view_action = action >= MAP_CACHE_ENABLE && action <= MAP_CACHE_POP ? action : 0;
        const tbs_status_t view_status = view_clnt_cache_all_action(view_action);
        if (view_status != TBS_ST_OK && imsg_should_trace(kTag, 2)) {
            imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL,
                              "vob_ob_all_cache_action failed to update the view client cache: %d\n", view_status);
        }
    }
    // Host names are never cached here, so emptying that cache cannot fail.
    rgy_hostname_cache_inval();
    return status;
}
