// Operation 2 (by pathname): whether the pathname is a VOB's mount directory, and the
// extended status of what a registered view shows there.
#include <cerrno>
#include <cstring>
#include <string_view>

#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_pname.h"
#include "viewclilib/view_vstat.h"
#include "vvfs_mount_table.h"
#include "vvfs_ops.h"
#include "vvfs_view_table.h"
#include "vvfsclilib/vvfs_ctl.h"

namespace {

// The view uuid with its last eight bytes replaced by a hash (FNV-1a) of the pathname.
tbs_oid_t view_private_oid(const tbs_uuid_t &view_uuid, std::string_view pname) {
    // vvfs_pname_hash treats backslash like slash, so both spellings of a pathname give the same
    // oid.
    const uint64_t hash = vvfs_pname_hash(pname.data(), pname.size());
    unsigned char bytes[sizeof(tbs_oid_t)];
    // The copy relies on an oid and a uuid having the same size, at least 16 bytes.
    static_assert(sizeof(tbs_oid_t) == sizeof(tbs_uuid_t) && sizeof bytes >= 16);
    std::memcpy(bytes, &view_uuid, sizeof bytes);
    // Bytes 8 to 15 take the hash in host byte order, and the first eight bytes of the view uuid
    // stay. A pathname therefore maps to the same oid every time within one view.
    std::memcpy(bytes + 8, &hash, sizeof hash);
    tbs_oid_t oid;
    std::memcpy(&oid, bytes, sizeof oid);
    return oid;
}

// The extended status of pname in a registered view; 1052 when neither a file nor an entry
// stands for it.
tbs_status_t view_status(const std::string &pname, bool follow, const vvfsx::ViewEntry &view,
                         vvfs_obj_info_req_t &request, view_vstat_t &vstat) {
    // The tables are reloaded on every call, so edits to their files take effect at once.
    std::vector<vvfsx::ObjectEntry> objects;
    if (const tbs_status_t status = vvfsx::load_object_table(objects); status != TBS_ST_OK) return status;
    const vvfsx::ObjectEntry *object = vvfsx::find_object(objects, pname);
    const bool exists = tbs_get_fstat_db(pname.c_str(), follow ? TBS_FSTAT_FOLLOW : TBS_FSTAT_NOFOLLOW,
                                         &vstat.fstat, nullptr) == 0;
    // A failed stat leaves fstat zeroed rather than partly filled.
    if (!exists) vstat.fstat = tbs_fstat_db_t{};
    // An objects-table entry alone is enough: a pathname with no file still gets a status.
    if (object == nullptr && !exists) return TBS_ST_NO_SUCH_FILE;
    request.view_uuid = view.view_uuid;
    if (object != nullptr) {
        vstat.mtype = static_cast<vob_mtype_t>(object->mtype);
        vstat.elem_oid = object->elem_oid;
    } else {
        vstat.mtype = static_cast<vob_mtype_t>(VVFS_MTYPE_VIEW_PRIVATE);
    }
    const bool own_oid = object != nullptr && !object->view_private;
    // View-private entries, and pathnames without any entry, get the derived oid.
    vstat.obj_oid = own_oid ? object->obj_oid : view_private_oid(view.view_uuid, pname);
    request.value = tbs_pname_contains_version_suffix(pname.c_str()) ? 1 : 0;
    // Clearing the flag tells the caller that vstat holds an extended status.
    request.flags &= ~VVFS_OBJ_NO_XSTAT;
    return TBS_ST_OK;
}

// Every output is reset before any lookup, so each early return leaves a defined answer: no VOB,
// no view, and NO_XSTAT set. A table failure goes back in *status while the function returns 0.
int obj_info(int sub_operation, const uintptr_t *path, void *record, size_t size, tbs_status_t *status) {
    if (record == nullptr || size != sizeof(vvfs_obj_info_req_t)) return EINVAL;
    auto &request = *static_cast<vvfs_obj_info_req_t *>(record);
    if (request.answer == nullptr) return EFAULT;
    std::string text;
    if (const int error = vvfsx::pathname_of(sub_operation, path, text); error != 0) return error;
    const auto flags = static_cast<unsigned int>(sub_operation);
    auto &vstat = *static_cast<view_vstat_t *>(request.answer);
    vstat = view_vstat_t{};
    request.vob_oid = TBS_OID_NULL;
    request.view_uuid = TBS_UUID_NULL;
    request.replica_uuid = TBS_UUID_NULL;
    request.value = 0;
    // Other caller flags are kept; only the VOB-root bit is cleared and NO_XSTAT is set.
    request.flags = (request.flags & ~VVFS_OBJ_IS_VOB_ROOT) | VVFS_OBJ_NO_XSTAT;

    std::vector<vvfsx::MountEntry> entries;
    if ((*status = vvfsx::load_mount_table(entries)) != TBS_ST_OK) return 0;
    bool is_root = false;
    const vvfsx::MountEntry *mount = vvfsx::find_mount(entries, text, &is_root);
    if (mount == nullptr) return 0;
    request.vob_oid = mount->vob_oid;
    request.replica_uuid = mount->replica_uuid;
    if (is_root) request.flags |= VVFS_OBJ_IS_VOB_ROOT;

    std::vector<vvfsx::ViewEntry> views;
    if ((*status = vvfsx::load_view_table(views)) != TBS_ST_OK) return 0;
    const vvfsx::ViewEntry *view = vvfsx::find_view(views, text);
    // The pathname is mounted but no registered view holds it, so the answer is a VOB object
    // without extended status.
    if (view == nullptr) {
        vstat.mtype = static_cast<vob_mtype_t>(VVFS_MTYPE_VOB_OBJECT);
        return 0;
    }
    *status = view_status(text, (flags & VVFS_CMD_NOFOLLOW) == 0, *view, request, vstat);
    return 0;
}

const vvfsx::OpRegistrar registered(VVFS_OP_OBJ_INFO, &obj_info);

}  // namespace
