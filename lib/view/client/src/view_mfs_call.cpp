// Calls of the file-system driver's control interface.
#include "view_mfs_call.h"

#include <cerrno>
#include <cstring>

#include "kssvclib/pfm.h"
#include "tbssvclib/tbs_msg.h"
#include "vvfsclilib/vvfs.h"

namespace view_mfs {
namespace {

tbs_status_t form_failure(tbs_status_t status) {
    return status == FILEUTL_ERRNO_FAILURE ? tbs_errno2status(errno) : status;
}

tbs_status_t system_error_status(int error) {
    if (error == ENOTTY) return TBS_ST_NOT_IN_VIEW;
    return error != 0 ? tbs_errno2status(error) : TBS_ST_FAILED;
}

}  // namespace

tbs_status_t make_forms(const char *pname, PathForms &forms) {
    if (pname == nullptr) return TBS_ST_INVALID_ARG;
    errno = 0;
    if (const tbs_status_t status = fileutl_abspn(pname, sizeof forms.absolute, forms.absolute);
        status != TBS_ST_OK) {
        return form_failure(status);
    }
    if (const tbs_status_t status = fileutl_absobjpn(forms.absolute, sizeof forms.object, forms.object);
        status != TBS_ST_OK) {
        return form_failure(status);
    }
    const std::size_t absolute_length = std::strlen(forms.absolute);
    const std::size_t object_length = std::strlen(forms.object);
    forms.descriptor[0] = reinterpret_cast<uintptr_t>(forms.absolute);
    forms.descriptor[1] = absolute_length;
    forms.descriptor[2] = absolute_length + 1;
    forms.descriptor[3] = reinterpret_cast<uintptr_t>(forms.object);
    forms.descriptor[4] = object_length;
    forms.descriptor[5] = object_length + 1;
    return TBS_ST_OK;
}

DriverCall call_driver(int operation, unsigned int flags, const uintptr_t *path, void *record, std::size_t size,
                       bool silent) {
    DriverCall call;
    const uintptr_t none[6] = {};
    pfm_inhibit();
    tbs_status_t open_status = TBS_ST_OK;
    vvfs_root_t root = silent ? vvfs_view_root_open_sil(&open_status, 1) : vvfs_view_root_open(&open_status);
    if (root == nullptr) {
        call.root_absent = true;
        call.delivery = open_status != TBS_ST_OK ? open_status : TBS_ST_NOT_APPLICABLE;
    } else {
        while (true) {
            int error = 0;
            tbs_status_t status = TBS_ST_OK;
            errno = 0;
            if (vvfs_cmd(root, &error, &status, operation, static_cast<int>(flags), path != nullptr ? path : none,
                         record, size) >= 0) {
                call.status = status;
                break;
            }
            if (error == 0) error = errno;
            if (error != EINTR) {
                call.delivery = system_error_status(error);
                break;
            }
        }
        vvfs_view_root_close(root);
    }
    pfm_enable();
    return call;
}

}  // namespace view_mfs
