// Public reads of hyperlink types.
#include "../vob_call.h"
#include "vobstorlib/hltype.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/vob_type.h"

// Runs hltype_get_occurs inside vob_barrier under the public routine's name. The lambda captures
// by reference, so both out pointers reach the inner read unchanged and its status is the returned
// status.
extern "C" tbs_status_t vob_hltype_get_occurs(vob_vob_h_t vobh, tbs_dbid_t hltype, int *from_occurs, int *to_occurs) {
    return vob_barrier("vob_hltype_get_occurs", vobh,
                       [&] { return hltype_get_occurs(vobh, hltype, from_occurs, to_occurs); });
}

// Same barrier wrap for paging the hyperlinks of a type. The cursor, the max bound, the arrows
// array and the count pointer pass straight through to hltype_next_hlinks.
extern "C" tbs_status_t vob_hltype_next_hlinks(vob_vob_h_t vobh, tbs_dbid_t hltype, ob_cursor_t **cursor, int max,
                                               tbs_dbid_t *arrows, int *count) {
    return vob_barrier("vob_hltype_next_hlinks", vobh,
                       [&] { return hltype_next_hlinks(vobh, hltype, cursor, max, arrows, count); });
}

// Well-known-object lookup by index through the same barrier; nothing in it is specific to
// hyperlink types.
extern "C" tbs_status_t vob_hltype_map_get_wk_obj(vob_vob_h_t vobh, int index, tbs_dbid_t *dbid) {
    return vob_barrier("vob_hltype_map_get_wk_obj", vobh, [&] { return map_get_wk_obj(vobh, index, dbid); });
}
