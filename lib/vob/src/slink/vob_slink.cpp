// Public symbolic-link reads behind the call barrier.
#include "../vob_call.h"
#include "vobstorlib/vob_slink.h"

extern "C" tbs_status_t vob_slink_get_text(vob_vob_h_t vobh, tbs_dbid_t slink, size_t size, char *buffer) {
    return vob_barrier("vob_slink_get_text", vobh, [&] { return slink_get_text(vobh, slink, size, buffer); });
}
