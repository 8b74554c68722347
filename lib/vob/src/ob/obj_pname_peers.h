// The view-server calls of the object path names. viewclilib links the VOB library, so these
// are weak references: null (the caller answers 1003) until the process has loaded it.
#ifndef VOBSTORLIB_OBJ_PNAME_PEERS_H
#define VOBSTORLIB_OBJ_PNAME_PEERS_H

#include "viewclilib/view_obj.h"

extern "C" {
// Every declaration here is weak, so its address is null until a library that defines it is
// loaded. Callers test the function itself before calling it. This one looks up a view handle by
// its tag over the given transport.
tbs_status_t view_get_handle_by_tag(const char *tag, int transport, struct view_handle **view) __attribute__((weak));
// Releases a handle obtained from view_get_handle_by_tag.
void view_free_handle(struct view_handle *view) __attribute__((weak));
const char *view_get_host(struct view_handle *view) __attribute__((weak));
tbs_uuid_t view_get_uuid(struct view_handle *view) __attribute__((weak));
// Reports through *is_snapshot whether the view is a ws view.
tbs_status_t view_ws_is_ws_view(struct view_handle *view, int *is_snapshot) __attribute__((weak));
// Fills caller buffers, each bounded by its own size, with the current view's tag, storage path,
// host and host path, and writes its uuid.
tbs_status_t view_current_view_info(char *tag, size_t tag_size, char *stg_pname, size_t stg_size, char *host,
                                    size_t host_size, char *host_pname, size_t host_pname_size,
                                    tbs_uuid_t *view_uuid) __attribute__((weak));
tbs_status_t view_replica_root(struct view_handle *view, const tbs_oid_t *vob_oid, const tbs_uuid_t *replica_uuid,
                               const char *host, const char *global_stg_pname, const char *pname, int kind,
                               view_fhandle_t *root, view_vstat_t *vstat, int *flag, struct timeval *time)
    __attribute__((weak));
// Finds the object with the given oid under directory and returns its handle and vstat.
tbs_status_t view_find_oid(struct view_handle *view, const view_fhandle_t *directory, const tbs_oid_t *oid,
                           view_fhandle_t *object, view_vstat_t *vstat) __attribute__((weak));
// Writes the object's path name and its extended part into two separately sized buffers.
tbs_status_t view_gpath(struct view_handle *view, const view_fhandle_t *object, int version_extended,
                        size_t pname_size, char *pname, size_t ext_size, char *ext) __attribute__((weak));
// Maps a view uuid to its root path and the ws oid.
tbs_status_t ws_get_pname_by_view_uuid(const tbs_uuid_t *view_uuid, size_t size, char *root, tbs_oid_t *ws_oid)
    __attribute__((weak));
}

#endif
