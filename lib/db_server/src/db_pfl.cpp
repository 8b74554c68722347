// Release calls of the process-layer records and lists.
#include "dbwirelib/db_pfl.h"

#include "db_release.h"

extern "C" {

// Frees only what the record points to, using the record's encoder; the record itself stays with
// the caller, and a null record is left alone.
db_status_t db_pfl_activity_free_info(db_db_h_t, vob_pfl_activity_info_t *info) {
    return dbx::release_info_record(info, xdr_vob_pfl_activity_info_t);
}

db_status_t db_pfl_baseline_free_info(db_db_h_t, vob_pfl_baseline_info_t *info) {
    return dbx::release_info_record(info, xdr_vob_pfl_baseline_info_t);
}

db_status_t db_pfl_stream_free_info(db_db_h_t, vob_pfl_stream_info_t *info) {
    return dbx::release_info_record(info, xdr_vob_pfl_stream_info_t);
}

// Rebuilds the count cell and entries array in a zeroed reply record and releases them as the
// reply would have been. The array length is entry_count when entries is non-null and 0 otherwise.
// The call answers DB_OK in every case.
db_status_t db_pfl_activity_free_changeset(db_db_h_t dbh, u_int entry_count, vob_timeline_t *entries) {
    db_pfl_activity_get_changeset_V3_back back{};
    dbx::release_handed_list(dbh, &back, &back.entry_count, &back.entries_len, &back.entries, entry_count, entries,
                             xdr_db_pfl_activity_get_changeset_V3_back);
    return DB_OK;
}

// Same rebuild-and-release pattern as the activity changeset, with the baseline changeset reply
// record and element type.
db_status_t db_pfl_baseline_free_changeset(db_db_h_t dbh, u_int entry_count, vob_checkpoint_cset_list_t *entries) {
    db_pfl_baseline_get_changeset_V3_back back{};
    dbx::release_handed_list(dbh, &back, &back.entry_count, &back.entries_len, &back.entries, entry_count, entries,
                             xdr_db_pfl_baseline_get_changeset_V3_back);
    return DB_OK;
}

// Same pattern, with the component baseline reply record, whose entries are baselines.
db_status_t db_pfl_component_free_baseline(db_db_h_t dbh, u_int entry_count, vob_baseline_t *entries) {
    db_pfl_component_get_baseline_V3_back back{};
    dbx::release_handed_list(dbh, &back, &back.entry_count, &back.entries_len, &back.entries, entry_count, entries,
                             xdr_db_pfl_component_get_baseline_V3_back);
    return DB_OK;
}

// Same pattern, with the timeline baseline reply record, whose entries are timeline records.
db_status_t db_pfl_timeline_free_baseline(db_db_h_t dbh, u_int entry_count, vob_timeline_t *entries) {
    db_pfl_timeline_get_baseline_V3_back back{};
    dbx::release_handed_list(dbh, &back, &back.entry_count, &back.entries_len, &back.entries, entry_count, entries,
                             xdr_db_pfl_timeline_get_baseline_V3_back);
    return DB_OK;
}

}  // extern "C"
