// Extended status of pathnames and the view of a pathname, from the file-system driver with
// the driverless lookups of snapshot views behind it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "credmaplib/credmap.h"

#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_msg.h"
#include "tbssvclib/tbs_pname.h"
#include "tbssvclib/tbs_vvfs.h"
#include "kssvclib/strutl.h"
#include "view_mfs_call.h"
#include "viewclilib/view_obj.h"
#include "viewclilib/view_vstat.h"
#include "viewclilib/view_ws.h"
#include "vvfsclilib/vvfs_view.h"

namespace {

// Output slots of one status call; any slot may be null, and put then drops that value, so a
// caller asks only for what it needs.
struct XstatOut {
    view_vstat_t *vstat;
    tbs_oid_t *vob_oid;
    tbs_uuid_t *view_uuid;
    int *value;
    tbs_uuid_t *replica_uuid;
};

// Writes only through a non-null slot; a null slot silently drops the value.
template <class T>
void put(T *out, const T &value) {
    if (out != nullptr) *out = value;
}

// The driverless lookup; on success its answers replace every output (it knows no
// version-extended names: value 0).
tbs_status_t driverless(const char *pname, bool follow, const XstatOut &out) {
    // The answers land in locals first, so a failed lookup leaves every caller output as it was.
    view_vstat_t vstat{};
    tbs_oid_t vob_oid{};
    tbs_uuid_t view_uuid{};
    tbs_uuid_t replica_uuid{};
    // Only the status, VOB oid, view uuid and replica uuid slots are passed; the remaining
    // arguments are null or 0, and follow becomes 1 or 0.
    const tbs_status_t status = view_ws_lookup_pn(pname, follow ? 1 : 0, 0, nullptr, nullptr, &vstat, &vob_oid,
                                                  &view_uuid, nullptr, nullptr, &replica_uuid, nullptr, nullptr, 0,
                                                  nullptr);
    if (status != TBS_ST_OK) return status;
    put(out.vstat, vstat);
    put(out.vob_oid, vob_oid);
    put(out.view_uuid, view_uuid);
    put(out.value, 0);
    put(out.replica_uuid, replica_uuid);
    return TBS_ST_OK;
}

tbs_status_t xstat(const char *pname, bool follow, int option, const XstatOut &out) {
    // NO_DRIVER alone tries the driverless lookup first; DRIVER_ONLY keeps the driverless lookup
    // out, except after a driver failure or a NO_XSTAT answer below.
    const unsigned int switches = tbs_vvfs_ws_flags();
    bool no_driver = (switches & TBS_VVFS_WS_NO_DRIVER) != 0;
    const bool driver_only = (switches & TBS_VVFS_WS_DRIVER_ONLY) != 0;
    // With NO_DRIVER set and DRIVER_ONLY clear, a driverless success ends the call; a failure
    // falls through to the local file status below.
    if (no_driver && !driver_only && driverless(pname, follow, out) == TBS_ST_OK) return TBS_ST_OK;

    view_vstat_t own{};
    // When the caller passes no vstat slot, the driver and the local status still need somewhere
    // to write, so they write into own.
    view_vstat_t &vstat = out.vstat != nullptr ? *out.vstat : own;
    // This stays the result when nothing below replaces it: e.g. in no-driver mode, a local file
    // whose status is read returns NOT_IN_VIEW with vstat filled, unless the driverless lookup
    // answers.
    tbs_status_t result = TBS_ST_NOT_IN_VIEW;
    bool ask_driverless = !driver_only;
    if (!no_driver) {
        view_mfs::PathForms forms;
        if (const tbs_status_t status = view_mfs::make_forms(pname, forms); status != TBS_ST_OK) return status;
        vvfs_obj_info_req_t request{};
        request.answer = &vstat;
        // Example: follow false and option 2 give VVFS_CMD_NOFOLLOW | VVFS_CMD_OPTION; follow true
        // and option 0 give 0.
        const unsigned int flags = (follow ? 0u : VVFS_CMD_NOFOLLOW) | (option != 0 ? VVFS_CMD_OPTION : 0u);
        const view_mfs::DriverCall call =
            view_mfs::call_driver(VVFS_OP_OBJ_INFO, flags, forms.descriptor, &request, sizeof request, true);
        // In this case ask_driverless keeps the value set from DRIVER_ONLY, unlike the failure
        // branch below.
        if (call.root_absent && call.delivery == TBS_ST_NOT_APPLICABLE) {
            // No driver in this process: as in no-driver mode from here on.
            no_driver = true;
        } else if (call.result() != TBS_ST_OK || (request.flags & VVFS_OBJ_NO_XSTAT) != 0) {
            // A driver that answers OK but sets VVFS_OBJ_NO_XSTAT is treated as NOT_APPLICABLE;
            // either way the driverless lookup is then asked, even in DRIVER_ONLY mode.
            result = call.result() != TBS_ST_OK ? call.result() : TBS_ST_NOT_APPLICABLE;
            ask_driverless = true;
        } else {
            // The driver's extras reach the caller before the mtype check, so they remain when the
            // snapshot side later fails.
            put(out.vob_oid, request.vob_oid);
            put(out.view_uuid, request.view_uuid);
            put(out.value, static_cast<int>(request.value));
            put(out.replica_uuid, request.replica_uuid);
            // A nonzero mtype means the driver knows the object, and its answer is final.
            if (vstat.mtype != 0) return TBS_ST_OK;
            // The driver does not know the object: the snapshot side may.
            result = TBS_ST_OK;
        }
    }
    if (no_driver) {
        // The local file's status only; not in a view.
        int error = 0;
        // vstat is reset so no driver answer survives; only its fstat part is filled.
        vstat = view_vstat_t{};
        if (tbs_get_fstat_db(pname, follow ? TBS_FSTAT_FOLLOW : TBS_FSTAT_NOFOLLOW, &vstat.fstat, &error) != 0) {
            // The errno from the failed fstat becomes the status; a successful fstat leaves result
            // as set above.
            result = tbs_errno2status(error);
        }
        put(out.vob_oid, TBS_OID_NULL);
        put(out.view_uuid, TBS_UUID_NULL);
        put(out.value, 0);
        put(out.replica_uuid, TBS_UUID_NULL);
    }
    if (ask_driverless) {
        const tbs_status_t answer = driverless(pname, follow, out);
        // Only OK or NO_SUCH_FILE from the driverless lookup overrides; any other failure yields
        // the earlier result, e.g. a driver failure status or NOT_IN_VIEW.
        if (answer == TBS_ST_OK || answer == TBS_ST_NO_SUCH_FILE) return answer;
    }
    return result;
}

// The view uuid and server host of the last credential-mapped status, kept for the next.
struct KeptHost {
    // Guards both fields together, so a reader never pairs one view's uuid with another view's
    // host.
    std::mutex lock;
    tbs_uuid_t view_uuid = TBS_UUID_NULL;
    std::string host;
};

KeptHost &kept_host() {
    // Built on first use, with thread-safe static initialization, and never deleted, so it stays
    // valid until the program exits.
    static KeptHost *kept = new KeptHost;
    return *kept;
}

// The extended status with the owner and group mapped from the view's server host.
tbs_status_t xstat_credmap(const char *pname, bool follow, int option, const XstatOut &caller) {
    tbs_uuid_t view_uuid = TBS_UUID_NULL;
    XstatOut out = caller;
    // view_uuid is redirected to a local, so the uuid is known even when the caller passed no slot
    // for it; it is copied back right after the call.
    out.view_uuid = &view_uuid;
    tbs_status_t status = xstat(pname, follow, option, out);
    if (caller.view_uuid != nullptr) *caller.view_uuid = view_uuid;
    // No mapping is done on a failed status, with no vstat to map, or without a view (null uuid);
    // the status then returns as it is.
    if (status != TBS_ST_OK || caller.vstat == nullptr || tbs_uuid_eq(&view_uuid, &TBS_UUID_NULL)) return status;
    KeptHost &kept = kept_host();
    const std::lock_guard guard(kept.lock);
    // The host lookup runs only when the view changes; repeated calls in the same view reuse the
    // kept host, and the lock is held across the lookup.
    if (!tbs_uuid_eq(&view_uuid, &kept.view_uuid)) {
        char host[64];
        status = view_get_view_info(pname, 0, nullptr, 0, nullptr, 0, host, sizeof host, nullptr, 0, nullptr);
        if (status != TBS_ST_OK) {
            // A failed lookup clears the cache, so the next call retries instead of using a stale
            // host.
            kept.view_uuid = TBS_UUID_NULL;
            kept.host.clear();
            return status;
        }
        kept.view_uuid = view_uuid;
        kept.host = host;
    }
    // Maps the owner and group in the caller's fstat from the server host's identities to local
    // ones, still under the lock.
    return credmap_fstat_db_remote_to_local(kept.host.c_str(), &caller.vstat->fstat);
}

vvfs_strbuf_t strbuf(char *buffer, size_t size) {
    // A null or empty buffer gives an empty strbuf, whose null buf the view-info callers test
    // before stripping the tag.
    if (buffer == nullptr || size == 0) return vvfs_strbuf_t{};
    // The capacity field is 32 bits wide, so a size above UINT32_MAX is clamped to it; the used
    // length starts at 0.
    return vvfs_strbuf_t{buffer, 0, static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX))};
}

}  // namespace

extern "C" {

tbs_status_t view_get_xstat(const char *pname, int option, view_vstat_t *vstat, tbs_oid_t *vob_oid,
                            tbs_uuid_t *view_uuid, int *version_extended, tbs_uuid_t *replica_uuid) {
    // follow true resolves a symbolic link; the lget variants below pass false to get the status
    // of the link itself.
    return xstat(pname, true, option, XstatOut{vstat, vob_oid, view_uuid, version_extended, replica_uuid});
}

tbs_status_t view_lget_xstat(const char *pname, int option, view_vstat_t *vstat, tbs_oid_t *vob_oid,
                             tbs_uuid_t *view_uuid, int *version_extended, tbs_uuid_t *replica_uuid) {
    return xstat(pname, false, option, XstatOut{vstat, vob_oid, view_uuid, version_extended, replica_uuid});
}

tbs_status_t view_get_xstat_credmap(const char *pname, int option, view_vstat_t *vstat, tbs_oid_t *vob_oid,
                                    tbs_uuid_t *view_uuid, int *version_extended, tbs_uuid_t *replica_uuid) {
    // The same status, followed by the owner and group mapping from the view's server host.
    return xstat_credmap(pname, true, option, XstatOut{vstat, vob_oid, view_uuid, version_extended, replica_uuid});
}

tbs_status_t view_lget_xstat_credmap(const char *pname, int option, view_vstat_t *vstat, tbs_oid_t *vob_oid,
                                     tbs_uuid_t *view_uuid, int *version_extended, tbs_uuid_t *replica_uuid) {
    return xstat_credmap(pname, false, option, XstatOut{vstat, vob_oid, view_uuid, version_extended, replica_uuid});
}

tbs_status_t view_get_xstat_vobextpn(const char *pname, int option, view_vstat_t *vstat, tbs_oid_t *vob_oid,
                                     tbs_uuid_t *view_uuid, int *version_extended, tbs_uuid_t *replica_uuid) {
    // The lambda captures the outputs by reference and runs the plain status call on the path that
    // view_mfs::on_vobextpn hands it.
    return view_mfs::on_vobextpn(pname, [&](const char *path) {
        return view_get_xstat(path, option, vstat, vob_oid, view_uuid, version_extended, replica_uuid);
    });
}

tbs_status_t view_lget_xstat_vobextpn(const char *pname, int option, view_vstat_t *vstat, tbs_oid_t *vob_oid,
                                      tbs_uuid_t *view_uuid, int *version_extended, tbs_uuid_t *replica_uuid) {
    return view_mfs::on_vobextpn(pname, [&](const char *path) {
        return view_lget_xstat(path, option, vstat, vob_oid, view_uuid, version_extended, replica_uuid);
    });
}

tbs_status_t view_get_view_info_ws(const char *pname, int option, char *tag, size_t tag_size, char *stg_pname,
                                   size_t stg_size, char *host, size_t host_size, char *host_pname,
                                   size_t host_pname_size, tbs_uuid_t *view_uuid, int *is_snapshot) {
    // Cleared first, so is_snapshot reads 1 only when the snapshot lookup has answered OK.
    put(is_snapshot, 0);
    const auto from_snapshot = [&]() {
        const tbs_status_t status = ws_get_view(pname, view_uuid, tag_size, tag, host_size, host, stg_size, stg_pname,
                                                host_pname_size, host_pname, 0, nullptr);
        if (status == TBS_ST_OK) put(is_snapshot, 1);
        return status;
    };
    const unsigned int switches = tbs_vvfs_ws_flags();
    // In no-driver mode only the snapshot lookup is asked, and its status is returned.
    if ((switches & TBS_VVFS_WS_NO_DRIVER) != 0) return from_snapshot();

    view_mfs::PathForms forms;
    if (const tbs_status_t status = view_mfs::make_forms(pname, forms); status != TBS_ST_OK) return status;
    vvfs_view_info_req_t request{};
    request.tag = strbuf(tag, tag_size);
    request.stg = strbuf(stg_pname, stg_size);
    request.host = strbuf(host, host_size);
    request.host_pname = strbuf(host_pname, host_pname_size);
    const view_mfs::DriverCall call = view_mfs::call_driver(
        VVFS_OP_VIEW_INFO, option == 1 ? VVFS_CMD_OPTION : 0u, forms.descriptor, &request, sizeof request, false);
    // Once the driver has received the request, its status is final, with no snapshot fallback,
    // even on failure.
    if (call.delivery == TBS_ST_OK) {
        if (call.status == TBS_ST_OK) {
            // Version-extension characters are stripped only when a tag buffer was given.
            if (request.tag.buf != nullptr) tbs_strip_ver_ext_chars(tag);
            put(view_uuid, request.view_uuid);
        }
        return call.status;
    }
    // For an undelivered call the snapshot lookup is tried unless DRIVER_ONLY is set; if it fails
    // too, the delivery failure is returned rather than the snapshot status.
    if ((switches & TBS_VVFS_WS_DRIVER_ONLY) == 0 && from_snapshot() == TBS_ST_OK) return TBS_ST_OK;
    return call.delivery;
}

tbs_status_t view_get_view_info(const char *pname, int option, char *tag, size_t tag_size, char *stg_pname,
                                size_t stg_size, char *host, size_t host_size, char *host_pname,
                                size_t host_pname_size, tbs_uuid_t *view_uuid) {
    return view_get_view_info_ws(pname, option, tag, tag_size, stg_pname, stg_size, host, host_size, host_pname,
                                 host_pname_size, view_uuid, nullptr);
}

tbs_status_t view_current_view_info(char *tag, size_t tag_size, char *stg_pname, size_t stg_size, char *host,
                                    size_t host_size, char *host_pname, size_t host_pname_size,
                                    tbs_uuid_t *view_uuid) {
    // In no-driver mode there is no driver to ask for a current view.
    if ((tbs_vvfs_ws_flags() & TBS_VVFS_WS_NO_DRIVER) != 0) return TBS_ST_NOT_APPLICABLE;
    vvfs_view_info_req_t request{};
    request.tag = strbuf(tag, tag_size);
    request.stg = strbuf(stg_pname, stg_size);
    request.host = strbuf(host, host_size);
    request.host_pname = strbuf(host_pname, host_pname_size);
    const view_mfs::DriverCall call =
        view_mfs::call_driver(VVFS_OP_CURRENT_VIEW, 0, nullptr, &request, sizeof request, false);
    if (call.result() == TBS_ST_OK) {
        if (request.tag.buf != nullptr) tbs_strip_ver_ext_chars(tag);
        put(view_uuid, request.view_uuid);
        return TBS_ST_OK;
    }
    // Fallback: the view of the root path "/", with option 1.
    if (view_get_view_info_ws("/", 1, tag, tag_size, stg_pname, stg_size, host, host_size, host_pname,
                              host_pname_size, view_uuid, nullptr) == TBS_ST_OK) {
        return TBS_ST_OK;
    }
    // NO_SUCH_FILE from the driver is reported as NOT_APPLICABLE; other driver failures pass
    // through.
    return call.result() == TBS_ST_NO_SUCH_FILE ? TBS_ST_NOT_APPLICABLE : call.result();
}

tbs_status_t view_cdview_view_info(char *tag, size_t tag_size, char *stg_pname, size_t stg_size, char *host,
                                   size_t host_size, char *host_pname, size_t host_pname_size,
                                   tbs_uuid_t *view_uuid) {
    // "." is the process's current directory, asked with option 0.
    return view_get_view_info_ws(".", 0, tag, tag_size, stg_pname, stg_size, host, host_size, host_pname,
                                 host_pname_size, view_uuid, nullptr);
}

tbs_status_t view_get_vwextpn_from_vobextpn(const char *pname, char *out) {
    // out must hold up to 1024 bytes including the terminator, as the copied result is never
    // longer.
    constexpr size_t kOutSize = 1024;
    if (pname == nullptr || out == nullptr) return TBS_ST_INVALID_ARG;
    // Built aside, so that a result that does not fit leaves the caller's buffer unchanged.
    char result[kOutSize];
    if (strutl_cpy_buf(kOutSize, result, pname) != 0) return TBS_ST_NAME_TOO_LONG;
    // Only absolute paths that are neither drive-style nor UNC get the view root prefix; all
    // others are copied unchanged.
    if (fileutl_is_abspn(pname) && !fileutl_is_drive_style(pname) && !fileutl_is_unc_pn(pname)) {
        char tag[256];
        const tbs_status_t status =
            view_current_view_info(tag, sizeof tag, nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
        // NOT_APPLICABLE (no current view) leaves the path as copied, and OK still follows.
        if (status != TBS_ST_OK && status != TBS_ST_NOT_APPLICABLE) return status;
        char root[kOutSize];
        // The view root of the current tag goes before pname; a root or a joined path over 1024
        // bytes fails with NAME_TOO_LONG.
        if (status == TBS_ST_OK && (tbs_view_root(root, sizeof root, tag) != TBS_ST_OK ||
                                    strutl_concat(kOutSize, result, root, pname, nullptr) != 0)) {
            return TBS_ST_NAME_TOO_LONG;
        }
    }
    std::memcpy(out, result, std::strlen(result) + 1);
    return TBS_ST_OK;
}

}  // extern "C"
