// Release calls of the replica and operation-log procedures.
#include "dbwirelib/db_replica.h"

#include "db_release.h"

extern "C" {

// Frees only what the record points to, with its encoder; a null record is ignored and the handle
// goes unused.
db_status_t db_rptype_free_info(db_db_h_t, vob_rptype_info_t *info) {
    return dbx::release_info_record(info, xdr_vob_rptype_info_t);
}

db_status_t db_replica_free_info(db_db_h_t, vob_replica_info_t *info) {
    return dbx::release_info_record(info, xdr_vob_replica_info_t);
}

// The handed-over entries and count are put back into a reply record and freed through the
// handle's client, or by the decoder's free mode without one. A negative entry_count counts as no
// entries.
db_status_t db_replica_free_epoch_row(db_db_h_t dbh, vob_epoch_row_entry_t *entries, int entry_count) {
    db_replica_get_epoch_row_V3_back back{};
    dbx::release_handed_list(dbh, &back, &back.entry_count, &back.entries_len, &back.entries, entry_count, entries,
                             xdr_db_replica_get_epoch_row_V3_back);
    return DB_OK;
}

// Export rows share the entry type of epoch rows but are released with the export reply's decoder.
db_status_t db_replica_free_export_row(db_db_h_t dbh, vob_epoch_row_entry_t *entries, int entry_count) {
    db_replica_get_exprt_row_V3_back back{};
    dbx::release_handed_list(dbh, &back, &back.entry_count, &back.entries_len, &back.entries, entry_count, entries,
                             xdr_db_replica_get_exprt_row_V3_back);
    return DB_OK;
}

// Frees the contents of each of count entries. A null array, or a count of 0 or less, frees
// nothing, and the array itself stays with the caller.
db_status_t db_oplog_free_entries(db_db_h_t, db_oplog_entry_t *entries, int count) {
    return dbx::release_info_records(entries, count, xdr_db_oplog_entry_t);
}

}  // extern "C"
