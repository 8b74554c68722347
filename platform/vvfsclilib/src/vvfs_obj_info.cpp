// Operation 2 (by pathname): whether the pathname is a VOB's mount directory.
#include <cerrno>
#include <cstring>
#include <string_view>

#include "vvfs_mount_table.h"
#include "vvfs_ops.h"

namespace {

int obj_info(int sub_operation, const uintptr_t *path, void *record, size_t size, tbs_status_t *status) {
    if (record == nullptr || size != sizeof(vvfs_obj_info_req_t) || sub_operation != VVFS_SUBOP_PNAME) return EINVAL;
    auto &request = *static_cast<vvfs_obj_info_req_t *>(record);
    const auto *pname = path != nullptr ? reinterpret_cast<const char *>(path[0]) : nullptr;
    if (pname == nullptr || request.answer == nullptr) return EFAULT;
    if (path[1] >= path[2] || std::memchr(pname, '\0', path[1] + 1) != pname + path[1]) return EINVAL;
    std::vector<vvfsx::MountEntry> entries;
    if ((*status = vvfsx::load_mount_table(entries)) != TBS_ST_OK) return 0;
    bool is_root = false;
    const bool in_mount = vvfsx::find_mount(entries, std::string_view(pname, path[1]), &is_root) != nullptr;
    request.flags = is_root ? (request.flags | VVFS_OBJ_IS_VOB_ROOT) : (request.flags & ~VVFS_OBJ_IS_VOB_ROOT);
    const uint32_t final_word = in_mount ? 1 : 0;
    std::memcpy(static_cast<char *>(request.answer) + VVFS_OBJ_ANSWER_FINAL, &final_word, sizeof final_word);
    return 0;
}

const vvfsx::OpRegistrar registered(VVFS_OP_OBJ_INFO, &obj_info);

}  // namespace
