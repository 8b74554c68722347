/* View-server calls on objects of a view: handles by tag, the object handle record, the root
 * of a VOB replica in a view, objects by oid and their global paths, and the process's
 * current view. */
#ifndef VIEWCLILIB_VIEW_OBJ_H
#define VIEWCLILIB_VIEW_OBJ_H

#include <stddef.h>
#include <sys/time.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_vstat.h"

struct view_handle;

/* The view server's handle of an object. */
typedef struct view_fhandle {
    tbs_uuid_t uuid;
    unsigned int words[5];
} view_fhandle_t;

#ifdef __cplusplus
extern "C" {
#endif

/* The process's current view: the outputs of view_get_view_info. */
tbs_status_t view_current_view_info(char *tag, size_t tag_size, char *stg_pname, size_t stg_size, char *host,
                                    size_t host_size, char *host_pname, size_t host_pname_size,
                                    tbs_uuid_t *view_uuid);
/* The view server's handle of the root of a VOB replica in the view (VOB oid, replica uuid,
 * server host, global storage pathname, pathname, kind); 1002 when the server cannot locate
 * the VOB. */
tbs_status_t view_replica_root(struct view_handle *view, const tbs_oid_t *vob_oid, const tbs_uuid_t *replica_uuid,
                               const char *host, const char *global_stg_pname, const char *pname, int kind,
                               view_fhandle_t *root, view_vstat_t *vstat, int *flag, struct timeval *time);
/* The object of an oid under a directory. */
tbs_status_t view_find_oid(struct view_handle *view, const view_fhandle_t *directory, const tbs_oid_t *oid,
                           view_fhandle_t *object, view_vstat_t *vstat);
/* An object's path below its VOB's root (empty for the root) and its branch-and-version
 * extension (empty when the view selects the object plainly). */
tbs_status_t view_gpath(struct view_handle *view, const view_fhandle_t *object, int version_extended,
                        size_t pname_size, char *pname, size_t ext_size, char *ext);
/* The root directory of a snapshot view already opened in this process; 1002 when none is. */
tbs_status_t ws_get_pname_by_view_uuid(const tbs_uuid_t *view_uuid, size_t size, char *root, tbs_oid_t *ws_oid);

#ifdef __cplusplus
}
#endif

#endif
