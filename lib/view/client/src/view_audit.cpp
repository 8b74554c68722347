// Build auditing by the file-system driver.
#include <cerrno>
#include <cstring>

#include "tbssvclib/tbs_msg.h"
#include "view_mfs_call.h"
#include "viewclilib/view_mfs.h"

namespace {

// Wraps a C string for the driver: length without the terminator and size with it, so "abc" gives
// length 3 and size 4.
vvfs_strbuf_t argument(const char *text) {
    const auto length = static_cast<uint32_t>(std::strlen(text));
    return vvfs_strbuf_t{const_cast<char *>(text), length, length + 1};
}

tbs_status_t send(int operation, void *record, size_t size) {
    return view_mfs::call_driver(operation, 0, nullptr, record, size, false).result();
}

tbs_status_t send_word(int operation, uint32_t word) { return send(operation, &word, sizeof word); }

}  // namespace

extern "C" {

tbs_status_t view_audit_start(const char *pname, unsigned int flags) {
    view_mfs::PathForms forms;
    // A null pname, or one make_forms cannot convert, returns TBS_ST_INVALID_ARG before anything
    // is sent.
    if (pname == nullptr || view_mfs::make_forms(pname, forms) != TBS_ST_OK) return TBS_ST_INVALID_ARG;
    vvfs_audit_start_req_t request{argument(forms.absolute), argument(forms.object)};
    uint32_t audit_flags = flags;
    // An interruption of either step starts both again.
    for (int repeats = 0;; ++repeats) {
        // The flags step runs only after the start step succeeds; an EINTR delivery in either step
        // restarts both.
        view_mfs::DriverCall call = view_mfs::call_args(VVFS_OP_AUDIT_START, &request, sizeof request, false);
        if (call.result() == TBS_ST_OK) {
            call = view_mfs::call_args(VVFS_OP_AUDIT_START_FLAGS, &audit_flags, sizeof audit_flags, false);
        }
        // Any delivery other than EINTR returns the call's result; after kMaxInterruptRepeats
        // interrupted repeats, that is that many plus one attempts, interrupted_too_often ends the
        // loop.
        if (call.delivery != tbs_errno2status(EINTR)) return call.result();
        if (repeats == view_mfs::kMaxInterruptRepeats) return view_mfs::interrupted_too_often("vvfs_cmd");
    }
}

tbs_status_t view_audit_stop(void) { return send(VVFS_OP_AUDIT_STOP, nullptr, 0); }

tbs_status_t view_audit_sync(void) { return send(VVFS_OP_AUDIT_SYNC, nullptr, 0); }

tbs_status_t view_audit_set_flags(unsigned int flags) { return send_word(VVFS_OP_AUDIT_SET_FLAGS, flags); }

tbs_status_t view_audit_marker(unsigned int value) { return send_word(VVFS_OP_AUDIT_MARKER, value); }

tbs_status_t view_audit_set_bhandle(const uint32_t handle[2], const view_bhandle_t *bhandle) {
    if (handle == nullptr) return TBS_ST_INVALID_ARG;
    vvfs_audit_handle_req_t request{};
    request.handle[0] = handle[0];
    request.handle[1] = handle[1];
    if (bhandle != nullptr) {
        request.bhandle[0] = bhandle->session;
        request.bhandle[1] = bhandle->word;
        // word is set to 2 only when a bhandle is given; without one both bhandle words stay zero.
        request.word = 2;
    }
    return send(VVFS_OP_AUDIT_SET_BHANDLE, &request, sizeof request);
}

tbs_status_t view_audit_get_state(uint32_t handle[2], char *name, size_t name_size, unsigned int *flags) {
    // Each requested part is a separate driver call, and the status returned is the last call's,
    // so a later success hides an earlier failure; when nothing is requested the result is
    // TBS_ST_OK.
    tbs_status_t status = TBS_ST_OK;
    if (handle != nullptr) {
        vvfs_audit_handle_req_t request{};
        status = view_mfs::call_args(VVFS_OP_AUDIT_HANDLE, &request, sizeof request).result();
        if (status == TBS_ST_OK) {
            handle[0] = request.handle[0];
            handle[1] = request.handle[1];
        }
    }
    if (name != nullptr && name_size > 0) {
        // The buffer size is clamped to UINT32_MAX because the field holding it is 32 bits wide.
        vvfs_strbuf_t buffer{name, 0, static_cast<uint32_t>(name_size > UINT32_MAX ? UINT32_MAX : name_size)};
        status = view_mfs::call_args(VVFS_OP_AUDIT_NAME, &buffer, sizeof buffer).result();
    }
    if (flags != nullptr) {
        uint32_t word = 0;
        status = view_mfs::call_args(VVFS_OP_AUDIT_GET_FLAGS, &word, sizeof word).result();
        // flags is written only when its call succeeds.
        if (status == TBS_ST_OK) *flags = word;
    }
    return status;
}

}  // extern "C"
