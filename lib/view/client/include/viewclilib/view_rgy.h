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

/* The global path (item 2) of a tag of the default region into path (size bytes). Statuses
 * as view_rgy_getinfo. */
tbs_status_t view_tag_get_path(const char *tag, size_t size, char *path);

/* Unregisters the tag from the file-system driver (driver_flag passed on; a driver that does
 * not know the tag, or no driver, is accepted) and removes its registry entry in region
 * (null: the default region). 0; a failure's status after tbs message 23. */
tbs_status_t view_rm_view_tag(const char *tag, const char *region, int selector, int driver_flag);

/* Registers tag in region (null: the default region) for the view of uuid (null or the null
 * uuid: the uuid of the storage stg_path's definition file), served by host at gpath, with
 * the creator's text (may be null). With assign_export the tag gets the host's lowest free
 * export number (1 to 4095), or keeps the one its old entry had. An existing tag is refused
 * unless replace, which removes it first (driver_flag passed on). 0; 1067 after message 394
 * for an existing tag; 1001 after message 134 when the host has no free number; 1026 after
 * ten registry conflicts; a registry call's status after tbs message 46 naming it. */
tbs_status_t view_create_view_tag_uuid(const char *tag, const char *stg_path, const char *text, const char *host,
                                       const char *gpath, const char *region, int selector, int replace,
                                       int driver_flag, int assign_export, const tbs_uuid_t *uuid);
/* view_create_view_tag_uuid with the null uuid. */
tbs_status_t view_create_view_tag(const char *tag, const char *stg_path, const char *text, const char *host,
                                  const char *gpath, const char *region, int selector, int replace, int driver_flag,
                                  int assign_export);

/* Registers a tag of the default region with the file-system driver, then adds it to the
 * user's recent views and starts the view tool ("hvviewtool /startview <tag>" from the
 * product's tool directory; a failed start is reported, message 168, and not returned).
 * *is_snapshot (may be null) becomes 1 for a snapshot view, which is refused (1001). 0;
 * 1072 for a tag with a control character; 1001 for a snapshot view; the registry's or the
 * view server's failure after message 56; a missing global path's error after tbs message
 * 25; the driver's failure (1003 after message 315, 1089 after messages 419 and 420, others
 * after tbs message 26). On failure the global path's prefix mapping is dropped. */
tbs_status_t view_register_view_tag_ws(const char *tag, int driver_flag, int *is_snapshot);
/* view_register_view_tag_ws; a snapshot view is refused with message 171. */
tbs_status_t view_register_view_tag(const char *tag, int driver_flag);

#ifdef __cplusplus
}
#endif

#endif
