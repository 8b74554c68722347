// Release calls of the event records.
#include "db_procs_internal.h"
#include "db_release.h"

extern "C" {

db_status_t db_event_free(db_db_h_t, vob_event_info_t *info) {
    return dbx::release_info_record(info, xdr_vob_event_info_t);
}

db_status_t db_event_legacy_free(db_db_h_t, vob_event_legacy_info_t *info) {
    return dbx::release_info_record(info, xdr_vob_event_legacy_info_t);
}

}  // extern "C"
