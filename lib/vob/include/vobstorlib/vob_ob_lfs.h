/* Public calls: whether a VOB supports ACLs and large files, and whether an element type
 * takes a file of a given size. Each aborts a transaction its inner work left open and then
 * returns 1001. */
#ifndef VOBSTORLIB_VOB_OB_LFS_H
#define VOBSTORLIB_VOB_OB_LFS_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_fstat.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* *supported 1 from feature level 8, else 0; the feature-level read's failure. */
tbs_status_t vob_ob_supports_acls(vob_vob_h_t vobh, int *supported);
/* *supported 1 from feature level 5, else 0; the feature-level read's failure. */
tbs_status_t vob_ob_supports_lfs(vob_vob_h_t vobh, int *supported);
/* For the library's own modules (not part of the public interface):
 *
 * *supported 1 when the VOB supports large files and the element type's manager supports
 * versions larger than 2 GB, else 0; the first failing status. */
tbs_status_t vob_ob_eltype_supports_lfs(vob_vob_h_t vobh, tbs_dbid_t eltype, int *supported);
/* *fits 1 when the size in fstat is at most 2^31 - 1, or else when the element type takes large
 * versions (vob_ob_eltype_supports_lfs); otherwise 0, and unless quiet the "vob/ver" message
 * that large file versions need support. 1001 after an internal error for a null fstat or
 * fits; a failing support question returns its status with *fits 0. */
tbs_status_t vob_ob_eltype_check_size_lfs(vob_vob_h_t vobh, tbs_dbid_t eltype, const tbs_fstat_db_t *fstat, int quiet,
                                          int *fits);

#ifdef __cplusplus
}
#endif

#endif
