// Lookups in snapshot views: none exist yet, so no pathname lies in one, and no snapshot
// view can be opened from a view handle or kept in step. Whether a view is a snapshot view
// is its property.
#include "viewclilib/view_ws.h"

#include <utility>

#include "viewclilib/view_clnt.h"
#include "ws_handle.h"

extern "C" tbs_status_t view_ws_lookup_pn(const char *, int, int, struct view_handle **view, struct view_fhandle *,
                                          struct view_vstat *, tbs_oid_t *, tbs_uuid_t *, int *, int *, tbs_uuid_t *,
                                          struct view_fhandle *, struct view_fhandle *, size_t leaf_size, char *leaf) {
    if (view != nullptr) *view = nullptr;
    if (leaf != nullptr && leaf_size > 0) leaf[0] = '\0';
    return TBS_ST_NOT_APPLICABLE;
}

extern "C" tbs_status_t ws_get_view(const char *, tbs_uuid_t *view_uuid, size_t tag_size, char *tag, size_t host_size,
                                    char *host, size_t stg_size, char *stg_pname, size_t host_pname_size,
                                    char *host_pname, size_t rest_size, char *rest) {
    if (view_uuid != nullptr) *view_uuid = TBS_UUID_NULL;
    for (const auto &[size, buffer] : {std::pair{tag_size, tag}, std::pair{host_size, host},
                                       std::pair{stg_size, stg_pname}, std::pair{host_pname_size, host_pname},
                                       std::pair{rest_size, rest}}) {
        if (buffer != nullptr && size > 0) buffer[0] = '\0';
    }
    return TBS_ST_NOT_APPLICABLE;
}

extern "C" tbs_status_t view_ws_is_ws_view(struct view_handle *view, int *is_snapshot) {
    u_int value = 0;
    const tbs_status_t status = view_getprop(view, VIEW_PROP_WS, &value);
    *is_snapshot = status == TBS_ST_OK && value != 0 ? 1 : 0;
    return status == TBS_ST_INVALID_ARG ? TBS_ST_OK : status;
}

extern "C" tbs_status_t ws_get_handle_by_viewh_silent(struct view_handle *, ws_h_t **out) {
    *out = nullptr;
    return TBS_ST_NOT_APPLICABLE;
}

extern "C" const char *ws_get_pname(const ws_h_t *handle) { return handle != nullptr ? handle->root_pname : nullptr; }

extern "C" tbs_status_t ws_free_handle(ws_h_t **handle) {
    if (handle != nullptr) {
        delete *handle;
        *handle = nullptr;
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t ws_get_handle_by_viewh(struct view_handle *, ws_h_t **out) {
    if (out != nullptr) *out = nullptr;
    return TBS_ST_NOT_APPLICABLE;
}

extern "C" struct view_handle *ws_get_view_handle(ws_h_t *, int) { return nullptr; }

extern "C" tbs_status_t ws_get_load_info(ws_h_t *, int *state, int64_t *start_time, uint32_t *session, char *user,
                                         size_t user_size, char *process, size_t process_size) {
    if (state != nullptr) *state = 0;
    if (start_time != nullptr) *start_time = 0;
    if (session != nullptr) *session = 0;
    if (user != nullptr && user_size > 0) user[0] = '\0';
    if (process != nullptr && process_size > 0) process[0] = '\0';
    return TBS_ST_NOT_APPLICABLE;
}

extern "C" tbs_status_t ws_get_is_automatic_view(ws_h_t *, int *automatic) {
    if (automatic != nullptr) *automatic = 0;
    return TBS_ST_NOT_APPLICABLE;
}

extern "C" tbs_status_t ws_get_view_ext(const char *, int, ws_h_t **handle, tbs_uuid_t *view_uuid, size_t rest_size,
                                        char *rest) {
    if (handle != nullptr) *handle = nullptr;
    if (view_uuid != nullptr) *view_uuid = TBS_UUID_NULL;
    if (rest != nullptr && rest_size > 0) rest[0] = '\0';
    return TBS_ST_NOT_APPLICABLE;
}

extern "C" tbs_oid_t ws_get_ws_oid(const ws_h_t *) { return TBS_OID_NULL; }

extern "C" tbs_status_t ws_is_modified_wso(ws_h_t *, int, const char *, const struct tbs_fstat_db *, int,
                                           int *modified) {
    if (modified != nullptr) *modified = 0;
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
