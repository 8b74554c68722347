// The public call of the file-server decision.
#include "vobstorlib/vob_ob_hvfs.h"

#include "../vob_call.h"
#include "vobstorlib/map_hvfs.h"

extern "C" tbs_status_t vob_ob_use_hvfs(vob_vob_h_t vobh, int *use) {
    return vob_barrier("vob_ob_use_hvfs", vobh, [&] { return map_use_hvfs(vobh, use); });
}
