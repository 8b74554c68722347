// Derived objects on the client side: the process's view, pass-throughs to the VOB library,
// wink-in into a dynamic view, and the directories a wink-in needs.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cm/cm_do.h"
#include "cm_view_peers.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/pfm.h"
#include "kssvclib/strutl.h"
#include "ntcompatlib/unix_nt.h"
#include "ntcompatlib/unix_nt_dir.h"
#include "tbssvclib/tbs_msg.h"

namespace {

// Buffer sizes for view information and path parts; the tag buffer also bounds what
// cm_do_currview_connect copies into the caller's tag.
constexpr size_t kTagSize = 256;
constexpr size_t kPathSize = 1024;
constexpr size_t kHostSize = 256;
constexpr size_t kLeafSize = 256;
constexpr const char *kTraceTag = "cm_do";

const imsg_msg_table_t *catalog() { return _cm_do_cm_msg_table_adr(); }

// The view information of the process's view, or of a pathname's.
struct ViewInfo {
    char tag[kTagSize] = "";
    char stg[kPathSize] = "";
    char host[kHostSize] = "";
    char host_stg[kPathSize] = "";
    tbs_uuid_t uuid{};
};

tbs_status_t connect(const ViewInfo &info, view_clnt_h_t **view) {
    // The view client is reached through a weak symbol; without it this reports not applicable
    // instead of calling through null. Transport 1 matches cm_view::handle_by_uuid.
    if (view_get_handle_config == nullptr) return TBS_ST_NOT_APPLICABLE;
    return view_get_handle_config(info.stg, info.host, info.host_stg, &info.uuid, 1, view);
}

// The view handle of a wink-in, released (interrupts inhibited) on every road out.
struct Handle {
    Handle() = default;
    // Copying is deleted so the handle is freed once, by the one destructor that owns it.
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle() {
        if (view == nullptr) return;
        // The release runs with interrupts inhibited for the lifetime of this guard.
        pfm::Inhibited inhibited;
        cm_view::free_handle(view);
    }
    view_clnt_h_t *view = nullptr;
};

// A name beside pname that nothing uses yet, to keep what is at pname while the wink-in runs.
std::string aside_name(const std::string &pname) {
    // For out.o in process 42 the first try is out.o.winkin.42, then out.o.winkin.42.1, .2 and so
    // on while each name is present.
    const std::string base = pname + ".winkin." + std::to_string(getpid());
    std::string name = base;
    for (int n = 1; unix_nt_access(name.c_str(), 0) == 0; ++n) name = base + "." + std::to_string(n);
    // The access call that ended the loop failed and set errno; it is cleared so callers reading
    // errno later do not see that expected miss.
    errno = 0;
    return name;
}

// Wink-in up to the view call: each failure printed (with text 5 after it) as 1001.
class Winkin {
public:
    Winkin(const tbs_oid_t *do_oid, const char *pname) : do_oid_(do_oid), pname_(pname) {}

    tbs_status_t run() {
        if (!prepare()) {
            // Whatever prepare moved aside goes back before the failure is reported; the detailed
            // cause was already printed by prepare.
            restore();
            imsg_print(IMSG_ERROR, catalog(), CM_DO_MSG_CANT_WINK_IN, pname_);
            return TBS_ST_FAILED;
        }
        // The wink-in lands in the directory whose file handle prepare fetched, under the leaf
        // name.
        const tbs_status_t status =
            view_wink_in != nullptr ? view_wink_in(handle_.view, &dir_handle_, leaf_, do_oid_) : TBS_ST_NOT_APPLICABLE;
        if (status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, catalog(), CM_DO_MSG_WINKIN_FAILED, pname_, tbs_strerror(status));
            restore();
            return TBS_ST_FAILED;
        }
        // The moved-aside file is removed only after success; failing to remove it is a warning,
        // and the wink-in still counts as done.
        if (!aside_.empty() && fileutl_rm(aside_.c_str(), 2) != 0) {
            imsg_print(IMSG_WARNING, catalog(), CM_DO_MSG_CANT_REMOVE, aside_.c_str(), imsg_strerror(errno));
        }
        int snapshot = 0;
        // The view's name cache for the leaf in its directory is invalidated using the tag,
        // replica uuid and directory OID gathered in prepare; a failure here is only a warning.
        const tbs_status_t invalidated =
            view_inval_name_oid != nullptr
                ? view_inval_name_oid(info_.tag, &replica_, &dir_vstat_.obj_oid, leaf_, 0, &snapshot)
                : TBS_ST_NOT_APPLICABLE;
        if (invalidated != TBS_ST_OK) {
            imsg_print(IMSG_WARNING, catalog(), CM_DO_MSG_CANT_INVALIDATE, leaf_, dir_, tbs_strerror(invalidated));
        }
        imsg_print(IMSG_PLAIN, catalog(), CM_DO_MSG_WINKED_IN, pname_);
        return TBS_ST_OK;
    }

private:
    bool prepare() {
        // A pathname whose directory or leaf does not fit its buffer is rejected before any view
        // call.
        if (fileutl_strip_leaf(pname_, sizeof dir_, dir_, sizeof leaf_, leaf_) != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TOO_LONG);
            return false;
        }
        // A bare leaf such as out.o has an empty directory part, which stands for the working
        // directory.
        if (dir_[0] == '\0') std::strcpy(dir_, ".");
        tbs_status_t status = view_get_view_info != nullptr
                                  ? view_get_view_info(dir_, 0, info_.tag, sizeof info_.tag, info_.stg,
                                                       sizeof info_.stg, info_.host, sizeof info_.host,
                                                       info_.host_stg, sizeof info_.host_stg, &info_.uuid)
                                  : TBS_ST_NOT_APPLICABLE;
        if (status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, catalog(), CM_DO_MSG_NO_DESTINATION_VIEW, dir_, tbs_strerror(status));
            return false;
        }
        // On failure the pointer is reset to null so the Handle destructor frees nothing.
        if (connect(info_, &handle_.view) != TBS_ST_OK) {
            handle_.view = nullptr;
            imsg_print(IMSG_ERROR, catalog(), CM_DO_MSG_CANT_CONNECT, info_.stg);
            return false;
        }
        status = view_get_fhandle_vobextpn != nullptr ? view_get_fhandle_vobextpn(dir_, 0, &dir_handle_)
                                                      : TBS_ST_NOT_APPLICABLE;
        if (status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, catalog(), CM_DO_MSG_NO_FHANDLE, dir_, tbs_strerror(status));
            return false;
        }
        tbs_oid_t vob_oid{};
        // The directory's vstat and replica uuid are kept for the cache invalidation in run().
        status = view_get_xstat_vobextpn != nullptr
                     ? view_get_xstat_vobextpn(dir_, 0, &dir_vstat_, &vob_oid, nullptr, nullptr, &replica_)
                     : TBS_ST_NOT_APPLICABLE;
        if (status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, catalog(), CM_DO_MSG_NO_XSTAT, dir_, tbs_strerror(status));
            return false;
        }
        // Clearing the destination comes last, so nothing is moved aside unless every view query
        // succeeded.
        return clear_destination();
    }

    // What is at the pathname goes aside until the wink-in has succeeded.
    bool clear_destination() {
        // errno is cleared first so the test below reads only what the existence check set.
        errno = 0;
        // Not existing with ENOENT means an empty destination and nothing to move; any other errno
        // is an error.
        if (fileutl_exists(pname_, 0) == 0) {
            if (errno != ENOENT) {
                imsg_print(IMSG_ERROR, catalog(), CM_DO_MSG_CANT_CHECK_EXISTENCE, pname_, imsg_strerror(errno));
                return false;
            }
            errno = 0;
            return true;
        }
        const std::string aside = aside_name(pname_);
        if (unix_nt_rename(pname_, aside.c_str()) != 0) {
            imsg_print(IMSG_ERROR, catalog(), CM_DO_MSG_CANT_REMOVE, pname_, imsg_strerror(errno));
            return false;
        }
        // aside_ is set only after the rename succeeded, so restore() renames back only what was
        // really moved.
        aside_ = aside;
        return true;
    }

    // Puts back what was at the pathname.
    void restore() {
        if (aside_.empty()) return;
        // aside_ is kept if the rename back fails, so the moved file stays under its aside name.
        if (unix_nt_rename(aside_.c_str(), pname_) == 0) aside_.clear();
    }

    const tbs_oid_t *do_oid_;
    const char *pname_;
    char dir_[kPathSize] = "";
    char leaf_[kLeafSize] = "";
    ViewInfo info_;
    Handle handle_;
    view_fhandle_t dir_handle_{};
    view_vstat_t dir_vstat_{};
    tbs_uuid_t replica_{};
    std::string aside_;
};

// Tracing turns on only at verbosity 3 or above and when the cm_do tag is enabled for tracing.
bool tracing() { return imsg_get_desired_verbosity() >= 3 && imsg_should_trace(kTraceTag, 3) != 0; }

bool is_separator(char c) { return c == '/' || c == '\\'; }

tbs_status_t create_junk_dirs(const char *pname, cm_do_junk_dir_hook_t hook, const char *view_tag,
                              const tbs_oid_t *vob_oid, void *arg) {
    const bool trace = tracing();
    if (trace) imsg_print(IMSG_TRACE, nullptr, IMSG_LITERAL, "cm_do_create_junk_dirs (%s)...\n", pname);
    char partial[kPathSize] = "";
    size_t used = 0;
    const int length = static_cast<int>(std::strlen(pname));
    int cursor = 0;
    // The walk stops at the end or when the cursor sits on a final separator, so a trailing slash
    // adds no empty component.
    while (cursor < length && !(is_separator(pname[cursor]) && cursor + 1 == length)) {
        const int next = cursor + 1 < length ? fileutl_find_pname_sep_left(pname, cursor + 1) : -1;
        const int end = next < 0 ? length : next;
        // Each slice runs from the cursor up to the next separator index the finder returns, or to
        // the end when it returns a negative value, and is appended to partial.
        const std::string component(pname + cursor, static_cast<size_t>(end - cursor));
        // Once partial fills its buffer no further slices are appended, so later checks repeat on
        // the truncated prefix.
        if (used + 1 < sizeof partial) {
            strutl_ncpy_buf(sizeof partial - used, partial + used, component.c_str(), sizeof partial - used - 1);
            used = std::strlen(partial);
        }
        cursor = end;
        if (trace) imsg_print(IMSG_TRACE, nullptr, IMSG_LITERAL, "Stating partial path %s...\n", partial);
        errno = 0;
        // Existing prefixes are skipped: they are neither created, passed to the hook nor
        // reported.
        if (unix_nt_access(partial, 0) == 0) continue;
        if (trace) imsg_print(IMSG_TRACE, nullptr, IMSG_LITERAL, "Partial path missing, will try to create it...\n");
        if (errno != ENOENT) {
            imsg_print_shared(IMSG_ERROR, "cm/cm_do", _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_ACCESS, partial,
                              imsg_strerror(errno));
            return TBS_ST_FAILED;
        }
        errno = 0;
        if (unix_nt_mkdir(partial, 0777) != 0) {
            const int error = errno;
            // EEXIST with the path now present means it appeared between the check and mkdir,
            // which is accepted.
            if (!(error == EEXIST && unix_nt_access(partial, 0) == 0)) {
                imsg_print_shared(IMSG_ERROR, "cm/cm_do", _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_MKDIR, partial,
                                  imsg_strerror(error));
                return TBS_ST_FAILED;
            }
        }
        // The hook runs once for each directory this call created, in order from the outermost
        // down.
        if (hook != nullptr) hook(partial, view_tag, vob_oid, arg);
        imsg_print(IMSG_PLAIN, catalog(), CM_DO_MSG_CREATED_DIR, partial);
    }
    return TBS_ST_OK;
}

}  // namespace

extern "C" {

tbs_status_t cm_do_currview_connect(struct view_handle **view, char *tag) {
    *view = nullptr;
    ViewInfo info;
    tbs_status_t status = view_current_view_info != nullptr
                              ? view_current_view_info(info.tag, sizeof info.tag, info.stg, sizeof info.stg, info.host,
                                                       sizeof info.host, info.host_stg, sizeof info.host_stg,
                                                       &info.uuid)
                              : TBS_ST_NOT_APPLICABLE;
    // When the current-view query is not applicable, the view of the working directory is tried
    // next.
    if (status == TBS_ST_NOT_APPLICABLE) {
        status = view_cdview_view_info != nullptr
                     ? view_cdview_view_info(info.tag, sizeof info.tag, info.stg, sizeof info.stg, info.host,
                                             sizeof info.host, info.host_stg, sizeof info.host_stg, &info.uuid)
                     : TBS_ST_NOT_APPLICABLE;
        // A working directory outside any view is answered 1011 by the driver.
        if (status == TBS_ST_NOT_APPLICABLE || status == TBS_ST_NOT_IN_VIEW) {
            imsg_print(IMSG_ERROR, catalog(), CM_DO_MSG_NO_CURRENT_VIEW);
            return TBS_ST_FAILED;
        }
    }
    // Any other failure from either query ends here with a separate message.
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog(), CM_DO_MSG_NO_CURRENT_VIEW_INFO);
        return TBS_ST_FAILED;
    }
    view_clnt_h_t *handle = nullptr;
    if (connect(info, &handle) != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog(), CM_DO_MSG_CANT_CONNECT, info.stg);
        return TBS_ST_FAILED;
    }
    *view = handle;
    // The tag is copied with its terminator, so the caller's buffer must hold up to kTagSize
    // bytes.
    std::memcpy(tag, info.tag, std::strlen(info.tag) + 1);
    return TBS_ST_OK;
}

tbs_status_t cm_do_get_info(vob_vob_h_t vobh, tbs_dbid_t object, stg_area_t area, tbs_dbid_t **dirs, char ***names,
                            int *count, tbs_oid_t *oid, tbs_boolean_t *shared, tbs_boolean_t *has_data,
                            tbs_dbid_t *pool) {
    // The one argument not exposed here is passed as null.
    return vob_do_get_info(vobh, object, area, dirs, names, count, oid, nullptr, shared, has_data, pool);
}

tbs_status_t cm_do_next_named_hash_do(vob_vob_h_t vobh, tbs_dbid_t directory, const char *name, uint32_t selector_a,
                                      uint32_t selector_b, const tbs_cr_dep_hash_t *hashes, int hash_count,
                                      ob_cursor_t **cursor, tbs_dbid_t *object) {
    return vob_do_next_named_hash_do(vobh, directory, name, selector_a, selector_b, hashes, hash_count, cursor, object);
}

tbs_status_t cm_do_winkin(const tbs_oid_t *do_oid, const char *pname) {
    // The Winkin lives on the stack, so its view handle is released when this call returns.
    Winkin winkin(do_oid, pname);
    return winkin.run();
}

tbs_status_t cm_do_create_junk_dirs_without_hook(const char *pname) {
    return create_junk_dirs(pname, nullptr, nullptr, nullptr, nullptr);
}

tbs_status_t cm_do_create_junk_dirs_with_hook(const char *pname, cm_do_junk_dir_hook_t hook, const char *view_tag,
                                              const tbs_oid_t *vob_oid, void *arg) {
    // The hook variant requires a hook, view tag and VOB OID; only arg may be null.
    if (hook == nullptr) pfm_assert_fail("post_creation_hook != NULL", __FILE__, __LINE__);
    if (view_tag == nullptr) pfm_assert_fail("view_tag_name != NULL", __FILE__, __LINE__);
    if (vob_oid == nullptr) pfm_assert_fail("vob_oid_p != NULL", __FILE__, __LINE__);
    return create_junk_dirs(pname, hook, view_tag, vob_oid, arg);
}

}  // extern "C"
