// Public reads of element types.
#include "../vob_call.h"
#include "vobstorlib/type.h"
#include "vobstorlib/vob_type.h"

// Each reader wraps its vobstorlib counterpart in vob_barrier under its own function name,
// capturing the arguments by reference so the caller's out pointers go straight to the inner call.
extern "C" tbs_status_t vob_eltype_get_info(vob_vob_h_t vobh, tbs_dbid_t eltype, vob_mtype_t *elem_mtype,
                                            int *preserve) {
    return vob_barrier("vob_eltype_get_info", vobh,
                       [&] { return eltype_get_info(vobh, eltype, elem_mtype, preserve); });
}

extern "C" tbs_status_t vob_eltype_get_elem_mtype(vob_vob_h_t vobh, tbs_dbid_t eltype, vob_mtype_t *elem_mtype) {
    // Only the element mtype is read here; unlike vob_eltype_get_info, no preserve flag is
    // requested.
    return vob_barrier("vob_eltype_get_elem_mtype", vobh,
                       [&] { return eltype_get_elem_mtype(vobh, eltype, elem_mtype); });
}

extern "C" tbs_status_t vob_eltype_get_mergetype(vob_vob_h_t vobh, tbs_dbid_t eltype, int *merge_type) {
    return vob_barrier("vob_eltype_get_mergetype", vobh,
                       [&] { return eltype_get_mergetype(vobh, eltype, merge_type); });
}
