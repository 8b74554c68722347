// Public reads of replica types, behind the call barrier.
#include "../vob_call.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/type.h"
#include "vobstorlib/vob_replica.h"

extern "C" {

// Fills info for the given storage area through the barrier. vob_rptype_free_info is its
// counterpart.
tbs_status_t vob_rptype_get_info(vob_vob_h_t vobh, tbs_dbid_t rptype, stg_area_t area, vob_rptype_info_t *info) {
    return vob_barrier("vob_rptype_get_info", vobh, [&] { return rptype_get_info(vobh, rptype, area, info); });
}

tbs_status_t vob_rptype_free_info(vob_vob_h_t vobh, vob_rptype_info_t *info) {
    return vob_barrier("vob_rptype_free_info", vobh, [&] { return rptype_free_info(vobh, info); });
}

// Enumerates a replica type's objects through the generic type_next_objs rather than a replica
// routine. The cursor goes by address so that routine can update it between calls.
tbs_status_t vob_rptype_next_objs(vob_vob_h_t vobh, tbs_dbid_t rptype, ob_cursor_t **cursor, int max,
                                  tbs_dbid_t *replicas, int *count) {
    return vob_barrier("vob_rptype_next_objs", vobh,
                       [&] { return type_next_objs(vobh, rptype, cursor, max, replicas, count); });
}

}  // extern "C"
