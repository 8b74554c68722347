// The view client's calls that this library makes. The view client calls this library too,
// so its calls are reached as weak symbols: a process without the view client has none of
// them, and every view is then out of reach.
#ifndef CM_VIEW_PEERS_H
#define CM_VIEW_PEERS_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_cr.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_obj.h"
#include "viewclilib/view_vstat.h"

extern "C" {
// Each declaration is weak, so its address is null when no view client is linked in; every caller
// must test it before calling, as cm_view::handle_by_uuid and connect in cm_do.cpp do.
tbs_status_t view_get_handle_by_uuid(const tbs_uuid_t *uuid, const char *last_host, const char *last_path,
                                     int transport, view_clnt_h_t **out) __attribute__((weak));
tbs_status_t view_get_handle_by_tag(const char *tag, int transport, view_clnt_h_t **out) __attribute__((weak));
// cm_view::free_handle wraps this with checks for a null handle and a missing symbol.
void view_free_handle(view_clnt_h_t *view) __attribute__((weak));
const char *view_get_host(view_clnt_h_t *view) __attribute__((weak));
const char *view_get_host_path(view_clnt_h_t *view) __attribute__((weak));
// Takes a struct view_handle pointer, the kind cm_do_currview_connect hands back.
tbs_status_t view_cr_get(struct view_handle *view, const tbs_oid_t *oids, unsigned int count,
                         tbs_cr_compressed_t **cr) __attribute__((weak));
int view_cr_free(struct view_handle *view, tbs_cr_compressed_t *cr) __attribute__((weak));
tbs_status_t view_replica_root(struct view_handle *view, const tbs_oid_t *vob_oid, const tbs_uuid_t *replica_uuid,
                               const char *host, const char *global_stg_pname, const char *pname, int kind,
                               view_fhandle_t *root, view_vstat_t *vstat, int *flag, struct timeval *time)
    __attribute__((weak));
tbs_status_t view_find_oid(struct view_handle *view, const view_fhandle_t *directory, const tbs_oid_t *oid,
                           view_fhandle_t *object, view_vstat_t *vstat) __attribute__((weak));
tbs_status_t view_get_xstat(const char *pname, int option, view_vstat_t *vstat, tbs_oid_t *vob_oid,
                            tbs_uuid_t *view_uuid, int *version_extended, tbs_uuid_t *replica_uuid)
    __attribute__((weak));
// The info calls write into caller buffers each followed by its size; cm_do passes each buffer of
// ViewInfo with its sizeof.
tbs_status_t view_cdview_view_info(char *tag, size_t tag_size, char *stg_pname, size_t stg_size, char *host,
                                   size_t host_size, char *host_pname, size_t host_pname_size,
                                   tbs_uuid_t *view_uuid) __attribute__((weak));
// cm_do_currview_connect asks this one first and falls back on view_cdview_view_info only when it
// answers not applicable.
tbs_status_t view_current_view_info(char *tag, size_t tag_size, char *stg_pname, size_t stg_size, char *host,
                                    size_t host_size, char *host_pname, size_t host_pname_size,
                                    tbs_uuid_t *view_uuid) __attribute__((weak));
tbs_status_t view_set_current_view(const char *tag) __attribute__((weak));
tbs_status_t view_ws_is_ws_view(struct view_handle *view, int *is_snapshot) __attribute__((weak));
// Winkin::prepare asks this for the destination directory, giving the view that the wink-in goes
// into.
tbs_status_t view_get_view_info(const char *pname, int option, char *tag, size_t tag_size, char *stg_pname,
                                size_t stg_size, char *host, size_t host_size, char *host_pname,
                                size_t host_pname_size, tbs_uuid_t *view_uuid) __attribute__((weak));
// connect in cm_do.cpp reaches a view through this from the storage path, host, host path and uuid
// of a ViewInfo, with transport 1.
tbs_status_t view_get_handle_config(const char *gpath, const char *host, const char *host_path,
                                    const tbs_uuid_t *uuid, int transport, view_clnt_h_t **out)
    __attribute__((weak));
// With view_get_xstat_vobextpn, gives the directory handle and status that Winkin needs before
// view_wink_in.
tbs_status_t view_get_fhandle_vobextpn(const char *pname, int option, view_fhandle_t *fhandle) __attribute__((weak));
tbs_status_t view_get_xstat_vobextpn(const char *pname, int option, view_vstat_t *vstat, tbs_oid_t *vob_oid,
                                     tbs_uuid_t *view_uuid, int *version_extended, tbs_uuid_t *replica_uuid)
    __attribute__((weak));
tbs_status_t view_wink_in(struct view_handle *view, const view_fhandle_t *directory, const char *name,
                          const tbs_oid_t *oid) __attribute__((weak));
// Called after a successful wink-in with the view tag, replica uuid and directory OID; its failure
// is reported only as a warning.
tbs_status_t view_inval_name_oid(const char *tag, const tbs_uuid_t *replica_uuid, const tbs_oid_t *oid,
                                 const char *leaf, int option, int *is_snapshot) __attribute__((weak));
tbs_status_t view_cr_save(struct view_handle *view, const tbs_oid_t *dos, const tbs_oid_t *replicas,
                          unsigned int do_count, const tbs_oid_t *oids, unsigned int oid_count,
                          const tbs_cr_compressed_t *cr) __attribute__((weak));
tbs_uuid_t view_get_uuid(view_clnt_h_t *view) __attribute__((weak));
tbs_status_t view_mfs_change_mtype_vobextpn(const char *pname, vob_mtype_t mtype, int option) __attribute__((weak));
tbs_status_t view_lget_xstat_vobextpn(const char *pname, int option, view_vstat_t *vstat, tbs_oid_t *vob_oid,
                                      tbs_uuid_t *view_uuid, int *version_extended, tbs_uuid_t *replica_uuid)
    __attribute__((weak));
tbs_status_t view_mfs_inval_obj_oid(const char *tag, const tbs_uuid_t *replica_uuid, const tbs_oid_t *oid,
                                    int option) __attribute__((weak));
}

namespace cm_view {

// A view handle by uuid; 1003 without a view client.
inline tbs_status_t handle_by_uuid(const tbs_uuid_t *uuid, const char *host, const char *path, view_clnt_h_t **out) {
    *out = nullptr;
    // Without the symbol the status is not applicable and *out stays null, so callers can test
    // either.
    if (view_get_handle_by_uuid == nullptr) return TBS_ST_NOT_APPLICABLE;
    // Transport 1, as in connect in cm_do.cpp.
    return view_get_handle_by_uuid(uuid, host, path, 1, out);
}

inline void free_handle(view_clnt_h_t *view) {
    // A null handle or a missing view client makes this do nothing, which lets callers such as the
    // Handle destructor call it without checking for the view client.
    if (view != nullptr && view_free_handle != nullptr) view_free_handle(view);
}

}  // namespace cm_view

#endif
