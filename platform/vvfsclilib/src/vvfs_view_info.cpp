// Operation 1: the registered view a pathname lies in.
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "vvfs_mount_table.h"
#include "vvfs_ops.h"
#include "vvfs_view_table.h"

namespace {

int view_info(int sub_operation, const uintptr_t *path, void *record, size_t size, tbs_status_t *status) {
    if (record == nullptr || size != sizeof(vvfs_view_info_req_t)) return EINVAL;
    auto &request = *static_cast<vvfs_view_info_req_t *>(record);
    std::string text;
    if (const int error = vvfsx::pathname_of(sub_operation, path, text); error != 0) return error;
    const auto flags = static_cast<unsigned int>(sub_operation);
    struct stat file{};
    if (((flags & VVFS_CMD_NOFOLLOW) != 0 ? lstat(text.c_str(), &file) : stat(text.c_str(), &file)) != 0) return errno;

    std::vector<vvfsx::ViewEntry> views;
    if ((*status = vvfsx::load_view_table(views)) != TBS_ST_OK) return 0;
    const vvfsx::ViewEntry *view = vvfsx::find_view(views, text);
    if (view == nullptr) return ENOTTY;
    request.view_uuid = view->view_uuid;
    *status = TBS_ST_OK;
    for (const auto &[out, value] : {std::pair{&request.tag, &view->tag}, std::pair{&request.stg, &view->stg},
                                     std::pair{&request.host, &view->host},
                                     std::pair{&request.host_pname, &view->host_pname}}) {
        const tbs_status_t put = vvfsx::put_string(*out, *value);
        if (*status == TBS_ST_OK) *status = put;
    }
    return 0;
}

const vvfsx::OpRegistrar registered(VVFS_OP_VIEW_INFO, &view_info);

}  // namespace
