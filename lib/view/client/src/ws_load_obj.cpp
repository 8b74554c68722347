// The inner loop of a load session: one load scope, one object, the evaluation of a locally
// changed file, the copy of file data into the view and the walk of directories.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kssvclib/fileutl.h"
#include "kssvclib/hash.h"
#include "kssvclib/imsg.h"
#include "ntcompatlib/nt_osinfo.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "viewclilib/view_clnt_cache.h"
#include "viewclilib/view_dirs.h"
#include "viewclilib/view_msg.h"
#include "viewclilib/view_names.h"
#include "viewclilib/view_ws_disk.h"
#include "viewclilib/view_ws_state.h"
#include "viewclilib/view_ws_xfer.h"
#include "vobstorlib/vob_ob.h"
#include "ws_handle.h"

namespace {

using ws_internal::kTag;

// Size of every pathname buffer here. A joined directory pathname of this length or more is
// rejected in ws_load_dir_ents, and ws_load_one_scope_int hands it to ws_pname_to_dir_item_ext as
// the size of dir_buffer, so callers must supply at least this many bytes there.
constexpr std::size_t kPnameSize = 1024;
// Size of leaf buffers, including the link target leaf. ws_load_one_scope_int passes it as the
// capacity of leaf_buffer, so the caller's buffer must be at least this large.
constexpr std::size_t kLeafSize = 256;
// Bytes of packed directory stream that one view_readdir call may fill; a batch holds as many
// whole entries as fit.
constexpr std::size_t kReadBatch = 1024;
// Also the length of the frozen_entries vector, so one view_frz_readdir call returns at most this
// many entries.
constexpr unsigned int kFrozenBatch = 1024;  // entries of the server's record of a directory

// Message numbers in the catalog returned by view_catalog(); each imsg_print call passes the
// arguments its message expects.
enum : int {
    kMsgCantLoadStatus = 203,
    kMsgNoTmpName = 259,
    kMsgUnhandledFtype = 260,
    kMsgUnexpectedNameState = 263,
    kMsgKeepingHijacked = 264,
    kMsgCantLookup = 274,
    kMsgCantReadDir = 275,
    kMsgCantLoad = 276,
    kMsgNotFullPname = 277,
    kMsgErrorsLoading = 278,
    kMsgNoRenameName = 296,
    kMsgNoCleartext = 390,
    kMsgCantLoadSubdir = 397,
    kMsgUnresolvedSlink = 408,
    kMsgCantStampAutomatic = 437,
    kMsgCantStampScope = 441,
};

// Values of upd->action. None leaves the file alone, SetMtime only resets its time, Rename keeps
// the present file under rename_leaf before loading, and Overwrite replaces it.
enum : int { kActionNone = 0, kActionOverwrite = 1, kActionRename = 2, kActionSetMtime = 3 };
// Values of upd->name_state. A checksum mismatch moves SameVersion to VerModified and OldVersion
// to Modified; Disallowed is set when links are not to be followed.
enum : int { kStateDisallowed = 1, kStateSameVersion = 5, kStateVerModified = 6, kStateOldVersion = 7, kStateModified = 8 };

const imsg_msg_table_t *view_catalog() { return _view_view_msg_table_adr(); }

using ws_internal::notify;

// True when any bit of bits is set, so a mask with several preferences tests whether any one of
// them is on.
bool prefs(const ws_h_t *handle, uint32_t bits) { return (handle->load_prefs & bits) != 0; }

// Both separators are accepted on input, but join only ever inserts a backslash.
bool is_sep(char c) { return c == '\\' || c == '/'; }

// A view pathname (from ws_gpath: the VOB's tag first) as a view-relative one.
const char *relative(const char *pname) {
    while (is_sep(*pname)) ++pname;
    // Every leading separator is stripped, e.g. "\\vob\\dir" gives "vob\\dir"; a string of
    // separators alone gives "".
    return pname;
}

// dir joined with leaf, view-relative ("" dir: the leaf alone).
std::string join(const char *dir, const char *leaf) {
    // A null dir counts as empty.
    std::string joined = dir != nullptr ? dir : "";
    if (leaf != nullptr && leaf[0] != '\0') {
        // A backslash is added only between a nonempty dir and a leaf: join("a","b") and
        // join("a\\","b") both give "a\\b", join("","b") gives "b", and a null or empty leaf
        // returns dir unchanged.
        if (!joined.empty() && !is_sep(joined.back())) joined += '\\';
        joined += leaf;
    }
    return joined;
}

bool visited(ws_h_t *handle, const std::string &pname) {
    // With no table, nothing counts as visited. The stored pass/fail value is not read here, so a
    // directory that was marked as failed is also skipped later.
    return handle->visited != nullptr && hash_str_lookup(handle->visited, pname.c_str()) != nullptr;
}

// Enters pname in the visited table: 0 passed, 1 failed.
void mark_visited(ws_h_t *handle, const std::string &pname, int failed) {
    // With no table, nothing is recorded; this matches visited, which then never reports a hit.
    if (handle->visited == nullptr) return;
    void *value = nullptr;
    // The pass/fail value is written only when the enter call succeeds and returns a slot.
    if (hash_str_enter(handle->visited, pname.c_str(), &value) >= 0 && value != nullptr) *static_cast<int *>(value) = failed;
}

// The load flags sent with an object, from the preferences.
view_ws_load_flags_t load_flags(const ws_h_t *handle, bool exists, bool automatic) {
    // A base bit is always set. The three cleartext preferences are tried in order and only the
    // first one set adds its bit; a file not yet present locally gets the last of these bits even
    // without its preference.
    view_ws_load_flags_t flags = 0x2;
    if (prefs(handle, WS_LOAD_PREF_WSFILE_NVER_UPD)) flags |= 0x20;
    if (prefs(handle, WS_LOAD_PREF_WSFILE_EVAL_ONLY)) flags |= 0x10;
    if (prefs(handle, WS_LOAD_PREF_AUTOCOMMIT_RULE_ONLY_CHANGES)) flags |= 0x400;
    // With the update-modified preference set, the no-rename preference chooses which one of the
    // two bits is added.
    if (prefs(handle, WS_LOAD_PREF_WSFILE_UPD_MOD)) flags |= prefs(handle, WS_LOAD_PREF_WSFILE_NRENAME_MOD) ? 0x80 : 0x40;
    if (prefs(handle, WS_LOAD_PREF_CLTXT_PNAME_ONLY)) {
        flags |= 0x800;
    } else if (prefs(handle, WS_LOAD_PREF_CLTXT_ONLY_IF_CHANGED)) {
        flags |= 0x1000;
    } else if (prefs(handle, WS_LOAD_PREF_CLTXT_WANTED) || !exists) {
        flags |= 0x200;
    }
    // This is the same bit that ws_load_one_object adds when it reloads an object whose link
    // target could not be resolved.
    if (automatic) flags |= 0x4000;
    return flags;
}

// Whether the VOB of fhandle skips unreadable objects, asked once per replica and scope.
thread_local std::vector<std::pair<tbs_uuid_t, int>> t_skip_cache;
// Linear search keyed by replica uuid. ws_load_one_scope clears the cache for each scope, so each
// thread asks at most once per replica within a scope.
int skips_unreadable(const view_fhandle_t *fhandle) {
    for (const auto &[replica, skip] : t_skip_cache) {
        if (tbs_uuid_eq(&replica, &fhandle->uuid) != 0) return skip;
    }
    int skip = 0;
    // The call's status is not checked, so if it fails, 0 (do not skip) is cached for that
    // replica.
    ws_get_acls_perm_behavior(fhandle, &skip);
    t_skip_cache.emplace_back(fhandle->uuid, skip);
    return skip;
}

// Whether following links to targets not yet visited is on: off only for the exact "FALSE".
bool follow_slinks() {
    // The variable is read on every call. It may be unset or hold any value other than "FALSE",
    // including "false", and links are still followed.
    const char *value = std::getenv("HELVANE_UPDATE_FOLLOW_SLINK");
    return value == nullptr || std::strcmp(value, "FALSE") != 0;
}

// The hijack rule of a file the server or the checksum found modified.
void apply_modified_rule(ws_h_t *handle, view_ws_wso_upd_info_t *upd) {
    // This changes the action only when the update-modified preference is set and the file is not
    // checked out. The no-rename preference then picks Overwrite, otherwise Rename; in every other
    // case the action is left as it was.
    if (prefs(handle, WS_LOAD_PREF_WSFILE_UPD_MOD) && (upd->flags & WS_WSO_UPD_CHECKEDOUT) == 0) {
        upd->action = prefs(handle, WS_LOAD_PREF_WSFILE_NRENAME_MOD) ? kActionOverwrite : kActionRename;
    }
}

// The time comes from the update's fstat, which is what the server selected, and not from the
// local file.
int64_t selected_mtime(const view_ws_wso_upd_info_t *upd) { return upd->fstat.mtime.tv_sec; }

// Removes pname when it exists; reports a failure.
tbs_status_t remove_file(const char *pname) {
    // A file that is already absent counts as removed. errno is read at once, before any other
    // call can change it.
    if (fileutl_exists(pname, 0) == 0 || fileutl_rm(pname, 0) == 0) return TBS_ST_OK;
    const tbs_status_t status = tbs_errno2status(errno);
    imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_REMOVE, pname, tbs_strerror(status));
    return status;
}

// Moves the present file D aside under the update's rename leaf.
tbs_status_t keep_aside(const char *dest, const view_ws_wso_upd_info_t *upd) {
    // rename_leaf is filled in by ws_finish_wso_upd_eval for the Rename action; an empty leaf here
    // is treated as an internal error.
    if (upd->rename_leaf[0] == '\0') {
        ws_internal::internal_error(kTag, __FILE__, __LINE__, "null renamed wso leafname.\n");
        return TBS_ST_FAILED;
    }
    std::string kept = dest;
    // The kept file stays in dest's directory. For "a\\b\\f.c" with rename_leaf "x" the result is
    // "a\\b\\x"; a dest with no separator gives the leaf alone.
    const std::size_t cut = kept.find_last_of("\\/");
    kept = (cut == std::string::npos ? std::string() : kept.substr(0, cut + 1)) + upd->rename_leaf;
    // An existing file at the kept name is never overwritten; the call fails with TBS_ST_EXISTS
    // and dest stays where it is.
    if (fileutl_exists(kept.c_str(), 0) != 0) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_RENAME, dest, kept.c_str(),
                   tbs_strerror(TBS_ST_EXISTS));
        return TBS_ST_EXISTS;
    }
    if (fileutl_rename(dest, kept.c_str()) != 0) {
        const tbs_status_t status = tbs_errno2status(errno);
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_RENAME, dest, kept.c_str(),
                   tbs_strerror(status));
        return status;
    }
    return TBS_ST_OK;
}

// Fills tmp with the data at data_pname: a source file, the container transfer, or a copy by
// the translated pathname.
tbs_status_t fetch(ws_h_t *handle, const char *source, ws_xfer_cache_t **cache, const view_ws_wso_upd_info_t *upd,
                   const char *data_pname, const char *tmp) {
    // With an explicit source, that file is copied and data_pname is ignored.
    if (source != nullptr) {
        if (imsg_should_trace(kTag, 3)) imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "cltxt_pname \"%s\"\n", source);
        return ws_copy_file(source, tmp);
    }
    const tbs_uuid_t null_uuid{};
    // A null cltxt_replica means the data comes from the view itself: the view's uuid is used and
    // the in-VOB argument is 0.
    const bool in_vob = tbs_uuid_eq(&upd->cltxt_replica, &null_uuid) == 0;
    const tbs_uuid_t replica = in_vob ? upd->cltxt_replica : handle->view_uuid;
    if (!prefs(handle, WS_LOAD_PREF_WSFILE_NFTP_XPORT)) {
        if (imsg_should_trace(kTag, 3)) {
            imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "FTP: cltxt_pname \"%s\"\n", data_pname);
        }
        // The transfer is tried unless the no-FTP preference is set. Only TBS_ST_NOT_FOUND falls
        // through to a local copy; success and every other failure are returned as they are.
        const tbs_status_t status = ws_xfer_recvfile(in_vob ? 1 : 0, &replica, data_pname, tmp, cache);
        if (status != TBS_ST_NOT_FOUND) return status;
    }
    // A server on this host names a file that can be read where it is.
    char local[kPnameSize];
    tbs_status_t status = TBS_ST_OK;
    // An absolute pathname that exists on this host is copied as it is; otherwise the server
    // pathname is translated, and a translation failure is returned.
    if (is_sep(data_pname[0]) && fileutl_exists(data_pname, 0) != 0) {
        std::snprintf(local, sizeof local, "%s", data_pname);
    } else if ((status = ws_xlate_cltxt_pname(in_vob ? 1 : 0, &replica, data_pname, sizeof local, local)) != TBS_ST_OK) {
        return status;
    }
    if (imsg_should_trace(kTag, 3)) imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "cltxt_pname \"%s\"\n", local);
    return ws_copy_file(local, tmp);
}

// Whether an object of an automatic view changed since its scope was loaded.
bool auto_changed(const ws_h_t *handle, const view_ws_wso_upd_info_t &upd) {
    // A changed load scope always counts as changed. A surgical update, or a generation no newer
    // than the scope's (e.g. 7 against a scope generation of 7), never counts as changed.
    if ((upd.flags & WS_WSO_UPD_LOAD_SCOPE_CHANGED) != 0) return true;
    if ((upd.flags & WS_WSO_UPD_SURGICAL_UPDATED) != 0 || upd.generation <= handle->cur_scope.generation) return false;
    const bool same_version = tbs_uuid_eq(&upd.prev_replica, &upd.cur_replica) != 0 &&
                              tbs_uuid_eq(&upd.prev_version, &upd.cur_version) != 0;
    // Otherwise the object counts as changed, except for a symbolic link whose replica and version
    // are unchanged and whose action is not Rename.
    return !(upd.fstat.type == TBS_FTYPE_SYMLINK && same_version && upd.action != kActionRename);
}

// The begin notification of a scope in an automatic view's own update, with the oid of the
// VOB whose root the scope names (null for the automatic scope).
tbs_status_t begin_auto_scope(ws_h_t *handle, bool automatic_scope) {
    // ws_load_one_scope sets cur_scope before it calls this and clears it after the scope ends.
    const view_frz_load_scope_info_t &scope = handle->cur_scope;
    tbs_oid_t vob_oid{};
    if (!automatic_scope) {
        view_fhandle_t root{};
        vob_vob_h_t vobh = nullptr;
        // The chain stops at the first failure, and that status is returned with no begin
        // notification sent.
        tbs_status_t status = ws_vob_root_from_scope_pname(handle, relative(scope.scope), &root);
        if (status == TBS_ST_OK) status = ws_get_vob(&root.uuid, 0, &vobh);
        if (status == TBS_ST_OK) status = vob_ob_get_vob_oid(vobh, &vob_oid);
        if (status != TBS_ST_OK) return status;
    }
    // For the automatic scope, vob_oid stays zero-filled.
    return notify(handle, true, &ws_load_observer_t::load_scope_begin_auto, static_cast<const char *>(scope.scope),
                  reinterpret_cast<const tbs_oid_t *>(&scope.oid), static_cast<const tbs_oid_t *>(&vob_oid));
}

}  // namespace

extern "C" {

// *cksum is zeroed first and set only when the update asks for a checksum attribute. ws_add_wso
// then forwards a nonzero value to the server.
tbs_status_t ws_add_wso_file(const char *source, ws_xfer_cache_t **cache, ws_h_t *handle, const char *dest,
                             view_ws_wso_upd_info_t *upd, const char *alt_source, uint32_t *cksum) {
    ws_internal::trace_called(kTag, "ws_add_wso_file");
    *cksum = 0;
    // With no action nothing is touched and the checksum stays 0.
    if (upd->action == kActionNone) return TBS_ST_OK;
    const bool want_cksum = (upd->flags & WS_WSO_UPD_NEED_CKSUM_ATTR_UPD) != 0;
    // SetMtime only changes the time of the present file: no data is copied and no checksum is
    // taken.
    if (upd->action == kActionSetMtime) return ws_wso_set_mtime(dest, selected_mtime(upd));
    tbs_status_t status = TBS_ST_OK;
    // When source is dest itself, the data is already in place, so only the checksum, time,
    // read-only state and size check are applied.
    if (source != nullptr && fileutl_pname_equal(source, dest) != 0) {
        if (want_cksum && (status = ws_compute_abs_wso_cksum(dest, cksum)) != TBS_ST_OK) return status;
        if ((status = ws_wso_set_mtime(dest, selected_mtime(upd))) != TBS_ST_OK) return status;
        if ((status = ws_wso_set_readonly(dest)) != TBS_ST_OK) return status;
        return ws_wso_check_loaded_size(handle, dest, upd->fstat.size);
    }
    // The server's cleartext pathname comes first. alt_source is used only when the BVZ-selected
    // flag is set; otherwise data is null.
    const char *data = upd->cltxt_pname[0] != '\0'                                                 ? upd->cltxt_pname
                       : (upd->flags & WS_WSO_UPD_BVZ_SELECTED) != 0 && alt_source != nullptr ? alt_source
                                                                                               : nullptr;
    const bool keep = upd->action == kActionRename;
    // When there is no data and no source, only the present file is handled.
    if (data == nullptr && source == nullptr) {
        // Nothing to copy: only the present file is dealt with.
        if (fileutl_exists(dest, 0) == 0) return TBS_ST_OK;
        // An absent dest needs nothing. A present one is moved aside for Rename and removed for
        // any other action.
        return keep ? keep_aside(dest, upd) : remove_file(dest);
    }
    // The new data goes to a free ".loading" name first, so that a failed fetch leaves the
    // present file in place.
    char tmp[kPnameSize];
    // The name is made unique next to dest, so the rename below stays inside one directory.
    if (fileutl_make_unique_pn(dest, ".loading", 1, sizeof tmp, tmp) != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgNoTmpName, dest);
        return TBS_ST_FAILED;
    }
    // When source is non-null, fetch copies source whatever data is; data matters only when source
    // is null.
    status = fetch(handle, source, cache, upd, data != nullptr ? data : source, tmp);
    // When the OS-info check is nonzero, the checksum is taken from the temporary file here;
    // otherwise it is taken from dest at the end. One of the two runs whenever a checksum is
    // wanted.
    if (status == TBS_ST_OK && want_cksum && nt_is_citrix_metaframe() != 0) status = ws_compute_abs_wso_cksum(tmp, cksum);
    // The loaded size is checked against the server's size before dest is touched.
    if (status == TBS_ST_OK) status = ws_wso_check_loaded_size(handle, tmp, upd->fstat.size);
    // A present file to keep is moved aside first; one to overwrite is replaced by the rename
    // itself, in one step, or removed first where a rename cannot replace it (a directory).
    if (status == TBS_ST_OK && keep && fileutl_exists(dest, 0) != 0) status = keep_aside(dest, upd);
    // errno is saved at once so that the calls that follow cannot overwrite it.
    if (status == TBS_ST_OK && fileutl_rename(tmp, dest) != 0) {
        int error = errno;
        // This retry is for overwrite only. If the removal fails, error becomes 0 and status keeps
        // remove_file's failure, whose message is already printed. If the retried rename works,
        // error is also 0; otherwise it is the retry's errno.
        if (!keep && fileutl_exists(dest, 0) != 0) {
            status = remove_file(dest);
            error = status != TBS_ST_OK || fileutl_rename(tmp, dest) == 0 ? 0 : errno;
        }
        if (error != 0) {
            status = tbs_errno2status(error);
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_RENAME, tmp, dest, tbs_strerror(status));
        }
    }
    // On failure the temporary file is removed. A present file that was already moved aside or
    // removed stays that way.
    if (status != TBS_ST_OK) {
        if (fileutl_exists(tmp, 0) != 0) fileutl_rm(tmp, 0);
        return status;
    }
    // The time is set before the file is made read-only, and each failure is returned at once.
    if ((status = ws_wso_set_mtime(dest, selected_mtime(upd))) != TBS_ST_OK) return status;
    if ((status = ws_wso_set_readonly(dest)) != TBS_ST_OK) return status;
    // This is the other half of the checksum choice made after the fetch.
    if (want_cksum && nt_is_citrix_metaframe() == 0) status = ws_compute_abs_wso_cksum(dest, cksum);
    return status;
}

// The full local pathname is built from root_pname and rel_pname, and parent directories are
// created. The type-specific loader runs, and then one call updates the server's recorded time and
// checksum.
tbs_status_t ws_add_wso(const char *leaf, const view_ws_wso_info_t *info, view_ws_wso_upd_info_t *upd, ws_h_t *handle,
                        const char *rel_pname, const char *dir_pname, const view_fhandle_t *fhandle, const char *source,
                        ws_xfer_cache_t **cache) {
    ws_internal::trace_called(kTag, "ws_add_wso");
    // Returning here with no action also means no parent directories are created.
    if (upd->action == kActionNone) return TBS_ST_OK;
    char dest[kPnameSize];
    tbs_status_t status = ws_init_fhandle(handle->root_pname, dest, rel_pname);
    if (status != TBS_ST_OK) return status;
    if (imsg_should_trace(kTag, 3)) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "ws_wso_pname \"%s\"\n", dest);
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "cltxt \"%s\" from \"%s\"\n", upd->cltxt_pname,
                          source != nullptr ? source : "");
    }
    // Parent directories of the item are made before any type-specific work.
    if ((status = ws_mk_wso_path(handle, dir_pname)) != TBS_ST_OK) return status;
    uint32_t cksum = 0;
    switch (upd->fstat.type) {
        case TBS_FTYPE_FILE: {
            char alt[kPnameSize] = "";
            // When the server did not fetch the cleartext, it is asked for through view_cltxt with
            // the object's handle. Without a handle this is an internal error.
            if ((upd->flags & WS_WSO_UPD_CLTXT_NOT_FETCHED) != 0) {
                if (fhandle == nullptr) {
                    char text[kPnameSize + 80];
                    std::snprintf(text, sizeof text, "Server provided no cleartext when required for \"%s\".\n", rel_pname);
                    ws_internal::internal_error(kTag, __FILE__, __LINE__, text);
                    return TBS_ST_FAILED;
                }
                unsigned int value = 0;
                int in_vob = 0;
                status = view_cltxt(handle->view_h, fhandle, sizeof alt, &value, alt, &in_vob);
                if (status != TBS_ST_OK) {
                    imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, "view_cltxt",
                               tbs_strerror(status));
                    return status;
                }
                // A pathname the server already gave is kept. Otherwise the pathname from
                // view_cltxt becomes cltxt_pname, except when BVZ-selected is set; in that case it
                // reaches ws_add_wso_file only as alt_source.
                if (upd->cltxt_pname[0] == '\0' && (upd->flags & WS_WSO_UPD_BVZ_SELECTED) == 0) {
                    std::snprintf(upd->cltxt_pname, sizeof upd->cltxt_pname, "%s", alt);
                }
            }
            status = ws_add_wso_file(source, cache, handle, dest, upd, alt[0] != '\0' ? alt : nullptr, &cksum);
            break;
        }
        case TBS_FTYPE_DIR:
            // Only this branch and the file branch can produce a checksum; the link branch leaves
            // it 0.
            status = ws_add_wso_dir(upd, info, dest, &cksum);
            break;
        case TBS_FTYPE_SYMLINK:
            status = ws_add_wso_slink(dest);
            break;
        // Any type other than file, directory or link is an internal error.
        default: {
            char text[kPnameSize + 80];
            std::snprintf(text, sizeof text, "unhandled ftype (%d) for \"%s\".\n", static_cast<int>(upd->fstat.type),
                          rel_pname);
            ws_internal::internal_error(kTag, __FILE__, __LINE__, text);
            return TBS_ST_FAILED;
        }
    }
    if (status != TBS_ST_OK) return status;
    // One call tells the server the new time (mask 2) and checksum (mask 1).
    view_ws_wso_attr_mask_t mask = 0;
    // No time update is sent for the SetMtime action. A checksum of 0 is never sent. For example,
    // both flags set, action Overwrite and cksum 0x1234 give mask 3.
    if ((upd->flags & WS_WSO_UPD_NEED_MTIME_ATTR_UPD) != 0 && upd->action != kActionSetMtime) mask |= 2;
    if ((upd->flags & WS_WSO_UPD_NEED_CKSUM_ATTR_UPD) != 0 && cksum != 0) mask |= 1;
    // A failure here is returned even though the data is already loaded.
    if (mask != 0) status = view_ws_upd_wso_attrs(handle->view_h, dir_pname, leaf, mask, cksum, selected_mtime(upd));
    return status;
}

tbs_status_t ws_finish_wso_upd_eval(ws_h_t *handle, const view_ws_wso_info_t *info, view_ws_wso_upd_info_t *upd,
                                    const char *rel_pname) {
    ws_internal::trace_called(kTag, "ws_finish_wso_upd_eval");
    // This copy is used only for the trace below, which prints the state before and after
    // evaluation.
    const view_ws_wso_upd_info_t before = *upd;
    // When the server has already found the file modified, only the hijack rule is applied. The
    // checksum check runs only on request and only for a file that is present locally.
    if ((upd->flags & WS_WSO_UPD_MODIFIED_WSO) != 0) {
        apply_modified_rule(handle, upd);
    } else if ((upd->flags & WS_WSO_UPD_NEED_CKSUM_CHK) != 0 && info != nullptr) {
        int new_state = 0;
        // Only these two states may be checked by checksum; any other is logged as an internal
        // error and fails.
        if (upd->name_state == kStateSameVersion) {
            new_state = kStateVerModified;
        } else if (upd->name_state == kStateOldVersion) {
            new_state = kStateModified;
        } else {
            tbs_log_int_error(kTag, view_catalog(), kMsgUnexpectedNameState, __FILE__, __LINE__, 0,
                              static_cast<int>(upd->name_state));
            return TBS_ST_FAILED;
        }
        // A recorded checksum of 0 means none is known, so one is computed from the file. For
        // example, 0 is computed as 0x55 against a server value of 0x55: equal. A recorded 0x10
        // against 0x20 is not recomputed and stays unequal. A computed 0 counts as equal.
        uint32_t local = info->cksum;
        bool equal = local == 0 || local == upd->cksum;
        if (!equal || local == 0) {
            if (local == 0) {
                const tbs_status_t status = ws_compute_wso_cksum(handle, rel_pname, &local);
                if (status != TBS_ST_OK) return status;
            }
            equal = local == 0 || local == upd->cksum;
        }
        // On a mismatch, the file is marked modified and moved to the modified state. The action
        // is reset to None, and the hijack rule may then make it Overwrite or Rename; otherwise
        // the file is left as it is.
        if (!equal) {
            upd->flags |= WS_WSO_UPD_MODIFIED_WSO;
            upd->name_state = static_cast<view_ws_name_state_t>(new_state);
            upd->action = kActionNone;
            apply_modified_rule(handle, upd);
        } else {
            int hijacked_mode = 0;
            ws_get_hijacked_mode(handle, &hijacked_mode);
            // With hijacked mode 1, a known local checksum and the same version, the server's
            // recorded time is set to the local file's time (mask 2). The status of that call is
            // ignored.
            if (hijacked_mode == 1 && local != 0 && upd->name_state == kStateSameVersion) {
                if (imsg_should_trace(kTag, 2)) {
                    imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "ws_finish_eval: healing mtime.\n");
                }
                // rel_pname is split at its last separator; with no separator the directory is
                // empty and the leaf is the whole pathname.
                const std::string whole = rel_pname;
                const std::size_t cut = whole.find_last_of("\\/");
                const std::string dir = cut == std::string::npos ? std::string() : whole.substr(0, cut);
                const std::string leaf = cut == std::string::npos ? whole : whole.substr(cut + 1);
                view_ws_upd_wso_attrs(handle->view_h, dir.c_str(), leaf.c_str(), 2, 0, info->fstat.mtime.tv_sec);
            }
        }
    }
    const bool eval_only = prefs(handle, WS_LOAD_PREF_WSFILE_EVAL_ONLY);
    // This applies only when not evaluating, with no action, and when the invalidate flag is set.
    // If invalidation fails, a warning is printed and the action becomes Rename, so the local file
    // is kept aside.
    if (!eval_only && upd->action == kActionNone && (upd->flags & WS_WSO_UPD_INVAL_IF_KEEP_MOD_WSO) != 0) {
        if (view_ws_invalidate_object(handle->view_h, rel_pname, 2) != TBS_ST_OK) {
            imsg_print(IMSG_WARNING, view_catalog(), kMsgKeepingHijacked, rel_pname);
            upd->action = kActionRename;
        }
    }
    // A free ".keep" name is found next to the file, and only its leaf is stored; keep_aside
    // rebuilds the full pathname in dest's directory.
    if (!eval_only && upd->action == kActionRename) {
        char whole[kPnameSize];
        char kept[kPnameSize];
        tbs_status_t status = ws_init_fhandle(handle->root_pname, whole, rel_pname);
        if (status != TBS_ST_OK) return status;
        if (fileutl_make_unique_pn(whole, ".keep", 1, sizeof kept, kept) != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, view_catalog(), kMsgNoRenameName, whole);
            return TBS_ST_FAILED;
        }
        std::snprintf(upd->rename_leaf, sizeof upd->rename_leaf, "%s", ws_internal::leaf_of(kept));
    }
    // The dump-info preference prints at note level whatever the trace level. The IN line appears
    // only when the action, flags or state changed.
    if (imsg_should_trace(kTag, 2) || prefs(handle, WS_LOAD_PREF_DUMP_INFO)) {
        const int level = prefs(handle, WS_LOAD_PREF_DUMP_INFO) ? IMSG_NOTE : IMSG_TRACE;
        imsg_print_shared(level, kTag, nullptr, IMSG_LITERAL, "========== \"%s\"\n", rel_pname);
        if (before.action != upd->action || before.flags != upd->flags || before.name_state != upd->name_state) {
            imsg_print_shared(level, kTag, nullptr, IMSG_LITERAL, "IN:  action=%s flags=0x%x=%s state=%s\n",
                              view_ws_wso_upd_action_to_str(before.action), before.flags,
                              view_ws_wso_upd_flags_to_str(before.flags), view_ws_name_state_to_str(before.name_state));
        }
        imsg_print_shared(level, kTag, nullptr, IMSG_LITERAL, "OUT: action=%s flags=0x%x=%s state=%s\n",
                          view_ws_wso_upd_action_to_str(upd->action), upd->flags,
                          view_ws_wso_upd_flags_to_str(upd->flags), view_ws_name_state_to_str(upd->name_state));
    }
    return TBS_ST_OK;
}

// Asks the server to load one item and evaluates its local state. It writes data, follows links,
// then descends into directories or records them for later. Observers are notified, and *out is
// filled only on success with a valid handle.
tbs_status_t ws_load_one_object(ws_h_t *handle, int no_descend, const view_fhandle_t *dir_fhandle, const char *dir_pname,
                                const char *leaf, const tbs_oid_t *version, const char *source, int *is_dir,
                                ws_dir_recurse_info_t *recurse, view_fhandle_t *out, int *out_valid,
                                ws_xfer_cache_t **cache) {
    ws_internal::trace_called(kTag, "ws_load_one_object");
    if (imsg_should_trace(kTag, 4)) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "dir %s item %s\n", dir_pname, leaf);
    }
    *is_dir = 0;
    *out_valid = 0;
    // The status returned by the view-type queries is not checked; their flags stay 0.
    int web_view = 0;
    ws_get_is_web_view(handle, &web_view);
    int automatic_flag = 0;
    ws_get_is_automatic_view(handle, &automatic_flag);
    const bool automatic = automatic_flag != 0;
    // A source is honoured only together with an explicit version.
    if (version == nullptr) source = nullptr;
    const std::string rel = join(dir_pname, leaf);
    view_ws_wso_info_t info{};
    int missing = 1;
    tbs_status_t status = ws_get_wso_info(handle, rel.c_str(), &info, &missing);
    if (status != TBS_ST_OK) return status;
    // Local info reaches the server and the later steps only when the item exists locally.
    const bool exists = missing == 0;
    if ((status = ws_pre_load_ci_fs_hackery(handle, rel.c_str(), leaf, dir_fhandle, dir_pname, 0)) != TBS_ST_OK) {
        return status;
    }
    // A failed begin notification aborts before the server is asked, with no end notification.
    if ((status = notify(handle, false, &ws_load_observer_t::load_obj_begin, rel.c_str())) != TBS_ST_OK) return status;

    const view_ws_load_flags_t flags = load_flags(handle, exists, automatic);
    int64_t mtime = 0;
    // The status is ignored; mtime stays 0 if nothing is picked.
    ws_pick_non_ptime_mtime(source, handle, rel.c_str(), &mtime);
    const int skip_unreadable = skips_unreadable(dir_fhandle);
    view_ws_wso_upd_info_t upd{};
    view_fhandle_t fhandle{};
    // The version oid is passed reinterpreted as a uuid.
    const tbs_uuid_t *version_uuid = version != nullptr ? reinterpret_cast<const tbs_uuid_t *>(version) : nullptr;
    status = view_ws_load_one_object_ext(handle->view_h, &handle->cur_scope.replica, dir_fhandle, dir_pname, leaf,
                                         flags, mtime, exists ? &info : nullptr, version_uuid, skip_unreadable, &upd,
                                         &fhandle);
    // have_handle decides whether fhandle can go to ws_add_wso and to *out; it is cleared when
    // links are not followed.
    bool have_handle = status == TBS_ST_OK;
    bool end_notified = false;
    // changed stays true except in automatic views, where auto_changed narrows it. An unchanged
    // successful object gets no end notification.
    bool changed = true;
    bool through_link = false;
    bool target_resolved = false;
    bool cycle_seen = false;
    view_fhandle_t target_dir{};
    char target_leaf[kLeafSize] = "";
    char target_pname[kPnameSize] = "";
    view_fhandle_t result_handle = fhandle;
    if (status != TBS_ST_OK) {
        // ws_report_view_load_failure may rewrite status. The end notification below is still
        // sent, because changed is true.
        ws_report_view_load_failure(status, leaf, 0, &status);
    } else if ((upd.flags & WS_WSO_UPD_AUTOMATIC_ECLIPSED) != 0) {
        // An eclipsed object returns OK with no end notification and with *out_valid left 0.
        return TBS_ST_OK;
    } else {
        if ((upd.flags & WS_WSO_UPD_NEED_SLINK_RESOLVE) != 0) {
            // When links are not to be followed, the link is not loaded: the action is None, the
            // state Disallowed and there is no handle. Evaluation and the end notification still
            // run.
            if (prefs(handle, WS_LOAD_PREF_SLINK_NFOLLOW)) {
                upd.action = kActionNone;
                upd.name_state = static_cast<view_ws_name_state_t>(kStateDisallowed);
                have_handle = false;
            } else {
                int cycle = 0;
                int unresolvable = 0;
                status = ws_resolve_slink(rel.c_str(), handle, dir_fhandle, leaf, &target_dir, sizeof target_leaf,
                                          target_leaf, &cycle, &unresolvable, sizeof target_pname, target_pname);
                cycle_seen = cycle != 0;
                // For a target that cannot be resolved, a warning is printed. A view that does not
                // use links then returns OK with no end notification; otherwise the object is
                // loaded again with the extra flag bit.
                if (status == TBS_ST_OK && unresolvable != 0) {
                    imsg_print(IMSG_WARNING, view_catalog(), kMsgUnresolvedSlink, leaf);
                    int uses_slinks = 0;
                    ws_get_uses_slinks(handle, &uses_slinks);
                    if (uses_slinks == 0) {
                        *is_dir = 0;
                        return TBS_ST_OK;
                    }
                    status = view_ws_load_one_object_ext(handle->view_h, &handle->cur_scope.replica, dir_fhandle,
                                                         dir_pname, leaf, flags | 0x4000, mtime,
                                                         exists ? &info : nullptr, version_uuid, skip_unreadable,
                                                         &upd, &fhandle);
                } else if (status == TBS_ST_OK) {
                    // With a resolved target, the link itself is loaded through
                    // view_ws_load_one_slink.
                    target_resolved = true;
                    status = view_ws_load_one_slink(handle->view_h, &handle->cur_scope.replica, dir_fhandle, dir_pname,
                                                    leaf, &target_dir, target_leaf, flags, mtime,
                                                    exists ? &info : nullptr, nullptr, &upd, &fhandle);
                }
                // through_link is also set after a reload for an unresolved target, but
                // target_resolved is not.
                if (status == TBS_ST_OK) {
                    through_link = true;
                    result_handle = fhandle;
                    if (upd.fstat.type == TBS_FTYPE_SYMLINK && target_resolved) {
                        // target_pname is replaced by the view pathname of the target's directory,
                        // which starts with the VOB tag; relative() strips its leading separators
                        // where it is joined below.
                        ws_gpath(handle, &target_dir, 0, target_pname, sizeof target_pname);
                    }
                }
            }
        }
        if (status == TBS_ST_OK) status = ws_finish_wso_upd_eval(handle, exists ? &info : nullptr, &upd, rel.c_str());
        // Data is written only when there is an action and the view is not a web view. The
        // eval-only preference still lets the adding notification go out but skips the write.
        if (status == TBS_ST_OK && upd.action != kActionNone && web_view == 0) {
            status = notify(handle, false, &ws_load_observer_t::load_obj_adding_wso, rel.c_str(),
                            static_cast<const view_ws_wso_upd_info_t *>(&upd));
            if (status == TBS_ST_OK && !prefs(handle, WS_LOAD_PREF_WSFILE_EVAL_ONLY)) {
                status = ws_add_wso(leaf, exists ? &info : nullptr, &upd, handle, rel.c_str(), dir_pname,
                                    have_handle ? &fhandle : nullptr, source, cache);
            }
        }
        if (automatic) changed = auto_changed(handle, upd);
        // In postorder the end notification is sent here, before the directory's entries are
        // walked, and end_notified stops it from being sent again below.
        if (status == TBS_ST_OK && prefs(handle, WS_LOAD_PREF_WALK_POSTORDER) && changed) {
            upd.status = status;
            status = notify(handle, false, &ws_load_observer_t::load_obj_end, rel.c_str(),
                            static_cast<const view_ws_wso_upd_info_t *>(&upd));
            end_notified = true;
        }
        const bool following = follow_slinks();
        if (status == TBS_ST_OK && upd.fstat.type == TBS_FTYPE_DIR) {
            *is_dir = 1;
            // A directory reached through a resolved link is walked and checked under the target's
            // pathname, so a second route to the same directory is skipped.
            const std::string walked = through_link && target_resolved ? join(relative(target_pname), target_leaf) : rel;
            if (!visited(handle, walked) && (!through_link || following)) {
                // Automatic views always descend unless directory-only is set. Otherwise a
                // no_descend caller gets the directory recorded in recurse, to be walked later.
                const bool descend = (automatic || no_descend == 0) && !prefs(handle, WS_LOAD_PREF_WALK_DIRONLY);
                // The automatic scope's directories come from the server's record of what is loaded.
                const bool live = !automatic || ws_is_automatic_scope(&handle->cur_scope) == 0 ||
                                  (upd.flags & WS_WSO_UPD_DIRECTORY_READDIRED) != 0;
                if (descend) {
                    // ws_load_dir_ents looks up leaf inside dir_fhandle itself to get the handle
                    // of this directory.
                    status = ws_load_dir_ents(handle, dir_fhandle, dir_pname, leaf, nullptr, nullptr, live ? 1 : 0, cache);
                } else if (recurse != nullptr) {
                    ws_dir_recurse_info_ctor(recurse, dir_fhandle, dir_pname, leaf, nullptr, nullptr);
                }
            }
        } else if (status == TBS_ST_OK && target_resolved && !cycle_seen && following &&
                   !visited(handle, join(relative(target_pname), target_leaf))) {
            // The target goes where the server's pathname of it says: only inside the view.
            if (ws_wso_pname_ok(target_pname) == 0 || ws_wso_leaf_ok(target_leaf, std::strlen(target_leaf)) == 0) {
                ws_internal::warn_outside_view(join(relative(target_pname), target_leaf).c_str());
            } else {
                int target_is_dir = 0;
                int target_valid = 0;
                view_fhandle_t target{};
                // The recursion descends into the target with no version or source. A valid target
                // handle replaces the link's in *out.
                status = ws_load_one_object(handle, 0, &target_dir, relative(target_pname), target_leaf, nullptr,
                                            nullptr, &target_is_dir, nullptr, &target, &target_valid, cache);
                if (status == TBS_ST_OK && target_valid != 0) result_handle = target;
            }
        }
    }
    // The end notification goes out when it has not yet been sent and the object changed or
    // failed.
    if (!end_notified && (changed || status != TBS_ST_OK)) {
        upd.status = status;
        upd.skip_unreadable = skip_unreadable;
        // A denied object in a VOB that skips unreadable objects only gets a warning here; the
        // callers turn that status into a skip.
        if (status == TBS_ST_NO_PERMISSION && skip_unreadable != 0) {
            imsg_print(IMSG_WARNING, view_catalog(), kMsgCantLoadStatus, rel.c_str(), tbs_strerror(status));
        }
        ws_load_obj_end_info_t end{&upd, dir_fhandle, dir_pname, leaf, have_handle ? &result_handle : nullptr,
                                   &target_dir, target_leaf};
        tbs_status_t notified = TBS_ST_OK;
        // The extended callback is preferred when present, because it also receives the directory,
        // the leaf and the link target.
        if (handle->observer != nullptr && handle->observer->load_obj_end_ext != nullptr) {
            notified = notify(handle, false, &ws_load_observer_t::load_obj_end_ext, rel.c_str(),
                              static_cast<const ws_load_obj_end_info_t *>(&end));
        } else {
            notified = notify(handle, false, &ws_load_observer_t::load_obj_end, rel.c_str(),
                              static_cast<const view_ws_wso_upd_info_t *>(&upd));
        }
        // A notification failure replaces only an OK status; an earlier failure is kept.
        if (status == TBS_ST_OK) status = notified;
    }
    // On failure, a record that ws_dir_recurse_info_ctor filled (leaf non-null) is released, so
    // the caller never walks it.
    if (status == TBS_ST_OK && have_handle) {
        *out = result_handle;
        *out_valid = 1;
    } else if (status != TBS_ST_OK && recurse != nullptr && recurse->leaf != nullptr) {
        ws_dir_recurse_info_dtor(recurse);
    }
    return status;
}

tbs_status_t ws_load_one_dirent(ws_h_t *handle, const view_fhandle_t *dir_fhandle, const char *dir_pname,
                                const char *name, int *is_dir, ws_dir_recurse_info_t *recurse, int *skipped,
                                ws_xfer_cache_t **cache) {
    *skipped = 0;
    *is_dir = 0;
    // ".", ".." and pathnames already visited are reported as skipped without loading.
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || visited(handle, join(dir_pname, name))) {
        *skipped = 1;
        return TBS_ST_OK;
    }
    const bool nrecurse = prefs(handle, WS_LOAD_PREF_WALK_NRECURSE);
    const bool postorder = prefs(handle, WS_LOAD_PREF_WALK_POSTORDER);
    // Both no-recurse and postorder stop descent here. For example, postorder alone gives
    // no_descend 1 and passes recurse, so a subdirectory is saved for a later walk. No-recurse
    // passes no record, so the subdirectory is never walked.
    const int no_descend = nrecurse || postorder ? 1 : 0;
    ws_dir_recurse_info_t *record =
        postorder && !nrecurse && !prefs(handle, WS_LOAD_PREF_WALK_DIRONLY) ? recurse : nullptr;
    view_fhandle_t fhandle{};
    int valid = 0;
    const tbs_status_t status = ws_load_one_object(handle, no_descend, dir_fhandle, dir_pname, name, nullptr, nullptr,
                                                   is_dir, record, &fhandle, &valid, cache);
    // A denied entry counts as skipped when its VOB skips unreadable objects. The VOB is found by
    // the entry's handle when valid, otherwise by the directory's.
    if (status == TBS_ST_NO_PERMISSION) {
        if (skips_unreadable(valid != 0 ? &fhandle : dir_fhandle) != 0) {
            *skipped = 1;
            return TBS_ST_OK;
        }
    }
    return status;
}

tbs_status_t ws_load_dir_ents(ws_h_t *handle, const view_fhandle_t *dir_fhandle, const char *dir_pname,
                              const char *leaf, const char *target_leaf, const char *target_dir, int live,
                              ws_xfer_cache_t **cache) {
    ws_internal::trace_called(kTag, "ws_load_dir_ents");
    if (imsg_should_trace(kTag, 4)) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "dir %s item %s wso_item %s\n", dir_pname, leaf,
                          target_leaf != nullptr ? target_leaf : "");
    }
    int automatic_flag = 0;
    ws_get_is_automatic_view(handle, &automatic_flag);
    const bool automatic = automatic_flag != 0;
    // A frozen listing reads the server's record of the directory instead of the live one; it
    // applies only to the automatic scope of an automatic view walked without live reads.
    const bool frozen = automatic && live == 0 && ws_is_automatic_scope(&handle->cur_scope) != 0;
    // Postorder collection applies only outside automatic views: subdirectories go into later and
    // are walked after all this directory's entries.
    const bool postorder = prefs(handle, WS_LOAD_PREF_WALK_POSTORDER) && !prefs(handle, WS_LOAD_PREF_WALK_DIRONLY) &&
                           !prefs(handle, WS_LOAD_PREF_WALK_NRECURSE) && !automatic;
    // The link's target directory is pushed for the walk and popped before the normal return.
    if (target_dir != nullptr) {
        tbs_status_t status = ws_push_active_dir_slink(handle, target_dir);
        if (status != TBS_ST_OK) return status;
    }
    const std::string pname = join(dir_pname, target_leaf != nullptr ? target_leaf : leaf);
    if (pname.size() >= kPnameSize) return ws_internal::too_long(kTag, __FILE__, __LINE__);
    tbs_status_t status = TBS_ST_OK;
    tbs_status_t read_status = TBS_ST_OK;
    unsigned int failed = 0;
    std::vector<ws_dir_recurse_info_t> later;
    view_fhandle_t self{};
    view_vstat_t vstat{};
    // An empty leaf stands for the directory itself. The looked-up handle, self, is what the reads
    // below list.
    const char *looked_up = leaf[0] != '\0' ? leaf : ".";
    status = view_clnt_cache_name_lookup(handle->view_h, dir_fhandle, looked_up, 0, nullptr, &self, &vstat, nullptr,
                                         nullptr, nullptr, nullptr);
    // After a failed lookup, no reads and no begin or end notifications happen, and the directory
    // is marked visited as failed.
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCantLookup, looked_up, tbs_strerror(status));
    }
    if (status == TBS_ST_OK) status = notify(handle, false, &ws_load_observer_t::load_dir_ents_begin, pname.c_str());
    unsigned int offset = 0;
    int end = 0;
    std::vector<view_dirent_t> frozen_entries(frozen ? kFrozenBatch : 0);
    bool first_batch = true;
    // Batches are read until the end, a read failure, an observer failure or cancellation.
    while (status == TBS_ST_OK && end == 0 && handle->cancelled == 0) {
        std::vector<std::string> names;
        if (frozen) {
            unsigned int count = 0;
            // The server advances offset. TBS_ST_NOT_FOUND ends the listing as empty rather than
            // as an error.
            read_status = view_frz_readdir(handle->view_h, &self, offset, kFrozenBatch, &offset, &count, &end,
                                           frozen_entries.data());
            if (read_status == TBS_ST_NOT_FOUND) {
                read_status = TBS_ST_OK;
                break;
            }
            for (unsigned int i = 0; read_status == TBS_ST_OK && i < count; ++i) {
                const view_dirent_t &entry = frozen_entries[i];
                // The name length is capped to the entry's own name buffer.
                names.emplace_back(entry.name, std::min<std::size_t>(entry.namelen, sizeof entry.name));
            }
            // A batch with no entries ends the loop even when the end flag was not set.
            if (read_status == TBS_ST_OK && count == 0) end = 1;
        } else {
            char buffer[kReadBatch];
            unsigned int last = 0;
            unsigned int used = 0;
            // The stream holds packed entries of varying length; each is unpacked in turn. An
            // unpack of length 0 ends the batch, and the offset resumes after the last entry, or
            // at last when that is further.
            read_status = view_readdir(handle->view_h, &self, offset, sizeof buffer, &last, &used, &end, buffer);
            for (unsigned int at = 0; read_status == TBS_ST_OK && at < used;) {
                view_stream_entry_t entry{};
                const unsigned int length = view_stream_unpack(VIEW_STREAM_READDIR, buffer + at, used - at, &entry);
                if (length == 0) break;
                at += length;
                offset = entry.offset;
                names.emplace_back(entry.name, entry.name_length);
            }
            if (read_status == TBS_ST_OK && used == 0) end = 1;
            if (last > offset) offset = last;
        }
        // A read failure stops the walk; it takes precedence over status as the return value.
        if (read_status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, view_catalog(), kMsgCantReadDir, looked_up, tbs_strerror(read_status));
            status = read_status;
            break;
        }
        // In automatic views the directory is marked passed on its first good batch, before its
        // entries load, so a link back into it is not walked again.
        if (automatic && first_batch) mark_visited(handle, pname, 0);
        first_batch = false;
        for (const std::string &name : names) {
            if (handle->cancelled != 0) break;
            // Besides the directory's own "." and "..", skipped below, only a name that stays
            // one name inside this directory is joined to its pathname.
            if (name != "." && name != ".." && ws_wso_leaf_ok(name.data(), name.size()) == 0) {
                ws_internal::warn_outside_view((pname + "\\" + name.c_str()).c_str());
                continue;
            }
            ws_dir_recurse_info_t record{};
            int is_dir = 0;
            int skipped = 0;
            const tbs_status_t one = ws_load_one_dirent(handle, &self, pname.c_str(), name.c_str(), &is_dir,
                                                        postorder ? &record : nullptr, &skipped, cache);
            // A failing entry is counted and reported, and the walk goes on with the next name. A
            // successful entry that filled record is kept for the later walk.
            if (one != TBS_ST_OK) {
                imsg_print(IMSG_ERROR, view_catalog(), kMsgCantLoad, name.c_str());
                ++failed;
            } else if (record.leaf != nullptr) {
                later.push_back(record);
            }
        }
    }
    // Saved subdirectories are walked as live listings. Every record is released, including those
    // not walked because of a failure or cancellation.
    for (std::size_t i = 0; i < later.size(); ++i) {
        ws_dir_recurse_info_t &record = later[i];
        if (status == TBS_ST_OK && handle->cancelled == 0) {
            const tbs_status_t one = ws_load_dir_ents(handle, &record.dir_fhandle, record.dir_pname, record.leaf,
                                                      record.target_leaf, record.target_dir, 1, cache);
            if (one != TBS_ST_OK) {
                ++failed;
                // The message is left out for VOBs that skip unreadable objects, but the failure
                // still counts.
                if (skips_unreadable(&record.dir_fhandle) == 0) imsg_print(IMSG_ERROR, view_catalog(), kMsgCantLoadSubdir, record.dir_pname, "\\", record.leaf);
            }
        }
        ws_dir_recurse_info_dtor(&record);
    }
    // Cancellation makes an otherwise good walk fail.
    if (status == TBS_ST_OK && handle->cancelled != 0) status = TBS_ST_FAILED;
    // One failed entry fails the whole directory, but only after every other entry was tried.
    if (status == TBS_ST_OK && failed != 0) {
        if (imsg_should_trace(kTag, 1)) {
            imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "ws_load_dir_ents \"%s\": %d failed.\n",
                              pname.c_str(), static_cast<int>(failed));
        }
        status = TBS_ST_FAILED;
    }
    // A directory is marked passed and gets its end notification only on success; otherwise it is
    // marked failed with no end notification.
    if (status == TBS_ST_OK) {
        mark_visited(handle, pname, 0);
        status = notify(handle, false, &ws_load_observer_t::load_dir_ents_end, pname.c_str());
    } else {
        mark_visited(handle, pname, 1);
    }
    if (target_dir != nullptr) ws_pop_active_dir_slink(handle);
    // A read error is returned ahead of any later status.
    return read_status != TBS_ST_OK ? read_status : status;
}

// The caller supplies dir_buffer of kPnameSize and leaf_buffer of kLeafSize bytes; they receive
// the scope's parent directory and leaf.
tbs_status_t ws_load_one_scope_int(const char *source, char *dir_buffer, ws_h_t *handle, int no_descend,
                                   const view_frz_load_scope_info_t *scope, const tbs_oid_t *version,
                                   char *leaf_buffer, view_fhandle_t *out) {
    ws_internal::trace_called(kTag, "ws_load_one_scope_int");
    const char *pname = scope->scope;
    if (imsg_should_trace(kTag, 4)) {
        char oid[TBS_ID_STR_SIZE];
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "scope path %s oid %s\n", pname,
                          tbs_uuid_to_str(&scope->oid, oid));
    }
    // A scope must start with a separator and hold more than it: "\\" alone or "vob\\x" is
    // rejected.
    if (!is_sep(pname[0]) || pname[1] == '\0') {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgNotFullPname, pname, '\\');
        return TBS_ST_FAILED;
    }
    // A scope (a load rule, or an alias the server gave) is loaded only inside the view.
    if (ws_wso_pname_ok(pname) == 0) {
        ws_internal::warn_outside_view(pname);
        // A scope outside the view is warned about and treated as loaded.
        return TBS_ST_OK;
    }
    // The stack of active link directories is emptied at the start of each scope.
    ws_reset_active_dir_slinks(handle);
    view_fhandle_t dir_fhandle{};
    uint32_t detail = 0;
    // The leading separator is skipped before the pathname is resolved to its directory handle and
    // leaf.
    tbs_status_t status = ws_pname_to_dir_item_ext(handle, pname + 1, &dir_fhandle, &detail, kPnameSize, dir_buffer,
                                                   kLeafSize, leaf_buffer);
    if (status != TBS_ST_OK) return status;
    // A scope already visited, for example through another scope, returns OK without loading.
    if (visited(handle, join(dir_buffer, leaf_buffer))) return TBS_ST_OK;
    // One transfer cache serves the whole scope walk and is freed when it returns.
    ws_xfer_cache_t *cache = nullptr;
    int is_dir = 0;
    int valid = 0;
    status = ws_load_one_object(handle, no_descend, &dir_fhandle, dir_buffer, leaf_buffer, version, source, &is_dir,
                                nullptr, out, &valid, &cache);
    ws_xfer_free_cache(cache);
    // A denied scope in a VOB that skips unreadable objects is marked as passed and returns OK.
    if (status == TBS_ST_NO_PERMISSION) {
        if (skips_unreadable(valid != 0 ? out : &dir_fhandle) != 0) {
            mark_visited(handle, join(dir_buffer, leaf_buffer), 0);
            return TBS_ST_OK;
        }
    }
    return status;
}

tbs_status_t ws_load_one_scope(const char *source, ws_h_t *handle, const view_frz_load_scope_info_t *scope,
                               const tbs_oid_t *version) {
    ws_internal::trace_called(kTag, "ws_load_one_scope");
    if (imsg_should_trace(kTag, 3)) {
        char oid[TBS_ID_STR_SIZE];
        char vob[TBS_ID_STR_SIZE];
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL,
                          "Loading scope pname %s oid %s vob %s flags 0x%x gn %u (op gn %u)\n", scope->scope,
                          tbs_uuid_to_str(&scope->oid, oid), tbs_uuid_to_str(&scope->replica, vob), scope->flags,
                          scope->generation, handle->load_generation);
    }
    int automatic_flag = 0;
    ws_get_is_automatic_view(handle, &automatic_flag);
    // Generation numbers count only in an automatic view's own updates.
    const bool generations = automatic_flag != 0 && !prefs(handle, WS_LOAD_PREF_AUTOMATIC_SURGICAL_UPDATE);
    // A skipped scope returns TBS_ST_SERVER_BUSY with no begin or end notification and with
    // cur_scope unchanged.
    if (generations && ws_auto_scope_skipped(handle, scope) != 0) return TBS_ST_SERVER_BUSY;
    if (imsg_should_trace(kTag, 3)) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "now evaluating scope\n");
        ws_print_prefs(handle);
    }
    // cur_scope holds this scope for the whole load and is cleared after the end notification. The
    // skip cache starts empty for each scope.
    handle->cur_scope = *scope;
    t_skip_cache.clear();
    const bool automatic_scope = ws_is_automatic_scope(scope) != 0;
    tbs_status_t status = generations ? begin_auto_scope(handle, automatic_scope)
                                      : notify(handle, false, &ws_load_observer_t::load_scope_begin, scope->scope);
    char dir[kPnameSize] = "";
    char leaf[kLeafSize] = "";
    view_fhandle_t fhandle{};
    // The automatic scope is loaded by its own routine; any failed object in it fails the scope.
    if (status == TBS_ST_OK && automatic_scope) {
        unsigned int failed = 0;
        status = ws_load_automatic_scope(scope, handle, &failed);
        if (status == TBS_ST_OK && failed != 0) status = TBS_ST_FAILED;
    } else if (status == TBS_ST_OK) {
        // A scope is always loaded with descent, whatever the preferences say about no-descend.
        status = ws_load_one_scope_int(source, dir, handle, 0, scope, version, leaf, &fhandle);
    }
    tbs_status_t stamp = TBS_ST_OK;
    // The scope is stored with the current load generation, which auto_changed later compares
    // against. A stamp failure is reported and replaces an OK status after the end notification.
    if (status == TBS_ST_OK && generations) {
        view_frz_load_scope_info_t stamped = *scope;
        stamped.generation = handle->load_generation;
        stamp = view_frz_set_load_scope(handle->view_h, reinterpret_cast<const tbs_oid_t *>(&scope->oid), scope->scope,
                                        &scope->replica, &stamped);
        if (stamp != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, view_catalog(), automatic_scope ? kMsgCantStampAutomatic : kMsgCantStampScope,
                       tbs_strerror(stamp));
        }
    }
    int skipped = 0;
    if (status != TBS_ST_OK) {
        // A denied scope counts as skipped and OK when its lookup also fails with that detail bit.
        // Otherwise the error is reported, unless the load was cancelled.
        ws_lookup_outcome_t outcome{};
        if (status == TBS_ST_NO_PERMISSION &&
            ws_lookup_pn_internal(handle, scope->scope + 1, 0, 1, &outcome) != TBS_ST_OK &&
            (outcome.detail & 0x100000) != 0) {
            skipped = 1;
            status = TBS_ST_OK;
        } else if (handle->cancelled == 0) {
            imsg_print(IMSG_ERROR, view_catalog(), kMsgErrorsLoading, scope->scope);
        }
    }
    // Every path past the skip check sends the end notification, even when the begin notification
    // failed.
    const tbs_status_t ended = notify(handle, false, &ws_load_observer_t::load_scope_end, scope->scope, skipped);
    handle->cur_scope = view_frz_load_scope_info_t{};
    if (status == TBS_ST_OK) status = stamp;
    // The load status comes first, then the stamp, then the end notification.
    return status != TBS_ST_OK ? status : ended;
}

}  // extern "C"
