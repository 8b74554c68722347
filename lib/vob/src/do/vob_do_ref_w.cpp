// Public writes of the views' derived-object reference counts.
#include "../vob_call.h"
#include "vobstorlib/do.h"

extern "C" {

// change is passed to do_oid_update_ref unaltered, so its sign and size are interpreted by that
// routine alone.
tbs_status_t vob_do_oid_update_ref(vob_vob_h_t vobh, const tbs_oid_t *oid, const tbs_uuid_t *view, int change) {
    return vob_barrier("vob_do_oid_update_ref", vobh, [&] { return do_oid_update_ref(vobh, oid, view, change); });
}

// objects and values are parallel arrays of count entries, all applied against the one view; they
// are forwarded as given.
tbs_status_t vob_do_oid_update_ref_batch(vob_vob_h_t vobh, const tbs_oid_t *objects, const tbs_uuid_t *view,
                                         const int *values, int count) {
    return vob_barrier("vob_do_oid_update_ref_batch", vobh,
                       [&] { return do_oid_update_ref_batch(vobh, objects, view, values, count); });
}

// Pages through one view's link counts: objects and ref_counts are parallel outputs of at most max
// entries, and the cursor is forwarded unchanged.
tbs_status_t vob_do_lc_next_view_link_counts(vob_vob_h_t vobh, const tbs_uuid_t *view, ob_cursor_t **cursor,
                                             int max, tbs_oid_t *objects, int *ref_counts, int *count) {
    return vob_barrier("vob_do_lc_next_view_link_counts", vobh, [&] {
        return do_lc_next_view_link_counts(vobh, view, cursor, max, objects, ref_counts, count);
    });
}

}  // extern "C"
