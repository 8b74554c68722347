// Release call of the pool record.
#include "db_procs_internal.h"
#include "dbx_frame.h"

extern "C" {

db_status_t db_pool_free_info(db_db_h_t, vob_pool_info_t *info) {
    if (info != nullptr) {
        xdr_ez_free(dbx::proc(xdr_vob_pool_info_t), info, 0);
    }
    return DB_OK;
}

}  // extern "C"
