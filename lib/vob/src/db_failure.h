// The one failure path of a database call made inside a read or write level.
#ifndef VOBSTORLIB_SRC_DB_FAILURE_H
#define VOBSTORLIB_SRC_DB_FAILURE_H

#include "dbwirelib/dbrpc.h"
#include "vobstorlib/map_db.h"

// Reports db_status (traced under tag at source and line), closes the session when the
// connection broke, and aborts the level in *token when token is not null. The library status.
inline tbs_status_t vob_db_failure(vob_vob_h_t vobh, db_db_h_t *token, db_status_t db_status, const char *tag,
                                   const char *source, int line) {
    const tbs_status_t status = map_db_report_error_trace(vobh, db_status, tag, source, line);
    if (db_status == DB_COMM_FAILURE) {
        map_db_try_close(vobh);
    }
    if (token != nullptr) {
        map_db_abort_trans(vobh, token);
    }
    return status;
}

#endif
