// Operations 1, 32 and 33: the registered view a pathname lies in, and the current view.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "vvfs_mount_table.h"
#include "vvfs_ops.h"
#include "vvfs_state.h"
#include "vvfs_view_table.h"
#include "vvfsclilib/vvfs_ctl.h"

namespace {

// The size check of record_of, written out for this one record type.
vvfs_view_info_req_t *request_of(void *record, size_t size) {
    return record != nullptr && size == sizeof(vvfs_view_info_req_t) ? static_cast<vvfs_view_info_req_t *>(record)
                                                                      : nullptr;
}

// Fills the request from the view: 0, or 1084 when a string does not fit.
tbs_status_t answer(vvfs_view_info_req_t &request, const vvfsx::ViewEntry &view) {
    request.view_uuid = view.view_uuid;
    tbs_status_t status = TBS_ST_OK;
    // Every string is tried even after one fails, so the fields that fit are still filled, and the
    // first failure's status is kept. When only the host is too long, tag, stg and host_pname are
    // written and 1084 comes back.
    for (const auto &[out, value] : {std::pair{&request.tag, &view.tag}, std::pair{&request.stg, &view.stg},
                                     std::pair{&request.host, &view.host},
                                     std::pair{&request.host_pname, &view.host_pname}}) {
        const tbs_status_t put = vvfsx::put_string(*out, *value);
        if (status == TBS_ST_OK) status = put;
    }
    return status;
}

// Operation 1 passes flags in the sub-operation. pathname_of turns the path descriptor into text,
// and its error is returned unchanged.
int view_info(int sub_operation, const uintptr_t *path, void *record, size_t size, tbs_status_t *status) {
    vvfs_view_info_req_t *request = request_of(record, size);
    if (request == nullptr) return EINVAL;
    std::string text;
    if (const int error = vvfsx::pathname_of(sub_operation, path, text); error != 0) return error;
    const auto flags = static_cast<unsigned int>(sub_operation);
    // Either separator, as the driver takes them (a view root is "<root>\<tag>").
    std::string file_name = text;
    // The file is checked through the system, which needs slashes. find_view still gets the
    // original text with its own separators.
    std::replace(file_name.begin(), file_name.end(), '\\', '/');
    struct stat file{};
    // VVFS_CMD_NOFOLLOW selects lstat, so a symbolic link is examined itself. A missing file
    // returns the system's errno before any table is read.
    if (((flags & VVFS_CMD_NOFOLLOW) != 0 ? lstat(file_name.c_str(), &file) : stat(file_name.c_str(), &file)) != 0) {
        return errno;
    }

    std::vector<vvfsx::ViewEntry> views;
    if ((*status = vvfsx::load_view_table(views)) != TBS_ST_OK) return 0;
    const vvfsx::ViewEntry *view = vvfsx::find_view(views, text);
    // A file that lies in no registered view is the system error ENOTTY, not a driver status.
    if (view == nullptr) return ENOTTY;
    *status = answer(*request, *view);
    return 0;
}

// Operation 33 takes no pathname, and any nonzero sub-operation is refused.
int current_view(int sub_operation, const uintptr_t *, void *record, size_t size, tbs_status_t *status) {
    vvfs_view_info_req_t *request = request_of(record, size);
    if (request == nullptr || sub_operation != 0) return EINVAL;
    std::string tag;
    if ((*status = vvfsx::read_home_table("vvfs/current", tag)) != TBS_ST_OK) return 0;
    while (!tag.empty() && (tag.back() == '\n' || tag.back() == '\r')) tag.pop_back();
    std::vector<vvfsx::ViewEntry> views;
    if ((*status = vvfsx::load_view_table(views)) != TBS_ST_OK) return 0;
    for (const vvfsx::ViewEntry &view : views) {
        if (!tag.empty() && view.tag == tag) {
            *status = answer(*request, view);
            return 0;
        }
    }
    // Also reached when the current tag has since been unregistered.
    return ENOENT;
}

const vvfsx::OpRegistrar registered(VVFS_OP_VIEW_INFO, &view_info);
const vvfsx::OpRegistrar registered_current(VVFS_OP_CURRENT_VIEW, &current_view);

}  // namespace

namespace {

// Operation 32: the current view becomes the registered tag (1052 when it is not), or none
// for an all-zero descriptor.
int set_current_view(int, const uintptr_t *, void *record, size_t size, tbs_status_t *status) {
    auto *request = vvfsx::record_of<vvfs_strbuf_t>(record, size);
    if (request == nullptr) return EINVAL;
    // Only the all-zero descriptor clears the current view; any other null pointer fails
    // string_arg below.
    if (request->buf == nullptr && request->len == 0 && request->size == 0) {
        vvfsx::remove_home_file("vvfs/current");
        *status = TBS_ST_OK;
        return 0;
    }
    std::string tag;
    if (!vvfsx::string_arg(*request, tag)) return EINVAL;
    std::vector<vvfsx::ViewEntry> views;
    if ((*status = vvfsx::load_view_table(views)) != TBS_ST_OK) return 0;
    for (const vvfsx::ViewEntry &view : views) {
        // Only a registered tag can become current, and it is stored with a trailing newline.
        if (view.tag == tag) {
            *status = vvfsx::write_home_table("vvfs/current", tag + "\n");
            return 0;
        }
    }
    *status = TBS_ST_NO_SUCH_FILE;
    return 0;
}

const vvfsx::OpRegistrar registered_set_current(VVFS_OP_SET_CURRENT_VIEW, &set_current_view);

}  // namespace
