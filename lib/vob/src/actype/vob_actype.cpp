// Public reads of activity types.
#include "../vob_call.h"
#include "vobstorlib/actype.h"
#include "vobstorlib/vob_type.h"

// Each public read only runs its actype_ counterpart through vob_barrier, labelled with its own
// public name, and returns the status that comes back.
extern "C" tbs_status_t vob_actype_get_info(vob_vob_h_t vobh, tbs_dbid_t type, stg_area_t area,
                                            vob_actype_info_t *info) {
    return vob_barrier("vob_actype_get_info", vobh, [&] { return actype_get_info(vobh, type, area, info); });
}

extern "C" tbs_status_t vob_actype_free_info(vob_vob_h_t vobh, vob_actype_info_t *info) {
    return vob_barrier("vob_actype_free_info", vobh, [&] { return actype_free_info(vobh, info); });
}

// The cursor is passed by address so the inner call can carry one walk across repeated calls; max,
// objects and count go through as given.
extern "C" tbs_status_t vob_actype_next_objs(vob_vob_h_t vobh, tbs_dbid_t type, ob_cursor_t **cursor, int max,
                                             tbs_dbid_t *objects, int *count) {
    return vob_barrier("vob_actype_next_objs", vobh,
                       [&] { return actype_next_objs(vobh, type, cursor, max, objects, count); });
}

// size is the capacity of buffer, handed through with holder and elem to actype_find_procdef.
extern "C" tbs_status_t vob_actype_find_procdef(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t *holder,
                                                tbs_dbid_t *elem, size_t size, char *buffer) {
    return vob_barrier("vob_actype_find_procdef", vobh,
                       [&] { return actype_find_procdef(vobh, type, holder, elem, size, buffer); });
}
