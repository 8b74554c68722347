// Public reads of type objects and activity types.
#include "vobstorlib/vob_type.h"

#include "../vob_call.h"
#include "vobstorlib/actype.h"
#include "vobstorlib/type.h"

extern "C" tbs_status_t vob_type_get_globalness(vob_vob_h_t vobh, tbs_dbid_t type, int *globalness) {
    return vob_barrier("vob_type_get_globalness", vobh, [&] { return type_get_globalness(vobh, type, globalness); });
}

extern "C" tbs_status_t vob_type_find_gtype(vob_vob_h_t vobh, tbs_dbid_t type, vob_vob_h_t *global_vobh,
                                            tbs_dbid_t *global_type) {
    return vob_barrier("vob_type_find_gtype", vobh,
                       [&] { return type_find_gtype(vobh, type, global_vobh, global_type); });
}

extern "C" tbs_status_t vob_actype_get_info(vob_vob_h_t vobh, tbs_dbid_t type, stg_area_t area,
                                            vob_actype_info_t *info) {
    return vob_barrier("vob_actype_get_info", vobh, [&] { return actype_get_info(vobh, type, area, info); });
}

extern "C" tbs_status_t vob_actype_free_info(vob_vob_h_t vobh, vob_actype_info_t *info) {
    return vob_barrier("vob_actype_free_info", vobh, [&] { return actype_free_info(vobh, info); });
}
