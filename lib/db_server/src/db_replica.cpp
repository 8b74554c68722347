// Release calls of the replica and operation-log procedures.
#include "dbwirelib/db_replica.h"

#include "db_release.h"

namespace {

db_status_t free_row(db_db_h_t dbh, vob_epoch_row_entry_t *entries, int entry_count, auto *back, auto decoder) {
    back->entry_count = dbx::cell(entry_count);
    back->entries = entries;
    back->entries_len = dbx::entries(entries, entry_count);
    dbx::release_result(dbh, back, decoder);
    return DB_OK;
}

}  // namespace

extern "C" {

db_status_t db_rptype_free_info(db_db_h_t, vob_rptype_info_t *info) {
    if (info != nullptr) {
        xdr_ez_free(dbx::proc(xdr_vob_rptype_info_t), info, 0);
    }
    return DB_OK;
}

db_status_t db_replica_free_info(db_db_h_t, vob_replica_info_t *info) {
    if (info != nullptr) {
        xdr_ez_free(dbx::proc(xdr_vob_replica_info_t), info, 0);
    }
    return DB_OK;
}

db_status_t db_replica_free_epoch_row(db_db_h_t dbh, vob_epoch_row_entry_t *entries, int entry_count) {
    db_replica_get_epoch_row_V3_back back{};
    return free_row(dbh, entries, entry_count, &back, xdr_db_replica_get_epoch_row_V3_back);
}

db_status_t db_replica_free_export_row(db_db_h_t dbh, vob_epoch_row_entry_t *entries, int entry_count) {
    db_replica_get_exprt_row_V3_back back{};
    return free_row(dbh, entries, entry_count, &back, xdr_db_replica_get_exprt_row_V3_back);
}

db_status_t db_oplog_free_entries(db_db_h_t, db_oplog_entry_t *entries, int count) {
    for (int i = 0; entries != nullptr && i < count; ++i) {
        xdr_ez_free(dbx::proc(xdr_db_oplog_entry_t), &entries[i], 0);
    }
    return DB_OK;
}

}  // extern "C"
