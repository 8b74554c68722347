// VOB-wide object-base services.
#include "dbwirelib/db_trigger.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/ob.h"

extern "C" tbs_status_t ob_gen_oid(vob_vob_h_t vobh, tbs_oid_t *oid) {
    (void)vobh;
    tbs_uuid_t uuid;
    tbs_uuid_gen(&uuid);
    tbs_uuid_to_oid(&uuid, oid);
    return TBS_ST_OK;
}

extern "C" tbs_status_t ob_free_lock_info(vob_vob_h_t vobh, vob_lock_info_t *lock) {
    (void)vobh;
    if (lock != nullptr) db_free_lock_info(nullptr, lock);
    return TBS_ST_OK;
}
