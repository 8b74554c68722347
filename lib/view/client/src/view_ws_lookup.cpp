// The calls that keep a snapshot view in step, which do not exist yet: each answers 1003 ("no snapshot
// view") and clears its outputs.
#include "viewclilib/view_ws.h"

extern "C" tbs_status_t ws_vob_op_update_obj(ws_h_t *, const tbs_uuid_t *, const tbs_oid_t *, int) {
    return TBS_ST_NOT_APPLICABLE;
}

extern "C" tbs_status_t ws_vob_op_update_name(ws_h_t *, const tbs_uuid_t *, const tbs_oid_t *, tbs_dbid_t,
                                              const char *, int) {
    return TBS_ST_NOT_APPLICABLE;
}

extern "C" tbs_status_t ws_vob_op_load_scope_ver(ws_h_t *, const char *, const tbs_oid_t *, int, int) {
    return TBS_ST_NOT_APPLICABLE;
}

extern "C" tbs_status_t ws_vob_op_rename_scope(ws_h_t *, const char *, const char *, const char *, const char *) {
    return TBS_ST_NOT_APPLICABLE;
}

extern "C" tbs_status_t ws_is_rename_ok(ws_h_t *, const char *, const char *, const char *, int, int *ok) {
    if (ok != nullptr) *ok = 0;
    return TBS_ST_NOT_APPLICABLE;
}
