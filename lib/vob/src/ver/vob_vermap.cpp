// Public version-map reads.
#include "vobstorlib/vob_ver.h"

#include "../vob_call.h"

// Exports three version-map reads with C linkage. Each runs the matching vermap_ read inside
// vob_barrier under its own name, so the call is traced and checked at its end, and a raise inside
// aborts the VOB's open transaction before it travels on.
extern "C" tbs_status_t vob_vermap_is_vermap(vob_vob_h_t vobh, tbs_dbid_t label_type, int *is_vermap) {
    return vob_barrier("vob_vermap_is_vermap", vobh, [&] { return vermap_is_vermap(vobh, label_type, is_vermap); });
}

extern "C" tbs_status_t vob_vermap_get_info(vob_vob_h_t vobh, tbs_dbid_t label_type, tbs_dbid_t *supertype) {
    return vob_barrier("vob_vermap_get_info", vobh, [&] { return vermap_get_info(vobh, label_type, supertype); });
}

extern "C" tbs_status_t vob_vermap_lookup_ver(vob_vob_h_t vobh, tbs_dbid_t map, tbs_dbid_t element,
                                              tbs_dbid_t *version) {
    return vob_barrier("vob_vermap_lookup_ver", vobh, [&] { return vermap_lookup_ver(vobh, map, element, version); });
}
