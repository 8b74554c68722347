// The want-flag call of procedure 86 and the release of what it hands over.
#include "dbwirelib/dbrpc.h"
#include "dbx_frame.h"
#include "kssvclib/stg.h"

extern "C" {

db_status_t db_do_get_info(db_db_h_t dbh, ks_uint32_t object, db_dbid_t **directories, ks_char_ptr_t **names,
                           int *count, tbs_boolean_t *shared, db_dbid_t *location, db_dbid_t *pool,
                           db_dbid_t *config_record) {
    const tbs_boolean_t want_catalog = directories != nullptr || names != nullptr || count != nullptr;
    return db_do_get_info_remote(dbh, object, want_catalog, directories, names, count, shared != nullptr, shared,
                                 location != nullptr, location, pool != nullptr, pool, config_record != nullptr,
                                 config_record);
}

db_status_t db_do_free_info(db_db_h_t dbh, db_dbid_t *directories, ks_char_ptr_t *names, int count) {
    // The result record as it arrived, released the way a reply is.
    db_do_get_info_remote_V3_back back{};
    back.count = static_cast<int *>(stg_malloc(sizeof(int)));
    if (back.count != nullptr) {
        *back.count = count;
    }
    const u_int entries = count > 0 ? static_cast<u_int>(count) : 0;
    back.directories = directories;
    back.directories_len = directories != nullptr ? entries : 0;
    back.names = names;
    back.names_len = names != nullptr ? entries : 0;
    const xdrproc_t decoder = dbx::proc(xdr_db_do_get_info_remote_V3_back);
    CLIENT *client = dbx::client_of(dbh);
    if (client == nullptr || !ks_clnt_freeres(client, decoder, &back)) {
        xdr_ez_free(decoder, &back, 0);
    }
    return DB_OK;
}

}  // extern "C"
