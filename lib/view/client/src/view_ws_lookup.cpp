// Lookups in snapshot views: none exist yet, so no pathname lies in one.
#include "viewclilib/view_ws.h"

extern "C" tbs_status_t view_ws_lookup_pn(const char *, int, int, struct view_handle **view, struct view_fhandle *,
                                          struct view_vstat *, tbs_oid_t *, tbs_uuid_t *, int *, int *, tbs_uuid_t *,
                                          struct view_fhandle *, struct view_fhandle *, size_t leaf_size, char *leaf) {
    if (view != nullptr) *view = nullptr;
    if (leaf != nullptr && leaf_size > 0) leaf[0] = '\0';
    return TBS_ST_NOT_APPLICABLE;
}
