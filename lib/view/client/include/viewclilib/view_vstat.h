/* The extended status of a pathname in a view, and the view a pathname lies in. */
#ifndef VIEWCLILIB_VIEW_VSTAT_H
#define VIEWCLILIB_VIEW_VSTAT_H

#include <stddef.h>
#include <sys/time.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_fstat.h"
#include "vob_types.h"

/* The status record of a view object: file status, meta type, the element's and the
 * object's identifiers (a view-private file carries only the element's), and the selected
 * version's identifier with its time. */
typedef struct view_vstat {
    tbs_fstat_db_t fstat;
    vob_mtype_t mtype;
    tbs_oid_t elem_oid;
    tbs_oid_t obj_oid;
    struct timeval event_time;
    tbs_oid_t ver_oid;
    struct timeval ver_time;
} view_vstat_t;

#ifdef __cplusplus
extern "C" {
#endif

/* The extended status of a pathname, following (view_get_xstat) or not (view_lget_xstat) a
 * last symbolic link: the status record, the VOB oid, the view uuid, whether the pathname
 * names a version through a version-extended name, the replica uuid. Every output may be
 * null; option (non-zero) is passed to the driver. Asks the driver, and the snapshot-view
 * lookup where the driver is not used (tbs_vvfs_ws_flags), fails or does not know the
 * object. 0; 1052 when it does not exist; 1003 when the driver gives no extended status
 * (outside every VOB); 1011 (not in a view) without a driver, the record then holding the
 * local file's status and nothing else; or the status of the failed driver call. */
tbs_status_t view_get_xstat(const char *pname, int option, view_vstat_t *vstat, tbs_oid_t *vob_oid,
                            tbs_uuid_t *view_uuid, int *version_extended, tbs_uuid_t *replica_uuid);
tbs_status_t view_lget_xstat(const char *pname, int option, view_vstat_t *vstat, tbs_oid_t *vob_oid,
                             tbs_uuid_t *view_uuid, int *version_extended, tbs_uuid_t *replica_uuid);
/* view_get_xstat and view_lget_xstat with the owner and group of the status record mapped
 * from the identities of the view's server host to this host's (when a record is asked for
 * and the pathname lies in a view). The host is asked of the driver once per view and kept
 * for the next call (a process-wide record under a lock). The status of the extended status,
 * of the host's lookup, or of the mapping. */
tbs_status_t view_get_xstat_credmap(const char *pname, int option, view_vstat_t *vstat, tbs_oid_t *vob_oid,
                                    tbs_uuid_t *view_uuid, int *version_extended, tbs_uuid_t *replica_uuid);
tbs_status_t view_lget_xstat_credmap(const char *pname, int option, view_vstat_t *vstat, tbs_oid_t *vob_oid,
                                     tbs_uuid_t *view_uuid, int *version_extended, tbs_uuid_t *replica_uuid);
/* view_get_xstat and view_lget_xstat of a VOB-extended pathname, translated first
 * (view_get_vwextpn_from_vobextpn, whose failure is returned). */
tbs_status_t view_get_xstat_vobextpn(const char *pname, int option, view_vstat_t *vstat, tbs_oid_t *vob_oid,
                                     tbs_uuid_t *view_uuid, int *version_extended, tbs_uuid_t *replica_uuid);
tbs_status_t view_lget_xstat_vobextpn(const char *pname, int option, view_vstat_t *vstat, tbs_oid_t *vob_oid,
                                      tbs_uuid_t *view_uuid, int *version_extended, tbs_uuid_t *replica_uuid);
/* The view a pathname lies in: tag (version-extension characters stripped), storage
 * pathname, server host, host-local storage pathname (each buffer may be null with size 0),
 * view uuid, and whether it is a snapshot view (may be null). option 1 is passed to the
 * driver. The driver answers, or the snapshot-view side where the driver is not used or the
 * call cannot be delivered (unless the driver is the only road). 0; 1084 when a text does
 * not fit; 1052 when the pathname does not exist; 1011 when it lies in no view; or the
 * status of the failed driver call. view_get_view_info is the same without the last output. */
tbs_status_t view_get_view_info_ws(const char *pname, int option, char *tag, size_t tag_size, char *stg_pname,
                                   size_t stg_size, char *host, size_t host_size, char *host_pname,
                                   size_t host_pname_size, tbs_uuid_t *view_uuid, int *is_snapshot);
tbs_status_t view_get_view_info(const char *pname, int option, char *tag, size_t tag_size, char *stg_pname,
                                size_t stg_size, char *host, size_t host_size, char *host_pname,
                                size_t host_pname_size, tbs_uuid_t *view_uuid);
/* The view of the working directory ("." with option 0), as view_get_view_info. */
tbs_status_t view_cdview_view_info(char *tag, size_t tag_size, char *stg_pname, size_t stg_size, char *host,
                                   size_t host_size, char *host_pname, size_t host_pname_size,
                                   tbs_uuid_t *view_uuid);
/* A VOB-extended pathname in view-extended form, into out (1024 bytes): an absolute pathname
 * that is neither drive-style nor a network pathname is put below the current view's root;
 * any other, or any pathname when the process is in no view (1003), is copied unchanged.
 * 0; 1084 when the result does not fit (out is then left as it was); the failure of the
 * current view's lookup. */
tbs_status_t view_get_vwextpn_from_vobextpn(const char *pname, char *out);

#ifdef __cplusplus
}
#endif

#endif
