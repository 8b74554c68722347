// The loaded objects of a snapshot view on disk: the hijack test, checksums, directories,
// renames and removals, letter case, view pathnames and identities, links met by a load, and
// the small operations of the directory walk.
#include "viewclilib/view_ws_disk.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "kssvclib/date.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/fileutl_true.h"
#include "kssvclib/hash.h"
#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "kssvclib/strutl.h"
#include "ntcompatlib/nt_fsinfo.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "tbssvclib/tbs_pname.h"
#include "tbssvclib/tbs_names.h"
#include "viewclilib/view_clnt_cache.h"
#include "viewclilib/view_msg.h"
#include "viewclilib/view_names.h"
#include "viewclilib/view_ws_state.h"
#include "viewclilib/view_ws_xfer.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/vob_ob.h"
#include "vobstorlib/vob_ob_lfs.h"
#include "vobstorlib/vob_obj.h"
#include "vobstorlib/vob_ver.h"
#include "ws_handle.h"

// Works on the objects that a load puts on local disk under the handle's root_pname. The hijack
// test first asks the view server whether an object differs. When the server asks, a local
// checksum settles the answer, and a checksum match re-records the disk mtime on the server. In a
// web view, a changed file that is not checked out is kept aside instead of being reported.
// Creation, rename and removal helpers move colliding objects to free suffixed names (.keep,
// .renamed, .unloaded) rather than overwrite them. Lookup helpers build view pathnames and
// identity strings and resolve links, checking them for cycles against a stack of active directory
// links kept on the handle.
extern "C" const strutl_flag_name_t ws_mod_reason_names[WS_MOD_REASON_NAME_COUNT] = {
    {WS_MOD_CHECKEDOUT, "CHECKEDOUT"}, {WS_MOD_SIZE, "SIZE"},   {WS_MOD_MTIME, "MTIME"},
    {WS_MOD_FTYPE, "FTYPE"},           {WS_MOD_CKSUM, "CKSUM"}, {WS_MOD_VALID_FRZ_FLAG, "VALID_FRZ_FLAG"},
    {WS_MOD_NOT_FROZEN, "NOT_FROZEN"},
};

namespace {

using ws_internal::kTag;

// Size of every local pathname buffer here; join, join3 and move_aside write into buffers they
// assume hold this many bytes.
constexpr std::size_t kPnameSize = 1024;
constexpr std::size_t kLeafSize = 256;
// Statuses named here and used as returns: kInUse is remembered by ws_remove_wso for a busy
// removal, kCycle is returned by ws_resolve_slink, and kObjectGone by the load failure report.
constexpr tbs_status_t kObjectGone = 1014;
constexpr tbs_status_t kCycle = 1083;
constexpr tbs_status_t kInUse = 1088;
// Object mtypes compared against vstat.mtype: the four loadable kinds, and the view-private kind
// that the hijack test still examines.
constexpr vob_mtype_t kMtypeDirVersion = 3;
constexpr vob_mtype_t kMtypeDoVersion = 6;
constexpr vob_mtype_t kMtypeSymlink = 7;
constexpr vob_mtype_t kMtypeVersion = 8;
constexpr vob_mtype_t kMtypeViewPrivate = 19;
// Values of upd->action as read by ws_add_wso_dir: none and set-mtime create nothing, overwrite
// removes a directory whose type changed, and rename moves it to rename_leaf.
constexpr int kActionNone = 0;
constexpr int kActionOverwrite = 1;
constexpr int kActionRename = 2;
constexpr int kActionSetMtime = 3;
// Attribute mask passed to view_ws_upd_wso_attrs when the hijack test updates only the recorded
// mtime.
constexpr unsigned int kMaskMtime = 2;
// First room of the active directory link stack; later growth doubles from here.
constexpr uint32_t kSlinkStackStart = 16;

// View catalog indexes.
enum : int {
    // Indexes into the view catalog returned by view_catalog(); the arguments after each index in
    // imsg_print fill that message.
    kMsgUnacceptableType = 253,
    kMsgCantSetMtime = 256,
    kMsgCantRenameOne = 258,
    kMsgUnhandledFtype = 260,
    kMsgCantChecksum = 261,
    kMsgIdstrFallback = 262,
    kMsgCantGetVobRoot = 265,
    kMsgCantLookupSlink = 266,
    kMsgNotASlink = 267,
    kMsgCantReadSlink = 268,
    kMsgCantResolveSlink = 270,
    kMsgResolvedSame = 271,
    kMsgResolvedSlink = 272,
    kMsgNotRelative = 273,
    kMsgCantLookup = 274,
    kMsgUnhandledRemove = 291,
    kMsgRenamingHijacked = 295,
    kMsgCantLoad = 305,
    kMsgCycle = 311,
    kMsgProcessHasOpen = 313,
    kMsgWrongSize = 316,
    kMsgTextModeView = 317,
    kMsgCantGpath = 320,
    kMsgCantTrueLeaf = 327,
    kMsgCantTruePname = 383,
    kMsgCantPrepareTemplate = 384,
    kMsgInUse = 387,
    kMsgUpdateInProgress = 241,
    kMsgWrongState = 242,
};

// Accessors so each imsg_print call names the view or the tbs message table.
const imsg_msg_table_t *view_catalog() { return _view_view_msg_table_adr(); }
const imsg_msg_table_t *tbs_catalog() { return _tbs_cmsg_tbs_msg_table_adr(); }

// Both slash kinds count as separators, so a leading one of either kind marks a pathname as not
// relative.
bool is_sep(char c) { return c == '\\' || c == '/'; }

// Prints a literal trace line with up to four string arguments, only when imsg_should_trace allows
// this tag at level; unused arguments default to empty strings.
void trace(int level, const char *format, const char *a = "", const char *b = "", const char *c = "",
           const char *d = "") {
    if (imsg_should_trace(kTag, level)) imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, format, a, b, c, d);
}

// root joined with rel into out (kPnameSize bytes).
tbs_status_t join(const char *root, const char *rel, char *out) { return ws_init_fhandle(root, out, rel); }

// Joins dir and leaf into one relative name first, then puts that under root; a dir plus leaf too
// long for kPnameSize fails with too_long before root is used.
tbs_status_t join3(const char *root, const char *dir, const char *leaf, char *out) {
    char middle[kPnameSize];
    if (ws_concat_pname_sz(middle, sizeof middle, dir, leaf) != 0) {
        return ws_internal::too_long(kTag, __FILE__, __LINE__);
    }
    return join(root, middle, out);
}

// Copies text into an optional caller buffer of size bytes. A null buffer succeeds with no copy.
// Text must fit with its terminator: 9 characters need size 10 or more, and size 0 fails whenever
// a buffer is given. On too_long the buffer is left untouched.
tbs_status_t copy_out(const char *text, size_t size, char *buffer) {
    if (buffer == nullptr) return TBS_ST_OK;
    if (std::strlen(text) >= size) return ws_internal::too_long(kTag, __FILE__, __LINE__);
    std::memcpy(buffer, text, std::strlen(text) + 1);
    return TBS_ST_OK;
}

// The status of the system error of a failed file call.
tbs_status_t errno_status(int error) {
    // If the mapping yields OK, TBS_ST_FAILED is returned instead, so a failed file call never
    // reads as success.
    const tbs_status_t status = tbs_errno2status(error);
    return status != TBS_ST_OK ? status : TBS_ST_FAILED;
}

// Splits a pathname at its last separator; the directory of a bare leaf is ".".
void split(const std::string &pname, std::string &dir, std::string &leaf) {
    const std::size_t at = pname.find_last_of("\\/");
    if (at == std::string::npos) {
        dir = ".";
        leaf = pname;
        return;
    }
    dir = at == 0 ? std::string(".") : pname.substr(0, at);
    leaf = pname.substr(at + 1);
}

// Only directory versions, do versions, links and versions can be loaded; view-private objects are
// not loadable.
bool loadable(vob_mtype_t mtype) {
    return mtype == kMtypeDirVersion || mtype == kMtypeDoVersion || mtype == kMtypeSymlink || mtype == kMtypeVersion;
}

// A free name for pname with suffix; the new name in out (kPnameSize bytes). 0, or the errno
// of the failure in *error.
bool move_aside(const char *pname, const char *suffix, char *out, int *error) {
    // fileutl_rename_unique picks the free name. If it fails with errno unset, EIO is used, so the
    // caller always gets a nonzero error for strerror.
    if (fileutl_rename_unique(pname, suffix, kPnameSize, out) == TBS_ST_OK) return true;
    *error = errno != 0 ? errno : EIO;
    return false;
}

// A web view's modified file that is not checked out is kept under a free ".keep" name.
void keep_web_view_file(ws_h_t *handle, const char *rel_pname) {
    // Returns quietly when the root join fails or the object is already gone; a failed rename only
    // warns, so the hijack test carries on either way.
    char pname[kPnameSize];
    if (join(handle->root_pname, rel_pname, pname) != TBS_ST_OK) return;
    if (fileutl_exists(pname, 0) == 0) return;
    char kept[kPnameSize];
    int error = 0;
    if (move_aside(pname, ".keep", kept, &error)) {
        imsg_print(IMSG_WARNING, view_catalog(), kMsgRenamingHijacked, kept);
    } else {
        imsg_print(IMSG_WARNING, view_catalog(), kMsgCantRenameOne, pname, std::strerror(error));
    }
}

}  // namespace

extern "C" {

// ---- the hijack test -------------------------------------------------------------------

tbs_status_t ws_is_modified_wso_ext(ws_h_t *handle, const char *rel_pname, const tbs_fstat_db_t *fstat,
                                    const view_vstat_t *vstat, int *modified, uint32_t *reasons) {
    // Sets *modified and *reasons for the loaded object at rel_pname. The server decides first
    // from the disk fstat. If it asks for a checksum, the local CRC decides. A CRC of 0 (a
    // directory or link) leaves an mtime difference as the only possible change. An equal CRC
    // means unmodified and re-records the disk mtime when that was the complaint. A different CRC
    // adds WS_MOD_CKSUM.
    ws_internal::trace_called(kTag, "ws_is_modified_wso_ext");
    // fstat and all outputs are required. vstat alone may be null, which skips the mtype filter
    // below.
    if (handle == nullptr || rel_pname == nullptr || fstat == nullptr || modified == nullptr || reasons == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    int answer = 1;
    uint32_t why = 0;
    // An object whose mtype is known but neither loadable nor view-private is never a hijack. It
    // is reported unmodified with no reasons, before the view is contacted.
    if (vstat != nullptr && !loadable(vstat->mtype) && vstat->mtype != kMtypeViewPrivate) {
        *modified = 0;
        *reasons = 0;
        return TBS_ST_OK;
    }
    tbs_status_t status = ws_ensure_view_handle(handle);
    if (status != TBS_ST_OK) return status;
    // The server is given only the fstat; every other field of info stays zeroed.
    view_ws_wso_info_t info{};
    info.fstat = *fstat;
    int need_cksum = 0;
    unsigned int server_cksum = 0;
    unsigned int flags = 0;
    status = view_ws_is_modified_wso_ext(handle->view_h, rel_pname, &info, &answer, &need_cksum, &server_cksum, &flags);
    if (status != TBS_ST_OK) return status;
    // Any nonzero server answer is normalised to 1.
    answer = answer != 0 ? 1 : 0;
    // Only the five plain reason flags pass straight through. The freeze flags are copied only
    // when the server sets WS_MOD_VALID_FRZ_FLAG, so NOT_FROZEN without it is dropped.
    why = flags & (WS_MOD_CHECKEDOUT | WS_MOD_SIZE | WS_MOD_MTIME | WS_MOD_FTYPE | WS_MOD_CKSUM);
    if ((flags & WS_MOD_VALID_FRZ_FLAG) != 0) why |= WS_MOD_VALID_FRZ_FLAG | (flags & WS_MOD_NOT_FROZEN);
    if (need_cksum != 0) {
        uint32_t local = 0;
        status = ws_compute_wso_cksum(handle, rel_pname, &local);
        if (status != TBS_ST_OK) return status;
        // ws_compute_abs_wso_cksum never yields 0 for a file. So 0 here means content cannot be
        // compared, and only the mtime flag keeps the object modified.
        if (local == 0) {
            answer = (flags & WS_MOD_MTIME) != 0 ? 1 : 0;
        } else if (local == server_cksum) {
            answer = 0;
            // The content matches but the mtime differed, so the server's record is set to the
            // file's current mtime in seconds through a directory and leaf lookup. Any failure in
            // that update aborts the whole test with its status.
            if ((flags & WS_MOD_MTIME) != 0) {
                trace(2, "is_modified: healing mtime.\n");
                status = ws_ensure_view_handle(handle);
                if (status != TBS_ST_OK) return status;
                view_fhandle_t dir_fhandle{};
                char dir[kPnameSize];
                char leaf[kLeafSize];
                // The attribute update wants a directory and leaf, so the relative pathname is
                // resolved in the view first.
                status = ws_pname_to_dir_item(handle, rel_pname, &dir_fhandle, sizeof dir, dir, sizeof leaf, leaf);
                if (status != TBS_ST_OK) return status;
                status = view_ws_upd_wso_attrs(handle->view_h, dir, leaf, kMaskMtime, 0,
                                               static_cast<int64_t>(fstat->mtime.tv_sec));
                if (status != TBS_ST_OK) return status;
            }
        } else {
            why |= WS_MOD_CKSUM;
            answer = 1;
        }
    }
    // The reasons are rendered with the name table at the top of the file, and only when tracing
    // at level 2 is on.
    if (answer != 0 && imsg_should_trace(kTag, 2)) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "is modified \"%s\" (0x%x): %s\n", rel_pname, why,
                          ws_flags_to_str(why, ws_mod_reason_names, WS_MOD_REASON_NAME_COUNT));
    }
    // A checked-out object keeps its answer. Only other modifications are examined for the
    // web-view case.
    if (answer != 0 && (why & WS_MOD_CHECKEDOUT) == 0) {
        int web_view = 0;
        status = ws_get_is_web_view_int(handle, &web_view, 0);
        if (status != TBS_ST_OK) return status;
        if (web_view != 0) {
            // The local changes are the user's: reported unmodified, but kept aside.
            trace(1, "is modified: forcing FALSE for a web view and keeping the offending object.\n");
            answer = 0;
            why = 0;
            keep_web_view_file(handle, rel_pname);
        }
    }
    *modified = answer;
    *reasons = why;
    return TBS_ST_OK;
}

// The two unnamed int arguments are ignored. No vstat is passed, so the mtype filter is skipped,
// and the reasons are discarded.
tbs_status_t ws_is_modified_wso(ws_h_t *handle, int, const char *rel_pname, const struct tbs_fstat_db *fstat, int,
                                int *modified) {
    uint32_t reasons = 0;
    return ws_is_modified_wso_ext(handle, rel_pname, fstat, nullptr, modified, &reasons);
}

// When the walk followed a link, the view uses links and fhandle is given, the test runs on the
// target's view pathname with its first character dropped (\tag\a is tested as tag\a). Otherwise
// rel_pname is tested. The other arguments are checked by ws_is_modified_wso_ext.
tbs_status_t ws_is_modified_wso_slink(ws_h_t *handle, int, const char *rel_pname, const struct tbs_fstat_db *fstat,
                                      const struct view_vstat *vstat, int followed_link,
                                      const struct view_fhandle *fhandle, int *modified) {
    ws_internal::trace_called(kTag, "ws_is_modified_wso_slink");
    if (handle == nullptr) return TBS_ST_INVALID_ARG;
    const char *tested = rel_pname;
    char gpath[kPnameSize];
    if (followed_link != 0) {
        int uses_slinks = 0;
        const tbs_status_t status = ws_get_uses_slinks(handle, &uses_slinks);
        if (status != TBS_ST_OK) return status;
        if (uses_slinks != 0 && fhandle != nullptr) {
            const tbs_status_t found = ws_gpath(handle, fhandle, 0, gpath, sizeof gpath);
            if (found != TBS_ST_OK) return found;
            tested = gpath[0] != '\0' ? gpath + 1 : gpath;
        }
    }
    uint32_t reasons = 0;
    return ws_is_modified_wso_ext(handle, tested, fstat, vstat, modified, &reasons);
}

// ---- checksums and local records -------------------------------------------------------

tbs_status_t ws_compute_abs_wso_cksum(const char *pname, uint32_t *cksum) {
    // Checksums the object at an absolute pname. A regular file gets its CRC, and a CRC of 0 is
    // raised to 1, so 0 stays reserved for directories and links. The hijack test depends on that
    // split. Any other file type is an internal error.
    ws_internal::trace_called(kTag, "ws_compute_abs_wso_cksum");
    tbs_fstat_db_t status{};
    int error = 0;
    // A link is not followed: it has no checksum of its own.
    if (tbs_get_fstat_db(pname, TBS_FSTAT_NOFOLLOW, &status, &error) != 0) {
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_ACCESS, pname, std::strerror(error));
        return errno_status(error);
    }
    switch (status.type) {
    case TBS_FTYPE_FILE: {
        uint32_t crc = 0;
        if (fileutl_crc(pname, &crc) != 0) {
            // errno is saved before imsg_print can change it.
            const int failure = errno;
            imsg_print(IMSG_ERROR, view_catalog(), kMsgCantChecksum, pname);
            return errno_status(failure);
        }
        *cksum = crc != 0 ? crc : 1;
        return TBS_ST_OK;
    }
    case TBS_FTYPE_DIR:
    case TBS_FTYPE_SYMLINK:
        *cksum = 0;
        return TBS_ST_OK;
    default: {
        // The message names the numeric file type and the path, and then becomes an internal
        // error.
        char text[kPnameSize + 64];
        imsg_snprintf(text, sizeof text, view_catalog(), kMsgUnhandledFtype, static_cast<int>(status.type), pname);
        ws_internal::internal_error(kTag, __FILE__, __LINE__, text);
        return TBS_ST_FAILED;
    }
    }
}

// Puts rel_pname under the root and checksums that path; a join that is too long fails before any
// file access.
tbs_status_t ws_compute_wso_cksum(ws_h_t *handle, const char *rel_pname, uint32_t *cksum) {
    char pname[kPnameSize];
    const tbs_status_t status = join(handle->root_pname, rel_pname, pname);
    if (status != TBS_ST_OK) return status;
    return ws_compute_abs_wso_cksum(pname, cksum);
}

// Fills info with the disk fstat of a loaded object, or sets *missing. In a web view every object
// reads as missing without touching the disk. Only ENOENT counts as missing; other stat errors are
// reported and returned. When missing, *info is left untouched.
tbs_status_t ws_get_wso_info(ws_h_t *handle, const char *rel_pname, view_ws_wso_info_t *info, int *missing) {
    ws_internal::trace_called(kTag, "ws_get_wso_info");
    int web_view = 0;
    tbs_status_t status = ws_get_is_web_view_int(handle, &web_view, 1);
    if (status != TBS_ST_OK) return status;
    if (web_view != 0) {
        *missing = 1;
        return TBS_ST_OK;
    }
    char pname[kPnameSize];
    status = join(handle->root_pname, rel_pname, pname);
    if (status != TBS_ST_OK) return status;
    tbs_fstat_db_t fstat{};
    int error = 0;
    if (tbs_get_fstat_db(pname, TBS_FSTAT_NOFOLLOW, &fstat, &error) != 0) {
        if (error == ENOENT) {
            *missing = 1;
            return TBS_ST_OK;
        }
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_ACCESS, pname, std::strerror(error));
        return errno_status(error);
    }
    *info = view_ws_wso_info_t{};
    info->fstat = fstat;
    *missing = 0;
    return TBS_ST_OK;
}

// Returns 1 when fileutl_exists with flag 0 finds the path, else 0; nothing is reported.
int ws_wso_exists(const char *pname) { return fileutl_exists(pname, 0) != 0 ? 1 : 0; }

// ---- directories and files -------------------------------------------------------------

tbs_status_t ws_mk_wso_path(ws_h_t *handle, const char *rel_dir) {
    // Ensures that rel_dir exists under the root, creating missing parents with mode 0777. It
    // succeeds without creating anything when the path already exists (checked with flag 1) or
    // when the view uses links.
    ws_internal::trace_called(kTag, "ws_mk_wso_path");
    char pname[kPnameSize];
    tbs_status_t status = join(handle->root_pname, rel_dir, pname);
    if (status != TBS_ST_OK) return status;
    if (fileutl_exists(pname, 1) != 0) return TBS_ST_OK;
    int uses_slinks = 0;
    status = ws_get_uses_slinks(handle, &uses_slinks);
    // A failed link-mode query is reported as a failure to prepare rel_dir.
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCantPrepareTemplate, rel_dir, tbs_strerror(status));
        return status;
    }
    if (uses_slinks != 0) return TBS_ST_OK;
    if (fileutl_mkpath(pname, 0777) != 0) {
        // errno is captured before mapping. Two messages follow: the first with the system reason,
        // the second with the mapped status.
        const int error = errno;
        status = errno_status(error);
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_MKDIR, pname, std::strerror(error));
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCantPrepareTemplate, rel_dir, tbs_strerror(status));
        return status;
    }
    return TBS_ST_OK;
}

// Creates directory pname for a load update; *cksum is always 0 for a directory. If something
// already exists there and info gives a disk type different from the update's, it is removed
// (overwrite) or renamed to rename_leaf beside it (rename), and creation is tried once more. An
// existing object of the same type, or with no info, is kept as it is.
tbs_status_t ws_add_wso_dir(const view_ws_wso_upd_info_t *upd, const view_ws_wso_info_t *info, const char *pname,
                            uint32_t *cksum) {
    ws_internal::trace_called(kTag, "ws_add_wso_dir");
    if (cksum != nullptr) *cksum = 0;
    const int action = static_cast<int>(upd->action);
    if (action == kActionNone || action == kActionSetMtime) return TBS_ST_OK;
    // make resolves pname to a host path before mkdir. It returns 0 on success, mkdir's errno on
    // failure, or -1 when the path cannot be resolved.
    auto make = [&]() -> int {
        char host[kPnameSize];
        if (fileutl_absobjpn(pname, sizeof host, host) != TBS_ST_OK) {
            errno = ENAMETOOLONG;
            return -1;
        }
        return mkdir(host, 0777) == 0 ? 0 : errno;
    };
    int error = make();
    if (error == 0) return TBS_ST_OK;
    if (error != EEXIST) {
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_MKDIR, pname, std::strerror(error));
        return errno_status(error);
    }
    // Same type on disk as in the update, or no disk info given: the existing object stands.
    if (info == nullptr || info->fstat.type == upd->fstat.type) return TBS_ST_OK;
    trace(2, "** Directory type changed!\n");
    if (action == kActionOverwrite) {
        if (fileutl_rm(pname, 2) != 0) {
            error = errno;
            imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_REMOVE, pname, std::strerror(error));
            return errno_status(error);
        }
    } else if (action == kActionRename) {
        // A rename needs a target leaf; an empty one is an internal error.
        if (upd->rename_leaf[0] == '\0') {
            ws_internal::internal_error(kTag, __FILE__, __LINE__, "null renamed wso leafname.\n");
            return TBS_ST_FAILED;
        }
        std::string dir;
        std::string leaf;
        // The kept name is the directory part of pname joined with rename_leaf. For example, pname
        // a\d with rename_leaf x gives dir a joined with x.
        split(pname, dir, leaf);
        char kept[kPnameSize];
        if (ws_concat_pname_sz(kept, sizeof kept, dir.c_str(), upd->rename_leaf) != 0) {
            return ws_internal::too_long(kTag, __FILE__, __LINE__);
        }
        // An object already at the kept name is never overwritten; the update fails with
        // TBS_ST_EXISTS.
        if (fileutl_exists(kept, 0) != 0) {
            imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_RENAME, pname, kept, tbs_strerror(TBS_ST_EXISTS));
            return TBS_ST_EXISTS;
        }
        if (fileutl_rename(pname, kept) != 0) {
            error = errno;
            imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_RENAME, pname, kept, std::strerror(error));
            return errno_status(error);
        }
    }
    error = make();
    if (error != 0) {
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_MKDIR, pname, std::strerror(error));
        return errno_status(error);
    }
    return TBS_ST_OK;
}

// Always fails with an internal error naming pname (empty when null); no link is created on disk.
tbs_status_t ws_add_wso_slink(const char *pname) {
    ws_internal::trace_called(kTag, "ws_add_wso_slink");
    const std::string text =
        std::string("Unable to create real symlink for \"") + (pname != nullptr ? pname : "") +
        "\": client OS doesn't support them.\n";
    ws_internal::internal_error(kTag, __FILE__, __LINE__, text.c_str());
    return TBS_ST_FAILED;
}

tbs_status_t ws_wso_set_mtime(const char *pname, int64_t time) {
    ws_internal::trace_called(kTag, "ws_wso_set_mtime");
    char host[kPnameSize];
    if (fileutl_absobjpn(pname, sizeof host, host) != TBS_ST_OK) return ws_internal::too_long(kTag, __FILE__, __LINE__);
    // A time of 0 means the current time. Access and modification times both get the same
    // whole-second value, with microseconds 0.
    const int64_t when = time != 0 ? time : unix_nt_time(nullptr);
    struct timeval times[2] = {};
    times[0].tv_sec = static_cast<time_t>(when);
    times[1].tv_sec = static_cast<time_t>(when);
    if (utimes(host, times) != 0) {
        const int error = errno;
        // A file that is not there (or cannot be reached) has no time to set.
        if (error == ENOENT || error == ENOTDIR || (error == EACCES && unix_nt_access(pname, 0) != 0)) {
            return TBS_ST_OK;
        }
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCantSetMtime, pname, std::strerror(error));
        return errno_status(error);
    }
    return TBS_ST_OK;
}

// Compares the size of the loaded file, following links, with expected. A mismatch always fails
// with TBS_ST_FAILED after a size message. When the view has a text mode set, a warning naming
// that mode follows. A failure to read the text mode returns that status instead.
tbs_status_t ws_wso_check_loaded_size(ws_h_t *handle, const char *pname, uint64_t expected) {
    ws_internal::trace_called(kTag, "ws_wso_check_loaded_size");
    tbs_fstat_db_t fstat{};
    int error = 0;
    if (tbs_get_fstat_db(pname, TBS_FSTAT_FOLLOW, &fstat, &error) != 0) {
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_ACCESS, pname, std::strerror(error));
        return errno_status(error);
    }
    if (fstat.size == expected) return TBS_ST_OK;
    imsg_print(IMSG_ERROR, view_catalog(), kMsgWrongSize, pname, static_cast<unsigned long long>(fstat.size),
               static_cast<unsigned long long>(expected));
    int text_mode = 0;
    const tbs_status_t status = ws_get_text_mode_int(handle, &text_mode);
    if (status != TBS_ST_OK) return status;
    if (text_mode != 0) {
        imsg_print(IMSG_WARNING, view_catalog(), kMsgTextModeView,
                   tbs_text_mode_to_str(static_cast<tbs_text_mode_t>(text_mode)));
    }
    return TBS_ST_FAILED;
}

// Copies from to to through wide-character paths; each step runs only when the one before returned
// 0. The wide buffers are thread_local statics, so concurrent threads never share them.
tbs_status_t ws_copy_file(const char *from, const char *to) {
    ws_internal::trace_called(kTag, "ws_copy_file");
    static thread_local nt_wchar_t wide_from[kPnameSize];
    static thread_local nt_wchar_t wide_to[kPnameSize];
    long code = nt_get_wide_path(from, wide_from, kPnameSize);
    if (code == 0) code = nt_get_wide_path(to, wide_to, kPnameSize);
    if (code == 0) code = nt_copy_file_wide(wide_from, wide_to, 0);
    if (code == 0) return TBS_ST_OK;
    const int error = nt_win32error2errno(code);
    // The Win32 code is mapped to errno and then to a status; if either mapping yields nothing or
    // OK, TBS_ST_FAILED is used.
    tbs_status_t status = error != 0 ? tbs_errno2status(error) : TBS_ST_FAILED;
    if (status == TBS_ST_OK) status = TBS_ST_FAILED;
    imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_COPY, from, to, tbs_strerror(status));
    return status;
}

// Renames root/src_dir/src_leaf to root/dst_dir/dst_leaf. An existing target whose name differs
// from the source by more than letter case is first moved to a free .renamed name, so nothing is
// overwritten. A case-only rename such as a\F to a\f skips that step.
tbs_status_t ws_rename_wso(ws_h_t *handle, const char *src_dir, const char *src_leaf, const char *dst_dir,
                           const char *dst_leaf) {
    ws_internal::trace_called(kTag, "ws_rename_wso");
    char source[kPnameSize];
    char target[kPnameSize];
    tbs_status_t status = join3(handle->root_pname, src_dir, src_leaf, source);
    if (status == TBS_ST_OK) status = join3(handle->root_pname, dst_dir, dst_leaf, target);
    if (status != TBS_ST_OK) return status;
    if (imsg_should_trace(kTag, 3)) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "ws_rename_wso: src \"%s\" dst \"%s\"\n", source,
                          target);
    }
    if (fileutl_exists(target, 0) != 0 && strutl_stricoll(source, target) != 0) {
        char aside[kPnameSize];
        int error = 0;
        if (!move_aside(target, ".renamed", aside, &error)) {
            imsg_print(IMSG_ERROR, view_catalog(), kMsgCantRenameOne, target, std::strerror(error));
            return errno_status(error);
        }
    }
    // The rename runs only while the source exists; a source that is already gone succeeds.
    if (fileutl_exists(source, 0) != 0 && fileutl_rename(source, target) != 0) {
        const int error = errno;
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_RENAME, source, target, std::strerror(error));
        return errno_status(error);
    }
    return TBS_ST_OK;
}

// Removes the loaded object at rel_pname, or moves it aside, as action says. saved (size bytes) is
// emptied first and receives any aside name. KEEP and ALREADY_REMOVED do nothing, and a missing
// object succeeds. REMOVE tries fileutl_rm and falls back to a .unloaded rename. RENAME goes
// straight to the rename. Any other action is an internal error.
tbs_status_t ws_remove_wso(ws_h_t *handle, const char *rel_pname, uint32_t action, size_t size, char *saved) {
    ws_internal::trace_called(kTag, "ws_remove_wso");
    if (saved != nullptr && size > 0) saved[0] = '\0';
    if (action == WS_REMOVE_WSO_KEEP || action == WS_REMOVE_WSO_ALREADY_REMOVED) return TBS_ST_OK;
    char pname[kPnameSize];
    tbs_status_t status = join(handle->root_pname, rel_pname, pname);
    if (status != TBS_ST_OK) return status;
    if (imsg_should_trace(kTag, 3)) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "ws_remove_wso: ws_wso_pname \"%s\"\n", pname);
    }
    if (fileutl_exists(pname, 0) == 0) return TBS_ST_OK;
    tbs_status_t remembered = TBS_ST_OK;
    if (action == WS_REMOVE_WSO_REMOVE) {
        if (fileutl_rm(pname, 2) == 0) return TBS_ST_OK;
        const int error = errno;
        // Busy or invalid removals are remembered as kInUse. A non-empty directory (ENOTEMPTY or
        // EEXIST) is not an error by itself; it is simply moved aside. Other errors are remembered
        // with their mapped status.
        if (error == EBUSY || error == EINVAL) {
            remembered = kInUse;
            imsg_print(IMSG_ERROR, view_catalog(), kMsgInUse, pname);
        } else if (error != ENOTEMPTY && error != EEXIST) {
            remembered = errno_status(error);
            imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_REMOVE, pname, std::strerror(error));
        }
    } else if (action != WS_REMOVE_WSO_RENAME) {
        ws_internal::internal_error(kTag, __FILE__, __LINE__, "Unhandled remove action.\n");
        return TBS_ST_FAILED;
    }
    char aside[kPnameSize];
    int error = 0;
    // After a successful rename, only a saved buffer too small for the aside name can fail; any
    // earlier removal error is dropped.
    if (move_aside(pname, ".unloaded", aside, &error)) {
        return copy_out(aside, size, saved);
    }
    imsg_print(IMSG_ERROR, view_catalog(), kMsgCantRenameOne, pname, std::strerror(error));
    // The rename failed as well. With no earlier error, the rename's own errno status is returned;
    // otherwise the removal's status is returned. The follow-on message prints only when that
    // status is TBS_ST_NO_PERMISSION.
    if (remembered == TBS_ST_OK) return errno_status(error);
    if (remembered == TBS_ST_NO_PERMISSION) {
        imsg_print(IMSG_FOLLOW_ON, view_catalog(), kMsgProcessHasOpen, pname);
    }
    return remembered;
}

// Unloads one object. It removes the object on disk or moves it aside per record->remove_action,
// records any aside name in record->saved_pname, then tells the view the object is unloaded. In
// evaluation-only mode neither disk nor view is touched. Either way, an ALREADY_REMOVED action
// becomes REMOVE afterwards.
tbs_status_t ws_unload_one_object(ws_h_t *handle, const char *rel_pname, ws_unvisited_wso_t *record) {
    ws_internal::trace_called(kTag, "ws_unload_one_object");
    if ((handle->load_prefs & WS_LOAD_PREF_WSFILE_EVAL_ONLY) == 0) {
        char saved[kPnameSize];
        // Disk failures do not stop the unload. ws_remove_wso has already reported them and saved
        // is only cleared, so the view record is still removed.
        if (ws_remove_wso(handle, rel_pname, record->remove_action, sizeof saved, saved) != TBS_ST_OK) saved[0] = '\0';
        if (saved[0] != '\0') {
            if (handle->area == STG_AREA_NULL) handle->area = stg_create_area(0);
            // The name must outlive this stack buffer, so it is copied into handle->area, which is
            // created on first use. No area or no copy returns TBS_ST_NO_MEMORY before the view is
            // told.
            char *copy = handle->area != STG_AREA_NULL ? stg_area_strdup(handle->area, saved) : nullptr;
            if (copy == nullptr) return TBS_ST_NO_MEMORY;
            record->saved_pname = copy;
        }
        const tbs_status_t status = ws_ensure_view_handle(handle);
        if (status != TBS_ST_OK) return status;
        const tbs_status_t unloaded = view_ws_unload_one_object(handle->view_h, rel_pname);
        if (unloaded != TBS_ST_OK) return unloaded;
    }
    if (record->remove_action == WS_REMOVE_WSO_ALREADY_REMOVED) record->remove_action = WS_REMOVE_WSO_REMOVE;
    return TBS_ST_OK;
}

// Moves an existing object at rel_dir/leaf to a free .keep name. Null arguments, a name that is
// too long, a missing object and a failed rename all return silently; only success is traced.
void ws_rename_not_selected_version(ws_h_t *handle, const char *rel_dir, const char *leaf) {
    ws_internal::trace_called(kTag, "ws_rename_not_selected_version");
    if (handle == nullptr || rel_dir == nullptr || leaf == nullptr) return;
    char pname[kPnameSize];
    if (join3(handle->root_pname, rel_dir, leaf, pname) != TBS_ST_OK || fileutl_exists(pname, 0) == 0) return;
    char kept[kPnameSize];
    int error = 0;
    if (move_aside(pname, ".keep", kept, &error)) trace(1, "Not selected version rename to %s\n", kept);
}

// Sets *time to the source file's mtime, following links, when source names the same path as the
// object under the root. A null or different source gives the current time.
tbs_status_t ws_pick_non_ptime_mtime(const char *source, ws_h_t *handle, const char *rel_pname, int64_t *time) {
    ws_internal::trace_called(kTag, "ws_pick_non_ptime_mtime");
    char pname[kPnameSize];
    const tbs_status_t status = join(handle->root_pname, rel_pname, pname);
    if (status != TBS_ST_OK) return status;
    if (source != nullptr && fileutl_pname_equal(source, pname) != 0) {
        tbs_fstat_db_t fstat{};
        int error = 0;
        if (tbs_get_fstat_db(source, TBS_FSTAT_FOLLOW, &fstat, &error) != 0) {
            imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_ACCESS, source, std::strerror(error));
            return errno_status(error);
        }
        *time = fstat.mtime.tv_sec;
        return TBS_ST_OK;
    }
    *time = unix_nt_time(nullptr);
    return TBS_ST_OK;
}

// ---- letter case -----------------------------------------------------------------------

tbs_status_t ws_is_hv_wso_leaf(ws_h_t *handle, const char *rel_pname, int *same_case, size_t size, char *true_leaf) {
    // Compares the leaf of rel_pname with the leaf stored on disk, exactly. *same_case is 1 on a
    // match; otherwise the stored spelling goes to true_leaf when one is given. For example,
    // rel_pname a\Foo stored as foo gives 0 and true_leaf foo.
    ws_internal::trace_called(kTag, "ws_is_hv_wso_leaf");
    std::string dir;
    std::string leaf;
    split(rel_pname, dir, leaf);
    char pname[kPnameSize];
    tbs_status_t status = join(handle->root_pname, rel_pname, pname);
    if (status != TBS_ST_OK) return status;
    char stored[kLeafSize];
    if (fileutl_get_true_leaf(pname, sizeof stored, stored) != TBS_ST_OK) {
        const int error = errno;
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCantTrueLeaf, pname, std::strerror(error));
        return errno_status(error);
    }
    *same_case = leaf == stored ? 1 : 0;
    if (*same_case == 0 && true_leaf != nullptr) return copy_out(stored, size, true_leaf);
    return TBS_ST_OK;
}

// Checks the letter case of both rel_dir and leaf against disk. The directory's true pathname is
// cut below the root and compared exactly with rel_dir; the leaf is compared as in
// ws_is_hv_wso_leaf. Each output string is empty when its case matches and holds the stored
// spelling when it does not.
tbs_status_t ws_is_hv_wso_item(ws_h_t *handle, const char *rel_dir, const char *leaf, int *dir_same, int *leaf_same,
                               size_t dir_size, char *true_dir, size_t leaf_size, char *true_leaf) {
    ws_internal::trace_called(kTag, "ws_is_hv_wso_item");
    char dir_pname[kPnameSize];
    tbs_status_t status = join(handle->root_pname, rel_dir, dir_pname);
    if (status != TBS_ST_OK) return status;
    char stored_dir[kPnameSize];
    if (fileutl_get_true_pname(dir_pname, sizeof stored_dir, stored_dir) != TBS_ST_OK) {
        const int error = errno;
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCantTruePname, dir_pname, std::strerror(error));
        return errno_status(error);
    }
    const std::size_t root_length = std::strlen(handle->root_pname);
    // Skips the root and the separator after it; a stored path no longer than the root gives an
    // empty relative dir. For example, root C:\v with stored C:\v\Src gives Src.
    const char *below = std::strlen(stored_dir) > root_length ? stored_dir + root_length + 1 : "";
    const bool same_dir = std::strcmp(below, rel_dir) == 0;
    if (!same_dir) trace(2, "!is_hv_dir: \"%s\" \"%s\"\n", rel_dir, below);
    char pname[kPnameSize];
    status = join3(handle->root_pname, rel_dir, leaf, pname);
    if (status != TBS_ST_OK) return status;
    char stored_leaf[kLeafSize];
    if (fileutl_get_true_leaf(pname, sizeof stored_leaf, stored_leaf) != TBS_ST_OK) {
        const int error = errno;
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCantTrueLeaf, pname, std::strerror(error));
        return errno_status(error);
    }
    const bool same_leaf = std::strcmp(stored_leaf, leaf) == 0;
    *dir_same = same_dir ? 1 : 0;
    *leaf_same = same_leaf ? 1 : 0;
    // true_dir and true_leaf may be null; copy_out then skips them.
    status = copy_out(same_dir ? "" : below, dir_size, true_dir);
    if (status == TBS_ST_OK) status = copy_out(same_leaf ? "" : stored_leaf, leaf_size, true_leaf);
    return status;
}

// On a case-insensitive disk, brings the view record and the disk object to rel_pname's letter
// case when disk holds another spelling. The object's scope names are searched for one equal to
// \rel_pname ignoring case but not exactly; the first such name is renamed in the view to
// rel_dir/leaf. The disk object true_leaf is then renamed to leaf. Evaluation-only mode only
// traces. Case-sensitive disks and exact matches return at once.
tbs_status_t ws_pre_load_ci_fs_hackery(ws_h_t *handle, const char *rel_pname, const char *leaf,
                                       const view_fhandle_t *dir_fhandle, const char *rel_dir, int case_insensitive) {
    ws_internal::trace_called(kTag, "ws_pre_load_ci_fs_hackery");
    if (case_insensitive == 0) return TBS_ST_OK;
    int same_case = 0;
    char true_leaf[kLeafSize] = "";
    tbs_status_t status = ws_is_hv_wso_leaf(handle, rel_pname, &same_case, sizeof true_leaf, true_leaf);
    if (status != TBS_ST_OK) return status;
    if (same_case != 0) return TBS_ST_OK;
    status = ws_ensure_view_handle(handle);
    if (status != TBS_ST_OK) return status;
    const bool dump = (handle->load_prefs & WS_LOAD_PREF_DUMP_INFO) != 0;
    const bool eval_only = (handle->load_prefs & WS_LOAD_PREF_WSFILE_EVAL_ONLY) != 0;
    view_fhandle_t found{};
    view_vstat_t vstat{};
    unsigned int second_value = 0;
    int flag = 0;
    unsigned int value = 0;
    struct timeval when {};
    status = view_clnt_cache_name_lookup(handle->view_h, dir_fhandle, leaf, 0, nullptr, &found, &vstat, &second_value,
                                         &flag, &value, &when);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CALL_FAILED, "view_clnt_name_cache_lookup", tbs_strerror(status));
        return status;
    }
    ks_canon_pname_p_t *names = nullptr;
    unsigned int count = 0;
    status = view_ws_get_obj_scopes(handle->view_h, &found.uuid, &vstat.elem_oid, static_cast<unsigned int>(-1),
                                    &names, &count);
    if (status != TBS_ST_OK) return status;
    // Scope names are compared with a leading backslash, hence this prefix and the name + 1 used
    // below.
    const std::string wanted = std::string("\\") + rel_pname;
    for (unsigned int i = 0; i < count && status == TBS_ST_OK; ++i) {
        const char *name = names[i];
        // Skips null names, the exact spelling, and names that differ by more than case; at most
        // one name is renamed.
        if (name == nullptr || wanted == name || strutl_stricoll(wanted.c_str(), name) != 0) continue;
        if (imsg_should_trace(kTag, 2) || dump) {
            imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "ci_wso pre-load db rename \"%s\" to \"%s\".\n",
                              name + 1, rel_pname);
        }
        std::string old_dir;
        std::string old_leaf;
        if (leaf[0] == '\0') {
            old_dir = name + 1;
            if (old_dir.empty()) old_dir = ".";
        } else {
            split(name + 1, old_dir, old_leaf);
        }
        if (!eval_only) {
            status = view_ws_rename_object(handle->view_h, old_dir.c_str(), old_leaf.c_str(), rel_dir, leaf);
        }
        break;
    }
    // Scopes are freed once fetched, before any rename failure is returned.
    view_ws_free_scopes(handle->view_h, names, count);
    if (status != TBS_ST_OK) return status;
    if (imsg_should_trace(kTag, 2) || dump) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "ci_wso pre-load wso rename \"%s%s%s\" to \"%s\".\n",
                          rel_dir, "\\", leaf[0] != '\0' ? true_leaf : "", rel_pname);
    }
    if (eval_only) return TBS_ST_OK;
    // The stored spelling true_leaf becomes leaf in the same directory. ws_rename_wso finds the
    // two names equal ignoring case, so no .renamed copy is made.
    return ws_rename_wso(handle, rel_dir, true_leaf, rel_dir, leaf);
}

// ---- view pathnames, identities and links ----------------------------------------------

tbs_status_t ws_gpath(ws_h_t *handle, const view_fhandle_t *fhandle, int version_extended, char *buffer, size_t size) {
    // Builds the view pathname of fhandle: the in-vob path from view_gpath, with its first
    // character dropped, joined under the tag vob_ob_get_tag gives. For example, a tag T and
    // in_vob \src\a give T joined with src\a. When version_extended is nonzero, the identity
    // string for the object with dbid fhandle->words[0] is added in version-extended form. The
    // result goes to buffer if it is non-null and fits in size.
    ws_internal::trace_called(kTag, "ws_gpath");
    tbs_status_t status = ws_ensure_view_handle(handle);
    if (status != TBS_ST_OK) return status;
    char in_vob[kPnameSize];
    char extension[kPnameSize];
    status = view_gpath(handle->view_h, fhandle, 0, sizeof in_vob, in_vob, sizeof extension, extension);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCantGpath, tbs_strerror(status));
        return status;
    }
    vob_vob_h_t vobh = nullptr;
    status = ws_get_vob(&fhandle->uuid, 0, &vobh);
    if (status != TBS_ST_OK) return status;
    char tag[kPnameSize];
    status = vob_ob_get_tag(vobh, 1, sizeof tag, tag);
    if (status != TBS_ST_OK) return status;
    char joined[kPnameSize];
    if (ws_concat_pname_sz(joined, sizeof joined, tag, in_vob[0] != '\0' ? in_vob + 1 : "") != 0) {
        return ws_internal::too_long(kTag, __FILE__, __LINE__);
    }
    if (version_extended != 0) {
        tbs_oid_t oid{};
        status = vob_obj_get_oid(vobh, static_cast<tbs_dbid_t>(fhandle->words[0]), &oid);
        if (status != TBS_ST_OK) return status;
        char identity[kPnameSize];
        ws_get_idstr(&fhandle->uuid, &oid, sizeof identity, identity);
        char extended[kPnameSize];
        if (tbs_version_ext_pname(joined, identity, sizeof extended, extended) == nullptr) {
            return ws_internal::too_long(kTag, __FILE__, __LINE__);
        }
        return copy_out(extended, size, buffer);
    }
    return copy_out(joined, size, buffer);
}

// Writes an identity for version into buffer and returns buffer. A null buffer or size 0 returns
// at once. A null or null-OID version gives an empty string. A null or unusable replica, or an
// object that cannot be found, gives the plain OID text. Directory, do and plain versions give
// their own idstr. Anything else gives a message with the mtype name and the OID text.
char *ws_get_idstr(const tbs_uuid_t *replica, const tbs_oid_t *version, size_t size, char *buffer) {
    if (buffer == nullptr || size == 0) return buffer;
    buffer[0] = '\0';
    if (version == nullptr || tbs_oid_eq(version, &TBS_OID_NULL) != 0) return buffer;
    char oid_text[TBS_ID_STR_SIZE];
    tbs_oid_to_str(version, oid_text);
    auto plain = [&] {
        imsg_snprintf(buffer, size, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT, oid_text);
        return buffer;
    };
    vob_vob_h_t vobh = nullptr;
    if (replica == nullptr || tbs_uuid_eq(replica, &TBS_UUID_NULL) != 0 || ws_get_vob(replica, 1, &vobh) != TBS_ST_OK) {
        return plain();
    }
    tbs_dbid_t dbid = 0;
    vob_mtype_t mtype = 0;
    if (vob_obj_oid_to_dbid(vobh, version, &dbid) != TBS_ST_OK || vob_obj_get_mtype(vobh, dbid, &mtype) != TBS_ST_OK) {
        return plain();
    }
    // If vob_ver_get_idstr fails for a version, the fallback message below still fills buffer.
    if ((mtype == kMtypeDirVersion || mtype == kMtypeDoVersion || mtype == kMtypeVersion) &&
        vob_ver_get_idstr(vobh, dbid, size, buffer) == TBS_ST_OK) {
        return buffer;
    }
    imsg_snprintf(buffer, size, view_catalog(), kMsgIdstrFallback, vob_utl_mtype_to_str(mtype), oid_text);
    return buffer;
}

// Resolves link leaf in dir_fhandle to the directory handle and leaf of its target. A target
// missing from the view, with readable link text, sets *unresolvable, and pname gets the view path
// of the link's directory. For a directory target, pname gets the link's own view path, and the
// target is tested for cycles against the link and the active link stack. A cycle sets *cycle when
// the view uses links and returns kCycle otherwise.
tbs_status_t ws_resolve_slink(const char *link_pname, ws_h_t *handle, const view_fhandle_t *dir_fhandle,
                              const char *leaf, view_fhandle_t *target_dir, size_t target_leaf_size,
                              char *target_leaf, int *cycle, int *unresolvable, size_t pname_size, char *pname) {
    ws_internal::trace_called(kTag, "ws_resolve_slink");
    *cycle = 0;
    *unresolvable = 0;
    if (pname != nullptr && pname_size > 0) pname[0] = '\0';
    if (target_leaf != nullptr && target_leaf_size > 0) target_leaf[0] = '\0';
    tbs_status_t status = ws_ensure_view_handle(handle);
    if (status != TBS_ST_OK) return status;
    vob_vob_h_t vobh = nullptr;
    status = ws_get_vob(&dir_fhandle->uuid, 0, &vobh);
    if (status != TBS_ST_OK) return status;
    tbs_oid_t vob_oid{};
    char host[256];
    char storage[kPnameSize];
    status = vob_ob_get_vob_oid(vobh, &vob_oid);
    if (status == TBS_ST_OK) status = vob_ob_get_fsname(vobh, sizeof host, host, sizeof storage, storage);
    if (status != TBS_ST_OK) return status;
    view_fhandle_t vob_root{};
    view_vstat_t root_vstat{};
    int flag = 0;
    struct timeval when {};
    // The lookup below starts from this root, found through the vob oid, host and storage name of
    // the link's directory.
    status = view_replica_root(handle->view_h, &vob_oid, &dir_fhandle->uuid, host, storage, "", 0, &vob_root,
                               &root_vstat, &flag, &when);
    if (status != TBS_ST_OK) {
        char text[TBS_ID_STR_SIZE];
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCantGetVobRoot, tbs_uuid_to_str(&dir_fhandle->uuid, text),
                   tbs_strerror(status));
        return status;
    }
    view_fhandle_t found{};
    view_vstat_t vstat{};
    tbs_oid_t walk_vob = vob_oid;
    int is_link = 0;
    int is_vob_root = 0;
    tbs_uuid_t replica{};
    view_fhandle_t found_root{};
    view_fhandle_t parent{};
    char found_leaf[kLeafSize] = "";
    status = view_lookup_pn(handle->view_h, &vob_root, dir_fhandle, leaf, 1, &found, &vstat, &walk_vob, &is_link,
                            &is_vob_root, &replica, &found_root, &parent, sizeof found_leaf, found_leaf);
    // No target was found. The link itself is looked up in the name cache to tell a dangling link
    // (readable text) from a failed lookup or a name that is not a link. Only the dangling case
    // succeeds; every other branch ends in the NO_SUCH_FILE message below.
    if (status == TBS_ST_NO_SUCH_FILE) {
        view_fhandle_t link{};
        view_vstat_t link_vstat{};
        unsigned int second_value = 0;
        int link_flag = 0;
        unsigned int value = 0;
        struct timeval link_time {};
        tbs_status_t looked = view_clnt_cache_name_lookup(handle->view_h, dir_fhandle, leaf, 0, nullptr, &link,
                                                          &link_vstat, &second_value, &link_flag, &value, &link_time);
        if (looked != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, view_catalog(), kMsgCantLookupSlink, tbs_strerror(looked));
        } else if (link_vstat.mtype != kMtypeSymlink) {
            char text[kPnameSize + 64];
            imsg_snprintf(text, sizeof text, view_catalog(), kMsgNotASlink, link_pname);
            ws_internal::internal_error(kTag, __FILE__, __LINE__, text);
        } else {
            char link_text[kPnameSize];
            unsigned int read_value = 0;
            looked = view_readlink(handle->view_h, &link, sizeof link_text, &read_value, link_text);
            if (looked != TBS_ST_OK) {
                imsg_print(IMSG_ERROR, view_catalog(), kMsgCantReadSlink, tbs_strerror(looked));
            } else {
                *unresolvable = 1;
                if (pname == nullptr) return TBS_ST_OK;
                return ws_gpath(handle, dir_fhandle, 0, pname, pname_size);
            }
        }
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCantResolveSlink, link_pname, tbs_strerror(TBS_ST_NO_SUCH_FILE));
        return TBS_ST_NO_SUCH_FILE;
    }
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCantResolveSlink, link_pname, tbs_strerror(status));
        return status;
    }
    // A vob root target has no leaf in a parent, so the root serves as its own directory and the
    // leaf is empty.
    if (is_vob_root != 0) {
        parent = found;
        found_leaf[0] = '\0';
    }
    // A result that is the link itself (same replica, same words[0], same leaf), or another link,
    // is an internal error; link chains are not followed further.
    const bool same_dir =
        tbs_uuid_eq(&parent.uuid, &dir_fhandle->uuid) != 0 && parent.words[0] == dir_fhandle->words[0];
    if (same_dir && std::strcmp(found_leaf, leaf) == 0) {
        char text[kPnameSize + 64];
        std::snprintf(text, sizeof text, "resolved <%d,\"%s\"> to the same object; isa_slink=%d\n",
                      static_cast<int>(dir_fhandle->words[0]), leaf, vstat.mtype == kMtypeSymlink ? 1 : 0);
        ws_internal::internal_error(kTag, __FILE__, __LINE__, text);
        return TBS_ST_FAILED;
    }
    if (vstat.mtype == kMtypeSymlink) {
        char text[2 * kPnameSize];
        std::snprintf(text, sizeof text, "resolved <%d,\"%s\"> to <%d,\"%s\"> but it's another slink.\n",
                      static_cast<int>(dir_fhandle->words[0]), leaf, static_cast<int>(parent.words[0]), found_leaf);
        ws_internal::internal_error(kTag, __FILE__, __LINE__, text);
        return TBS_ST_FAILED;
    }
    if (target_dir != nullptr) *target_dir = parent;
    status = copy_out(found_leaf, target_leaf_size, target_leaf);
    if (status != TBS_ST_OK) return status;
    // Non-directory targets need no cycle test and leave pname empty.
    if (vstat.mtype != kMtypeDirVersion) return TBS_ST_OK;
    // A directory target: a cycle when it contains the link or a link the walk is inside.
    char target_path[kPnameSize];
    status = ws_gpath(handle, &found, 0, target_path, sizeof target_path);
    if (status != TBS_ST_OK) return status;
    char dir_path[kPnameSize];
    status = ws_gpath(handle, dir_fhandle, 0, dir_path, sizeof dir_path);
    if (status != TBS_ST_OK) return status;
    char link_path[kPnameSize];
    if (ws_concat_pname_sz(link_path, sizeof link_path, dir_path, leaf) != 0) {
        return ws_internal::too_long(kTag, __FILE__, __LINE__);
    }
    if (pname != nullptr) {
        status = copy_out(link_path, pname_size, pname);
        if (status != TBS_ST_OK) return status;
    }
    // A cycle exists when the target's path is the link's path or an ancestor of it. For example,
    // target \t\a with link \t\a\l is a cycle. Each path on the active stack is then tested the
    // same way.
    bool is_cycle = fileutl_pname_equal_or_parent(target_path, link_path) != 0;
    for (uint32_t i = 0; !is_cycle && i < handle->slink_count; ++i) {
        is_cycle = fileutl_pname_equal_or_parent(target_path, handle->slink_stack[i]) != 0;
    }
    if (!is_cycle) return TBS_ST_OK;
    int uses_slinks = 0;
    status = ws_get_uses_slinks(handle, &uses_slinks);
    if (status != TBS_ST_OK) return status;
    if (uses_slinks != 0) {
        *cycle = 1;
        return TBS_ST_OK;
    }
    imsg_print(IMSG_ERROR, view_catalog(), kMsgCycle, link_pname);
    return kCycle;
}

// Pushes a copy of pname onto the handle's stack of directory links the walk is inside, which
// ws_resolve_slink tests for cycles. The strings and the array live in handle->area, created on
// first use; popping never frees them.
tbs_status_t ws_push_active_dir_slink(ws_h_t *handle, const char *pname) {
    if (handle->area == STG_AREA_NULL) handle->area = stg_create_area(0);
    if (handle->area == STG_AREA_NULL) return TBS_ST_NO_MEMORY;
    // The stack's room: 16 at first, then doubling (a power of two from 16 is full).
    const uint32_t count = handle->slink_count;
    // Room grows exactly when count is 0 or a power of two from 16: 16 to 32, then 32 to 64. At
    // count 0, an array left from before a reset is reused, and it always has room for at least
    // 16.
    if (count == 0 || (count >= kSlinkStackStart && (count & (count - 1)) == 0)) {
        const uint32_t room = count == 0 ? kSlinkStackStart : count * 2;
        if (count == 0 && handle->slink_stack != nullptr) {
            // Room kept from before the last reset.
        } else {
            // The old array is not freed; it stays in the area with the strings it pointed to.
            auto **grown = static_cast<char **>(stg_alloc(handle->area, room * sizeof(char *)));
            if (grown == nullptr) return TBS_ST_NO_MEMORY;
            if (count > 0) std::memcpy(grown, handle->slink_stack, count * sizeof(char *));
            handle->slink_stack = grown;
        }
    }
    char *copy = stg_area_strdup(handle->area, pname);
    if (copy == nullptr) return TBS_ST_NO_MEMORY;
    handle->slink_stack[handle->slink_count++] = copy;
    trace(2, "PUSHED active dir slink \"%s\".\n", pname);
    return TBS_ST_OK;
}

// Drops the top entry. Its string stays in the area and is still printed by the trace. Popping an
// empty stack is an internal error.
tbs_status_t ws_pop_active_dir_slink(ws_h_t *handle) {
    if (handle->slink_count == 0) {
        ws_internal::internal_error(kTag, __FILE__, __LINE__, "active dir slink stack underflow.\n");
        return TBS_ST_FAILED;
    }
    --handle->slink_count;
    trace(2, "POPPED active dir slink \"%s\".\n", handle->slink_stack[handle->slink_count]);
    return TBS_ST_OK;
}

// Empties the stack without freeing anything; the next push reuses the existing array.
tbs_status_t ws_reset_active_dir_slinks(ws_h_t *handle) {
    handle->slink_count = 0;
    return TBS_ST_OK;
}

// ---- directory handle and leaf of a pathname -------------------------------------------

tbs_status_t ws_pname_to_dir_item_ext(ws_h_t *handle, const char *rel_pname, view_fhandle_t *dir_fhandle,
                                      uint32_t *detail, size_t dir_size, char *dir_pname, size_t leaf_size,
                                      char *leaf) {
    // Finds the directory handle, directory pathname and leaf under which the view knows relative
    // rel_pname; the object must be loadable. For a vob root the object is its own directory:
    // dir_pname is rel_pname and the leaf is empty. Otherwise dir_pname is the text before the
    // last separator, and the leaf is the spelling the lookup returned. detail is only ever set to
    // 0.
    ws_internal::trace_called(kTag, "ws_pname_to_dir_item_ext");
    if (detail != nullptr) *detail = 0;
    // Null names and names that start with a separator are rejected as not relative.
    if (rel_pname == nullptr || is_sep(rel_pname[0])) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgNotRelative, rel_pname != nullptr ? rel_pname : "");
        return TBS_ST_FAILED;
    }
    tbs_status_t status = ws_ensure_view_handle(handle);
    if (status != TBS_ST_OK) return status;
    view_fhandle_t object{};
    view_vstat_t vstat{};
    int is_vob_root = 0;
    char found_leaf[kLeafSize] = "";
    status = ws_lookup_pn(handle, rel_pname, 0, 1, &object, &vstat, nullptr, nullptr, &is_vob_root, nullptr, nullptr,
                          dir_fhandle, sizeof found_leaf, found_leaf);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCantLookup, rel_pname, tbs_strerror(status));
        return status;
    }
    status = ws_check_obj_mtype_for_load(vstat.mtype, rel_pname);
    if (status != TBS_ST_OK) return status;
    if (is_vob_root != 0) {
        if (dir_fhandle != nullptr) *dir_fhandle = object;
        status = copy_out(rel_pname, dir_size, dir_pname);
        if (status == TBS_ST_OK) status = copy_out("", leaf_size, leaf);
        return status;
    }
    std::string dir;
    std::string last;
    split(rel_pname, dir, last);
    // For example, src\Main.c gives dir_pname src and the leaf from the lookup, not the text
    // Main.c.
    status = copy_out(dir.c_str(), dir_size, dir_pname);
    if (status == TBS_ST_OK) status = copy_out(found_leaf, leaf_size, leaf);
    return status;
}

// Same as the _ext form, without the detail output.
tbs_status_t ws_pname_to_dir_item(ws_h_t *handle, const char *rel_pname, view_fhandle_t *dir_fhandle,
                                  size_t dir_size, char *dir_pname, size_t leaf_size, char *leaf) {
    return ws_pname_to_dir_item_ext(handle, rel_pname, dir_fhandle, nullptr, dir_size, dir_pname, leaf_size, leaf);
}

// Checks that rel_pname is relative, then looks it up in the view, passing root_fhandle where
// ws_pname_to_dir_item_ext passes its directory handle.
tbs_status_t ws_vob_root_from_scope_pname(ws_h_t *handle, const char *rel_pname, view_fhandle_t *root_fhandle) {
    ws_internal::trace_called(kTag, "ws_vob_root_from_scope_pname");
    if (rel_pname == nullptr || is_sep(rel_pname[0])) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgNotRelative, rel_pname != nullptr ? rel_pname : "");
        return TBS_ST_FAILED;
    }
    const tbs_status_t status = ws_ensure_view_handle(handle);
    if (status != TBS_ST_OK) return status;
    return ws_lookup_pn(handle, rel_pname, 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, root_fhandle,
                        nullptr, 0, nullptr);
}

// Loadable mtypes pass; any other mtype prints its name and pname and fails.
tbs_status_t ws_check_obj_mtype_for_load(vob_mtype_t mtype, const char *pname) {
    if (loadable(mtype)) return TBS_ST_OK;
    imsg_print(IMSG_ERROR, view_catalog(), kMsgUnacceptableType, vob_utl_mtype_to_str(mtype), pname);
    return TBS_ST_FAILED;
}

// ---- the directory walk ----------------------------------------------------------------

void ws_report_view_load_failure(tbs_status_t status, const char *leaf, int quiet, tbs_status_t *out) {
    // Maps a load failure to the status the walk keeps in *out. Quiet mode turns NO_SUCH_FILE and
    // kObjectGone into success. Otherwise NO_SUCH_FILE becomes kObjectGone and is reported with
    // the leaf, or <vob-root> when the leaf is null or empty. Other statuses pass through without
    // a message.
    if (quiet != 0 && (status == TBS_ST_NO_SUCH_FILE || status == kObjectGone)) {
        *out = TBS_ST_OK;
        return;
    }
    if (status == TBS_ST_NO_SUCH_FILE) status = kObjectGone;
    if (status == kObjectGone) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCantLoad, leaf != nullptr && leaf[0] != '\0' ? leaf : "<vob-root>",
                   tbs_strerror(kObjectGone));
    }
    *out = status;
}

// Sets *skip_unreadable to 1 only when fhandle's vob supports ACLs and its enforcement level is
// above 1; a vob without ACL support leaves 0 and succeeds.
tbs_status_t ws_get_acls_perm_behavior(const view_fhandle_t *fhandle, int *skip_unreadable) {
    ws_internal::trace_called(kTag, "ws_get_acls_perm_behavior");
    *skip_unreadable = 0;
    vob_vob_h_t vobh = nullptr;
    tbs_status_t status = ws_get_vob(&fhandle->uuid, 0, &vobh);
    if (status != TBS_ST_OK) return status;
    int supported = 0;
    status = vob_ob_supports_acls(vobh, &supported);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CALL_FAILED, "vob_ob_supports_acls", tbs_strerror(status));
        return status;
    }
    if (supported == 0) return TBS_ST_OK;
    int level = 0;
    status = vob_ob_get_acl_enforcement(vobh, &level);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CALL_FAILED, "vob_ob_get_acl_enforcement", tbs_strerror(status));
        return status;
    }
    *skip_unreadable = level > 1 ? 1 : 0;
    return TBS_ST_OK;
}

// A leaf is valid when it is non-empty, not . or .., and has no separator and no NUL within
// length. For example, a.c passes, while a/c and .. fail.
int ws_wso_leaf_ok(const char *name, size_t length) {
    if (name == nullptr || length == 0) return 0;
    const std::string_view leaf(name, length);
    if (leaf == "." || leaf == "..") return 0;
    return leaf.find_first_of(std::string_view("\\/\0", 3)) == std::string_view::npos ? 1 : 0;
}

int ws_wso_pname_ok(const char *pname) {
    if (pname == nullptr) return 0;
    for (const char *at = pname; *at != '\0';) {
        const std::size_t length = std::strcspn(at, "\\/");
        if (length != 0 && ws_wso_leaf_ok(at, length) == 0) return 0;
        at += length;
        if (*at != '\0') ++at;
    }
    return 1;
}

// Fills info with dir_fhandle and its own stg_strdup copies. A null leaf or dir_pname becomes an
// empty string, while null target names stay null.
void ws_dir_recurse_info_ctor(ws_dir_recurse_info_t *info, const view_fhandle_t *dir_fhandle, const char *dir_pname,
                              const char *leaf, const char *target_leaf, const char *target_dir) {
    info->dir_fhandle = *dir_fhandle;
    info->leaf = stg_strdup(leaf != nullptr ? leaf : "");
    info->dir_pname = stg_strdup(dir_pname != nullptr ? dir_pname : "");
    info->target_leaf = target_leaf != nullptr ? stg_strdup(target_leaf) : nullptr;
    info->target_dir = target_dir != nullptr ? stg_strdup(target_dir) : nullptr;
}

// Frees the four strings the ctor copied and resets info to its zero value.
void ws_dir_recurse_info_dtor(ws_dir_recurse_info_t *info) {
    stg_free(info->leaf);
    stg_free(info->dir_pname);
    stg_free(info->target_leaf);
    stg_free(info->target_dir);
    *info = ws_dir_recurse_info_t{};
}

// Traces each visited entry as PASS or FAIL by its int value (nonzero is FAIL, a null value PASS),
// then the count. With no table, the count is 0.
void ws_visited_ht_dump(ws_h_t *handle) {
    imsg_print(IMSG_TRACE, _tbs_cmsg_tbs_msg_table_adr(), IMSG_LITERAL, "Visited hash table entries:\n");
    int total = 0;
    if (handle->visited != nullptr) {
        hash_cursor_t cursor{};
        while (const hash_str_entry_t *entry = hash_str_next(handle->visited, &cursor)) {
            const int failed = entry->value != nullptr ? *static_cast<const int *>(entry->value) : 0;
            imsg_print(IMSG_TRACE, _tbs_cmsg_tbs_msg_table_adr(), IMSG_LITERAL, "%s \"%s\"\n",
                       failed != 0 ? "FAIL" : "PASS", entry->key);
            ++total;
        }
    }
    imsg_print(IMSG_TRACE, _tbs_cmsg_tbs_msg_table_adr(), IMSG_LITERAL, "Total of %d visited entries.\n", total);
}

// Looks for the nearest visited entry for pname: the path itself, then each shorter prefix cut at
// its last separator, so a\b\c tries a\b\c, a\b and a. Returns 1 only when the first entry found
// holds 0. No table, no entry, or a pname of kPnameSize bytes or more gives 0.
int ws_was_closest_visited_wso_ok(const char *pname, ws_h_t *handle) {
    const char *given = pname != nullptr ? pname : "";
    if (std::strlen(given) >= kPnameSize) {
        ws_internal::too_long(kTag, __FILE__, __LINE__);
        return 0;
    }
    if (handle->visited == nullptr) return 0;
    std::string path = given;
    for (;;) {
        if (const void *value = hash_str_lookup(handle->visited, path.c_str())) {
            return *static_cast<const int *>(value) == 0 ? 1 : 0;
        }
        const std::size_t at = path.find_last_of("\\/");
        if (at == std::string::npos) return 0;
        path.resize(at);
    }
}

// Prints why the view's freeze state blocks a load and returns 1. The one exception returns 0 with
// no message: the state named kUpdating while WS_LOAD_PREF_SESS_FORCE_LOAD is set. An update with
// readable reload info names its start time, spec and host; every other case prints the
// wrong-state message naming the state.
int ws_wrong_view_state(ws_h_t *handle) {
    ws_internal::trace_called(kTag, "ws_wrong_view_state");
    view_frz_state_t state{};
    if (ws_ensure_view_handle(handle) != TBS_ST_OK ||
        view_frz_get_freeze_state(handle->view_h, &state) != TBS_ST_OK) {
        // The state cannot be read: the message names it as unrecognized.
        imsg_print(IMSG_ERROR, view_catalog(), kMsgWrongState, view_frz_state_to_str(-1));
        return 1;
    }
    constexpr int kUpdating = 3;
    if (static_cast<int>(state) == kUpdating) {
        if ((handle->load_prefs & WS_LOAD_PREF_SESS_FORCE_LOAD) != 0) return 0;
        view_frz_reload_info_t info{};
        if (view_frz_get_reload_info(handle->view_h, &info) == TBS_ST_OK) {
            char since[DATE_FMT_SHORT_DATE_TIME_SIZE];
            // Null or empty reload fields print as <unknown>.
            auto text = [](const char *value) { return value != nullptr && value[0] != '\0' ? value : "<unknown>"; };
            imsg_print(IMSG_ERROR, view_catalog(), kMsgUpdateInProgress,
                       date_fmt_short_date_time(info.start_time, since), text(info.spec), text(info.host));
            view_frz_free_reload_info(handle->view_h, &info);
            return 1;
        }
    }
    imsg_print(IMSG_ERROR, view_catalog(), kMsgWrongState, view_frz_state_to_str(static_cast<int>(state)));
    return 1;
}

const char *ws_unvisited_state_to_str(uint32_t state) {
    switch (state) {
    case WS_UNVISITED_NONE: return "<none>";
    case WS_UNVISITED_OUT_OF_SCOPE: return "<OOS>";
    case WS_UNVISITED_UNKNOWN: return "<unknown>";
    default: return "<\?\?\?>";
    }
}

const char *ws_remove_wso_action_to_str(uint32_t action) {
    switch (action) {
    case WS_REMOVE_WSO_KEEP: return "<none>";
    case WS_REMOVE_WSO_RENAME: return "<rename>";
    case WS_REMOVE_WSO_REMOVE: return "<remove>";
    case WS_REMOVE_WSO_ALREADY_REMOVED: return "<already removed>";
    default: return "<\?\?\?>";
    }
}

}  // extern "C"

// The warning of a name from the view server that would not lie inside the view.
void ws_internal::warn_outside_view(const char *pname) {
    // Prints a literal warning with no message catalog; skipping the name is left to the caller.
    imsg_print(IMSG_WARNING, nullptr, IMSG_LITERAL, "Skipping \"%s\": not a pathname inside the view.\n", pname);
}
