/* The common ancestor of versions of one element, for merges: the version-tree ancestor and
 * the ancestor reached through predecessors, branch points and Merge arrows. */
#ifndef VOBSTORLIB_VER_ANC_H
#define VOBSTORLIB_VER_ANC_H

#include "dbwirelib/db_types.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The common ancestor of count (2 or more) versions of one element. The first two are the
 * "from" and "to" versions of a merge: for them merge arrows count, and when several
 * candidates remain the nearest is chosen and, unless quiet, the others are listed. With more
 * than two versions the answer is their version-tree common ancestor. *ancestor 0 with
 * status 0 when none exists ("No common ancestor version found." unless quiet). Fewer than
 * two versions, a null version or one of another element is an internal error and 1001. 0,
 * or the failure of a read (*ancestor then 0). */
tbs_status_t ver_find_anc_ver(vob_vob_h_t vobh, const tbs_dbid_t *versions, int count, int quiet,
                              tbs_dbid_t *ancestor);

/* *is_anc 1 when x is y or lies on the chain from y back through predecessors and branch
 * points (merge arrows not followed), else 0. Runs in a read transaction of its own; during a
 * search it shares the search's storage and cache. 0 or the failure of a read (*is_anc then
 * untouched). */
tbs_status_t ver_is_anc_ver(vob_vob_h_t vobh, tbs_dbid_t x, tbs_dbid_t y, int *is_anc);

/* *is_anc 1 when x can be reached from y going back through predecessors, branch points and
 * Merge arrows, else 0 (also for versions of two elements). Runs in a read transaction of
 * its own, restarted once its quantum has passed. 0, or the failure of a read (1001 for an
 * unreported one), *is_anc then 0. */
tbs_status_t ver_is_anc_ver_chase(vob_vob_h_t vobh, tbs_dbid_t x, tbs_dbid_t y, int *is_anc);

/* The version-tree common ancestor of a and b, read in the open read transaction whose
 * handle *dbh holds. area holds what is built (area 1 is an internal error and 1001). 1002
 * when the versions share no branch; 1001 on inconsistent checkout records. */
tbs_status_t ver_find_vtree_common_anc_ver(stg_area_t area, vob_vob_h_t vobh, db_db_h_t *dbh, tbs_dbid_t a,
                                           tbs_dbid_t b, tbs_dbid_t *ancestor);

#ifdef __cplusplus
}
#endif

#endif
