// The want-flag call of procedure 86 and the release of what it hands over.
#include "db_procs_internal.h"
#include "db_release.h"
#include "dbwirelib/dbrpc.h"

extern "C" {

// Each output pointer serves as its want flag. The catalog part is requested when any of
// directories, names or count is non-null, since all three come back together.
db_status_t db_do_get_info(db_db_h_t dbh, ks_uint32_t object, db_dbid_t **directories, ks_char_ptr_t **names,
                           int *count, tbs_boolean_t *shared, db_dbid_t *location, db_dbid_t *pool,
                           db_dbid_t *config_record) {
    const tbs_boolean_t want_catalog = directories != nullptr || names != nullptr || count != nullptr;
    return db_do_get_info_remote(dbh, object, want_catalog, directories, names, count, shared != nullptr, shared,
                                 location != nullptr, location, pool != nullptr, pool, config_record != nullptr,
                                 config_record);
}

// Rebuilds the reply record so the generated encoder frees both arrays. One count sets the count
// cell and both array lengths, so it should be the count the getter returned. The call answers
// DB_OK in every case.
db_status_t db_do_free_info(db_db_h_t dbh, db_dbid_t *directories, ks_char_ptr_t *names, int count) {
    db_do_get_info_remote_V3_back back{};
    back.count = dbx::cell(count);
    back.directories = directories;
    back.directories_len = dbx::entries(directories, count);
    back.names = names;
    back.names_len = dbx::entries(names, count);
    dbx::release_result(dbh, &back, xdr_db_do_get_info_remote_V3_back);
    return DB_OK;
}

}  // extern "C"
