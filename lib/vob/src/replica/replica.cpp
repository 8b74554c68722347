// Reads of replica objects.
#include "vobstorlib/obj.h"
#include "vobstorlib/replica.h"

extern "C" tbs_status_t replica_is_awaiting_recovery(vob_vob_h_t vobh, tbs_dbid_t replica, int *awaiting) {
    return obj_get_flag(vobh, replica, OBJ_FLAG_REPLICA_RECOVERY, awaiting);
}

extern "C" tbs_status_t replica_is_deleted(vob_vob_h_t vobh, tbs_dbid_t replica, int *deleted) {
    return obj_get_flag(vobh, replica, OBJ_FLAG_REPLICA_REMOVED, deleted);
}
