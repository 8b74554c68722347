/* The VOB library's public handle and cache interface. */
#ifndef VOBSTORLIB_VOB_MAP_H
#define VOBSTORLIB_VOB_MAP_H

#include "tbs_status.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs one cache action (MAP_CACHE_*) on the caches of vobh, or of every handle when vobh is
 * null, as map_all_cache_action does (global non-zero with a null handle: also the default for
 * handles opened later). With a null handle, when that succeeded, the same action goes to the
 * view client's caches (actions 1 to 7; any other as 0), a failure there only traced; in every
 * case the registry's host-name cache is then emptied. The status of map_all_cache_action. */
tbs_status_t vob_ob_all_cache_action(vob_vob_h_t vobh, int action, int global);

#ifdef __cplusplus
}
#endif

#endif
