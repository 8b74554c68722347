// Public writes of the generic type layer.
#include "../vob_call.h"
#include "vobstorlib/type.h"
#include "vobstorlib/type_w.h"
#include "vobstorlib/vob_type.h"

// Like the reads, the single write of this layer is routed through vob_barrier, keyed here on
// admin_vobh. vobhs and types are parallel arrays of count entries, passed on with the lock flag
// and event unchanged.
extern "C" tbs_status_t vob_type_acquire_locals(vob_vob_h_t admin_vobh, tbs_dbid_t global_type, int count,
                                                vob_vob_h_t *vobhs, tbs_dbid_t *types, int take_over_locks,
                                                const vob_event_info_t *event) {
    return vob_barrier("vob_type_acquire_locals", admin_vobh, [&] {
        return type_acquire_locals(admin_vobh, global_type, count, vobhs, types, take_over_locks, event);
    });
}
