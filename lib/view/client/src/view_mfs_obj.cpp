// Objects of pathnames through the file-system driver: meta-type changes, audited objects,
// file handles and oids, and the forms that take VOB-extended pathnames.
#include <cstdint>
#include <cstring>

#include "tbssvclib/tbs_vvfs.h"
#include "view_mfs_call.h"
#include "viewclilib/view_mfs.h"
#include "viewclilib/view_vstat.h"
#include "viewclilib/view_ws.h"

namespace {

// Reaches view objects by pathname through the file-system driver: changing an object's meta-type,
// marking it audited, and reading its file handle or oids. Pathname calls build the absolute and
// object forms with make_forms and send them with flags from flags_of. File handles come from the
// driver unless the workspace switches forbid it, with a driverless lookup used when the driver is
// switched off or the call is not delivered. The oid readers go through extended stat, each
// _vobextpn form translates a VOB-extended pathname first, and the size check lets the driver's
// handle be copied byte for byte into the caller's.
static_assert(sizeof(vvfs_fhandle_t) == sizeof(view_fhandle_t));

unsigned int flags_of(bool follow, int option) {
    // Example: follow false with option 1 sets both the no-follow and the option flags; follow
    // true with option 0 sets neither.
    return (follow ? 0u : VIEW_MFS_NOFOLLOW) | (option == 1 ? VIEW_MFS_OPTION : 0u);
}

tbs_status_t on_pathname(const char *pname, int operation, unsigned int flags, void *record, size_t size) {
    view_mfs::PathForms forms;
    if (const tbs_status_t status = view_mfs::make_forms(pname, forms); status != TBS_ST_OK) return status;
    return view_mfs::call_driver(operation, flags, forms.descriptor, record, size, false).result();
}

// The driverless lookup's handle; one without its first two words is not a view object's.
tbs_status_t driverless_fhandle(const char *pname, bool follow, view_fhandle_t *fhandle) {
    view_fhandle_t found{};
    const tbs_status_t status = view_ws_lookup_pn(pname, follow ? 1 : 0, 0, nullptr, &found, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    if (status != TBS_ST_OK) return status;
    // A handle whose first two words are zero is refused and the caller's handle is left
    // untouched.
    if (found.words[0] == 0 && found.words[1] == 0) return TBS_ST_NOT_APPLICABLE;
    *fhandle = found;
    return TBS_ST_OK;
}

tbs_status_t fhandle_of(const char *pname, bool follow, int option, view_fhandle_t *fhandle) {
    if (pname == nullptr || fhandle == nullptr) return TBS_ST_INVALID_ARG;
    const unsigned int switches = tbs_vvfs_ws_flags();
    // With the no-driver switch only the driverless lookup is used.
    if ((switches & TBS_VVFS_WS_NO_DRIVER) != 0) return driverless_fhandle(pname, follow, fhandle);
    view_mfs::PathForms forms;
    if (const tbs_status_t status = view_mfs::make_forms(pname, forms); status != TBS_ST_OK) return status;
    vvfs_fhandle_t answer{};
    const view_mfs::DriverCall call =
        view_mfs::call_driver(VVFS_OP_FHANDLE, flags_of(follow, option), forms.descriptor, &answer, sizeof answer,
                              false);
    if (call.delivery == TBS_ST_OK) {
        // A delivered answer is copied even when the driver's status is a failure, and that status
        // is returned.
        std::memcpy(fhandle, &answer, sizeof answer);
        return call.status;
    }
    // An undelivered call falls back to the driverless lookup unless the driver-only switch is
    // set.
    if ((switches & TBS_VVFS_WS_DRIVER_ONLY) == 0) {
        const tbs_status_t status = driverless_fhandle(pname, follow, fhandle);
        // Only success or not-applicable from the lookup replaces the driver's delivery failure.
        if (status == TBS_ST_OK || status == TBS_ST_NOT_APPLICABLE) return status;
    }
    return call.delivery;
}

tbs_status_t oids_of(const char *pname, bool follow, int option, tbs_oid_t *obj_oid, tbs_oid_t *elem_oid,
                     vob_mtype_t *mtype) {
    view_vstat_t vstat{};
    // Following uses view_get_xstat and not following view_lget_xstat; option passes through.
    const tbs_status_t status = (follow ? view_get_xstat : view_lget_xstat)(pname, option, &vstat, nullptr, nullptr,
                                                                            nullptr, nullptr);
    if (status != TBS_ST_OK) return status;
    // Each output is optional and is written only on success.
    if (obj_oid != nullptr) *obj_oid = vstat.obj_oid;
    if (elem_oid != nullptr) *elem_oid = vstat.elem_oid;
    if (mtype != nullptr) *mtype = vstat.mtype;
    return TBS_ST_OK;
}

}  // namespace

extern "C" {

tbs_status_t view_mfs_change_mtype(const char *pname, vob_mtype_t mtype, int option) {
    // The meta-type travels as one 32-bit word.
    uint32_t value = static_cast<uint32_t>(mtype);
    return on_pathname(pname, VVFS_OP_CHANGE_MTYPE, flags_of(true, option), &value, sizeof value);
}

tbs_status_t view_mfs_set_audited_obj(const char *pname, int option) {
    // The two-word record is sent as is, and the pathname is always followed.
    uint32_t words[2] = {2, 0x80000000u};
    return on_pathname(pname, VVFS_OP_SET_AUDITED_OBJ, flags_of(true, option), words, sizeof words);
}

tbs_status_t view_get_fhandle(const char *pname, int option, view_fhandle_t *fhandle) {
    return fhandle_of(pname, true, option, fhandle);
}

tbs_status_t view_lget_fhandle(const char *pname, int option, view_fhandle_t *fhandle) {
    return fhandle_of(pname, false, option, fhandle);
}

tbs_status_t view_get_oids(const char *pname, int option, tbs_oid_t *obj_oid, tbs_oid_t *elem_oid,
                           vob_mtype_t *mtype) {
    return oids_of(pname, true, option, obj_oid, elem_oid, mtype);
}

tbs_status_t view_lget_oids(const char *pname, int option, tbs_oid_t *obj_oid, tbs_oid_t *elem_oid,
                            vob_mtype_t *mtype) {
    return oids_of(pname, false, option, obj_oid, elem_oid, mtype);
}

tbs_status_t view_mfs_change_mtype_vobextpn(const char *pname, vob_mtype_t mtype, int option) {
    // on_vobextpn translates the pathname and returns the translation's failure without calling
    // through.
    return view_mfs::on_vobextpn(pname, [&](const char *path) { return view_mfs_change_mtype(path, mtype, option); });
}

tbs_status_t view_mfs_set_audited_obj_vobextpn(const char *pname, int option) {
    return view_mfs::on_vobextpn(pname, [&](const char *path) { return view_mfs_set_audited_obj(path, option); });
}

tbs_status_t view_get_fhandle_vobextpn(const char *pname, int option, view_fhandle_t *fhandle) {
    return view_mfs::on_vobextpn(pname, [&](const char *path) { return view_get_fhandle(path, option, fhandle); });
}

tbs_status_t view_lget_fhandle_vobextpn(const char *pname, int option, view_fhandle_t *fhandle) {
    return view_mfs::on_vobextpn(pname, [&](const char *path) { return view_lget_fhandle(path, option, fhandle); });
}

}  // extern "C"
