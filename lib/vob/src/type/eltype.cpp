// Element types: the meta type of the elements an element type makes.
#include "../read_frame.h"
#include "dbwirelib/db_type_procs.h"
#include "vobstorlib/type.h"

namespace {

constexpr vob_read::Module kEltype{"vob/eltype", "lib/vob/eltype"};
constexpr int kManagerSize = 256;

}  // namespace

extern "C" tbs_status_t eltype_get_elem_mtype(vob_vob_h_t vobh, tbs_dbid_t eltype, vob_mtype_t *elem_mtype) {
    vob_read::trace_called(kEltype, "eltype_get_elem_mtype");
    *elem_mtype = VOB_MTYPE_NONE;
    if (const tbs_status_t status = vob_read::check_object(vobh, kEltype, "eltype_get_elem_mtype", __LINE__, eltype,
                                                           {VOB_MTYPE_ELEM_TYPE});
        status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kEltype, "eltype_get_elem_mtype");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
        return status;
    }
    vob_mtype_t value = VOB_MTYPE_NONE;
    char manager[kManagerSize];
    if (const db_status_t db_status = db_type_get_info(level.dbh(), eltype, nullptr, &value, kManagerSize, manager);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) {
        return status;
    }
    *elem_mtype = value;
    return TBS_ST_OK;
}
