// Public reads of trigger types.
#include "../vob_call.h"
#include "vobstorlib/trtype.h"
#include "vobstorlib/vob_trtype.h"

// vob_trtype_get_info runs trtype_get_info inside vob_barrier, which is given the routine's name
// and the VOB handle; area is passed through unchanged.
extern "C" tbs_status_t vob_trtype_get_info(vob_vob_h_t vobh, tbs_dbid_t trtype, stg_area_t area,
                                            vob_trtype_info_t *info) {
    return vob_barrier("vob_trtype_get_info", vobh, [&] { return trtype_get_info(vobh, trtype, area, info); });
}

// Unlike the two reads, freeing goes through vob_thin, which takes no VOB handle.
extern "C" tbs_status_t vob_trtype_free_info(vob_trtype_info_t *info) {
    return vob_thin("vob_trtype_free_info", [&] { return trtype_free_info(info); });
}

// All arguments go straight to trtype_next_objs; cursor is passed by address so that call can
// carry its position across calls.
extern "C" tbs_status_t vob_trtype_next_objs(vob_vob_h_t vobh, tbs_dbid_t trtype, int list, ob_cursor_t **cursor,
                                             int max, tbs_dbid_t *objects, int *count) {
    return vob_barrier("vob_trtype_next_objs", vobh,
                       [&] { return trtype_next_objs(vobh, trtype, list, cursor, max, objects, count); });
}
