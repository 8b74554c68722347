// The view a record was built in, as the build-record writer names it.
#include "bldr_vob_internal.h"
#include "kssvclib/strutl.h"
#include "xdrlib/rgy.h"

namespace bldr_vob {

namespace {

// The registry has no tag for the view.
constexpr tbs_status_t kNoViewTag = static_cast<tbs_status_t>(1008);
constexpr u_int kMaxTagEntries = 50;

}  // namespace

tbs_status_t view_tag(const tbs_uuid_t *view, size_t size, char *tag) {
    if (size > 0) tag[0] = '\0';
    if (view == nullptr) return kNoViewTag;
    char region[RGY_REGION_LEN];
    tbs_status_t status = rgy_get_default_region(sizeof region, region);
    if (status != TBS_ST_OK) return status;
    rgy_cursor_t cursor = nullptr;
    rgy_entry_t entries[kMaxTagEntries] = {};
    u_int count = 0;
    status = rgy_findbyuuid_entry(RGY_CLASS_VIEW_TAG, region, 0, RGY_ITEM_VIEW_UUID, view, &cursor, kMaxTagEntries,
                                  entries, &count);
    if (status == TBS_ST_OK) {
        status = count == 0 ? kNoViewTag : rgy_getstring_from_entry(entries[0], RGY_ITEM_TAG, size, tag);
    }
    for (u_int i = 0; i < count; ++i) rgy_delete_entry(entries[i]);
    rgy_close_cursor(cursor);
    return status;
}

}  // namespace bldr_vob
