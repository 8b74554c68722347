// The public frame of the object dump.
#include "../vob_call.h"
#include "vobstorlib/obj_dump.h"

extern "C" tbs_status_t vob_obj_dump(vob_vob_h_t vobh, tbs_dbid_t dbid, int contents) {
    return vob_barrier("vob_obj_dump", vobh, [&] { return obj_dump(vobh, dbid, contents); });
}
