/* View tags in the registry of views. */
#ifndef VIEWCLILIB_VIEW_RGY_H
#define VIEWCLILIB_VIEW_RGY_H

#include <stddef.h>

#include "tbs_ids.h"
#include "tbs_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The registration of a view tag in region (selector as the registry takes it): the view's
 * uuid, the server host, the storage path on that host (from the view's object entry), the
 * storage path this machine should use, and the tag's global path as this machine reaches it.
 * Every output may be null (a buffer with its size). 0; 1002 when the tag is not registered;
 * 1084 when a text does not fit; a failed registry search's status. */
tbs_status_t view_rgy_getinfo_ex(const char *tag, const char *region, int selector, tbs_uuid_t *uuid,
                                 size_t host_size, char *host, size_t host_path_size, char *host_path,
                                 size_t gpath_size, char *gpath, size_t gpath2_size, char *gpath2);
/* view_rgy_getinfo_ex without the second global path. */
tbs_status_t view_rgy_getinfo(const char *tag, const char *region, int selector, tbs_uuid_t *uuid, size_t host_size,
                              char *host, size_t host_path_size, char *host_path, size_t gpath_size, char *gpath);

#ifdef __cplusplus
}
#endif

#endif
