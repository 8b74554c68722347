// Operation 1: the registered view a pathname lies in.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "vvfs_mount_table.h"
#include "vvfs_ops.h"
#include "vvfs_view_table.h"

namespace {

int view_info(int sub_operation, const uintptr_t *path, void *record, size_t size, tbs_status_t *status) {
    const auto flags = static_cast<unsigned int>(sub_operation);
    if (record == nullptr || size != sizeof(vvfs_view_info_req_t) || (flags & ~(VVFS_CMD_NOFOLLOW | VVFS_CMD_OPTION)) != 0) {
        return EINVAL;
    }
    auto &request = *static_cast<vvfs_view_info_req_t *>(record);
    const auto *pname = path != nullptr ? reinterpret_cast<const char *>(path[0]) : nullptr;
    if (pname == nullptr) return EFAULT;
    if (path[1] >= path[2] || std::memchr(pname, '\0', path[1] + 1) != pname + path[1]) return EINVAL;
    const std::string text(pname, path[1]);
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
