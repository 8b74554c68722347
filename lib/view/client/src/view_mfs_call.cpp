// Calls of the file-system driver's control interface.
#include "view_mfs_call.h"

#include <cerrno>
#include <cstring>

#include "kssvclib/imsg.h"
#include "kssvclib/pfm.h"
#include "tbssvclib/tbs_msg.h"
#include "viewclilib/view_mfs.h"
#include "vobstorlib/map_mount.h"
#include "vvfsclilib/vvfs.h"

namespace view_mfs {
namespace {

// Delivers control blocks to the file-system driver by opening its view root, sending one block
// and closing the root, all under an interrupt-inhibiting guard. call_driver packs an operation,
// flags, an optional six-word path descriptor and a record into a block for ioctl, while call_args
// sends the same parts through the argument form. Both return a DriverCall that keeps a failure to
// deliver apart from the driver's own answer. make_forms builds the descriptor that callers pass
// as path, and an interrupted send is retried through repeat_interrupted_call, whose limit must
// equal the driver library's.
static_assert(kMaxInterruptRepeats == MFS_MAX_INTERRUPT_REPEATS);

tbs_status_t form_failure(tbs_status_t status) {
    // A fileutl failure that stands for a system error becomes the status of errno; any other
    // status passes through.
    return status == FILEUTL_ERRNO_FAILURE ? tbs_errno2status(errno) : status;
}

tbs_status_t system_error_status(int error) {
    // ENOTTY maps to not-in-view, and an error of 0 maps to a generic failure.
    if (error == ENOTTY) return TBS_ST_NOT_IN_VIEW;
    return error != 0 ? tbs_errno2status(error) : TBS_ST_FAILED;
}

// Repeats send while it is interrupted, MFS_MAX_INTERRUPT_REPEATS times at most (then the
// interruption is printed and returned). send() answers 0 when delivered, else the errno.
template <class Send>
tbs_status_t repeat_interrupted_call(const char *call_name, Send send) {
    // repeats counts interrupted attempts already made: the call is tried once plus up to
    // kMaxInterruptRepeats more, so with 100 the 101st EINTR ends the loop.
    for (int repeats = 0;; ++repeats) {
        const int error = send();
        if (error == 0) return TBS_ST_OK;
        if (error != EINTR) return system_error_status(error);
        if (repeats == kMaxInterruptRepeats) return interrupted_too_often(call_name);
    }
}

// Sends the block on an open root: the delivery's status.
tbs_status_t send_block(vvfs_root_t root, view_mfs_cmd_t &block) {
    return repeat_interrupted_call("vvfs_mcb_cmd", [&] {
        // errno is cleared first so a stale value is not taken as this call's error; a failure
        // that sets no errno is reported as EIO.
        errno = 0;
        if (vvfs_mcb_cmd(root, &block) >= 0) return 0;
        return errno != 0 ? errno : EIO;
    });
}

// Opens the root, sends the block and closes the root, with interrupts inhibited.
DriverCall ioctl(view_mfs_cmd_t &block, bool silent) {
    DriverCall call;
    // The guard lives through the open, send and close, so interrupts stay inhibited until the
    // root is closed.
    const pfm::Inhibited inhibited;
    tbs_status_t open_status = TBS_ST_OK;
    vvfs_root_t root = silent ? vvfs_view_root_open_sil(&open_status, 1) : vvfs_view_root_open(&open_status);
    if (root == nullptr) {
        call.root_absent = true;
        // An open that fails without reporting a status is still an undelivered call.
        call.delivery = open_status != TBS_ST_OK ? open_status : TBS_ST_NOT_APPLICABLE;
        return call;
    }
    call.delivery = send_block(root, block);
    // The driver writes its status into the block; it is read only when the block was delivered,
    // otherwise status stays 0 and result() gives the delivery failure.
    if (call.delivery == TBS_ST_OK) call.status = block.status;
    vvfs_view_root_close(root);
    return call;
}

}  // namespace

tbs_status_t interrupted_too_often(const char *call_name) {
    imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, call_name, imsg_strerror(EINTR));
    return tbs_errno2status(EINTR);
}

tbs_status_t make_forms(const char *pname, PathForms &forms) {
    if (pname == nullptr) return TBS_ST_INVALID_ARG;
    // errno is cleared so form_failure reads only an error set by the fileutl calls.
    errno = 0;
    if (const tbs_status_t status = fileutl_abspn(pname, sizeof forms.absolute, forms.absolute);
        status != TBS_ST_OK) {
        return form_failure(status);
    }
    // The object form is derived from the absolute form, not from pname.
    if (const tbs_status_t status = fileutl_absobjpn(forms.absolute, sizeof forms.object, forms.object);
        status != TBS_ST_OK) {
        return form_failure(status);
    }
    const std::size_t absolute_length = std::strlen(forms.absolute);
    const std::size_t object_length = std::strlen(forms.object);
    // Descriptor layout: pointer, length and buffer size (length plus one) of the absolute form in
    // words 0 to 2, then the same for the object form in words 3 to 5; "/v/a" gives length 4 and
    // size 5. The pointers point into forms, so forms must outlive the driver call.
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
    view_mfs_cmd_t block{};
    block.op = static_cast<uint32_t>(operation);
    block.flags = flags;
    if (path != nullptr) {
        block.pname = reinterpret_cast<const char *>(path[0]);
        // Lengths and sizes are narrowed to the block's 32-bit fields.
        block.pname_len = static_cast<uint32_t>(path[1]);
        block.pname_size = static_cast<uint32_t>(path[2]);
        block.objpname = reinterpret_cast<const char *>(path[3]);
        block.objpname_len = static_cast<uint32_t>(path[4]);
        block.objpname_size = static_cast<uint32_t>(path[5]);
    }
    block.arg = record;
    block.arg_size = static_cast<uint32_t>(size);
    return ioctl(block, silent);
}

DriverCall call_args(int operation, void *record, std::size_t size, bool repeat) {
    DriverCall call;
    const pfm::Inhibited inhibited;
    tbs_status_t open_status = TBS_ST_OK;
    vvfs_root_t root = vvfs_view_root_open(&open_status);
    if (root == nullptr) {
        call.root_absent = true;
        call.delivery = open_status != TBS_ST_OK ? open_status : TBS_ST_NOT_APPLICABLE;
        return call;
    }
    // The argument form still takes a path descriptor; six zero words stand for no pathname.
    const uintptr_t none[6] = {};
    const auto send = [&] {
        int error = 0;
        errno = 0;
        if (vvfs_cmd(root, &error, &call.status, operation, 0, none, record, size) >= 0) return 0;
        // The error reported by the call is preferred; errno is used only when it gave none, and
        // EIO when both are 0.
        if (error == 0) error = errno;
        return error != 0 ? error : EIO;
    };
    if (repeat) {
        call.delivery = repeat_interrupted_call("vvfs_cmd", send);
    } else {
        // Without repeat an interruption is not retried, and EINTR becomes the delivery status.
        const int error = send();
        call.delivery = error == 0 ? TBS_ST_OK : system_error_status(error);
    }
    vvfs_view_root_close(root);
    return call;
}

}  // namespace view_mfs

extern "C" tbs_status_t view_mfs_ioctl(view_mfs_cmd_t *block) {
    if (block == nullptr) return TBS_ST_INVALID_ARG;
    // Only the delivery status is returned; the driver's status is left in block->status.
    return view_mfs::ioctl(*block, false).delivery;
}
