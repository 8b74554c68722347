// Public calls on process definitions: the call barrier around each inner operation.
#include "../vob_call.h"
#include "vobstorlib/procdef.h"

extern "C" tbs_status_t vob_procdef_fetch_version(vob_vob_h_t vobh, const tbs_uuid_t *procdef_uuid,
                                                  tbs_dbid_t *version) {
    return vob_barrier("vob_procdef_fetch_version", vobh,
                       [&] { return procdef_fetch_version(vobh, procdef_uuid, version); });
}
