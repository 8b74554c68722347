// A replica's identity record.
#include "dbwirelib/db_replica_procs.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj.h"
#include "replica_internal.h"

namespace {

// Both routines here trace and report under the read module.
constexpr const vob_read::Module &kModule = vob_replica::kRead;

}  // namespace

extern "C" {

// The outputs are cleared first, so failures leave them empty. For an area other than the heap,
// only the host string is copied into that area and the database record is freed.
tbs_status_t replica_get_info(vob_vob_h_t vobh, tbs_dbid_t replica, stg_area_t area, vob_replica_info_t *info,
                              int *preserve_mode) {
    constexpr const char *routine = "replica_get_info";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, info, preserve_mode);
        status != TBS_ST_OK) {
        return status;
    }
    *info = vob_replica_info_t{};
    *preserve_mode = 0;
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = vob_replica::start_read(level, vobh, kModule, routine, __LINE__, replica);
        status != TBS_ST_OK) {
        return status;
    }
    vob_replica_info_t record{};
    if (const db_status_t db_status = db_replica_get_info(level.dbh(), replica, &record); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    if (area != STG_AREA_HEAP) {
        char *host = record.host_id_str != nullptr ? stg_area_strdup(area, record.host_id_str) : nullptr;
        // lost marks a failed copy of a host string that existed; a null host is not a failure.
        const bool lost = record.host_id_str != nullptr && host == nullptr;
        db_replica_free_info(level.dbh(), &record);
        if (lost) return level.fail(TBS_ST_NO_MEMORY, __LINE__);
        record.host_id_str = host;
    }
    if (const tbs_status_t status = map_replica_get_fk_preserve(vobh, replica, preserve_mode); status != TBS_ST_OK) {
        // Only a heap record still holds database memory at this point, so only it is freed on
        // this failure.
        if (area == STG_AREA_HEAP) db_replica_free_info(level.dbh(), &record);
        return level.fail(status, __LINE__);
    }
    *info = record;
    return level.end();
}

tbs_status_t replica_free_info(vob_vob_h_t vobh, vob_replica_info_t *info) {
    vob_read::trace_called(kModule, "replica_free_info");
    // A null info is accepted and does nothing.
    if (info == nullptr) return TBS_ST_OK;
    db_db_h_t dbh = nullptr;
    map_get_dbh(vobh, 0, 0, &dbh);
    db_replica_free_info(dbh, info);
    *info = vob_replica_info_t{};
    return TBS_ST_OK;
}

}  // extern "C"
