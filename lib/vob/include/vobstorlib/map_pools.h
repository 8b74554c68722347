/* The VOB's pools as the handle modules see them: the pathnames of all pools, and the
 * cached whole-copy flag of element types. */
#ifndef VOBSTORLIB_MAP_POOLS_H
#define VOBSTORLIB_MAP_POOLS_H

#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The storage-relative pathnames ("s\\sdft") of all pools of the VOB, or with kind_count > 0
 * of the pools whose kind is among kinds, as strings copied into area and collected in a
 * growable array made there. The third argument is not read. 1001 when the walk of the
 * pool objects fails, or the failure of reading a pool's kind or pathname; nothing is given
 * out on failure (in the heap, area 1, nothing is left allocated). */
tbs_status_t map_get_all_pools_pnames(vob_vob_h_t vobh, stg_area_t area, int unused, int kind_count, const int *kinds,
                                      int *count, char ***pnames);
/* 1 in *whole_copy when the element type's manager is "whole_copy", through the handle's
 * whole-copy cache; on failure 0 and the status of tsop_find_mgr_name. */
tbs_status_t map_eltype_get_tsop_wc_mgr(vob_vob_h_t vobh, tbs_dbid_t eltype, int *whole_copy);

#ifdef __cplusplus
}
#endif

#endif
