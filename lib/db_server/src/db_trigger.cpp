// Release calls of the trigger-type and lock records.
#include "dbwirelib/db_trigger.h"

#include "db_release.h"

extern "C" {

// Frees only what the info record points to, with its encoder; a null record is ignored and the
// handle goes unused.
db_status_t db_trtype_free_info(db_db_h_t, vob_trtype_info_t *info) {
    return dbx::release_info_record(info, xdr_vob_trtype_info_t);
}

// Legacy records have an encoder of their own, so they are freed by it and not by the current
// record's encoder.
db_status_t db_trtype_legacy_free_info(db_db_h_t, vob_trtype_legacy_info_t *info) {
    return dbx::release_info_record(info, xdr_vob_trtype_legacy_info_t);
}

// Lock info follows the same rule.
db_status_t db_free_lock_info(db_db_h_t, vob_lock_info_t *info) {
    return dbx::release_info_record(info, xdr_vob_lock_info_t);
}

}  // extern "C"
