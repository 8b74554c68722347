/* Mounted VOBs: questions about the VOBs the file-system driver has mounted on this host,
 * answered without opening a VOB handle. */
#ifndef VOBSTORLIB_VOB_UTL_M_H
#define VOBSTORLIB_VOB_UTL_M_H

#include <stddef.h>

#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero when the replica is mounted; 0 also when the driver cannot be asked. */
int vob_utl_is_mounted_repl_uuid(const tbs_uuid_t *replica_uuid);
/* Non-zero when the pathname (last link not followed) lies in a mounted VOB; 0 also when the
 * lookup fails. */
int vob_utl_is_mounted_vob_pname(const char *pname);
/* The uuid of the replica the mount table records for a pathname; the lookup's status. */
tbs_status_t vob_utl_get_mounted_vob_uuid(const char *pname, tbs_uuid_t *replica_uuid);
/* The VOB pathnames of every mount-table entry, each with prefix (may be null) in front, as
 * a growable array of strings in area (heap: free each string and the array with
 * grow_array_free). 0; 1001 for area 0; the status of a failed walk (nothing returned). */
tbs_status_t vob_utl_get_mounted_vob_pnames(stg_area_t area, const char *prefix, char ***pnames, int *count);

/* The view a pathname lies in (else the view of its parent directory): tag (version-extension
 * characters removed), host, host-local and global storage pathnames (each buffer may be
 * null with size 0), view uuid (may be null). 0; 1084 (message 27) when a text does not
 * fit; otherwise the view library's status, with a message unless quiet. */
tbs_status_t vob_utl_get_view_from_path(const char *pname, int quiet, size_t tag_size, char *tag, size_t host_size,
                                        char *host, size_t host_pname_size, char *host_pname,
                                        size_t global_pname_size, char *global_pname, tbs_uuid_t *view_uuid);

#ifdef __cplusplus
}
#endif

#endif
