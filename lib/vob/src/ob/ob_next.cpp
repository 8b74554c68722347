// Whole-VOB batch reads over the batch-cursor protocol.
#include "dbwirelib/db_directory_procs.h"
#include "ob_cursor_internal.h"
#include "ob_internal.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/utl.h"

namespace {

constexpr const char *kTag = "vob/ob";

// 0 when the VOB's feature level knows the meta type; else the error and 1001.
tbs_status_t check_mtype(vob_vob_h_t vobh, vob_mtype_t mtype) {
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    int known = 0;
    if (const tbs_status_t status = ob_get_num_mtypes(vobh, &known); status != TBS_ST_OK) return status;
    if (static_cast<long>(mtype) < known) return TBS_ST_OK;
    imsg_print_shared(IMSG_ERROR, kTag, _ob_vob_msg_table_adr(), OB_MSG_MTYPE_NOT_AVAILABLE, utl_mtype_to_str(mtype),
                      level);
    return TBS_ST_FAILED;
}

}  // namespace

extern "C" tbs_status_t ob_get_num_mtypes(vob_vob_h_t vobh, int *count) {
    ob_trace_called(kTag, "ob_get_num_mtypes");
    *count = 0;
    int level = 0;
    if (map_get_feature_level(vobh, &level) != TBS_ST_OK) return TBS_ST_FAILED;
    *count = level <= 6 ? 35 : level == 7 ? 43 : 45;
    return TBS_ST_OK;
}

extern "C" tbs_status_t ob_next_objs(vob_vob_h_t vobh, vob_mtype_t mtype, ob_cursor_t **cursor, int max,
                                     tbs_dbid_t *dbids, int *count) {
    ob_trace_called(kTag, "ob_next_objs");
    tbs_status_t status = TBS_ST_OK;
    if (!ob_cursor_enter(vobh, cursor, count, &status)) return status;
    db_db_h_t token = nullptr;
    if (status = map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token); status != TBS_ST_OK) {
        *count = 0;
        return status;
    }
    if (status = check_mtype(vobh, mtype); status != TBS_ST_OK) {
        return ob_cursor_fail(vobh, &token, DB_OK, status, "ob_next_objs", __LINE__, count);
    }
    int got = 0;
    if (const db_status_t db_status = db_next_objs(token, mtype, &(*cursor)->db_cursor, max, dbids, &got);
        db_status != DB_OK) {
        return ob_cursor_fail(vobh, &token, db_status, TBS_ST_OK, "ob_next_objs", __LINE__, count);
    }
    *count = got;
    ob_cursor_settle(vobh, cursor, got);
    return map_db_end_trans(vobh, &token);
}
