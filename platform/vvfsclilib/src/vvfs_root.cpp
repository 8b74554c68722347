// The stand-in driver's handle and control-operation dispatch.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "kssvclib/ks_home.h"
#include "vvfs_faults.h"
#include "vvfs_ops.h"
#include "vvfsclilib/vvfs.h"
#include "vvfsclilib/vvfs_mount.h"
#include "xdrlib/locd_knob.h"

// The handle's contents are never read; only whether it is null matters.
struct vvfs_root_s {
    int unused;
};

namespace vvfsx {
namespace {

// A function-local static, so registrars in other modules can fill it during their own static
// initialisation.
std::map<int, Handler> &table() {
    static std::map<int, Handler> ops;
    return ops;
}

// A file vvfs/absent under the home directory makes the driver look missing. If the home path
// cannot be built, the driver counts as present.
bool driver_absent() {
    char path[4096];
    struct stat status{};
    return ks_home_path(path, sizeof path, "vvfs/absent") == 0 && stat(path, &status) == 0;
}

}  // namespace

// A later registration of the same operation replaces the earlier one.
OpRegistrar::OpRegistrar(int operation, Handler handler) { table()[operation] = handler; }

Handler find_op(int operation) {
    const auto found = table().find(operation);
    return found != table().end() ? found->second : nullptr;
}

// path[0] is the text, path[1] its length and path[2] its buffer size; the other three words are
// not used here. The length must be below the size, and the first NUL must sit exactly at the
// length. For example, "abc" with length 3 passes, while length 2 finds no NUL in three bytes and
// is EINVAL.
int pathname_of(int sub_operation, const uintptr_t path[6], std::string &pname) {
    if ((static_cast<unsigned int>(sub_operation) & ~(VVFS_CMD_NOFOLLOW | VVFS_CMD_OPTION)) != 0) return EINVAL;
    const auto *text = path != nullptr ? reinterpret_cast<const char *>(path[0]) : nullptr;
    if (text == nullptr) return EFAULT;
    if (path[1] >= path[2] || std::memchr(text, '\0', path[1] + 1) != text + path[1]) return EINVAL;
    pname.assign(text, path[1]);
    return 0;
}

}  // namespace vvfsx

extern "C" vvfs_root_t vvfs_view_root_open(tbs_status_t *status) { return vvfs_view_root_open_sil(status, 0); }

extern "C" vvfs_root_t vvfs_view_root_open_sil(tbs_status_t *status, int /*silent*/) {
    const bool absent = vvfsx::driver_absent();
    // status may be null.
    if (status != nullptr) *status = absent ? TBS_ST_NOT_APPLICABLE : TBS_ST_OK;
    return absent ? nullptr : new vvfs_root_s{0};
}

extern "C" void vvfs_view_root_close(vvfs_root_t root) { delete root; }

extern "C" int vvfs_mcb_cmd(vvfs_root_t root, vvfs_mcb_t *block) {
    if (block == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // The block is packed into the six-word path descriptor, and block->status receives the
    // answer.
    const uintptr_t path[6] = {reinterpret_cast<uintptr_t>(block->pname), block->pname_len, block->pname_size,
                               reinterpret_cast<uintptr_t>(block->objpname), block->objpname_len,
                               block->objpname_size};
    return vvfs_cmd(root, nullptr, &block->status, static_cast<int>(block->op), static_cast<int>(block->flags), path,
                    block->arg, block->arg_size);
}

// Checks run in order: root, handler, injected fault, handler call. On failure only errno and
// *error are set, and *status keeps its earlier value.
extern "C" int vvfs_cmd(vvfs_root_t root, int *error, tbs_status_t *status, int operation, int sub_operation,
                        const uintptr_t path[6], void *record, size_t size) {
    int failure = root == nullptr ? EBADF : 0;
    const vvfsx::Handler handler = vvfsx::find_op(operation);
    if (failure == 0 && handler == nullptr) failure = EINVAL;
    tbs_status_t answer = TBS_ST_OK;
    // An injected fault replaces the handler call completely, and is consulted only for calls that
    // passed the root and handler checks.
    if (failure == 0 && !vvfsx::take_fault(operation, &failure, &answer)) {
        failure = handler(sub_operation, path, record, size, &answer);
    }
    if (failure != 0) {
        if (error != nullptr) *error = failure;
        errno = failure;
        return -1;
    }
    if (error != nullptr) *error = 0;
    if (status != nullptr) *status = answer;
    return 0;
}

extern "C" void vvfs_set_host_config_dir(const char *directory) { locd_knoblet_set_config_dir(directory); }
