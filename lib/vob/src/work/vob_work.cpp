// Public reads of work items.
#include "../vob_call.h"
#include "vobstorlib/work.h"

// Runs work_view_has_work inside vob_barrier, which gets the public routine name and the handle.
extern "C" tbs_status_t vob_work_view_has_work(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid, int *has) {
    return vob_barrier("vob_work_view_has_work", vobh, [&] { return work_view_has_work(vobh, view_uuid, has); });
}
