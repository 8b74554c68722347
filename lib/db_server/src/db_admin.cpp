// Release call of the pool record.
#include "db_procs_internal.h"
#include "db_release.h"

extern "C" {

db_status_t db_pool_free_info(db_db_h_t, vob_pool_info_t *info) {
    return dbx::release_info_record(info, xdr_vob_pool_info_t);
}

}  // extern "C"
