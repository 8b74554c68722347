// Public reads of replica objects.
#include "../vob_call.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/vob_replica.h"

extern "C" {

tbs_status_t vob_replica_get_info(vob_vob_h_t vobh, tbs_dbid_t replica, stg_area_t area, vob_replica_info_t *info,
                                  int *preserve_mode) {
    return vob_barrier("vob_replica_get_info", vobh,
                       [&] { return replica_get_info(vobh, replica, area, info, preserve_mode); });
}

tbs_status_t vob_replica_free_info(vob_vob_h_t vobh, vob_replica_info_t *info) {
    return vob_barrier("vob_replica_free_info", vobh, [&] { return replica_free_info(vobh, info); });
}

tbs_status_t vob_replica_is_connected(vob_vob_h_t vobh, tbs_dbid_t replica, int *connected) {
    return vob_barrier("vob_replica_is_connected", vobh,
                       [&] { return replica_is_connected(vobh, replica, connected); });
}

tbs_status_t vob_replica_is_deleted(vob_vob_h_t vobh, tbs_dbid_t replica, int *deleted) {
    return vob_barrier("vob_replica_is_deleted", vobh, [&] { return replica_is_deleted(vobh, replica, deleted); });
}

}  // extern "C"
