// View tags in the registry of views.
#include "viewclilib/view_rgy.h"

#include "kssvclib/fileutl.h"
#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_msg.h"
#include "xdrlib/rgy.h"

namespace {

// The items of the tag's entry the caller asked for.
tbs_status_t copy_items(rgy_entry_t entry, tbs_uuid_t *uuid, size_t host_size, char *host, size_t gpath_size,
                        char *gpath, size_t gpath2_size, char *gpath2) {
    tbs_status_t status = TBS_ST_OK;
    if (host != nullptr) status = rgy_getstring_from_entry(entry, RGY_ITEM_HOST, host_size, host);
    if (status == TBS_ST_OK && gpath != nullptr) {
        status = rgy_getstring_from_entry(entry, RGY_ITEM_GLOBAL_PATH, gpath_size, gpath);
    }
    if (status == TBS_ST_OK && gpath2 != nullptr) {
        status = rgy_getstring_from_entry(entry, RGY_ITEM_GLOBAL_PATH, gpath2_size, gpath2);
    }
    if (status == TBS_ST_OK && uuid != nullptr) status = rgy_getuuid_from_entry(entry, RGY_ITEM_VIEW_UUID, uuid);
    return status;
}

void report_release(const char *call, tbs_status_t status) {
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, call, imsg_strerror(status));
    }
}

}  // namespace

extern "C" tbs_status_t view_rgy_getinfo_ex(const char *tag, const char *region, int selector, tbs_uuid_t *uuid,
                                            size_t host_size, char *host, size_t host_path_size, char *host_path,
                                            size_t gpath_size, char *gpath, size_t gpath2_size, char *gpath2) {
    if (tag == nullptr) return TBS_ST_INVALID_ARG;
    rgy_cursor_t cursor = nullptr;
    rgy_entry_t entry = nullptr;
    u_int count = 0;
    tbs_status_t status =
        rgy_findbystring_entry(RGY_CLASS_VIEW_TAG, region, selector, RGY_ITEM_TAG, tag, &cursor, 1, &entry, &count);
    if (status == TBS_ST_OK && count == 0) status = TBS_ST_NOT_FOUND;
    tbs_uuid_t found{};
    if (status == TBS_ST_OK) status = copy_items(entry, &found, host_size, host, gpath_size, gpath, gpath2_size, gpath2);
    if (status == TBS_ST_OK && uuid != nullptr) *uuid = found;
    if (status == TBS_ST_OK && host_path != nullptr) {
        status = rgy_getinfo_by_uuid(RGY_CLASS_VIEW_OBJECT, region, selector, RGY_ITEM_VIEW_UUID, &found, 0, nullptr,
                                     host_path_size, host_path, 0, nullptr, 0, nullptr);
        // The path this machine should use: the host path when the server is this host.
        if (status == TBS_ST_OK && gpath != nullptr &&
            fileutl_pick_path(host, host_path, gpath_size, gpath) != TBS_ST_OK) {
            status = TBS_ST_NAME_TOO_LONG;
        }
        if (status == TBS_ST_OK && gpath2 != nullptr &&
            fileutl_pick_path(nullptr, nullptr, gpath2_size, gpath2) != TBS_ST_OK) {
            status = TBS_ST_NAME_TOO_LONG;
        }
    }
    if (count != 0) report_release("rgy_delete_entry", rgy_delete_entry(entry));
    report_release("rgy_close_cursor", rgy_close_cursor(cursor));
    return status;
}

extern "C" tbs_status_t view_rgy_getinfo(const char *tag, const char *region, int selector, tbs_uuid_t *uuid,
                                         size_t host_size, char *host, size_t host_path_size, char *host_path,
                                         size_t gpath_size, char *gpath) {
    return view_rgy_getinfo_ex(tag, region, selector, uuid, host_size, host, host_path_size, host_path, gpath_size,
                               gpath, 0, nullptr);
}
