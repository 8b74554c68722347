// The calls of load sessions that do not exist yet: each answers 1003 ("no snapshot
// view") and clears its outputs.
#include "viewclilib/view_ws.h"

extern "C" tbs_status_t ws_get_load_info(ws_h_t *, int *state, int64_t *start_time, uint32_t *session, char *user,
                                         size_t user_size, char *process, size_t process_size) {
    if (state != nullptr) *state = 0;
    if (start_time != nullptr) *start_time = 0;
    if (session != nullptr) *session = 0;
    if (user != nullptr && user_size > 0) user[0] = '\0';
    if (process != nullptr && process_size > 0) process[0] = '\0';
    return TBS_ST_NOT_APPLICABLE;
}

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

extern "C" tbs_status_t ws_ok_to_load(ws_h_t *, int *flag) {
    if (flag != nullptr) *flag = 0;
    return TBS_ST_NOT_APPLICABLE;
}

extern "C" tbs_status_t ws_add_scopes(ws_h_t *, const char **, int, int) { return TBS_ST_NOT_APPLICABLE; }
