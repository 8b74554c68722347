// The client calls that end a checkout: checkin from the view's file or another, atomic checkin
// of many versions, uncheckout, import of a version, and the view-side work after them.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../map/vob_ob_peers.h"
#include "../read_frame.h"
#include "../vob_call.h"
#include "../vob_triggers.h"
#include "vob_utl_ckout_internal.h"
#include "kssvclib/date.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/grow_array.h"
#include "kssvclib/imsg.h"
#include "kssvclib/pfm.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_msg.h"
#include "utl_vocab.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/act_cset.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mount.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/utl_v.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/vob_ob_vob.h"
#include "vobstorlib/vob_pfl_activity_cset.h"
#include "vobstorlib/vob_utl_check.h"
#include "vobstorlib/vob_utl_ckout.h"
#include "vobstorlib/vob_utl_client.h"

namespace vob_utl_ckin {

using namespace vob_utl_engine;

// Module identity that every invalid_arg and internal_error report from this file carries;
// prepare_item also passes its source to tbs_log_int_error.
constexpr vob_read::Module kModule{"vob/utl", "lib/vob/vob_utl_check_w"};

// Operation codes passed to the element-op check, the cache invalidation calls, obj_set_ws_version
// and obj_load_ws_elem. Only the import path uses the checkout code.
constexpr vob_op_t kOpCheckout = 10;
constexpr vob_op_t kOpCheckin = 13;
constexpr vob_op_t kOpUncheckout = 27;
// View property read with view_getprop in vob_utl_checkin_view_work; a nonzero value sets
// state->web_view, and that suppresses the not-loaded and directory-not-updated warnings.
constexpr int kPropWebView = 11;
// Flag bits tested by read_entries. The first marks the entry that carries the view object's oid;
// the second marks an element as loaded.
constexpr unsigned kEntryViewObject = 0x1;
constexpr unsigned kEntryLoaded = 0x200;
// Size of the single buffer that view_readdir_ext fills, starting at the leaf. Only the bytes it
// reports as used are walked.
constexpr size_t kReaddirSize = 632;
// Byte offsets inside each packed entry. kEntryFixed is the header that must fit before an entry
// is read, and it is also added to the name length to get the stride to the next entry.
constexpr size_t kEntryFixed = 62;
constexpr size_t kEntryNameLength = 56;
constexpr size_t kEntryFlags = 8;
constexpr size_t kEntryOid = 36;  // the entry's object (the view's readdir_ext layout)
// Load state returned by ws_get_load_info that makes snapshot_side warn about a running update and
// set update_running.
constexpr int kLoadStateUpdating = 3;
// Text mode compared with state->text_mode; a match adds a note about carriage returns when a
// checked-in file had to be restored.
constexpr tbs_text_mode_t kTextModeCrLf = static_cast<tbs_text_mode_t>(1);

// "vob/utl" texts.
constexpr int kMsgAlreadyVersion = 132;
constexpr int kMsgNotSelected = 133;
constexpr int kMsgDirFromOther = 136;
constexpr int kMsgUncheckoutView = 143;
constexpr int kMsgSnapUncheckout = 653;
constexpr int kMsgSnapCheckin = 654;
constexpr int kMsgDirNotUpdated = 655;
constexpr int kMsgSeparateUpdate = 656;
constexpr int kMsgNotLoaded = 668;
constexpr int kMsgDiffers = 669;
constexpr int kMsgCarriageReturns = 670;
constexpr int kMsgRestored = 671;
constexpr int kMsgRestoreFailed = 672;
constexpr int kMsgUpdateSince = 675;
constexpr int kMsgUpdateAgain = 676;
constexpr int kMsgCsetWarning = 841;
// Printed by checkin when the version belongs to one activity but the element has no crde, or its
// lookup fails.
constexpr int kMsgBadCrde = 980;

// The table that every numbered message in this file is printed from.
const imsg_msg_table_t *catalog() { return _utl_vob_msg_table_adr(); }

// True for the three version kinds. Used to tell whether the data path already names a version of
// the element being checked in, which gives a warning but not a refusal.
bool is_version(vob_mtype_t mtype) {
    return mtype == VOB_MTYPE_VERSION || mtype == VOB_MTYPE_DO_VERSION || mtype == VOB_MTYPE_DIR_VERSION;
}

// Deleter for SnapshotPtr. It calls ws_free_handle only when that entry point is non-null, and
// passes the address of its own copy of the handle.
struct SnapshotRelease {
    void operator()(ws_h_t *handle) const {
        if (ws_free_handle != nullptr) ws_free_handle(&handle);
    }
};
using SnapshotPtr = std::unique_ptr<ws_h_t, SnapshotRelease>;

// The activities whose change set holds a version, released on every way out.
struct Activities {
    // Filled by vob_utl_get_activities: the number of activities, plus two parallel grow arrays
    // with each activity's VOB and its dbid.
    int count = 0;
    vob_vob_h_t *vobs = nullptr;
    tbs_dbid_t *activities = nullptr;
    Activities() = default;
    Activities(const Activities &) = delete;
    Activities &operator=(const Activities &) = delete;
    // Frees each grow array that was allocated, so every early return in the callers releases
    // them.
    ~Activities() {
        if (vobs != nullptr) grow_array_free(vobs);
        if (activities != nullptr) grow_array_free(activities);
    }
    // Gives a value only when there is exactly one activity. With none, both accessors give null
    // and 0, which the callers read as "no activity".
    vob_vob_h_t vob() const { return count == 1 ? vobs[0] : nullptr; }
    tbs_dbid_t activity() const { return count == 1 ? activities[0] : 0; }
};

// The one activity (or none) of version; more than one is refused naming the version.
tbs_status_t version_activity(vob_vob_h_t vobh, tbs_dbid_t version, Activities *found) {
    // vob_utl_get_activities also reports a count of unavailable activities; nothing here reads
    // it.
    int unavailable = 0;
    if (const tbs_status_t status =
            vob_utl_get_activities(vobh, version, 0, &found->count, &found->vobs, &found->activities, &unavailable);
        status != TBS_ST_OK) {
        return status;
    }
    // Zero activities passes with no access check. Exactly one must pass acc_check_modactivity in
    // its own VOB. Two or more are refused with a literal error that names the version.
    if (found->count > 1) {
        imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "Version \"%s\" is in the change sets of %d activities.\n",
                   idstr(vobh, version).c_str(), found->count);
        return TBS_ST_FAILED;
    }
    if (found->count == 1) return acc_check_modactivity(found->vob(), found->activity());
    return TBS_ST_OK;
}

// Looks up the branch's type and asks the element-op check whether op is allowed for that branch
// type and activity (0 when there is none). A failed type lookup is returned unchanged.
tbs_status_t branch_guard(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t activity, vob_op_t op) {
    tbs_dbid_t brtype = 0;
    if (const tbs_status_t status = map_obj_get_type(vobh, branch, &brtype); status != TBS_ST_OK) return status;
    return vob_utl_pfl_elem_op_check(vobh, brtype, activity, op);
}

// The directory and leaf the view work looks at: a directory element is its own directory.
void split(const char *pname, vob_mtype_t mtype, std::string *directory, std::string *leaf) {
    // For a directory element the readdir is done inside the directory itself, so the leaf "."
    // selects the directory's own entry.
    if (mtype == VOB_MTYPE_DIR_ELEM) {
        *directory = pname;
        *leaf = ".";
        return;
    }
    char dir[kPnameSize] = "";
    char name[kNameSize] = "";
    // Normal split example: "src/a.c" gives directory "src" and leaf "a.c". A bare name gives an
    // empty directory, which becomes "."; if stripping fails outright, the whole pname is used as
    // the leaf under ".".
    if (mfs_strip_leaf(pname, sizeof dir, dir, sizeof name, name) != TBS_ST_OK) {
        *directory = ".";
        *leaf = pname;
        return;
    }
    *directory = dir[0] != '\0' ? dir : ".";
    *leaf = name;
}

// The view object and whether the element is loaded, from the packed readdir_ext entries.
void read_entries(const char *buffer, unsigned int used, bool *found, tbs_oid_t *object, int *loaded) {
    // Walks the entries that view_readdir_ext packed into the buffer, reading fields by fixed
    // offsets from each entry's start.
    size_t at = 0;
    // An entry is read only while its whole fixed header lies inside the used bytes, so a trailing
    // fragment is ignored.
    while (at + kEntryFixed <= used) {
        uint32_t flags = 0;
        uint16_t length = 0;
        // The fields are copied out with memcpy because entries start at arbitrary offsets in a
        // char buffer.
        std::memcpy(&flags, buffer + at + kEntryFlags, sizeof flags);
        std::memcpy(&length, buffer + at + kEntryNameLength, sizeof length);
        // Only the first entry flagged as the view object supplies the oid; later flagged entries
        // are skipped.
        if (!*found && (flags & kEntryViewObject) != 0) {
            *found = true;
            std::memcpy(object, buffer + at + kEntryOid, sizeof *object);
        }
        // Any loaded entry sets *loaded to 1. It is never cleared here, so the caller must zero it
        // first (vob_utl_checkin_view_work resets the whole state).
        if ((flags & kEntryLoaded) != 0) *loaded = 1;
        // Stride = name length + fixed header, with the low two bits cleared. Example: length 10
        // gives 72 → 72; length 11 gives 73 → 72.
        const size_t size = (length + kEntryFixed) & ~static_cast<size_t>(3);
        if (size == 0) break;
        at += size;
    }
}

// Removes the view-private file at pname: renamed to a free temporary name, then removed.
tbs_status_t remove_private(const char *pname) {
    char temporary[kPnameSize] = "";
    // errno is cleared so that, when the rename reports FILEUTL_ERRNO_FAILURE, errno_status()
    // reflects this call and nothing earlier.
    errno = 0;
    tbs_status_t status = fileutl_rename_unique(pname, nullptr, sizeof temporary, temporary);
    if (status != TBS_ST_OK) {
        if (status == FILEUTL_ERRNO_FAILURE) status = errno_status();
        call_failed(IMSG_WARNING, "fileutl_rename_unique", status);
        // If the rename fails, only a warning is issued and the original path is removed directly.
        // strncpy leaves the last byte of the zero-filled buffer as the terminator.
        std::strncpy(temporary, pname, sizeof temporary - 1);
    }
    // A file that is already gone (ENOENT) counts as removed. Any other removal error fails the
    // call.
    if (fileutl_rm(temporary, 2) != 0 && errno != ENOENT) {
        call_failed(IMSG_ERROR, "unlink", errno_status());
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

}  // namespace vob_utl_ckin

// Gives the file at pname the mode stored with the VOB object, after tbs_umask_fmode. A failure to
// read the stored fstat is returned; a chmod failure is only a warning and still returns OK.
extern "C" tbs_status_t vob_utl_set_file_mode_from_obj(tbs_dbid_t object, const char *pname, vob_vob_h_t vobh) {
    using namespace vob_utl_ckin;
    tbs_fstat_db_t fstat{};
    if (const tbs_status_t status = obj_get_fstat_db(vobh, object, 0, &fstat); status != TBS_ST_OK) return status;
    if (chmod(pname, tbs_fmode_t_to_mode_t(tbs_umask_fmode(fstat.mode, 0))) != 0) {
        call_failed(IMSG_WARNING, "chmod", errno_status());
    }
    return TBS_ST_OK;
}

// Finds which mounted VOB holds pname and the object the view shows there. Both outputs are reset
// first, so every early OK return leaves a null handle and a null oid.
extern "C" tbs_status_t vob_utl_checkin_resolve_data(const char *pname, int must_exist, vob_vob_h_t *vobh,
                                                     tbs_oid_t *oid) {
    using namespace vob_utl_ckin;
    *vobh = nullptr;
    *oid = TBS_OID_NULL;
    // Here `status` is the stat buffer, not a tbs status. It is used only to check that the path
    // exists.
    struct stat status{};
    if (stat(pname, &status) != 0) {
        // With must_exist 0, a missing path is not an error and the outputs stay null. The compare
        // steps rely on this when they re-read the checked-in name.
        if (must_exist == 0 && errno == ENOENT) return TBS_ST_OK;
        imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "%s: %s\n", pname, std::strerror(errno));
        return TBS_ST_FAILED;
    }
    // A path outside any mounted VOB (NOT_APPLICABLE or NOT_FOUND) is a success with a null
    // handle. Callers read that as data from outside the VOB.
    const tbs_status_t mounted = map_mount_pname_to_vobh(pname, 1, 1, vobh);
    if (mounted == TBS_ST_NOT_APPLICABLE || mounted == TBS_ST_NOT_FOUND) {
        *vobh = nullptr;
        return TBS_ST_OK;
    }
    if (mounted != TBS_ST_OK) {
        call_failed(IMSG_ERROR, "mount_pname_to_vobh", mounted);
        return mounted;
    }
    // The oid stays null when view_get_xstat is absent or fails; the handle is still returned.
    view_vstat_t vstat{};
    if (view_get_xstat != nullptr &&
        view_get_xstat(pname, 0, &vstat, nullptr, nullptr, nullptr, nullptr) == TBS_ST_OK) {
        *oid = vstat.obj_oid;
    }
    return TBS_ST_OK;
}

namespace vob_utl_ckin {

// The snapshot view's side: load state, then the file removed, kept or given its mode.
tbs_status_t snapshot_side(vob_vob_h_t vobh, struct view_handle *view, const char *pname, vob_mtype_t mtype,
                           int keep, const char *data_pname, tbs_dbid_t new_ver, int report,
                           vob_utl_ci_view_state_t *state) {
    // Defaults that hold when the snapshot entry points are missing or the query fails. Any value
    // other than kLoadStateUpdating skips the update warning.
    int load_state = 1;
    char user[kNameSize] = "";
    char process[kNameSize] = "";
    int64_t since = 0;
    // Both snapshot entry points must be present. The snapshot handle lives only in the inner
    // block and is released by SnapshotPtr, even after a failed load-info query.
    if (ws_get_handle_by_viewh != nullptr && ws_get_load_info != nullptr) {
        ws_h_t *opened = nullptr;
        if (ws_get_handle_by_viewh(view, &opened) == TBS_ST_OK) {
            SnapshotPtr snapshot(opened);
            if (ws_get_load_info(snapshot.get(), &load_state, &since, nullptr, user, sizeof user, process,
                                 sizeof process) != TBS_ST_OK) {
                load_state = 1;
            }
        }
    }
    // An update is running in the snapshot: the code warns with its start time, user and process,
    // advises updating again, and sets update_running. That flag later suppresses the not-loaded
    // warning and the recording of the new version.
    if (load_state == kLoadStateUpdating) {
        char when[DATE_FMT_LONG_DATE_TIME_SIZE] = "";
        date_fmt_long_date_time(since, when);
        imsg_print(IMSG_WARNING, catalog(), kMsgUpdateSince, when, user, process);
        imsg_print(IMSG_NOTE, catalog(), kMsgUpdateAgain, pname);
        state->update_running = 1;
    }
    const bool directory = mtype == VOB_MTYPE_DIR_ELEM;
    // Uncheckout passes report 1 and checkin passes 0, so this warning is issued only for
    // uncheckout. For checkin, after_checkin_view prints it instead.
    if (report != 0 && state->update_running == 0 && state->loaded == 0 && state->web_view == 0 && !directory) {
        imsg_print(IMSG_WARNING, catalog(), kMsgNotLoaded, pname);
    }
    // Directories have no file of their own in the view to remove or keep.
    if (directory) return TBS_ST_OK;
    // own_file means a checkin (new_ver nonzero) whose data was the view's own file. For
    // uncheckout new_ver is 0, so this is never true.
    const bool own_file = new_ver != 0 && data_pname == nullptr;
    // Unless keep is set, the view file is removed, but not when it is the checked-in content.
    // With keep set, vob_utl_keep_private_file is asked to keep it and its result is ignored.
    if (keep == 0) {
        if (!own_file && fileutl_rm(pname, 2) != 0 && errno != ENOENT) {
            imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "%s: %s\n", pname, std::strerror(errno));
            return TBS_ST_FAILED;
        }
    } else {
        (void)vob_utl_keep_private_file(pname, own_file ? 1 : 0);
    }
    // set_aside records that the view file is not the new version's content. after_checkin_view
    // passes it on to obj_set_ws_version.
    if (!own_file) state->set_aside = 1;
    // The file that became the new version keeps its place and gets the version's stored mode.
    if (own_file) return vob_utl_set_file_mode_from_obj(new_ver, pname, vobh);
    return TBS_ST_OK;
}

// The dynamic view's side: the view-private file removed or kept, the object's new version.
tbs_status_t dynamic_side(vob_vob_h_t vobh, struct view_handle *view, const char *pname, vob_mtype_t mtype,
                          const tbs_oid_t *data_oid, int keep, const char *data_pname, int change_oid,
                          tbs_dbid_t new_ver, const char *view_tag, bool found, const tbs_oid_t &object) {
    // Nothing to do for directories, or when readdir found no view object or found a null one.
    if (mtype == VOB_MTYPE_DIR_ELEM || !found || tbs_oid_eq(&object, &TBS_OID_NULL) != 0) return TBS_ST_OK;
    // Without view_get_fhandle the view work cannot go on. The caller gets NOT_APPLICABLE and
    // reports it as a failed view update.
    if (view_get_fhandle == nullptr) return TBS_ST_NOT_APPLICABLE;
    view_fhandle_t fhandle{};
    if (const tbs_status_t status = view_get_fhandle(pname, 0, &fhandle); status != TBS_ST_OK) {
        view_failed(IMSG_WARNING, pname, status);
        return status;
    }
    const bool own_file = new_ver != 0 && data_pname == nullptr;
    if (keep == 0) {
        // The own file is kept when the data oid resolved earlier is a non-null object that
        // differs from the view object. In every other case with keep 0 (other data, uncheckout,
        // or the same object) remove_private deletes the file.
        const bool other_data = own_file && data_oid != nullptr && tbs_oid_eq(data_oid, &TBS_OID_NULL) == 0 &&
                                tbs_oid_eq(data_oid, &object) == 0;
        if (other_data) {
            (void)vob_utl_keep_private_file(pname, 0);
        } else if (const tbs_status_t status = remove_private(pname); status != TBS_ST_OK) {
            return status;
        }
    } else {
        (void)vob_utl_keep_private_file(pname, 0);
    }
    // Checkin passes change_oid 1 and uncheckout passes 0. Nothing is changed when view_change_oid
    // is unavailable.
    if (change_oid != 0 && view_change_oid != nullptr) {
        view_vstat_t vstat{};
        // The status is checked only after the element's caches have been invalidated, so the
        // invalidation happens even when the oid change failed.
        const tbs_status_t status = view_change_oid(view, &fhandle, 0, &vstat);
        tbs_oid_t element{};
        tbs_dbid_t elem_dbid = 0;
        // If the element lookup fails, element stays zeroed and the invalidation is still
        // attempted with it.
        if (ver_get_elem(vobh, new_ver, &elem_dbid) == TBS_ST_OK) (void)map_obj_get_oid(vobh, elem_dbid, &element);
        (void)obj_inval_elem_oid(vobh, &element, view_tag, kOpCheckin, 1);
        // NOT_FOUND and the other listed status are tolerated; any other failure is an error.
        if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND && status != TBS_ST_1087) {
            view_failed(IMSG_ERROR, pname, status);
            return TBS_ST_FAILED;
        }
    }
    return TBS_ST_OK;
}

}  // namespace vob_utl_ckin

// View-side work after a checkin (new_ver nonzero) or an uncheckout (new_ver 0). It invalidates
// the name cache, opens the view, reads its properties and the leaf's readdir entry into *state,
// then hands off to the snapshot or dynamic handling.
extern "C" tbs_status_t vob_utl_checkin_view_work(vob_vob_h_t vobh, const char *pname, vob_mtype_t elem_mtype,
                                                  const char *view_tag, const char *view_host,
                                                  const char *view_stg_path, const tbs_uuid_t *view_uuid,
                                                  const tbs_oid_t *data_oid, int keep, const char *data_pname,
                                                  int change_oid, tbs_dbid_t new_ver, int report,
                                                  vob_utl_ci_view_state_t *state) {
    using namespace vob_utl_ckin;
    *state = vob_utl_ci_view_state_t{};
    // The operation tag comes from new_ver alone: nonzero means checkin, zero means uncheckout.
    const vob_op_t op = new_ver != 0 ? kOpCheckin : kOpUncheckout;
    std::string directory;
    std::string leaf;
    split(pname, elem_mtype, &directory, &leaf);
    // Best-effort invalidation of the leaf's name under its directory. A failed xstat only warns
    // and the work continues.
    if (view_get_xstat != nullptr) {
        view_vstat_t vstat{};
        tbs_oid_t vob_oid{};
        const tbs_status_t status = view_get_xstat(directory.c_str(), 0, &vstat, &vob_oid, nullptr, nullptr, nullptr);
        if (status != TBS_ST_OK) {
            view_failed(IMSG_WARNING, directory.c_str(), status);
        } else {
            (void)obj_inval_name_oid(vobh, &vstat.obj_oid, &vstat.elem_oid, leaf.c_str(), view_tag, op, 1);
        }
    }
    // The rest needs all three entry points. Without them the call returns NOT_APPLICABLE with
    // state still zeroed, which callers treat as a dynamic view.
    if (view_get_handle_config == nullptr || view_readdir_ext == nullptr || view_get_fhandle == nullptr) {
        return TBS_ST_NOT_APPLICABLE;
    }
    struct view_handle *opened = nullptr;
    // The view is opened by its storage path and host; the storage path is passed in two argument
    // positions.
    if (const tbs_status_t status =
            view_get_handle_config(view_stg_path, view_host, view_stg_path, view_uuid, 0, &opened);
        status != TBS_ST_OK) {
        view_failed(IMSG_WARNING, pname, status);
        return status;
    }
    // ViewPtr releases the view handle on every return below, including the snapshot and dynamic
    // hand-offs.
    ViewPtr view(opened);
    tbs_text_mode_t mode{};
    // text_mode stays 0 unless the query is available and succeeds.
    if (view_get_text_mode != nullptr && view_get_text_mode(view.get(), &mode) == TBS_ST_OK) {
        state->text_mode = static_cast<int>(mode);
    }
    u_int web = 0;
    // A failed web-view property read aborts the view work, whereas a missing view_getprop entry
    // point just leaves web at 0.
    if (view_getprop != nullptr) {
        if (const tbs_status_t status = view_getprop(view.get(), kPropWebView, &web); status != TBS_ST_OK) {
            view_failed(IMSG_WARNING, pname, status);
            return status;
        }
    }
    state->web_view = web != 0 ? 1 : 0;
    if (view_ws_is_automatic_view != nullptr) {
        if (const tbs_status_t status = view_ws_is_automatic_view(view.get(), &state->automatic);
            status != TBS_ST_OK) {
            view_failed(IMSG_WARNING, pname, status);
            return status;
        }
    }
    view_fhandle_t dir_fhandle{};
    if (const tbs_status_t status = view_get_fhandle(directory.c_str(), 0, &dir_fhandle); status != TBS_ST_OK) {
        view_failed(IMSG_WARNING, directory.c_str(), status);
        return status;
    }
    // One readdir call, starting at the leaf and capped at kReaddirSize bytes. last and end are
    // filled but not used.
    char entries[kReaddirSize] = {};
    unsigned int last = 0;
    unsigned int used = 0;
    int end = 0;
    if (const tbs_status_t status = view_readdir_ext(view.get(), &dir_fhandle, 0, leaf.c_str(), 0, sizeof entries,
                                                     &last, &used, &end, entries);
        status != TBS_ST_OK) {
        view_failed(IMSG_WARNING, pname, status);
        return status;
    }
    // The leaf's own entry must come back, so an empty result is an internal error rather than
    // "not loaded".
    if (used == 0) return vob_read::internal_error(kModule, __LINE__);
    bool found = false;
    tbs_oid_t object{};
    read_entries(entries, used, &found, &object, &state->loaded);
    int snapshot = 0;
    // The result of the snapshot query is ignored. If it fails or is absent, snapshot stays 0 and
    // the dynamic path is taken.
    if (view_ws_is_ws_view != nullptr) (void)view_ws_is_ws_view(view.get(), &snapshot);
    state->snapshot = snapshot;
    if (snapshot != 0) {
        return snapshot_side(vobh, view.get(), pname, elem_mtype, keep, data_pname, new_ver, report, state);
    }
    return dynamic_side(vobh, view.get(), pname, elem_mtype, data_oid, keep, data_pname, change_oid, new_ver,
                        view_tag, found, object);
}

namespace vob_utl_ckin {

// After a checkin: the snapshot view records the new version (restored when the file differs),
// a dynamic view's failure is a warning.
void after_checkin_view(vob_vob_h_t vobh, const char *pname, tbs_dbid_t element, tbs_dbid_t new_ver,
                        vob_mtype_t mtype, const char *view_tag, tbs_status_t work_status,
                        const vob_utl_ci_view_state_t &state, bool *compare) {
    // For a dynamic view the VOB change already stands, so a failed view step becomes only a
    // warning.
    if (state.snapshot == 0) {
        if (work_status != TBS_ST_OK) {
            imsg_print(IMSG_WARNING, nullptr, IMSG_LITERAL,
                       "VOB updated, but view update of checkin of \"%s\" failed: %s.\n", pname,
                       tbs_strerror(work_status));
        }
        return;
    }
    // If the snapshot work failed, the new version is not recorded in the snapshot.
    if (work_status != TBS_ST_OK) {
        imsg_print(IMSG_WARNING, catalog(), kMsgSnapCheckin, pname, tbs_strerror(work_status));
        return;
    }
    // The new version is recorded only when the element is loaded and either no update is running
    // or the view is automatic.
    if (state.loaded != 0 && (state.update_running == 0 || state.automatic != 0)) {
        int modified = 0;
        // modified comes back nonzero when the view file does not match what was checked in. That
        // triggers the restore below.
        const tbs_status_t status =
            obj_set_ws_version(vobh, element, new_ver, pname, state.set_aside, view_tag, kOpCheckin, &modified);
        if (status != TBS_ST_OK) {
            imsg_print(IMSG_WARNING, catalog(), kMsgSnapCheckin, pname, tbs_strerror(status));
        } else if (modified != 0) {
            imsg_print(IMSG_WARNING, catalog(), kMsgDiffers, pname);
            if (state.text_mode == static_cast<int>(kTextModeCrLf)) {
                imsg_print(IMSG_NOTE, catalog(), kMsgCarriageReturns);
            }
            imsg_print(IMSG_WARNING, catalog(), kMsgRestored);
            int again = 0;
            if (const tbs_status_t restore =
                    obj_set_ws_version(vobh, element, new_ver, pname, 1, view_tag, kOpCheckin, &again);
                restore != TBS_ST_OK) {
                imsg_print(IMSG_WARNING, catalog(), kMsgRestoreFailed, tbs_strerror(restore));
            }
            *compare = false;
        }
    } else if (state.loaded == 0 && state.update_running == 0 && state.web_view == 0 &&
               mtype != VOB_MTYPE_DIR_ELEM) {
        imsg_print(IMSG_WARNING, catalog(), kMsgNotLoaded, pname);
    }
}

}  // namespace vob_utl_ckin

// Checkin inside vob_barrier. The steps run in order: checks, the single activity, the branch
// guard, pre triggers (which can veto), data resolution, then with interrupts inhibited the branch
// checkin, the change-set add and the view work. After that interrupts are re-enabled, the
// optional selection check runs and post triggers fire.
extern "C" tbs_status_t vob_utl_checkin_with_pop(vob_vob_h_t vobh, const char *pname, const char *data_pname,
                                                 tbs_dbid_t element, tbs_dbid_t branch, const char *view_tag,
                                                 const char *view_host, const char *view_stg_path,
                                                 const tbs_uuid_t *view_uuid, int compare, int option_a,
                                                 int option_b, int keep, int option_c, int option_d,
                                                 const vob_event_info_t *event, vob_op_t parent_op,
                                                 tbs_dbid_t *new_ver) {
    using namespace vob_utl_ckin;
    // Declared outside the barrier's lambda so the other VOB's call can be ended after the barrier
    // returns.
    vob_vob_h_t data_vobh = nullptr;
    tbs_status_t result = vob_barrier("vob_utl_checkin", vobh, [&]() -> tbs_status_t {
        // Only these four pointers are checked; element and branch are passed on unchecked.
        if (vobh == nullptr || pname == nullptr || view_uuid == nullptr || new_ver == nullptr) {
            return vob_read::invalid_arg(kModule, "vob_utl_checkin", __LINE__);
        }
        vob_mtype_t mtype = VOB_MTYPE_NONE;
        if (const tbs_status_t status = map_obj_get_mtype(vobh, element, &mtype); status != TBS_ST_OK) return status;
        // A directory can be checked in only from itself, never from another data path.
        if (mtype == VOB_MTYPE_DIR_ELEM && data_pname != nullptr) {
            imsg_print(IMSG_ERROR, catalog(), kMsgDirFromOther, pname);
            return TBS_ST_FAILED;
        }
        tbs_dbid_t ckout = 0;
        if (const tbs_status_t status = branch_get_ckout_ver(vobh, branch, view_uuid, &ckout); status != TBS_ST_OK) {
            return status;
        }
        Activities activities;
        if (const tbs_status_t status = version_activity(vobh, ckout, &activities); status != TBS_ST_OK) return status;
        const tbs_dbid_t activity = activities.activity();
        if (const tbs_status_t status = branch_guard(vobh, branch, activity, kOpCheckin); status != TBS_ST_OK) {
            return status;
        }
        // When the version is in an activity's change set, the element must have a nonzero crde.
        if (activity != 0) {
            tbs_dbid_t crde = 0;
            if (elem_get_crde(vobh, element, &crde) != TBS_ST_OK || crde == 0) {
                imsg_print(IMSG_ERROR, catalog(), kMsgBadCrde, pname);
                return TBS_ST_FAILED;
            }
        }
        // The trigger session is filled by trig_checkin through slot(). Its pre triggers run
        // before any VOB write and can refuse the checkin.
        vob_triggers::Session triggers(vobh);
        if (const tbs_status_t status = trig_checkin(vobh, pname, data_pname, element, branch, activities.vob(),
                                                     activity, view_tag, view_uuid, event, parent_op,
                                                     triggers.slot());
            status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = triggers.fire_pre(); status != TBS_ST_OK) return status;
        const char *source = data_pname != nullptr ? data_pname : pname;
        tbs_oid_t data_oid{};
        // must_exist 1, so a missing source file fails the checkin before anything is written.
        if (const tbs_status_t status = vob_utl_checkin_resolve_data(source, 1, &data_vobh, &data_oid);
            status != TBS_ST_OK) {
            return status;
        }
        // Checking in a file that the view already shows as a version of this same element is
        // allowed; it only gets a warning naming that version.
        if (mtype != VOB_MTYPE_DIR_ELEM && data_vobh == vobh && tbs_oid_eq(&data_oid, &TBS_OID_NULL) == 0) {
            tbs_dbid_t data_dbid = 0;
            vob_mtype_t data_mtype = VOB_MTYPE_NONE;
            tbs_dbid_t data_element = 0;
            if (map_obj_oid_to_dbid(vobh, &data_oid, &data_dbid) == TBS_ST_OK &&
                map_obj_get_mtype(vobh, data_dbid, &data_mtype) == TBS_ST_OK && is_version(data_mtype) &&
                ver_get_elem(vobh, data_dbid, &data_element) == TBS_ST_OK && data_element == element) {
                imsg_print(IMSG_WARNING, catalog(), kMsgAlreadyVersion, source, idstr(vobh, data_dbid).c_str());
            }
        }
        // Interrupts are held off from the branch checkin until the view work is done, so the VOB
        // change and the view's update are not split by an interrupt.
        Interrupts interrupts;
        interrupts.inhibit();
        if (const tbs_status_t status =
                branch_checkin(vobh, branch, view_host, view_stg_path, view_uuid, data_vobh, &data_oid, source,
                               data_pname != nullptr ? 1 : 0, option_a, option_b, nullptr, 0, option_c,
                               static_cast<vob_ver_num_t>(option_d), event, nullptr, new_ver);
            status != TBS_ST_OK) {
            return status;
        }
        if (activity != 0) {
            // The version already exists when this runs, so a failed change-set add is only a
            // warning.
            if (cset_add(activities.vob(), activity, vobh, *new_ver, false, view_tag, event) != TBS_ST_OK) {
                imsg_print(IMSG_WARNING, catalog(), kMsgCsetWarning);
            }
        }
        (void)obj_inval_obj(vobh, element, view_tag, kOpCheckin, 1);
        vob_utl_ci_view_state_t state{};
        // change_oid 1 and report 0: the view object gets the new version and not-loaded is
        // reported later by after_checkin_view.
        const tbs_status_t work = vob_utl_checkin_view_work(vobh, pname, mtype, view_tag, view_host, view_stg_path,
                                                            view_uuid, &data_oid, keep, data_pname, 1, *new_ver, 0,
                                                            &state);
        // The selection check is skipped while a snapshot update runs, and after_checkin_view may
        // also cancel it.
        bool compare_now = compare != 0 && state.update_running == 0;
        after_checkin_view(vobh, pname, element, *new_ver, mtype, view_tag, work, state, &compare_now);
        interrupts.enable();
        if (compare_now) {
            vob_vob_h_t seen_vobh = nullptr;
            tbs_oid_t seen{};
            tbs_dbid_t seen_dbid = 0;
            // pname is re-resolved with must_exist 0. A warning is printed unless the view now
            // shows exactly the new version in this same VOB.
            if (vob_utl_checkin_resolve_data(pname, 0, &seen_vobh, &seen) != TBS_ST_OK || seen_vobh != vobh ||
                map_obj_oid_to_dbid(vobh, &seen, &seen_dbid) != TBS_ST_OK || seen_dbid != *new_ver) {
                imsg_print(IMSG_WARNING, catalog(), kMsgNotSelected);
            }
        }
        // Post triggers get the new version; their outcome does not change the result.
        triggers.fire_post(*new_ver);
        return TBS_ST_OK;
    });
    // Data that lay in another VOB ends its call there too.
    if (data_vobh != nullptr && data_vobh != vobh && vobcall::end_call(data_vobh, TBS_ST_OK) != TBS_ST_OK) {
        // A failure to end the data VOB's call turns the result into a failure even when the
        // checkin itself succeeded.
        result = TBS_ST_FAILED;
    }
    return result;
}

extern "C" tbs_status_t vob_utl_checkin(vob_vob_h_t vobh, const char *pname, const char *data_pname,
                                        tbs_dbid_t element, tbs_dbid_t branch, const char *view_tag,
                                        const char *view_host, const char *view_stg_path,
                                        const tbs_uuid_t *view_uuid, int compare, int option_a, int option_b,
                                        int keep, int option_c, int option_d, const vob_event_info_t *event,
                                        tbs_dbid_t *new_ver) {
    // The plain entry point: parent_op 0.
    return vob_utl_checkin_with_pop(vobh, pname, data_pname, element, branch, view_tag, view_host, view_stg_path,
                                    view_uuid, compare, option_a, option_b, keep, option_c, option_d, event, 0,
                                    new_ver);
}

// Cancels the view's checkout inside vob_barrier. It follows the same activity, guard and trigger
// steps as checkin, without the crde or data checks, and then reloads or removes the view's file.
extern "C" tbs_status_t vob_utl_uncheckout_with_pop(vob_vob_h_t vobh, const char *pname, tbs_dbid_t element,
                                                    tbs_dbid_t branch, int srfm, const char *view_tag,
                                                    const char *view_host, const char *view_stg_path,
                                                    const tbs_uuid_t *view_uuid, int keep,
                                                    const vob_event_info_t *event, vob_op_t parent_op) {
    using namespace vob_utl_ckin;
    return vob_barrier("vob_utl_uncheckout", vobh, [&]() -> tbs_status_t {
        // element and branch are not checked here.
        if (vobh == nullptr || pname == nullptr || view_uuid == nullptr) {
            return vob_read::invalid_arg(kModule, "vob_utl_uncheckout", __LINE__);
        }
        vob_mtype_t mtype = VOB_MTYPE_NONE;
        if (const tbs_status_t status = map_obj_get_mtype(vobh, element, &mtype); status != TBS_ST_OK) return status;
        tbs_dbid_t ckout = 0;
        if (const tbs_status_t status = branch_get_ckout_ver(vobh, branch, view_uuid, &ckout); status != TBS_ST_OK) {
            return status;
        }
        Activities activities;
        if (const tbs_status_t status = version_activity(vobh, ckout, &activities); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = branch_guard(vobh, branch, activities.activity(), kOpUncheckout);
            status != TBS_ST_OK) {
            return status;
        }
        vob_triggers::Session triggers(vobh);
        if (const tbs_status_t status = trig_uncheckout(vobh, pname, element, branch, activities.vob(),
                                                        activities.activity(), view_tag, event, parent_op,
                                                        triggers.slot());
            status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = triggers.fire_pre(); status != TBS_ST_OK) return status;
        // The predecessor is read before branch_uncheckout removes the checkout version, because
        // it is what the post triggers receive. A failed lookup gives 0.
        tbs_dbid_t pred = 0;
        if (ver_get_pred_ver(vobh, ckout, &pred) != TBS_ST_OK) pred = 0;
        Interrupts interrupts;
        interrupts.inhibit();
        // srfm is passed through unchanged; the two public wrappers give 0 or the caller's value.
        if (const tbs_status_t status = branch_uncheckout(vobh, branch, srfm, view_uuid, view_tag, event, nullptr);
            status != TBS_ST_OK) {
            return status;
        }
        (void)obj_inval_obj(vobh, element, view_tag, kOpUncheckout, 1);
        vob_utl_ci_view_state_t state{};
        // A null data oid, no data path, no oid change and new_ver 0 (so the uncheckout op) with
        // report 1. The snapshot side therefore warns itself when the element is not loaded.
        const tbs_status_t work = vob_utl_checkin_view_work(vobh, pname, mtype, view_tag, view_host, view_stg_path,
                                                            view_uuid, &TBS_OID_NULL, keep, nullptr, 0, 0, 1, &state);
        // Snapshot: if the view work succeeded and the element is loaded with no blocking update,
        // the element is reloaded into the view. A reloaded directory outside a web view also gets
        // a warning that it was not updated, plus a note to run a separate update.
        if (state.snapshot != 0) {
            if (work != TBS_ST_OK) {
                imsg_print(IMSG_WARNING, catalog(), kMsgSnapUncheckout, pname, tbs_strerror(work));
            } else if (state.loaded != 0 && (state.update_running == 0 || state.automatic != 0)) {
                if (const tbs_status_t status = obj_load_ws_elem(vobh, element, view_tag, kOpUncheckout);
                    status != TBS_ST_OK) {
                    imsg_print(IMSG_WARNING, catalog(), kMsgSnapUncheckout, pname, tbs_strerror(status));
                } else if (state.web_view == 0 && mtype == VOB_MTYPE_DIR_ELEM) {
                    imsg_print(IMSG_WARNING, catalog(), kMsgDirNotUpdated, pname);
                    imsg_print(IMSG_NOTE, catalog(), kMsgSeparateUpdate);
                }
            }
        } else if (work != TBS_ST_OK) {
            imsg_print(IMSG_WARNING, catalog(), kMsgUncheckoutView, pname, tbs_strerror(work));
        }
        interrupts.enable();
        // The post triggers see the predecessor version, which may be 0.
        triggers.fire_post(pred);
        return TBS_ST_OK;
    });
}

// Uncheckout with srfm 0.
extern "C" tbs_status_t vob_utl_uncheckout(vob_vob_h_t vobh, const char *pname, tbs_dbid_t element,
                                           tbs_dbid_t branch, const char *view_tag, const char *view_host,
                                           const char *view_stg_path, const tbs_uuid_t *view_uuid, int keep,
                                           const vob_event_info_t *event) {
    return vob_utl_uncheckout_with_pop(vobh, pname, element, branch, 0, view_tag, view_host, view_stg_path,
                                       view_uuid, keep, event, 0);
}

extern "C" tbs_status_t vob_utl_uncheckout_srfm(vob_vob_h_t vobh, const char *pname, tbs_dbid_t element,
                                                tbs_dbid_t branch, int srfm, const char *view_tag,
                                                const char *view_host, const char *view_stg_path,
                                                const tbs_uuid_t *view_uuid, int keep,
                                                const vob_event_info_t *event) {
    // Same as vob_utl_uncheckout except that srfm is the caller's value.
    return vob_utl_uncheckout_with_pop(vobh, pname, element, branch, srfm, view_tag, view_host, view_stg_path,
                                       view_uuid, keep, event, 0);
}

// Imports a version in two phases inside one barrier: a checkout of the branch with its own
// trigger session, then a checkin from data_pname with a second session. Both versions join the
// view's activity when it has one.
extern "C" tbs_status_t vob_utl_import_version(vob_vob_h_t vobh, const char *pname, const char *data_pname,
                                               int no_vob_lookup, tbs_dbid_t element, tbs_dbid_t branch,
                                               const char *view_tag, const char *view_host,
                                               const char *view_stg_path, const tbs_uuid_t *view_uuid,
                                               int option_a, int option_b, const vob_event_info_t *event,
                                               int snapshot, tbs_dbid_t *version) {
    using namespace vob_utl_ckin;
    return vob_barrier("vob_utl_import_version", vobh, [&]() -> tbs_status_t {
        // A null view uuid is refused here, unlike in checkin, because the view is opened by tag
        // and checked out fresh.
        if (vobh == nullptr || element == 0 || view_tag == nullptr || view_uuid == nullptr ||
            tbs_uuid_eq(view_uuid, &TBS_UUID_NULL) != 0 || version == nullptr) {
            return vob_read::invalid_arg(kModule, "vob_utl_import_version", __LINE__);
        }
        vob_mtype_t mtype = VOB_MTYPE_NONE;
        if (const tbs_status_t status = map_obj_get_mtype(vobh, element, &mtype); status != TBS_ST_OK) return status;
        // The view is found by tag; without that entry point the import returns NOT_APPLICABLE.
        if (view_get_handle_by_tag == nullptr) return TBS_ST_NOT_APPLICABLE;
        struct view_handle *opened = nullptr;
        if (const tbs_status_t status = view_get_handle_by_tag(view_tag, 1, &opened); status != TBS_ST_OK) {
            return status;
        }
        ViewPtr view(opened);
        vob_vob_h_t act_vobh = nullptr;
        tbs_dbid_t activity = 0;
        // A view with no activity (NOT_FOUND) imports without a change set. Any other lookup
        // failure aborts.
        const tbs_status_t found = utl_view_get_activity(view.get(), STG_AREA_HEAP, &act_vobh, &activity);
        if (found == TBS_ST_NOT_FOUND) {
            act_vobh = nullptr;
            activity = 0;
        } else if (found != TBS_ST_OK) {
            return found;
        }
        if (activity != 0) {
            if (const tbs_status_t status = acc_check_modactivity(act_vobh, activity); status != TBS_ST_OK) {
                return status;
            }
        }
        // The branch guard is checked for checkout first. The checkin guard is checked only after
        // the checkout has been made.
        if (const tbs_status_t status = branch_guard(vobh, branch, activity, kOpCheckout); status != TBS_ST_OK) {
            return status;
        }
        // Declared outside the checkout block so the interrupt inhibition begun at checkout lasts
        // through the checkin.
        Interrupts interrupts;
        tbs_dbid_t ckout = 0;
        {
            // The checkout's trigger session ends with this block, before the checkin session is
            // created.
            vob_triggers::Session triggers(vobh);
            if (const tbs_status_t status = trig_checkout(vobh, pname, nullptr, 0, element, branch, 0, nullptr, 0,
                                                          view_tag, event, 0, triggers.slot());
                status != TBS_ST_OK) {
                return status;
            }
            if (const tbs_status_t status = triggers.fire_pre(); status != TBS_ST_OK) return status;
            interrupts.inhibit();
            if (const tbs_status_t status = branch_checkout(vobh, branch, view_host, view_stg_path, view_uuid, 0, 1,
                                                            nullptr, 0, event, 0, nullptr, &ckout);
                status != TBS_ST_OK) {
                return status;
            }
            // The change-set add result is ignored, for the checkout version here and for the
            // checked-in version below.
            if (activity != 0) (void)cset_add(act_vobh, activity, vobh, ckout, true, view_tag, event);
            triggers.fire_post(ckout);
        }
        if (const tbs_status_t status = branch_guard(vobh, branch, activity, kOpCheckin); status != TBS_ST_OK) {
            return status;
        }
        vob_triggers::Session triggers(vobh);
        // No activity is passed to the checkin triggers here, unlike in vob_utl_checkin_with_pop.
        if (const tbs_status_t status = trig_checkin(vobh, pname, data_pname, element, branch, nullptr, 0, view_tag,
                                                     view_uuid, event, 0, triggers.slot());
            status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = triggers.fire_pre(); status != TBS_ST_OK) return status;
        vob_vob_h_t data_vobh = nullptr;
        tbs_oid_t data_oid = TBS_OID_NULL;
        // With no_vob_lookup set or no data path, the data is treated as outside any VOB and
        // carries a null oid.
        if (no_vob_lookup == 0 && data_pname != nullptr) {
            const tbs_status_t mounted = map_mount_pname_to_vobh(data_pname, 1, 1, &data_vobh);
            if (mounted == TBS_ST_NOT_FOUND || mounted == TBS_ST_NOT_APPLICABLE) {
                data_vobh = nullptr;
            } else if (mounted != TBS_ST_OK) {
                return mounted;
            } else if (view_get_xstat != nullptr) {
                view_vstat_t vstat{};
                if (view_get_xstat(data_pname, 0, &vstat, nullptr, nullptr, nullptr, nullptr) == TBS_ST_OK) {
                    data_oid = vstat.obj_oid;
                }
            }
        }
        tbs_dbid_t created = 0;
        // On failure here the checkout made above is left as it stands and the error is returned.
        if (const tbs_status_t status = branch_checkin(vobh, branch, view_host, view_stg_path, view_uuid, data_vobh,
                                                       &data_oid, data_pname, data_pname != nullptr ? 1 : 0, 0, 0,
                                                       nullptr, 0, option_a, static_cast<vob_ver_num_t>(option_b),
                                                       event, nullptr, &created);
            status != TBS_ST_OK) {
            return status;
        }
        if (activity != 0) (void)cset_add(act_vobh, activity, vobh, created, false, view_tag, event);
        (void)obj_inval_obj(vobh, element, view_tag, kOpCheckin, snapshot != 0 ? 0 : 1);
        *version = created;
        // Interrupts are enabled only after the version has been stored in *version.
        interrupts.enable();
        triggers.fire_post(created);
        return TBS_ST_OK;
    });
}

namespace vob_utl_ckin {

// Messages and the default item limit for atomic checkin.
constexpr int kMsgAtomicNotEnabled = 1026;
constexpr int kMsgNotSameVob = 1027;
constexpr int kMsgAtomicLimit = 1029;
constexpr int kMsgAtomicChangeSet = 1030;
constexpr int kMsgModifiedDuringCheckin = 1035;
constexpr int kDefaultAtomicLimit = 1000;

// The items of one VOB, copied in the order given (each copy's reserved word is the index of
// the caller's item).
struct VobGroup {
    // The VOB that every copy in items belongs to.
    vob_vob_h_t vobh = nullptr;
    std::vector<vob_utl_atomic_checkin_t> items;
};

// Linear search by handle; there is at most one group per distinct VOB.
VobGroup *vob_utl_find_vob_group(std::vector<VobGroup> &groups, vob_vob_h_t vobh) {
    for (VobGroup &group : groups) {
        if (group.vobh == vobh) return &group;
    }
    return nullptr;
}

// Item limit per VOB, taken from the environment. Unset, non-numeric, zero or negative values all
// give 1000. Example: "250" gives 250, and "0" gives 1000.
int atomic_limit() {
    const char *text = std::getenv("HELVANE_ATOMIC_CHECKIN_LIMIT");
    const int limit = text != nullptr ? std::atoi(text) : 0;
    return limit < 1 ? kDefaultAtomicLimit : limit;
}

// The VOB's items grouped, refused when a version is in a change set or the VOB does not
// allow atomic checkin.
tbs_status_t group_items(vob_utl_atomic_checkin_t *items, int count, std::vector<VobGroup> *groups) {
    // Each item's checkout version must be in no change set at all. The first item of each VOB
    // also checks that the VOB allows atomic checkin and opens its group.
    for (int index = 0; index < count; ++index) {
        const vob_utl_atomic_checkin_t &item = items[index];
        VobGroup *group = vob_utl_find_vob_group(*groups, item.vobh);
        tbs_dbid_t ckout = 0;
        if (const tbs_status_t status = branch_get_ckout_ver(item.vobh, item.branch, &item.view_uuid, &ckout);
            status != TBS_ST_OK) {
            return status;
        }
        Activities activities;
        int unavailable = 0;
        if (const tbs_status_t status = vob_utl_get_activities(item.vobh, ckout, 0, &activities.count,
                                                               &activities.vobs, &activities.activities, &unavailable);
            status != TBS_ST_OK) {
            return status;
        }
        // Any activity, even a single one, refuses the whole batch before any trigger runs.
        if (activities.count > 0) {
            imsg_print(IMSG_ERROR, catalog(), kMsgAtomicChangeSet);
            return TBS_ST_FAILED;
        }
        if (group == nullptr) {
            tbs_dbid_t vob_object = 0;
            if (const tbs_status_t status = map_get_wk_obj(item.vobh, MAP_WKOBJ_VOB, &vob_object);
                status != TBS_ST_OK) {
                return status;
            }
            if (vob_ob_atomic_checkin_enabled(item.vobh) == 0) {
                imsg_print(IMSG_ERROR, catalog(), kMsgAtomicNotEnabled, map_get_any_vob_name(item.vobh));
                return TBS_ST_FAILED;
            }
            // The group pointer is used only within this iteration, before the next emplace_back
            // can move the vector.
            group = &groups->emplace_back();
            group->vobh = item.vobh;
        }
        group->items.push_back(item);
        // reserved holds the caller's index so that vob_utl_atomic_checkin can copy each new
        // version back to the right item.
        group->items.back().reserved = index;
    }
    return TBS_ST_OK;
}

// The checkin triggers of each item of a group, before (post false) or after its writes.
tbs_status_t fire_checkin_triggers(const VobGroup &group, bool post) {
    // A Session is built inside the loop, so each item gets its own.
    for (const vob_utl_atomic_checkin_t &item : group.items) {
        // One session a group, set up and fired item by item.
        vob_triggers::Session triggers(group.vobh);
        const tbs_status_t setup =
            post ? trig_checkin_atomic_post(group.vobh, item.pname, nullptr, item.element, item.branch, nullptr, 0,
                                            item.view_tag, &item.view_uuid, &item.event, 0, triggers.slot())
                 : trig_checkin(group.vobh, item.pname, nullptr, item.element, item.branch, nullptr, 0, item.view_tag,
                                &item.view_uuid, &item.event, 0, triggers.slot());
        // A failed setup aborts the pre pass but is skipped in the post pass, so a failure there
        // cannot stop post triggers for the other items.
        if (setup != TBS_ST_OK) {
            if (post) continue;
            return setup;
        }
        if (post) {
            triggers.fire_post(item.new_ver);
        } else if (const tbs_status_t status = triggers.fire_pre(); status != TBS_ST_OK) {
            return status;
        }
    }
    return TBS_ST_OK;
}

// What one item keeps between the steps of its VOB's checkin.
struct AtomicWork {
    // The checkin record that prep fills and that the store, write and after-commit steps read.
    branch_ci_elem_t elem{};
    vob_mtype_t mtype = VOB_MTYPE_NONE;
    vob_vob_h_t data_vobh = nullptr;
    tbs_oid_t data_oid = TBS_OID_NULL;
    tbs_fstat_db_t fstat{};
    // Set only by store_item, just before the file-system step runs.
    bool stored = false;  // the file-system step ran
};

// The data file's status; 1001 after naming the path when it cannot be read.
tbs_status_t data_fstat(const char *pname, tbs_fstat_db_t *fstat) {
    int error_number = 0;
    // TBS_FSTAT_FOLLOW: the status is that of the file a link points to.
    if (tbs_get_fstat_db(pname, TBS_FSTAT_FOLLOW, fstat, &error_number) == 0) return TBS_ST_OK;
    imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "%s: %s\n", pname, std::strerror(error_number));
    return TBS_ST_FAILED;
}

// Containers stored for a VOB whose writes did not commit are deleted again.
class StoredContainers {
public:
    // Holds the works vector by pointer and reads it only in the destructor.
    StoredContainers(vob_vob_h_t vobh, std::vector<AtomicWork> *works) : vobh_(vobh), works_(works) {}
    StoredContainers(const StoredContainers &) = delete;
    StoredContainers &operator=(const StoredContainers &) = delete;
    // If the batch did not commit, each new container that prep or store recorded is deleted, with
    // failures ignored. Works that never got a container have an empty name and are skipped.
    ~StoredContainers() {
        if (committed_) return;
        for (const AtomicWork &work : *works_) {
            if (work.elem.new_container[0] != '\0') {
                (void)pool_delete_container(vobh_, work.elem.pool, work.elem.new_container);
            }
        }
    }
    void committed() { committed_ = true; }

private:
    vob_vob_h_t vobh_;
    std::vector<AtomicWork> *works_;
    bool committed_ = false;
};

// Prepares one item: all items must be in the first item's VOB, the data must be the item's own
// file, its status is saved, and branch_checkin_atomic_prep fills the remaining fields of elem.
tbs_status_t prepare_item(vob_vob_h_t vobh, const vob_utl_atomic_checkin_t &first, vob_utl_atomic_checkin_t &item,
                          int option_a, int option_b, int option_c, AtomicWork *work) {
    // An item from another VOB is logged with the first item's and this item's path names.
    if (item.vobh != vobh) {
        tbs_log_int_error("vob", catalog(), kMsgNotSameVob, kModule.source, __LINE__, 0, first.pname, item.pname);
        return TBS_ST_FAILED;
    }
    if (const tbs_status_t status = map_obj_get_mtype(vobh, item.element, &work->mtype); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = vob_utl_checkin_resolve_data(item.pname, 1, &work->data_vobh, &work->data_oid);
        status != TBS_ST_OK) {
        return status;
    }
    // Data resolved into another VOB cannot happen after grouping, so it is an internal error.
    if (work->data_vobh != nullptr && work->data_vobh != vobh) return vob_read::internal_error(kModule, __LINE__);
    if (work->mtype != VOB_MTYPE_DIR_ELEM && work->data_vobh == vobh &&
        tbs_oid_eq(&work->data_oid, &TBS_OID_NULL) == 0) {
        tbs_dbid_t data_dbid = 0;
        vob_mtype_t data_mtype = VOB_MTYPE_NONE;
        tbs_dbid_t data_element = 0;
        if (map_obj_oid_to_dbid(vobh, &work->data_oid, &data_dbid) == TBS_ST_OK &&
            map_obj_get_mtype(vobh, data_dbid, &data_mtype) == TBS_ST_OK && is_version(data_mtype) &&
            ver_get_elem(vobh, data_dbid, &data_element) == TBS_ST_OK && data_element == item.element) {
            imsg_print(IMSG_WARNING, catalog(), kMsgAlreadyVersion, item.pname, idstr(vobh, data_dbid).c_str());
        }
    }
    // The saved size and mtime let store_item detect changes made between preparation and storing.
    if (const tbs_status_t status = data_fstat(item.pname, &work->fstat); status != TBS_ST_OK) return status;
    branch_ci_elem_t &elem = work->elem;
    elem.branch = item.branch;
    elem.view_host = item.view_host;
    elem.view_stg_path = item.view_stg_path;
    elem.view_uuid = item.view_uuid;
    elem.data_oid = work->data_oid;
    elem.data_path = item.pname;
    elem.cr_flag = option_a;
    elem.keep_times = option_b;
    elem.event = &item.event;
    elem.element = item.element;
    elem.data_store = option_c;
    // prep can set the pool, the containers and the store path that later steps use.
    return branch_checkin_atomic_prep(vobh, &elem);
}

// The data stored; the file must be as the preparation saw it.
tbs_status_t store_item(vob_vob_h_t vobh, const vob_utl_atomic_checkin_t &item, AtomicWork *work) {
    // Set first, so the flag is true even when the file-system step fails.
    work->stored = true;
    const tbs_status_t stored = branch_checkin_atomic_fs(vobh, &work->elem);
    // A temporary store copy is removed whether or not the store succeeded, but never when it is
    // the item's own file.
    if (work->elem.store_is_temp != 0 && std::strcmp(work->elem.store_path, item.pname) != 0) {
        (void)fileutl_rm(work->elem.store_path, 2);
    }
    if (stored != TBS_ST_OK) return stored;
    tbs_fstat_db_t now{};
    if (const tbs_status_t status = data_fstat(item.pname, &now); status != TBS_ST_OK) return status;
    // Size and mtime are compared down to microseconds. Any change fails the whole batch, and
    // StoredContainers deletes what was stored.
    if (now.size != work->fstat.size || now.mtime.tv_sec != work->fstat.mtime.tv_sec ||
        now.mtime.tv_usec != work->fstat.mtime.tv_usec) {
        imsg_print(IMSG_ERROR, catalog(), kMsgModifiedDuringCheckin, item.pname);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// Every database write of the VOB in one transaction; test_index (-1: none) fails the write
// of that item.
tbs_status_t write_items(vob_vob_h_t vobh, vob_utl_atomic_checkin_t *items, std::vector<AtomicWork> &works,
                         int test_index) {
    // All database writes for the batch share one transaction, so either every item gets a version
    // or none does.
    db_db_h_t token = nullptr;
    if (const tbs_status_t status = map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_WRITE, &token);
        status != TBS_ST_OK) {
        return status;
    }
    for (size_t index = 0; index < works.size(); ++index) {
        tbs_status_t status = TBS_ST_FAILED;
        // With a test index, the matching item's write is replaced by a failure, so the rollback
        // path can be exercised. -1 matches no item.
        if (static_cast<int>(index) != test_index) {
            status = branch_checkin_atomic_dbw(vobh, token, &works[index].elem, &items[index].new_ver);
        }
        // After the abort, every item's new_ver is zeroed, including those written earlier in this
        // loop.
        if (status != TBS_ST_OK) {
            map_db_abort_trans(vobh, &token);
            for (size_t made = 0; made < works.size(); ++made) items[made].new_ver = 0;
            return status;
        }
    }
    // The end_trans status is returned, so a failed commit still makes the caller skip
    // committed().
    return map_db_end_trans(vobh, &token);
}

// After the commit: old containers, the view's caches and file, the comparison.
void after_commit(vob_vob_h_t vobh, vob_utl_atomic_checkin_t &item, const AtomicWork &work, int compare,
                  int option_a) {
    const branch_ci_elem_t &elem = work.elem;
    // Old containers are cleaned up under the same condition that ran the store step: not a
    // directory and option_a 0.
    if (work.mtype != VOB_MTYPE_DIR_ELEM && option_a == 0) {
        (void)ver_upd_cont_del_old(vobh, elem.pool, elem.pred_container, elem.cont_status, elem.new_container);
    }
    (void)obj_inval_obj(vobh, item.element, item.view_tag, kOpCheckin, 1);
    vob_utl_ci_view_state_t state{};
    // The same view work as a single checkin, with no separate data path. Its failures end up as
    // warnings.
    const tbs_status_t view_work =
        vob_utl_checkin_view_work(vobh, item.pname, work.mtype, item.view_tag, item.view_host, item.view_stg_path,
                                  &item.view_uuid, &work.data_oid, item.keep, nullptr, 1, item.new_ver, 0, &state);
    bool compare_now = compare != 0 && state.update_running == 0;
    after_checkin_view(vobh, item.pname, item.element, item.new_ver, work.mtype, item.view_tag, view_work, state,
                       &compare_now);
    if (compare_now) {
        vob_vob_h_t seen_vobh = nullptr;
        tbs_oid_t seen{};
        tbs_dbid_t seen_dbid = 0;
        if (vob_utl_checkin_resolve_data(item.pname, 0, &seen_vobh, &seen) != TBS_ST_OK || seen_vobh != vobh ||
            map_obj_oid_to_dbid(vobh, &seen, &seen_dbid) != TBS_ST_OK || seen_dbid != item.new_ver) {
            imsg_print(IMSG_WARNING, catalog(), kMsgNotSelected);
        }
    }
}

}  // namespace vob_utl_ckin

// Checks in one VOB's items as a unit: prepare all items, store all data, write all rows in one
// transaction, then do the view work for each. A failure before the commit leaves no versions and
// deletes the stored containers.
extern "C" tbs_status_t vob_utl_atomic_checkin_internal(vob_utl_atomic_checkin_t *items, int count, int compare,
                                                        int option_a, int option_b, int option_c) {
    using namespace vob_utl_ckin;
    if (count <= 0) return TBS_ST_OK;
    // Unset gives -1, which fails no item. A non-numeric value gives 0 and fails the first item.
    const char *test = std::getenv("HELVANE_ATOMIC_CHECKIN_TEST");
    const int test_index = test != nullptr ? std::atoi(test) : -1;
    // The first item's VOB is used for the whole batch; prepare_item refuses any item from another
    // VOB.
    vob_vob_h_t vobh = items[0].vobh;
    vobcall::trace_called("vob_utl_atomic_checkin_internal");
    // The cleanup frame is released on both the normal path and the exception path.
    pfm_cleanup_frame_t frame{};
    pfm_cleanup_start(&frame);
    tbs_status_t result = TBS_ST_OK;
    try {
        // Declaration order matters: interrupts are destroyed first, then StoredContainers (which
        // still reads works), then works.
        std::vector<AtomicWork> works(static_cast<size_t>(count));
        StoredContainers stored(vobh, &works);
        Interrupts interrupts;
        // The lambda lets each step return early while the destructors above still run in order.
        result = [&]() -> tbs_status_t {
            for (int index = 0; index < count; ++index) {
                if (const tbs_status_t status =
                        prepare_item(vobh, items[0], items[index], option_a, option_b, option_c, &works[index]);
                    status != TBS_ST_OK) {
                    return status;
                }
            }
            // Interrupts are inhibited only after every item is prepared, and stay inhibited
            // through the commit.
            interrupts.inhibit();
            for (int index = 0; index < count; ++index) {
                // Directories and option_a skip the file-system step, so their stored flag stays
                // false.
                if (works[index].mtype == VOB_MTYPE_DIR_ELEM || option_a != 0) continue;
                if (const tbs_status_t status = store_item(vobh, items[index], &works[index]); status != TBS_ST_OK) {
                    return status;
                }
            }
            if (const tbs_status_t status = write_items(vobh, items, works, test_index); status != TBS_ST_OK) {
                return status;
            }
            // Marked committed right after the transaction ends, so later view failures cannot
            // delete containers that versions now use.
            stored.committed();
            interrupts.enable();
            // after_commit reports problems only as warnings; the result stays OK once committed.
            for (int index = 0; index < count; ++index) after_commit(vobh, items[index], works[index], compare, option_a);
            return TBS_ST_OK;
        }();
    } catch (...) {
        // On an exception the frame is reset and released, the raise is handed to
        // vobcall::handle_raise, and the exception is rethrown.
        pfm_cleanup_reset(&frame);
        vobcall::handle_raise(vobh, __LINE__);
        if (pfm_cleanup_rls(&frame) != TBS_ST_OK) vob_read::internal_error(vobcall::kModule, __LINE__);
        throw;
    }
    if (pfm_cleanup_rls(&frame) != TBS_ST_OK) vob_read::internal_error(vobcall::kModule, __LINE__);
    return result;
}

// Groups the items by VOB, enforces the per-VOB limit, runs every pre trigger, then commits the
// groups one by one. Post triggers fire only for groups that committed.
extern "C" tbs_status_t vob_utl_atomic_checkin(vob_utl_atomic_checkin_t *items, int count, int compare, int option_a,
                                               int option_b, int option_c) {
    using namespace vob_utl_ckin;
    if (count <= 0) return TBS_ST_OK;
    if (items == nullptr) return vob_read::invalid_arg(kModule, "vob_utl_atomic_checkin", __LINE__);
    std::vector<VobGroup> groups;
    // group_items refuses the batch before any trigger runs; groups keep their copies in the
    // caller's order.
    if (const tbs_status_t status = group_items(items, count, &groups); status != TBS_ST_OK) return status;
    const int limit = atomic_limit();
    for (const VobGroup &group : groups) {
        // The limit is checked per VOB, not over the whole list. Example: with the default 1000,
        // 1001 items in one VOB are refused while 600 in each of two VOBs pass.
        if (group.items.size() > static_cast<size_t>(limit)) {
            imsg_print(IMSG_ERROR, catalog(), kMsgAtomicLimit, static_cast<int>(group.items.size()),
                       map_get_any_vob_name(group.vobh), limit);
            return TBS_ST_FAILED;
        }
    }
    // Every group's pre triggers run before any group writes, so a veto anywhere stops the whole
    // batch.
    for (const VobGroup &group : groups) {
        if (const tbs_status_t status = fire_checkin_triggers(group, false); status != TBS_ST_OK) return status;
    }
    tbs_status_t result = TBS_ST_OK;
    size_t committed = 0;
    for (VobGroup &group : groups) {
        // Each group commits on its own. A later group's failure leaves earlier groups' versions
        // in place.
        result = vob_utl_atomic_checkin_internal(group.items.data(), static_cast<int>(group.items.size()), compare,
                                                 option_a, option_b, option_c);
        if (result != TBS_ST_OK) break;
        // Results go back to the caller's items through reserved; items in uncommitted groups keep
        // their original new_ver.
        for (const vob_utl_atomic_checkin_t &copy : group.items) items[copy.reserved].new_ver = copy.new_ver;
        ++committed;
    }
    // The groups that committed get their post-operation triggers also when a later one failed.
    for (size_t index = 0; index < committed; ++index) (void)fire_checkin_triggers(groups[index], true);
    // This is the first failing group's status, or OK.
    return result;
}
