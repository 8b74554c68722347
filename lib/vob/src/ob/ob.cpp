// VOB-wide object-base services.
#include "dbwirelib/db_trigger.h"
#include "tbssvclib/tbs_ids.h"
#include "ob_internal.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/ob.h"

// Makes an object id from a freshly generated UUID. vobh is not consulted, and the call reports
// TBS_ST_OK unconditionally.
extern "C" tbs_status_t ob_gen_oid(vob_vob_h_t vobh, tbs_oid_t *oid) {
    (void)vobh;
    tbs_uuid_t uuid;
    tbs_uuid_gen(&uuid);
    tbs_uuid_to_oid(&uuid, oid);
    return TBS_ST_OK;
}

extern "C" tbs_status_t ob_free_lock_info(vob_vob_h_t vobh, vob_lock_info_t *lock) {
    ob_trace_called("vob/ob", "ob_free_lock_info");
    if (lock == nullptr) return TBS_ST_OK;
    db_db_h_t dbh = nullptr;
    const tbs_status_t status = map_get_dbh(vobh, 1, 0, &dbh);
    db_free_lock_info(dbh, lock);  // the record is released whatever the session's state
    // The caller sees the status of map_get_dbh, even though the release above already went ahead
    // with whatever dbh that call left.
    return status;
}
