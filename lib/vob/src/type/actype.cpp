// Activity-type reads: the information record.
#include "vobstorlib/actype.h"

#include "../read_frame.h"
#include "dbwirelib/db_process_model_procs.h"

namespace {

// Passed to every trace, check and failure report in this file.
constexpr vob_read::Module kModule{"vob/actype", "lib/vob/actype"};

// The record's texts copied into area; false when the area cannot hold them.
bool copy_texts(stg_area_t area, const vob_actype_info_t &from, vob_actype_info_t *to) {
    *to = from;
    // *to = from copied every field, strings included, so the two string pointers are now replaced
    // by copies in area; null strings stay null.
    to->namegen_format = from.namegen_format != nullptr ? stg_area_strdup(area, from.namegen_format) : nullptr;
    to->process_ver_selector =
        from.process_ver_selector != nullptr ? stg_area_strdup(area, from.process_ver_selector) : nullptr;
    // False only when a string that exists could not be copied. For example, a non-null
    // namegen_format whose copy came back null fails even if the selector copied fine.
    return (from.namegen_format == nullptr || to->namegen_format != nullptr) &&
           (from.process_ver_selector == nullptr || to->process_ver_selector != nullptr);
}

}  // namespace

extern "C" tbs_status_t actype_get_info(vob_vob_h_t vobh, tbs_dbid_t type, stg_area_t area, vob_actype_info_t *info) {
    constexpr const char *routine = "actype_get_info";
    vob_read::trace_called(kModule, routine);
    // area must be named explicitly; STG_AREA_NULL is rejected along with a null handle, a zero
    // type or a null output.
    if (vobh == nullptr || type == 0 || info == nullptr || area == STG_AREA_NULL) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level level(vobh, kModule, routine);
    // start_checked also requires the type to be an activity type.
    if (const tbs_status_t status = level.start_checked(__LINE__, type, {VOB_MTYPE_ACTIVITY_TYPE});
        status != TBS_ST_OK) {
        return status;
    }
    vob_actype_info_t read{};
    if (const db_status_t db_status = db_actype_get_info(level.dbh(), type, &read); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // A record outside the heap has its strings moved into area and the database copy freed at
    // once, so read then points only into area.
    if (area != STG_AREA_HEAP) {
        vob_actype_info_t copy{};
        const bool copied = copy_texts(area, read, &copy);
        db_actype_free_info(level.dbh(), &read);
        if (!copied) return level.fail(TBS_ST_NO_MEMORY, __LINE__);
        // The record now holds only area strings, so a failure at level.end leaves nothing to free
        // here.
        read = copy;
    }
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) {
        // Only a heap record still owns database-allocated strings; it is freed without a database
        // handle because the level has ended.
        if (area == STG_AREA_HEAP) db_actype_free_info(nullptr, &read);
        return status;
    }
    *info = read;
    return TBS_ST_OK;
}

extern "C" tbs_status_t actype_free_info(vob_vob_h_t vobh, vob_actype_info_t *info) {
    constexpr const char *routine = "actype_free_info";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || info == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    db_db_h_t dbh = nullptr;
    // Unlike actype_get_info, no level is opened; the handle comes straight from the map layer and
    // database errors are reported through it.
    if (const tbs_status_t status = map_get_dbh(vobh, 1, 0, &dbh); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = db_actype_free_info(dbh, info); db_status != DB_OK) {
        return map_db_report_error(vobh, db_status);
    }
    return TBS_ST_OK;
}
