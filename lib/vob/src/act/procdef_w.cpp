// Process definitions: dropping a version's association and a definition's references.
#include "../read_frame.h"
#include "dbwirelib/db_procdef_procs.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/procdef.h"

namespace {

// Detaches process definitions. procdef_rm_ref drops one reference to a definition, and deletes
// the definition when none remain. procdef_disassoc_with_ver does anything only in a PVOB: it
// finds the definition uuid of the version and calls procdef_rm_ref with version_ref set, from
// inside its own open write level, so the removal runs while the outer level is held.
constexpr vob_read::Module kModule{"vob/procdef", "lib/vob/procdef_w"};

}  // namespace

extern "C" tbs_status_t procdef_rm_ref(vob_vob_h_t vobh, const tbs_uuid_t *procdef, int version_ref) {
    constexpr const char *routine = "procdef_rm_ref";
    vob_read::trace_called(kModule, routine);
    if (procdef == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    u_int left = 0;
    // Any nonzero version_ref is passed as 1; the count of references still held comes back in
    // left.
    const db_status_t db_status = db_process_rm_procdef_ref(level.dbh(), procdef, version_ref != 0 ? 1 : 0, &left);
    if (db_status == DB_NOT_FOUND) return level.not_found();
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    // The delete runs in the same write level as the removal, so both steps end or fail together.
    if (left == 0) {
        if (const db_status_t deleted = db_process_delete_procdef(level.dbh(), procdef); deleted != DB_OK) {
            return level.fail_db(deleted, __LINE__);
        }
    }
    return level.end();
}

extern "C" tbs_status_t procdef_disassoc_with_ver(vob_vob_h_t vobh, tbs_dbid_t version) {
    constexpr const char *routine = "procdef_disassoc_with_ver";
    vob_read::trace_called(kModule, routine);
    vob_read::Level level(vobh, kModule, routine);
    // A zero version is refused before any write level is started.
    if (version == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    if (const tbs_status_t status = level.start_write_checked(
            __LINE__, version, {VOB_MTYPE_DIR_VERSION, VOB_MTYPE_DO_VERSION, VOB_MTYPE_VERSION});
        status != TBS_ST_OK) {
        return status;
    }
    int pvob = 0;
    if (const tbs_status_t status = map_is_pvob(vobh, &pvob); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // Outside a PVOB there is no association to drop, so the level ends with success.
    if (pvob == 0) return level.end();
    tbs_uuid_t procdef{};
    const db_status_t db_status = db_process_get_procdef_ver_uuid(level.dbh(), version, &procdef);
    // Only DB_DBID_NOT_FOUND maps to not found here; any other failure, DB_NOT_FOUND included,
    // goes through fail_db.
    if (db_status == DB_DBID_NOT_FOUND) return level.not_found();
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    if (const tbs_status_t status = procdef_rm_ref(vobh, &procdef, 1); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    return level.end();
}
