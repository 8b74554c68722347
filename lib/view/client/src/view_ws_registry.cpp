// Snapshot views as the registry knows them.
#include <cstring>

#include "viewclilib/view_ws.h"
#include "xdrlib/rgy.h"

// Asks the registry for at most one view-object entry matching the UUID. The view counts as a
// snapshot view when its attributes string contains "snapshot". The cursor is closed before the
// status is checked, so a failed search releases it too; a search that succeeds with no entry
// gives TBS_ST_NOT_FOUND.
extern "C" tbs_status_t view_ws_is_ws_uuid(const tbs_uuid_t *view_uuid, int *is_snapshot) {
    if (view_uuid == nullptr || is_snapshot == nullptr) return TBS_ST_FAILED;
    *is_snapshot = 0;
    rgy_cursor_t cursor = nullptr;
    rgy_entry_t entry = nullptr;
    u_int count = 0;
    const tbs_status_t status = rgy_findbyuuid_entry(RGY_CLASS_VIEW_OBJECT, nullptr, 0, RGY_ITEM_VIEW_UUID, view_uuid,
                                                     &cursor, 1, &entry, &count);
    if (cursor != nullptr) rgy_close_cursor(cursor);
    if (status != TBS_ST_OK) return status;
    if (count == 0) return TBS_ST_NOT_FOUND;
    const char *attributes = rgy_getstring_from_entry_const(entry, RGY_ITEM_ATTRIBUTES);
    *is_snapshot = attributes != nullptr && std::strstr(attributes, "snapshot") != nullptr ? 1 : 0;
    rgy_delete_entry(entry);
    return TBS_ST_OK;
}

// Resolves the tag to a view UUID in the default region, then answers through view_ws_is_ws_uuid.
// Any registry failure is returned unchanged, with *is_snapshot left at 0.
extern "C" tbs_status_t view_ws_is_ws_tag(const char *tag, int *is_snapshot) {
    if (tag == nullptr || is_snapshot == nullptr) return TBS_ST_FAILED;
    *is_snapshot = 0;
    char region[RGY_REGION_LEN];
    tbs_status_t status = rgy_get_default_region(sizeof region, region);
    if (status != TBS_ST_OK) return status;
    tbs_uuid_t view_uuid{};
    status = rgy_getuuid_by_string(RGY_CLASS_VIEW_TAG, region, RGY_ITEM_VIEW_UUID, tag, &view_uuid);
    if (status != TBS_ST_OK) return status;
    return view_ws_is_ws_uuid(&view_uuid, is_snapshot);
}
