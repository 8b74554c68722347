// Process-definition reads: the definition bound to a version.
#include "../read_frame.h"
#include "dbwirelib/db_procdef_procs.h"
#include "vobstorlib/procdef.h"

namespace {

// Fetches the process-definition record bound to a version, and releases it. procdef_fetch_for_ver
// checks that the id is one of the three version meta types, reads the uuid of the definition tied
// to that version, and then loads the record by that uuid. The caller gets the record only when
// every step and the level end succeed, and passes it back to procdef_free.
constexpr vob_read::Module kModule{"vob/procdef", "lib/vob/procdef"};

}  // namespace

extern "C" tbs_status_t procdef_fetch_for_ver(vob_vob_h_t vobh, tbs_dbid_t version, vob_procdef_rec_t **record) {
    constexpr const char *routine = "procdef_fetch_for_ver";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, record); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_checked(
            __LINE__, version, {VOB_MTYPE_DIR_VERSION, VOB_MTYPE_DO_VERSION, VOB_MTYPE_VERSION});
        status != TBS_ST_OK) {
        return status;
    }
    tbs_uuid_t procdef{};
    db_status_t db_status = db_process_get_procdef_ver_uuid(level.dbh(), version, &procdef);
    // Either not-found code from the uuid lookup reports the version as having no definition
    // rather than as a database failure.
    if (db_status == DB_DBID_NOT_FOUND || db_status == DB_NOT_FOUND) return level.not_found();
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    db_dbid_t holder = 0;
    vob_procdef_rec_t *found = nullptr;
    db_status = db_process_get_procdef(level.dbh(), &procdef, &holder, &found);
    if (db_status == DB_NOT_FOUND) return level.not_found();
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    // A record already loaded is released here so a failed level end never hands the caller a
    // record it would not know to free.
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) {
        (void)procdef_free(vobh, found);
        return status;
    }
    *record = found;
    return TBS_ST_OK;
}

extern "C" tbs_status_t procdef_free(vob_vob_h_t vobh, vob_procdef_rec_t *record) {
    // A null record is a no-op, so callers may free unconditionally.
    if (record == nullptr) return TBS_ST_OK;
    db_db_h_t dbh = nullptr;
    if (const tbs_status_t status = map_get_dbh(vobh, 0, 0, &dbh); status != TBS_ST_OK) return status;
    (void)db_process_free_procdef(dbh, record);
    return TBS_ST_OK;
}
