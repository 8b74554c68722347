// Pathnames of config-record tools: view-relative pathnames, and the set view made to match
// the working directory's view.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "cm/cm_cr.h"
#include "cm/cr_utl.h"
#include "cm_view_peers.h"
#include "tbssvclib/tbs_msg.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_pname.h"
#include "vobstorlib/obj_pname.h"
#include "vobstorlib/vob_resolve.h"
#include "vvfsclilib/vvfs.h"

namespace {

// Size of the leaf, object-pathname and result buffers; a name that does not fit fails with
// TBS_ST_NAME_TOO_LONG rather than being cut short.
constexpr size_t kPathSize = 1024;

// Copies text with its terminator only when it fits in size bytes: a 1024-byte buffer takes at
// most 1023 characters. On false the buffer is left untouched.
bool copy_text(const char *text, size_t size, char *buffer) {
    const size_t length = std::strlen(text);
    if (length >= size) return false;
    std::memcpy(buffer, text, length + 1);
    return true;
}

// The view's tag: the working directory's view, else the set view.
tbs_status_t current_view_tag(size_t size, char *tag) {
    // An absent entry point counts as TBS_ST_NOT_APPLICABLE, the same as having no
    // working-directory view, so the set view is tried next.
    tbs_status_t status =
        view_cdview_view_info != nullptr
            ? view_cdview_view_info(tag, size, nullptr, 0, nullptr, 0, nullptr, 0, nullptr)
            : TBS_ST_NOT_APPLICABLE;
    // Any other answer, failures included, is final; only not-applicable falls through to the set
    // view.
    if (status != TBS_ST_NOT_APPLICABLE) return status;
    return view_current_view_info != nullptr
               ? view_current_view_info(tag, size, nullptr, 0, nullptr, 0, nullptr, 0, nullptr)
               : TBS_ST_NOT_APPLICABLE;
}

}  // namespace

extern "C" {

/* The object's pathname relative to its view's root ("\" separated); see cr_utl.h. */
tbs_status_t cr_utl_abspname_to_viewrel(const char *pname, vob_vob_h_t vobh, tbs_dbid_t dbid, const char *leaf,
                                        const char *obj_pname, const char *view_tag, int lookup_mode, size_t size,
                                        char *buffer) {
    char leaf_copy[kPathSize] = "";
    // When the caller already knows the VOB, the directory dbid and the leaf, nothing is resolved
    // and the leaf is only copied.
    if (vobh != nullptr && dbid != 0 && leaf != nullptr) {
        if (!copy_text(leaf, sizeof leaf_copy, leaf_copy)) return TBS_ST_NAME_TOO_LONG;
    } else {
        struct stat info {};
        // Only an existing path that is not a directory is split as a plain object. A path that
        // stat cannot read, or a directory, goes through the directory split.
        const bool plain_file = pname != nullptr && ::stat(pname, &info) == 0 && !S_ISDIR(info.st_mode);
        const tbs_status_t status =
            plain_file ? vob_resolve_do_split_name(pname, lookup_mode, 0, &vobh, &dbid, sizeof leaf_copy, leaf_copy)
                       : vob_resolve_dir_split_name(pname, lookup_mode, 0, &vobh, &dbid, sizeof leaf_copy, leaf_copy);
        if (status != TBS_ST_OK) return status;
    }
    char tag[256] = "";
    // A given tag is used as is; otherwise the tag of the working directory's view, or else of the
    // set view, is looked up.
    if (view_tag != nullptr) {
        if (!copy_text(view_tag, sizeof tag, tag)) return TBS_ST_NAME_TOO_LONG;
    } else if (const tbs_status_t status = current_view_tag(sizeof tag, tag); status != TBS_ST_OK) {
        return status;
    }
    char path[kPathSize] = "";
    // A given object pathname saves the VOB lookup; otherwise the VOB is asked for the pathname as
    // seen in the tag's view.
    if (obj_pname != nullptr) {
        if (!copy_text(obj_pname, sizeof path, path)) return TBS_ST_NAME_TOO_LONG;
    } else if (const tbs_status_t status = vob_obj_to_pname(vobh, dbid, tag, lookup_mode, 0, sizeof path, path);
               status != TBS_ST_OK) {
        return status;
    }
    tbs_strip_ver_ext_chars(path);
    // Split off the last component; a "." component is dropped, an empty directory is ".".
    char *last = std::strrchr(path, '\\');
    char *slash = std::strrchr(path, '/');
    // Either separator may end the directory; the later of the two wins, so "\a/b" splits before
    // "b".
    if (slash != nullptr && (last == nullptr || slash > last)) last = slash;
    const char *component = last != nullptr ? last + 1 : path;
    char result[kPathSize] = "";
    // Worked cases: "\x" gives "\" and then "\x", with no doubled separator; "x" gives ".\x";
    // "\vobs\src\." gives "\vobs\src" with the dot dropped.
    if (last == nullptr || last == path) {
        std::snprintf(result, sizeof result, "%s", last == path ? "\\" : ".");
    } else {
        *last = '\0';
        std::snprintf(result, sizeof result, "%s", path);
    }
    // written holds the length the snprintf calls would produce, so an overflow shows up in the
    // single check after the leaf is added.
    int written = static_cast<int>(std::strlen(result));
    if (std::strcmp(component, ".") != 0 && component[0] != '\0') {
        written = std::snprintf(result + written, sizeof result - written, "%s%s", result[written - 1] == '\\' ? "" : "\\",
                                component) + written;
    }
    // The leaf from the split, or the caller's leaf, always goes last, after the directory part.
    if (leaf_copy[0] != '\0') {
        written = std::snprintf(result + written, sizeof result - written, "\\%s", leaf_copy) + written;
    }
    if (written >= static_cast<int>(sizeof result)) return TBS_ST_NAME_TOO_LONG;
    char root[kPathSize] = "";
    if (const tbs_status_t status = tbs_view_root(root, sizeof root, tag); status != TBS_ST_OK) return status;
    const size_t root_length = std::strlen(root);
    // The view root prefix is stripped only when the result starts with it; otherwise the whole
    // result is returned.
    const char *relative = std::strncmp(result, root, root_length) == 0 ? result + root_length : result;
    return copy_text(relative, size, buffer) ? TBS_ST_OK : TBS_ST_NAME_TOO_LONG;
}

// Makes the working directory's view the set view when the two differ. Each case with nothing to
// do returns TBS_ST_OK: not under a view root, no working-directory view, a non-zero snapshot
// flag, or views already equal.
tbs_status_t cr_utl_require_set_view_if_cdview(void) {
    tbs_status_t status = TBS_ST_OK;
    // The root is opened only to learn whether the process sits under a view root, and it is
    // closed at once.
    vvfs_root_t root = vvfs_view_root_open_sil(&status, 1);
    if (root == nullptr) return status == TBS_ST_NOT_FOUND || status == TBS_ST_NOT_APPLICABLE ? TBS_ST_OK : status;
    vvfs_view_root_close(root);
    char cd_tag[256] = "";
    tbs_uuid_t cd_view{};
    // A missing entry point, or no working-directory view, ends quietly with success.
    if (view_cdview_view_info == nullptr ||
        view_cdview_view_info(cd_tag, sizeof cd_tag, nullptr, 0, nullptr, 0, nullptr, 0, &cd_view) != TBS_ST_OK) {
        return TBS_ST_OK;
    }
    view_clnt_h_t *view = nullptr;
    status = view_get_handle_by_tag != nullptr ? view_get_handle_by_tag(cd_tag, 1, &view) : TBS_ST_NOT_APPLICABLE;
    // Failing to reach the view is reported and returned, unlike the earlier lookups, which end
    // quietly.
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _cm_cr_cm_msg_table_adr(), CM_CR_MSG_CANT_CONTACT_VIEW, cd_tag);
        return status;
    }
    int snapshot = 0;
    status = view_ws_is_ws_view != nullptr ? view_ws_is_ws_view(view, &snapshot) : TBS_ST_NOT_APPLICABLE;
    // The handle is freed before the status is checked, so both outcomes release it.
    cm_view::free_handle(view);
    if (status != TBS_ST_OK) {
        imsg_print_shared(IMSG_ERROR, "cm/cr_utl", _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED,
                          "view_ws_is_ws_view", tbs_strerror(status));
        return status;
    }
    if (snapshot != 0) return TBS_ST_OK;
    char set_tag[256] = "";
    tbs_uuid_t set_view{};
    status = view_current_view_info != nullptr
                 ? view_current_view_info(set_tag, sizeof set_tag, nullptr, 0, nullptr, 0, nullptr, 0, &set_view)
                 : TBS_ST_NOT_APPLICABLE;
    // The two views are compared by uuid, not by tag.
    if (status == TBS_ST_OK && tbs_uuid_eq(&cd_view, &set_view)) return TBS_ST_OK;
    // When the set view cannot be read, the messages are skipped but the working directory's view
    // is still made the set view.
    if (status == TBS_ST_OK) {
        imsg_print(IMSG_PLAIN, _cr_utl_cm_msg_table_adr(), CR_UTL_MSG_WD_VIEW_NOT_SET_VIEW, cd_tag, set_tag);
        imsg_print(1, _cr_utl_cm_msg_table_adr(), CR_UTL_MSG_WILL_SET_VIEW, cd_tag);
    }
    return view_set_current_view != nullptr ? view_set_current_view(cd_tag) : TBS_ST_NOT_APPLICABLE;
}

}  // extern "C"
