// Directory writes.
#include "../read_frame.h"
#include "dbwirelib/db_directory_procs.h"
#include "vobstorlib/nsdir.h"

namespace {

constexpr vob_read::Module kModule{"vob/nsdir", "lib/vob/nsdir_w"};

}  // namespace

extern "C" tbs_status_t nsdir_copy(vob_vob_h_t vobh, tbs_dbid_t source, tbs_dbid_t target) {
    constexpr const char *routine = "nsdir_copy";
    vob_read::trace_called(kModule, routine);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    for (const tbs_dbid_t version : {source, target}) {
        if (const tbs_status_t status =
                vob_read::check_object(vobh, kModule, routine, __LINE__, version, {VOB_MTYPE_DIR_VERSION});
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    if (const db_status_t db_status = db_nsdir_ver_copy(level.dbh(), source, target); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    return level.end();
}
