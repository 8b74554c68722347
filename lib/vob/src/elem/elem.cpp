// Element reads.
#include "../read_frame.h"
#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_checkout_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/map_obj.h"

namespace {

constexpr vob_read::Module kModule{"vob/elem", "lib/vob/elem"};
constexpr int kCheckoutBatch = 4;

}  // namespace

extern "C" tbs_status_t elem_get_ckout(vob_vob_h_t vobh, tbs_dbid_t element, const tbs_uuid_t *view_uuid,
                                       ver_ckout_info_t *info) {
    constexpr const char *routine = "elem_get_ckout";
    vob_read::trace_called(kModule, routine);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status =
            frame.start_checked(__LINE__, element, {VOB_MTYPE_FILE_ELEM, VOB_MTYPE_DIR_ELEM});
        status != TBS_ST_OK) {
        return status;
    }
    db_dbid_t view = 0;
    const db_status_t found = db_view_find(frame.dbh(), view_uuid, &view);
    if (found == DB_NOT_FOUND || (found == DB_OK && view == 0)) return frame.not_found();
    if (found != DB_OK) return frame.fail_db(found, __LINE__);
    tbs_dbid_t local = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    db_rcursor_h_t cursor = 0;
    // A server cursor left open by a failure is closed before the level is aborted.
    const auto fail = [&](tbs_status_t status, int line) {
        if (cursor != 0) db_cursor_close(frame.dbh(), &cursor);
        return frame.fail(status, line);
    };
    bool governed = false;
    do {
        db_dbid_t checkouts[kCheckoutBatch] = {};
        int count = 0;
        if (const db_status_t db_status =
                db_next_ckouts(frame.dbh(), element, view, &cursor, kCheckoutBatch, checkouts, &count);
            db_status != DB_OK) {
            if (cursor != 0) db_cursor_close(frame.dbh(), &cursor);
            return frame.fail_db(db_status, __LINE__);
        }
        for (int i = 0; i < count; ++i) {
            if (const tbs_status_t status = ver_ckout_get_info(vobh, checkouts[i], info); status != TBS_ST_OK) {
                return fail(status, __LINE__);
            }
            tbs_dbid_t master = 0;
            if (const tbs_status_t status = ver_ckout_get_master(vobh, info, &master); status != TBS_ST_OK) {
                return fail(status, __LINE__);
            }
            if (master != local) continue;
            if (governed) {
                tbs_log_int_error("vob", _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INTERNAL, kModule.source, __LINE__, 0);
                return fail(TBS_ST_FAILED, __LINE__);
            }
            governed = true;
        }
    } while (cursor != 0);
    return governed ? frame.end() : frame.not_found();
}
