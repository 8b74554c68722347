// Writes about a VOB as a whole: its well-known objects.
#include "../read_frame.h"
#include "dbwirelib/db_transaction_procs.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"

namespace {

constexpr vob_read::Module kModule{"vob/ob", "lib/vob/ob_w"};

}  // namespace

extern "C" tbs_status_t ob_set_wk_obj(vob_vob_h_t vobh, int index, tbs_dbid_t dbid, int log,
                                      const vob_oplog_entry_t *entry) {
    constexpr const char *routine = "ob_set_wk_obj";
    vob_read::trace_called(kModule, routine);
    if (index < 0 || index > MAP_WKOBJ_MAX) return vob_read::internal_error(kModule, __LINE__);
    // Received entries (133) are not replayed yet.
    if (entry != nullptr || dbid == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    int replicated = 0;
    if (log) {
        if (const tbs_status_t status = map_is_replicated(vobh, &replicated); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    // The log entry of a well-known object (133) is not built yet: a replicated VOB refuses.
    if (replicated) return level.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    tbs_dbid_t previous = 0;
    tbs_status_t status = map_get_wk_obj(vobh, index, &previous);
    if (status == TBS_ST_OK && previous != 0 && previous != dbid) {
        status = obj_set_flag(vobh, previous, OBJ_FLAG_PREDEFINED, 0);
    }
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    if (const db_status_t db_status = db_set_wk_obj(level.dbh(), static_cast<ks_uint32_t>(index), dbid);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    if (status = obj_set_flag(vobh, dbid, OBJ_FLAG_PREDEFINED, 1); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    map_wkobj_cache_action(vobh, MAP_CACHE_FLUSH);
    return level.end();
}
