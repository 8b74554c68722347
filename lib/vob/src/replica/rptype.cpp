// A replica type's info record: its gateway replica and its filter.
#include <cstring>

#include "dbwirelib/db_replica_procs.h"
#include "replica_internal.h"
#include "vobstorlib/map_db.h"

namespace {

constexpr vob_read::Module kModule{"vob", "lib/vob/rptype"};

}  // namespace

extern "C" {

// The record is validated and read through the database handle, then returned either as the
// database reply itself or, for a non-heap area with filter entries, as a copy placed in that
// area. Each failure goes through level so it is traced under this module.
tbs_status_t rptype_get_info(vob_vob_h_t vobh, tbs_dbid_t rptype, stg_area_t area, vob_rptype_info_t *info) {
    constexpr const char *routine = "rptype_get_info";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, info); status != TBS_ST_OK) {
        return status;
    }
    *info = vob_rptype_info_t{};
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = vob_replica::check_rptype(vobh, kModule, routine, __LINE__, rptype);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    vob_rptype_info_t reply{};
    if (const db_status_t db_status = db_rptype_get_info(level.dbh(), rptype, &reply); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // On the heap area, or with no filter entries, the reply is handed over as it is and must be
    // released with rptype_free_info.
    if (area != STG_AREA_HEAP && reply.filter_count != 0) {
        // The filter moves into the caller's area; the reply goes.
        const vob_rptype_info_t received = reply;
        // For example, 3 entries give three times the entry size in bytes.
        const std::size_t size = received.filter_count * sizeof *received.filter;
        auto *filter = static_cast<vob_rptype_filter_entry_db_t *>(stg_alloc(area, size));
        if (filter != nullptr) std::memcpy(filter, received.filter, size);
        // The reply is freed whether or not the copy worked, so a failed allocation leaks nothing;
        // received keeps the gateway and count for the new record.
        db_rptype_free_info(level.dbh(), &reply);
        if (filter == nullptr) return level.fail(TBS_ST_NO_MEMORY, __LINE__);
        reply = {received.gateway_dbid, received.filter_count, filter};
    }
    *info = reply;
    return level.end();
}

tbs_status_t rptype_free_info(vob_vob_h_t vobh, vob_rptype_info_t *info) {
    vob_read::trace_called(kModule, "rptype_free_info");
    // A null record is accepted as nothing to free.
    if (info == nullptr) return TBS_ST_OK;
    db_db_h_t dbh = nullptr;
    if (const tbs_status_t status = map_get_dbh(vobh, 0, 0, &dbh); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = db_rptype_free_info(dbh, info); db_status != DB_OK) {
        return vob_db_failure(vobh, nullptr, db_status, kModule.tag, kModule.source, __LINE__);
    }
    *info = vob_rptype_info_t{};
    return TBS_ST_OK;
}

}  // extern "C"
