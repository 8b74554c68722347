// The public promotion of a derived object.
#include "../vob_call.h"
#include "vobstorlib/do.h"

extern "C" tbs_status_t vob_do_promote(vob_vob_h_t vobh, tbs_dbid_t object) {
    return vob_barrier("vob_do_promote", vobh, [&] { return do_promote(vobh, object); });
}
