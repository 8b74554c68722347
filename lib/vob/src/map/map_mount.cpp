// Mount lookups over the file-system driver and the snapshot-view layer: the VOB of a
// pathname, VOB roots, the leaf split and the walk of the mount table.
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <tuple>

#include "kssvclib/fileutl.h"
#include "kssvclib/fileutl_vvfs.h"
#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "kssvclib/strutl.h"
#include "map_mount_internal.h"
#include "tbssvclib/tbs_msg.h"
#include "tbssvclib/tbs_vvfs.h"
#include "vob_ob_peers.h"
#include "xdrlib/rgy.h"

namespace mfs_internal {

Driver::~Driver() {
    // Closes the view root only when one is held.
    if (root_ != nullptr) vvfs_view_root_close(root_);
}

tbs_status_t Driver::open(bool quiet) {
    // Without a driver the open is not applicable; the caller decides whether another source can
    // answer.
    if ((tbs_vvfs_ws_flags() & TBS_VVFS_WS_NO_DRIVER) != 0) return TBS_ST_NOT_APPLICABLE;
    tbs_status_t status = TBS_ST_OK;
    root_ = quiet ? vvfs_view_root_open_sil(&status, 1) : vvfs_view_root_open(&status);
    // A null root with an OK status is turned into TBS_ST_FAILED so a failed open never reads as
    // success.
    if (root_ == nullptr && status == TBS_ST_OK) status = TBS_ST_FAILED;
    return root_ != nullptr ? TBS_ST_OK : status;
}

// Runs one driver command and returns its status when vvfs_cmd succeeds; otherwise retries
// interrupted calls and turns other system errors into statuses, reporting the system error in
// *error when asked.
tbs_status_t run(vvfs_root_t root, int operation, int sub_operation, const uintptr_t path[6], void *record,
                 std::size_t size, int *error) {
    if (error != nullptr) *error = 0;
    for (int repeats = 0;; ++repeats) {
        int system_error = 0;
        tbs_status_t status = TBS_ST_OK;
        // errno is cleared before each attempt so the fallback below cannot pick up an older
        // error.
        errno = 0;
        if (vvfs_cmd(root, &system_error, &status, operation, sub_operation, path, record, size) >= 0) return status;
        if (system_error == 0) system_error = errno;
        if (error != nullptr) *error = system_error;
        // Any error but EINTR ends the loop; a failure without any system error becomes
        // TBS_ST_FAILED.
        if (system_error != EINTR) return system_error != 0 ? tbs_errno2status(system_error) : TBS_ST_FAILED;
        // repeats counts from 0, so with a limit of 3 the fourth interrupted attempt gives up with
        // the EINTR status.
        if (repeats == MFS_MAX_INTERRUPT_REPEATS) {
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, "vvfs_cmd",
                       imsg_strerror(EINTR));
            return tbs_errno2status(EINTR);
        }
    }
}

vvfs_strbuf_t strbuf(char *buffer, std::size_t size) {
    // A null buffer yields an empty buffer description, so the driver returns no string; otherwise
    // the buffer starts empty with its size as capacity.
    if (buffer == nullptr) return vvfs_strbuf_t{};
    return vvfs_strbuf_t{buffer, 0, static_cast<uint32_t>(size)};
}

// Opens its own driver for one request; a zero size means no tag is wanted even when a buffer is
// given.
tbs_status_t vob_info(vvfs_vob_info_req_t &request, std::size_t size, char *buffer, int *error) {
    Driver driver;
    if (const tbs_status_t status = driver.open(true); status != TBS_ST_OK) return status;
    request.tag = strbuf(size != 0 ? buffer : nullptr, size);
    const uintptr_t none[6] = {};
    return run(driver.root(), VVFS_OP_VOB_INFO, VVFS_SUBOP_PLAIN, none, &request, sizeof request, error);
}

tbs_status_t snapshot_lookup(const char *pname, int lookup, tbs_oid_t *vob_oid, int *is_root,
                             tbs_uuid_t *replica_uuid) {
    // The snapshot layer is used only when not limited to the driver and view_ws_lookup_pn is
    // present; each output is optional and written only on success.
    if ((tbs_vvfs_ws_flags() & TBS_VVFS_WS_DRIVER_ONLY) != 0 || view_ws_lookup_pn == nullptr) {
        return TBS_ST_NOT_APPLICABLE;
    }
    tbs_oid_t oid{};
    tbs_uuid_t uuid{};
    int root = 0;
    const tbs_status_t status = view_ws_lookup_pn(pname, lookup, 0, nullptr, nullptr, nullptr, &oid, nullptr, nullptr,
                                                  &root, &uuid, nullptr, nullptr, 0, nullptr);
    if (status == TBS_ST_OK) {
        if (vob_oid != nullptr) *vob_oid = oid;
        if (replica_uuid != nullptr) *replica_uuid = uuid;
        if (is_root != nullptr) *is_root = root;
    }
    return status;
}

}  // namespace mfs_internal

namespace {

using mfs_internal::Driver;

constexpr std::size_t kPnameSize = FILEUTL_MAX_PNAME;

// The status of a failed pathname form: the system error's, else the call's own.
tbs_status_t pname_failure(tbs_status_t status) {
    // FILEUTL_ERRNO_FAILURE means the cause is in errno, so the errno status is returned instead.
    return status == FILEUTL_ERRNO_FAILURE ? tbs_errno2status(errno) : status;
}

// The absolute pathname and its object form.
tbs_status_t absolute_forms(const char *pname, char (&absolute)[kPnameSize], char (&object)[kPnameSize]) {
    // Cleared so pname_failure reports an error from these two calls, not an earlier one.
    errno = 0;
    if (const tbs_status_t status = fileutl_abspn(pname, sizeof absolute, absolute); status != TBS_ST_OK) {
        return pname_failure(status);
    }
    if (const tbs_status_t status = fileutl_absobjpn(absolute, sizeof object, object); status != TBS_ST_OK) {
        return pname_failure(status);
    }
    return TBS_ST_OK;
}

// One registry entry of the replica; 1052 when there is none.
tbs_status_t replica_entry(int rgy_class, const char *region, const tbs_uuid_t &replica_uuid, rgy_entry_t *entry) {
    rgy_cursor_t cursor = nullptr;
    u_int count = 0;
    const tbs_status_t status =
        rgy_findbyuuid_entry(rgy_class, region, 0, RGY_ITEM_REPLICA_UUID, &replica_uuid, &cursor, 1, entry, &count);
    // The cursor is closed before the status is checked, so it is released on both paths; only one
    // entry is asked for.
    rgy_close_cursor(cursor);
    if (status != TBS_ST_OK) return status;
    return count == 0 ? TBS_ST_NO_SUCH_FILE : TBS_ST_OK;
}

// Reads the wanted items of an entry (buffer null: not wanted), stopping at a failure.
tbs_status_t read_items(rgy_entry_t entry, std::initializer_list<std::tuple<int, std::size_t, char *>> items) {
    for (const auto &[item, size, buffer] : items) {
        // Items run in list order, so an earlier failure leaves later buffers unwritten.
        if (buffer == nullptr) continue;
        if (const tbs_status_t status = rgy_getstring_from_entry(entry, item, size, buffer); status != TBS_ST_OK) {
            return status;
        }
    }
    return TBS_ST_OK;
}

// The snapshot-view answer: identifiers from the layer, strings from the registry.
tbs_status_t snapshot_answer(const char *pname, int lookup, tbs_oid_t *vob_oid, tbs_uuid_t *replica_uuid,
                             std::size_t a_size, char *a, std::size_t b_size, char *b, std::size_t c_size, char *c,
                             std::size_t d_size, char *d) {
    tbs_oid_t oid{};
    tbs_uuid_t uuid{};
    if (const tbs_status_t status = mfs_internal::snapshot_lookup(pname, lookup, &oid, nullptr, &uuid);
        status != TBS_ST_OK) {
        return status;
    }
    if (vob_oid != nullptr) *vob_oid = oid;
    if (replica_uuid != nullptr) *replica_uuid = uuid;
    if (a != nullptr || b != nullptr || c != nullptr) {
        char region[RGY_REGION_LEN];
        if (const tbs_status_t status = rgy_get_default_region(sizeof region, region); status != TBS_ST_OK) {
            return status;
        }
        rgy_entry_t entry = nullptr;
        if (const tbs_status_t status = replica_entry(RGY_CLASS_VOB_TAG, region, uuid, &entry); status != TBS_ST_OK) {
            return status;
        }
        const tbs_status_t status =
            read_items(entry, {{RGY_ITEM_TAG, a_size, a}, {RGY_ITEM_GLOBAL_PATH, b_size, b}, {RGY_ITEM_HOST, c_size, c}});
        // The entry is deleted before the status check so it is freed whether or not the reads
        // succeeded.
        rgy_delete_entry(entry);
        if (status != TBS_ST_OK) return status;
    }
    if (d != nullptr) {
        rgy_entry_t entry = nullptr;
        if (const tbs_status_t status = replica_entry(RGY_CLASS_VOB_OBJECT, nullptr, uuid, &entry);
            status != TBS_ST_OK) {
            return status;
        }
        const tbs_status_t status = read_items(entry, {{RGY_ITEM_HOST_PATH, d_size, d}});
        rgy_delete_entry(entry);
        if (status != TBS_ST_OK) return status;
        // When both d and b are wanted, b is replaced by the path fileutl_pick_path picks from the
        // host and host path; failure reads as a name too long.
        if (b != nullptr && fileutl_pick_path(c, d, b_size, b) != TBS_ST_OK) return TBS_ST_NAME_TOO_LONG;
    }
    return TBS_ST_OK;
}

// The pathname and a mount directory name the same place, ignoring case.
bool same_ignoring_case(const char *pname, const char *mount_dir) {
    char left[kPnameSize];
    char right[kPnameSize];
    // A failed case conversion, such as a name too long for the buffers, counts as not the same
    // place.
    return strutl_cvt_case_string(pname, sizeof left, left, STRUTL_CASE_LOWER) == 0 &&
           strutl_cvt_case_string(mount_dir, sizeof right, right, STRUTL_CASE_LOWER) == 0 &&
           fileutl_pname_equal(left, right);
}

// The mount whose directory is the pathname, by walking the mount table; the request's
// answer and buffers are left from that entry.
tbs_status_t walk_for(vvfs_root_t root, const char *pname, vvfs_vob_info_req_t &request, char *own_tag) {
    // Restarts the walk at position 0 with the pathname keys cleared; the caller's tag buffer is
    // kept, else own_tag receives each mount directory.
    request.kind = VVFS_VOB_NEXT_MOUNT;
    request.key.position = 0;
    request.pname_len = request.pname_size = 0;
    request.objpname = nullptr;
    request.objpname_len = request.objpname_size = 0;
    request.lookup_mode = 0;
    if (request.tag.buf == nullptr) request.tag = mfs_internal::strbuf(own_tag, kPnameSize);
    const uintptr_t none[6] = {};
    // The loop ends only at a match or a driver failure, so the end of the table returns the
    // driver's status.
    while (true) {
        const tbs_status_t status =
            mfs_internal::run(root, VVFS_OP_VOB_INFO, VVFS_SUBOP_PLAIN, none, &request, sizeof request);
        if (status != TBS_ST_OK) return status;
        if (same_ignoring_case(pname, request.tag.buf)) return TBS_ST_OK;
    }
}

}  // namespace

extern "C" tbs_status_t mfs_mount_pname_to_vob_info(const char *pname, int lookup, int snapshot, tbs_oid_t *vob_oid,
                                                    tbs_uuid_t *replica_uuid, size_t a_size, char *a, size_t b_size,
                                                    char *b, size_t c_size, char *c, size_t d_size, char *d,
                                                    int *mounted) {
    if (mounted != nullptr) *mounted = 0;
    // "." is always looked up without following a final link.
    if (std::strcmp(pname, ".") == 0) lookup = 1;
    const unsigned int switches = tbs_vvfs_ws_flags();
    // With snapshot lookups allowed and no driver, the snapshot layer gives the whole answer.
    if (snapshot && (switches & TBS_VVFS_WS_NO_DRIVER) != 0) {
        return snapshot_answer(pname, lookup, vob_oid, replica_uuid, a_size, a, b_size, b, c_size, c, d_size, d);
    }
    char absolute[kPnameSize];
    char object[kPnameSize];
    if (const tbs_status_t status = absolute_forms(pname, absolute, object); status != TBS_ST_OK) return status;
    vvfs_vob_info_req_t request{};
    request.kind = VVFS_VOB_BY_PNAME;
    request.key.pname = absolute;
    request.pname_len = static_cast<uint32_t>(std::strlen(absolute));
    // Sizes include the terminating null, one more than the lengths.
    request.pname_size = request.pname_len + 1;
    request.objpname = object;
    request.objpname_len = static_cast<uint32_t>(std::strlen(object));
    request.objpname_size = request.objpname_len + 1;
    request.lookup_mode = lookup ? VVFS_LOOKUP_LSTAT : VVFS_LOOKUP_FOLLOW;
    request.tag = mfs_internal::strbuf(a, a_size);
    request.stg = mfs_internal::strbuf(b, b_size);
    request.host = mfs_internal::strbuf(c, c_size);
    request.server_stg = mfs_internal::strbuf(d, d_size);

    const bool in_driver_space = fileutl_is_vvfs_pn(absolute) != 0;
    tbs_status_t status;
    {
        Driver driver;
        if ((status = driver.open(true)) != TBS_ST_OK) return status;
        const uintptr_t none[6] = {};
        status = mfs_internal::run(driver.root(), VVFS_OP_VOB_INFO, VVFS_SUBOP_PNAME, none, &request, sizeof request);
        // When the driver finds nothing for an absolute, non-drive-style pathname, the mount table
        // is walked to catch a pathname that is itself a mount directory.
        if ((status == TBS_ST_NO_SUCH_FILE || status == TBS_ST_NOT_APPLICABLE) && fileutl_is_abspn(pname) &&
            !fileutl_is_drive_style(pname)) {
            char own_tag[kPnameSize];
            status = walk_for(driver.root(), pname, request, own_tag);
        }
    }
    if (status == TBS_ST_OK) {
        // mounted is set only for a driver answer, never for a snapshot answer.
        if (mounted != nullptr) *mounted = 1;
        if (vob_oid != nullptr) *vob_oid = request.vob_oid;
        if (replica_uuid != nullptr) *replica_uuid = request.replica_uuid;
        return TBS_ST_OK;
    }
    // The snapshot fallback needs snapshot lookups allowed, no driver-only limit and a pathname
    // outside driver space; if it fails too, the driver's status is returned.
    if (snapshot && (switches & TBS_VVFS_WS_DRIVER_ONLY) == 0 && !in_driver_space &&
        snapshot_answer(pname, lookup, vob_oid, replica_uuid, a_size, a, b_size, b, c_size, c, d_size, d) ==
            TBS_ST_OK) {
        return TBS_ST_OK;
    }
    return status;
}

extern "C" tbs_status_t mfs_mount_pname_to_vob_oid(const char *pname, tbs_oid_t *vob_oid) {
    // Follows links, allows snapshot answers and asks only for the VOB oid.
    return mfs_mount_pname_to_vob_info(pname, 0, 1, vob_oid, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                                       nullptr);
}

extern "C" tbs_status_t mfs_is_vob_root(const char *pname, int *flag) {
    *flag = 0;
    const unsigned int switches = tbs_vvfs_ws_flags();
    if ((switches & TBS_VVFS_WS_NO_DRIVER) != 0) return mfs_internal::snapshot_lookup(pname, 1, nullptr, flag, nullptr);
    char absolute[kPnameSize];
    char object[kPnameSize];
    if (const tbs_status_t status = absolute_forms(pname, absolute, object); status != TBS_ST_OK) return status;
    // The driver takes pointer, length and size, size counting the terminator, first for the
    // absolute form and then the object form.
    const uintptr_t path[6] = {reinterpret_cast<uintptr_t>(absolute), std::strlen(absolute), std::strlen(absolute) + 1,
                               reinterpret_cast<uintptr_t>(object),   std::strlen(object),   std::strlen(object) + 1};
    view_vstat_t answer{};
    vvfs_obj_info_req_t request{};
    request.answer = &answer;
    tbs_status_t status;
    {
        Driver driver;
        if ((status = driver.open(false)) != TBS_ST_OK) return status;
        int error = 0;
        status = mfs_internal::run(driver.root(), VVFS_OP_OBJ_INFO, VVFS_SUBOP_PNAME, path, &request, sizeof request,
                                   &error);
        // EINTR is not reported again here, since run already reports it when it gives up.
        if (error != 0 && error != EINTR) {
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_ACCESS, pname, imsg_strerror(error));
        }
        if (status == TBS_ST_OK) *flag = (request.flags & VVFS_OBJ_IS_VOB_ROOT) != 0 ? 1 : 0;
    }
    // A meta type in the answer makes the driver's answer final.
    if (status == TBS_ST_OK && (answer.mtype != 0 || (switches & TBS_VVFS_WS_DRIVER_ONLY) != 0)) return TBS_ST_OK;
    // A failed snapshot lookup leaves the driver's status and flag in place.
    int snapshot_root = 0;
    if (mfs_internal::snapshot_lookup(pname, 1, nullptr, &snapshot_root, nullptr) == TBS_ST_OK) {
        *flag = snapshot_root;
        return TBS_ST_OK;
    }
    return status;
}

namespace {

// Copies text into a part of the split; the internal error and 1084 when it does not fit.
tbs_status_t put_part(std::size_t size, char *buffer, const char *text, int line) {
    // On overflow the internal error is logged with the caller's line, and TBS_ST_NAME_TOO_LONG
    // returned.
    if (strutl_cpy_buf(size, buffer, text) == 0) return TBS_ST_OK;
    tbs_log_int_error(mfs_internal::kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TOO_LONG, mfs_internal::kSource,
                      line, 0);
    return TBS_ST_NAME_TOO_LONG;
}

}  // namespace

// Example: "/vobs/src" that is a VOB root becomes dir "/vobs/src" and leaf ".", so the root names
// itself rather than a leaf of its parent.
extern "C" tbs_status_t mfs_strip_leaf(const char *pname, size_t dir_size, char *dir, size_t leaf_size, char *leaf) {
    if (fileutl_strip_leaf(pname, dir_size, dir, leaf_size, leaf) != TBS_ST_OK) {
        tbs_log_int_error(mfs_internal::kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TOO_LONG, mfs_internal::kSource,
                          __LINE__, 0);
        return TBS_ST_NAME_TOO_LONG;
    }
    // A pathname without a directory part gets "." as its directory.
    if (dir[0] == '\0') {
        if (const tbs_status_t status = put_part(dir_size, dir, ".", __LINE__); status != TBS_ST_OK) return status;
    }
    // A leaf of "." already names the directory itself, so no root test is needed.
    if (std::strcmp(leaf, ".") == 0) return TBS_ST_OK;
    int is_root = 0;
    if (const tbs_status_t status = mfs_is_vob_root(pname, &is_root); status != TBS_ST_OK) return status;
    if (!is_root) return TBS_ST_OK;
    if (const tbs_status_t status = put_part(dir_size, dir, pname, __LINE__); status != TBS_ST_OK) return status;
    return put_part(leaf_size, leaf, ".", __LINE__);
}

// Allocates two pathname buffers and keeps the driver's root in handle->mh; on any failure both
// buffers are freed and the handle reset to its empty state.
extern "C" tbs_status_t mfs_vob_setmntent(mfs_mnt_handle_t *handle) {
    *handle = mfs_mnt_handle_t{};
    handle->vob_pn = static_cast<char *>(stg_malloc(kPnameSize));
    handle->vob_stg_pn = static_cast<char *>(stg_malloc(kPnameSize));
    tbs_status_t status = TBS_ST_OK;
    if (handle->vob_pn == nullptr || handle->vob_stg_pn == nullptr) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT_LINE, "malloc failed");
        status = TBS_ST_NO_MEMORY;
    } else {
        handle->vob_pn[0] = handle->vob_stg_pn[0] = '\0';
        Driver driver;
        if ((status = driver.open(true)) == TBS_ST_OK) handle->mh = driver.release();
    }
    if (status != TBS_ST_OK) {
        stg_free(handle->vob_pn);
        stg_free(handle->vob_stg_pn);
        *handle = mfs_mnt_handle_t{};
    }
    return status;
}

extern "C" tbs_status_t mfs_vob_getmntent(mfs_mnt_handle_t *handle, mfs_mntent_t *entry) {
    // A handle without its root or buffers, such as one whose setup failed, is rejected.
    if (handle->mh == nullptr || handle->vob_pn == nullptr || handle->vob_stg_pn == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    // Each call asks for the mount after handle->position, writing tag and storage into the
    // handle's buffers, so the next call overwrites the strings of the returned entry.
    vvfs_vob_info_req_t request{};
    request.kind = VVFS_VOB_NEXT_MOUNT;
    request.key.position = handle->position;
    request.tag = mfs_internal::strbuf(handle->vob_pn, kPnameSize);
    request.stg = mfs_internal::strbuf(handle->vob_stg_pn, kPnameSize);
    const uintptr_t none[6] = {};
    const tbs_status_t status =
        mfs_internal::run(handle->mh, VVFS_OP_VOB_INFO, VVFS_SUBOP_PLAIN, none, &request, sizeof request);
    if (status != TBS_ST_OK) return status;
    // The position advances only on success, so a failed call can be repeated at the same place.
    handle->position = request.key.position;
    *entry = mfs_mntent_t{handle->vob_stg_pn, handle->vob_pn, "vvfs", "", -1};
    return TBS_ST_OK;
}

// Resetting the handle after releasing buffers and root leaves it empty, so mfs_vob_getmntent
// rejects it afterwards.
extern "C" void mfs_vob_endmntent(mfs_mnt_handle_t *handle) {
    stg_free(handle->vob_pn);
    stg_free(handle->vob_stg_pn);
    if (handle->mh != nullptr) vvfs_view_root_close(handle->mh);
    *handle = mfs_mnt_handle_t{};
}
