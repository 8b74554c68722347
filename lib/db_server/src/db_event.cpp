// Release calls of the event records.
#include "db_procs_internal.h"
#include "dbx_frame.h"

extern "C" {

db_status_t db_event_free(db_db_h_t, vob_event_info_t *info) {
    if (info != nullptr) {
        xdr_ez_free(dbx::proc(xdr_vob_event_info_t), info, 0);
    }
    return DB_OK;
}

db_status_t db_event_legacy_free(db_db_h_t, vob_event_legacy_info_t *info) {
    if (info != nullptr) {
        xdr_ez_free(dbx::proc(xdr_vob_event_legacy_info_t), info, 0);
    }
    return DB_OK;
}

}  // extern "C"
