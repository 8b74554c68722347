// View creation and deletion.
#include "viewclilib/view_create.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "kssvclib/clock.h"
#include "kssvclib/credutl_string.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/imsg.h"
#include "kssvclib/pfm.h"
#include "kssvclib/server_fsobj.h"
#include "kssvclib/server_ids.h"
#include "kssvclib/sysutl.h"
#include "ntcompatlib/nt_osinfo.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "tbssvclib/tbs_pname.h"
#include "tbssvclib/tbs_product.h"
#include "view_adm_peers.h"
#include "view_stg_files.h"
#include "viewclilib/view_admin.h"
#include "viewclilib/view_clnt.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_mfs.h"
#include "viewclilib/view_spec.h"
#include "xdrlib/rgy.h"

namespace {

using view_stg_files::item_path;
using view_stg_files::kPathSize;
using view_stg_files::tbs_catalog;
using view_stg_files::view_catalog;

// Tag that tbs_log_int_error and imsg_print_shared attach to their messages; the kMsg values below
// are indexes into view_catalog()'s texts, not status codes.
constexpr const char *kTag = "view";
constexpr int kMsgUnexpectedError = 11;
constexpr int kMsgCreated = 18;
constexpr int kMsgSetSpecFailed = 27;
constexpr int kMsgCantIdle = 86;
constexpr int kMsgInViewRoot = 94;
constexpr int kMsgHostLocalPath = 120;
constexpr int kMsgSymlinkedStorage = 132;
constexpr int kMsgSetIdentity = 150;
constexpr int kMsgStorageInUse = 169;
constexpr int kMsgNoSnapshotConnection = 245;
constexpr int kMsgReadme = 304;
constexpr int kMsgInvalidUuid = 322;
constexpr int kMsgRestrictedHandle = 343;

// Longest host of a definition record, terminator included.
constexpr std::size_t kHostSize = 64;
// move_aside tries the rename up to kRenameAttempts times with a pause of kRenamePauseMicros
// between tries, so it waits 19 pauses of half a second, about 9.5 seconds, before giving up.
constexpr int kRenameAttempts = 20;
constexpr long kRenamePauseMicros = 500000;
// delete_storage polls once a second for the moved storage's ".pid" to vanish, for at most this
// many seconds, and then goes on whether or not it is gone.
constexpr int kPidWaitSeconds = 60;
// server_remove_tree's flags for a view storage.
constexpr int kRemoveTreeFlags = 6;

// Created empty in this order by create_initial_files; readme.txt is then filled and made
// read-only.
const char *const kInitialFiles[] = {"config_spec", ".new_db", "readme.txt"};
// Items of a storage whose network-denied access entries delete_storage strips before it removes
// the tree.
const char *const kNetworkDeniedItems[] = {"readme.txt", "groups.sd", "identity.sd", ".view", ".hostname"};

// Optional callback run once per creation right after the uuid is generated, with the host path
// (null for storage-location creations) and g_uuid_hook_data; set through
// view_create_set_uuid_hook and shared by the whole process.
view_create_uuid_hook_t g_uuid_hook = nullptr;
void *g_uuid_hook_data = nullptr;

// The process's default mode for 0777, without write for others.
mode_t default_mode() { return tbs_fmode_t_to_mode_t(tbs_umask_fmode(0777, 1)) & ~mode_t{0002}; }

// A failed file step: the common message index with the path and the system text.
tbs_status_t file_failure(int index, const std::string &path, int error) {
    // Reports through the shared tbs catalog and maps the error number to a status, so callers can
    // fail in one return; callers pass errno as the argument, so it is read before this function
    // runs.
    imsg_print(IMSG_ERROR, tbs_catalog(), index, path.c_str(), imsg_strerror(error));
    return tbs_errno2status(error);
}

// An administration call that this process cannot make: the administration library is not
// loaded.
tbs_status_t no_administration(int line) {
    // Logs an internal error with the caller's line number and fails; used when administration
    // entry points compare equal to null.
    tbs_log_int_error(kTag, view_catalog(), kMsgUnexpectedError, __FILE__, line, 0);
    return TBS_ST_FAILED;
}

// A definition record whose texts live in the object.
struct Definition {
    // location and host own the texts that info.location and info.host point into, so info is only
    // valid while this Definition lives, and a copy's info would still point at the original's
    // strings.
    std::string location;
    std::string host;
    view_definition_info_t info{};

    // 1084 after the internal-error message for a host that does not fit.
    tbs_status_t fill(const std::string &where, const char *view_host, const tbs_uuid_t &uuid,
                      tbs_text_mode_t text_mode, int32_t cache_size, unsigned int flags, int hijacked_mode) {
        // kHostSize counts the terminator, so a 63-character host is accepted and a 64-character
        // one is refused with TBS_ST_NAME_TOO_LONG before any field changes.
        if (std::strlen(view_host) >= kHostSize) {
            tbs_log_int_error(kTag, tbs_catalog(), TBS_MSG_TOO_LONG, __FILE__, __LINE__, 0);
            return TBS_ST_NAME_TOO_LONG;
        }
        location = where;
        host = view_host;
        // Resets info so a second fill keeps no flag or mode of an earlier call.
        info = view_definition_info_t{};
        info.location = location.data();
        info.host = host.data();
        info.uuid = uuid;
        info.snapshot = (flags & VIEW_CREATE_SNAPSHOT) != 0;
        info.sumview = (flags & VIEW_CREATE_SUMVIEW) != 0;
        info.nshareable_dos = (flags & VIEW_CREATE_NSHAREABLE_DOS) != 0;
        info.webview = (flags & VIEW_CREATE_WEBVIEW) != 0;
        info.automatic = (flags & VIEW_CREATE_AUTOMATIC) != 0;
        // Automatic views also imply symbolic links in the snapshot; e.g. flags of
        // VIEW_CREATE_AUTOMATIC alone set both automatic and snapshot_uses_slinks, though
        // VIEW_CREATE_SNAPSHOT_USES_SLINKS is clear.
        info.snapshot_uses_slinks = (flags & (VIEW_CREATE_SNAPSHOT_USES_SLINKS | VIEW_CREATE_AUTOMATIC)) != 0;
        info.text_mode = text_mode;
        info.cache_size = cache_size;
        info.snapshot_hijacked_mode = hijacked_mode;
        return TBS_ST_OK;
    }
};

// The view-object entry of a new view: the owner in text form and the attribute words of the
// flags.
tbs_status_t add_view_object(const credutl_sid_credentials_t &owner, const tbs_uuid_t &uuid, const char *host,
                             const char *host_path, unsigned int flags) {
    // The registry call takes the owner in text form, so the SID credentials are converted first;
    // a conversion failure returns its status without a message.
    credutl_string_credentials_t text{};
    tbs_status_t status = credutl_sid_credentials_to_string_credentials(&owner, &text);
    if (status != TBS_ST_OK) return status;
    // At most four words, one per flag tested below; e.g. snapshot plus automatic gives count 2
    // with "snapshot" then "automatic".
    const char *words[4];
    u_int count = 0;
    if ((flags & VIEW_CREATE_SNAPSHOT) != 0) words[count++] = "snapshot";
    if ((flags & VIEW_CREATE_SUMVIEW) != 0) words[count++] = "sumview";
    if ((flags & VIEW_CREATE_AUTOMATIC) != 0) words[count++] = "automatic";
    if ((flags & VIEW_CREATE_WEBVIEW) != 0) words[count++] = "webview";
    // Registers the view with its uuid, host and host path; only this call's failure is reported
    // here.
    status = rgy_add_view_object(nullptr, &text, &uuid, host, host_path, count, words);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CALL_FAILED, "rgy_add_view_object", tbs_strerror(status));
    }
    return status;
}

void remove_view_object(const tbs_uuid_t &uuid) {
    // The removal's status is discarded; this runs only during rollback, where nothing more could
    // be done with it.
    rgy_remove_by_uuid(RGY_CLASS_VIEW_OBJECT, 0, nullptr, RGY_ITEM_VIEW_UUID, &uuid);
}

// The identity, ".s" and the definition file of a storage.
tbs_status_t init_storage(const char *stg_path, const credutl_sid_credentials_t &owner,
                          const view_definition_info_t &info, mode_t mode, const char *alt_priv_path) {
    // Sets the owner identity on the storage, passing whether the mode grants group write (bit
    // 0020).
    if (server_set_ids_flag(stg_path, &owner, (mode & 0020) != 0) != 0) {
        const int error = errno;
        imsg_print(IMSG_ERROR, view_catalog(), kMsgSetIdentity, imsg_strerror(error));
        return tbs_errno2status(error);
    }
    // A non-empty alternate private path is refused only after the identity is set; for a
    // host-path creation the rollback then removes the storage.
    if (alt_priv_path != nullptr && *alt_priv_path != '\0') {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgSymlinkedStorage);
        return TBS_ST_INVALID_ARG;
    }
    // ".s" is made as a directory (last argument 1, as for stg_path in view_create_from_hostpaths)
    // with the storage's owner and mode before the definition is written.
    const std::string private_dir = item_path(stg_path, ".s");
    if (server_create_fsobj(private_dir.c_str(), &owner, mode, 1) != 0) {
        return file_failure(TBS_MSG_CANT_MKDIR, private_dir, errno);
    }
    return view_set_definition_info(stg_path, &owner, &info);
}

// "config_spec", ".new_db" and "readme.txt" with its warning, which nobody may then write.
tbs_status_t create_initial_files(const char *stg_path, const credutl_sid_credentials_t &owner, mode_t mode) {
    // Files drop the execute bits; e.g. mode 0775 gives file_mode 0664.
    const mode_t file_mode = mode & ~mode_t{0111};
    for (const char *leaf : kInitialFiles) {
        const std::string path = item_path(stg_path, leaf);
        if (server_create_fsobj(path.c_str(), &owner, file_mode, 0) != 0) {
            return file_failure(TBS_MSG_CANT_CREATE, path, errno);
        }
    }
    // readme.txt was created empty in the loop above; it is reopened for writing and filled with
    // the catalog's readme text.
    const std::string readme = item_path(stg_path, "readme.txt");
    std::FILE *file = unix_nt_fopen(readme.c_str(), "w");
    if (file == nullptr) return file_failure(TBS_MSG_CANT_OPEN, readme, errno);
    const char *text = view_catalog()->texts[kMsgReadme];
    const bool written = std::fputs(text, file) >= 0;
    // errno is saved right after fputs because fclose may change it; a failed write reports the
    // saved value, a failed close the errno fclose left.
    const int error = errno;
    if (unix_nt_fclose(file) != 0 || !written) return file_failure(TBS_MSG_CANT_WRITE, readme, written ? errno : error);
    // Clears every write bit; e.g. file_mode 0664 becomes 0444, so the text stays as written.
    if (server_protect_fsobj(readme.c_str(), nullptr, -1, file_mode & ~mode_t{0222}, 0) != 0) {
        return file_failure(TBS_MSG_CANT_CHMOD, readme, errno);
    }
    return TBS_ST_OK;
}

// Sets the product's default config spec through a new handle on the view (message 27 on
// failure); the handle stays in view for the rollback until the spec is set.
tbs_status_t set_default_spec(const char *gpath, const char *host, const char *host_path, const tbs_uuid_t &uuid,
                              view_clnt_h_t *&view) {
    // The handle lands in the caller's view before anything can fail, so on a later failure the
    // caller's roll_back still finds it, idles its server and frees it.
    tbs_status_t status = view_get_handle_config(gpath, host, host_path, &uuid, 1, &view);
    if (status != TBS_ST_OK) return status;
    char spec[TBS_PRODUCT_PATH_MAX];
    status = tbs_product_dir(spec, "default_config_spec");
    // The product directory lookup and the spec setting share one failure message, and on failure
    // the handle is left in view.
    if (status == TBS_ST_OK) status = view_set_spec(view, spec);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgSetSpecFailed, spec, tbs_strerror(status));
        return status;
    }
    // On success the handle is released and view cleared, so a later roll_back neither idles nor
    // frees it.
    view_free_handle(view);
    view = nullptr;
    return TBS_ST_OK;
}

void print_created(const char *host, const char *host_path) {
    imsg_print(IMSG_PLAIN, view_catalog(), kMsgCreated);
    imsg_print(IMSG_PLAIN, view_catalog(), kMsgHostLocalPath, host, host_path);
}

// Whether dir is the view root of the driver, when one is known.
bool is_view_root(const char *host_path) {
    char root[kPathSize];
    // No known root, through a lookup failure or an empty result, means no check: false is
    // returned and creation goes on.
    if (tbs_view_root(root, sizeof root, "") != TBS_ST_OK || root[0] == '\0') return false;
    char dir[kPathSize];
    // The parent directory of host_path is compared, not host_path itself; a bare leaf such as
    // "v1" yields an empty dir, taken as ".".
    if (fileutl_strip_leaf(host_path, sizeof dir, dir, 0, nullptr) != TBS_ST_OK) return false;
    if (dir[0] == '\0') std::strcpy(dir, ".");
    char absolute_dir[kPathSize];
    char absolute_root[kPathSize];
    // If either path cannot be made absolute, the raw texts are compared instead.
    if (fileutl_abspn(dir, sizeof absolute_dir, absolute_dir) != TBS_ST_OK ||
        fileutl_abspn(root, sizeof absolute_root, absolute_root) != TBS_ST_OK) {
        return fileutl_pname_equal(dir, root) != 0;
    }
    return fileutl_pname_equal(absolute_dir, absolute_root) != 0;
}

// A creation at host paths and what it must undo.
struct HostpathCreation {
    // stg_path, host and host_path are borrowed from view_create_from_hostpaths' caller and must
    // stay valid through run and roll_back.
    const char *stg_path;
    const char *host;
    const char *host_path;
    credutl_sid_credentials_t owner{};
    mode_t mode = 0;
    // uuid_made tells roll_back that steps past the empty directory began; registered that the
    // view object exists; view holds a handle still open from set_default_spec.
    bool uuid_made = false;
    tbs_uuid_t uuid{};
    bool registered = false;
    view_clnt_h_t *view = nullptr;

    tbs_status_t run(const char *alt_priv_path, tbs_text_mode_t text_mode, int no_default_spec, int32_t cache_size,
                     unsigned int flags, int hijacked_mode, tbs_uuid_t *out) {
        // Refused before a uuid is made, so roll_back only removes the still-empty directory with
        // fileutl_rm.
        if (is_view_root(host_path)) {
            imsg_print(IMSG_ERROR, view_catalog(), kMsgInViewRoot);
            return TBS_ST_FAILED;
        }
        tbs_uuid_gen(&uuid);
        uuid_made = true;
        *out = uuid;
        // *out is set before the hook runs, so if the hook changes uuid through its pointer, the
        // storage and registry get the changed value but *out keeps the generated one.
        if (g_uuid_hook != nullptr) g_uuid_hook(&uuid, host_path, g_uuid_hook_data);
        Definition definition;
        // The location text is "host:host_path", e.g. "ws1:/views/v1" for host "ws1" and host path
        // "/views/v1".
        tbs_status_t status = definition.fill(std::string(host) + ":" + host_path, host, uuid, text_mode, cache_size,
                                              flags, hijacked_mode);
        if (status != TBS_ST_OK) return status;
        mode_t storage_mode = mode;
        // Only non-snapshot views take the mode from the environment; base 0 accepts "0750", "488"
        // or "0x1e8" alike, masked to 0777, and the value is recorded in the definition with
        // mode_given set.
        if ((flags & VIEW_CREATE_SNAPSHOT) == 0) {
            const char *forced = std::getenv("HELVANE_MKVIEW_MODE");
            if (forced != nullptr && *forced != '\0') {
                definition.info.mode_given = 1;
                definition.info.mode = static_cast<uint32_t>(std::strtoul(forced, nullptr, 0) & 0777);
                storage_mode = definition.info.mode;
            }
        }
        // Order: identity and definition, registry entry, hostname, files, then spec; registered
        // is set only after add_view_object succeeds, so roll_back removes only an entry that
        // exists.
        status = init_storage(stg_path, owner, definition.info, storage_mode, alt_priv_path);
        if (status != TBS_ST_OK) return status;
        status = add_view_object(owner, uuid, host, host_path, flags);
        if (status != TBS_ST_OK) return status;
        registered = true;
        status = view_set_hostname(host_path, host);
        if (status != TBS_ST_OK) return status;
        status = create_initial_files(stg_path, owner, storage_mode);
        if (status != TBS_ST_OK) return status;
        if (no_default_spec == 0) {
            status = set_default_spec(stg_path, host, host_path, uuid, view);
            if (status != TBS_ST_OK) return status;
        }
        print_created(host, host_path);
        return TBS_ST_OK;
    }

    // Runs on any failure after the storage directory exists; the handle's server is idled before
    // the tree is removed.
    void roll_back() {
        if (view != nullptr) view_server_exit_rmtag(view);
        if (uuid_made) {
            // Once a uuid exists the storage may hold contents, so the whole tree goes; before
            // that only the empty directory is removed.
            server_remove_tree(stg_path, kRemoveTreeFlags);
        } else {
            fileutl_rm(stg_path, 0);
        }
        if (registered) remove_view_object(uuid);
        view_free_handle(view);
        // Cleared so a repeated roll_back does not reach the released handle again.
        view = nullptr;
    }
};

// A creation in a storage location and what it must undo.
struct StglocCreation {
    // uuid is generated by view_create_from_stgloc before run; host points into the caller's host
    // buffer, and host_path points at out_host_path once the storage exists.
    credutl_sid_credentials_t owner{};
    const char *host = nullptr;
    const char *host_path = nullptr;
    tbs_uuid_t uuid{};
    bool created = false;
    bool registered = false;
    view_clnt_h_t *view = nullptr;

    tbs_status_t run(const tbs_uuid_t &stgloc_uuid, const char *stgloc_path, const Definition &definition,
                     mode_t mode, const char *text, size_t host_path_size, char *out_host_path, unsigned int flags,
                     int no_default_spec) {
        // The administration call creates the storage in the location and writes the resulting
        // host path into out_host_path, bounded by host_path_size.
        tbs_status_t status = adm_stg_view_create(host, &stgloc_uuid, stgloc_path, &owner, &definition.info,
                                                  tbs_mode_t_to_fmode_t(mode), text, host_path_size, out_host_path);
        if (status != TBS_ST_OK) return status;
        // created is set only on success, so roll_back asks for deletion only of a storage that
        // exists, and host_path then names it.
        created = true;
        host_path = out_host_path;
        status = add_view_object(owner, uuid, host, host_path, flags);
        if (status != TBS_ST_OK) return status;
        registered = true;
        status = view_set_hostname(host_path, host);
        if (status != TBS_ST_OK) return status;
        if (no_default_spec == 0) {
            // VIEW_NO_GPATH: this client has no path to the storage, so the handle is made from
            // host and host path alone.
            status = set_default_spec(VIEW_NO_GPATH, host, host_path, uuid, view);
            if (status != TBS_ST_OK) return status;
        }
        print_created(host, host_path);
        return TBS_ST_OK;
    }

    // Unlike HostpathCreation, the storage is deleted through the administration call, with the
    // owner and uuid, before the handle's server is idled.
    void roll_back() {
        if (created) adm_stg_view_delete(&owner, &uuid, host_path);
        if (view != nullptr) view_server_exit_rmtag(view);
        if (registered) remove_view_object(uuid);
        view_free_handle(view);
        view = nullptr;
    }
};

// Runs a creation's steps in a cleanup frame: a failure, returned or raised, undoes them.
template <class Creation, class Steps>
tbs_status_t run_undoing(Creation &creation, Steps &&steps) {
    // A returned non-OK status rolls back in the first lambda; a raised failure runs the second
    // lambda as its handler, so each failure rolls back once.
    return pfm::barrier_rethrow(
        [&] {
            const tbs_status_t status = steps();
            if (status != TBS_ST_OK) creation.roll_back();
            return status;
        },
        [&](tbs_status_t) { creation.roll_back(); });
}

// Moves the storage to a free ".tmp" name, trying again while it is in use.
tbs_status_t move_aside(const char *stg_path, char *moved, size_t size) {
    for (int attempt = 1;; ++attempt) {
        // fileutl_rename_unique writes the chosen ".tmp" name into moved; a name too long is
        // final, and every other failure is retried.
        const tbs_status_t status = fileutl_rename_unique(stg_path, ".tmp", size, moved);
        if (status == TBS_ST_OK || status == TBS_ST_NAME_TOO_LONG) return status;
        // After the last failed attempt it reports and gives up without a further pause.
        if (attempt == kRenameAttempts) {
            imsg_print(IMSG_ERROR, view_catalog(), kMsgStorageInUse, stg_path);
            return TBS_ST_FAILED;
        }
        ks_clock_wait(0, kRenamePauseMicros);
    }
}

// When ".s" is a symbolic link: the tree it points to is removed only when it is the private
// storage of this view (a directory ".s" beside a ".view" of the uuid); otherwise only the
// link goes, with the tree's removal itself.
tbs_status_t remove_linked_private_storage(const std::string &storage, const tbs_uuid_t &uuid) {
    const std::string link = item_path(storage.c_str(), ".s");
    char target[kPathSize];
    if (fileutl_resolve_symlink(link.c_str(), sizeof target, target) != TBS_ST_OK) {
        const int error = errno;
        // EINVAL and ENOENT are taken as no link to follow, so nothing extra is removed.
        if (error == EINVAL || error == ENOENT) return TBS_ST_OK;  // no link
        file_failure(TBS_MSG_CANT_ACCESS, link, error);
        return TBS_ST_FAILED;
    }
    char dir[kPathSize];
    char leaf[kPathSize];
    // The target counts as this view's only if its leaf is ".s", its parent holds ".view", and the
    // uuid read from that parent equals the deleted view's; e.g. a link to "/stg/v1.vws/.s"
    // qualifies only when "/stg/v1.vws" holds this uuid.
    bool ours = fileutl_strip_leaf(target, sizeof dir, dir, sizeof leaf, leaf) == TBS_ST_OK &&
                std::strcmp(leaf, ".s") == 0 && fileutl_exists(item_path(dir, ".view").c_str(), 1) != 0;
    if (ours) {
        tbs_uuid_t found{};
        ours = view_get_uuid_from_pname(dir, &found) == TBS_ST_OK && tbs_uuid_eq(&found, &uuid) != 0;
    }
    // A foreign target is reported as a permission error but returns OK, so delete_storage still
    // removes the storage and its link and leaves the target tree in place.
    if (!ours) {
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_ACCESS, target, imsg_strerror(EPERM));
        return TBS_ST_OK;
    }
    // The linked tree goes before the storage itself; if its removal fails, delete_storage renames
    // the storage back.
    if (server_remove_tree(target, kRemoveTreeFlags) != 0) {
        file_failure(TBS_MSG_CANT_REMOVE, target, errno);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// Deletes the storage at stg_path of the handle's view.
tbs_status_t delete_storage(view_clnt_h_t *view, const char *stg_path) {
    // The uuid is read first, since the private-tree check and the registry removal both need it.
    const tbs_uuid_t uuid = view_get_uuid(view);
    // A server that cannot be idled only draws a warning; deletion goes on.
    if (const tbs_status_t status = view_server_exit_rmtag(view); status != TBS_ST_OK) {
        imsg_print(IMSG_WARNING, view_catalog(), kMsgCantIdle, stg_path, tbs_strerror(status));
    }
    view_mfs_flush_mnode();
    char moved[kPathSize];
    // The storage is renamed aside first, so on a later failure it can be put back under its own
    // name.
    tbs_status_t status = move_aside(stg_path, moved, sizeof moved);
    if (status != TBS_ST_OK) return status;
    const std::string pid_file = item_path(moved, ".pid");
    // Waits for ".pid" in the moved storage to disappear, at most 60 one-second pauses, then goes
    // on either way.
    for (int waited = 0; waited < kPidWaitSeconds && fileutl_exists(pid_file.c_str(), 0) != 0; ++waited) {
        ks_clock_wait(1, 0);
    }
    status = remove_linked_private_storage(moved, uuid);
    if (status == TBS_ST_OK) {
        // Network-denied entries are stripped from each listed item first; their results are not
        // checked.
        for (const char *leaf : kNetworkDeniedItems) server_remove_network_denied_ace(item_path(moved, leaf).c_str());
        if (server_remove_tree(moved, kRemoveTreeFlags) == 0) {
            // The registry entry goes only after the tree is gone, and its status becomes the
            // result.
            return rgy_remove_by_uuid(RGY_CLASS_VIEW_OBJECT, 0, nullptr, RGY_ITEM_VIEW_UUID, &uuid);
        }
        file_failure(TBS_MSG_CANT_REMOVE, moved, errno);
    }
    // Any failure renames the storage back and returns TBS_ST_FAILED whatever the earlier status;
    // a failed rename back only adds a message.
    if (fileutl_rename(moved, stg_path) != 0) {
        const int error = errno;
        imsg_print_shared(IMSG_ERROR, kTag, tbs_catalog(), TBS_MSG_CANT_RENAME, moved, stg_path, imsg_strerror(error));
    }
    return TBS_ST_FAILED;
}

// The removal test of view_has_remove_perms; stg_path is the storage this client reaches,
// null for a view only its server host reaches.
tbs_status_t check_remove_perms(view_clnt_h_t *view, const char *stg_path) {
    // The owner comes from the view server, the caller from this process, and only their user
    // parts are compared.
    credutl_sid_credentials_t owner{};
    tbs_status_t status = view_getown_sid(view, &owner);
    if (status != TBS_ST_OK) return status;
    credutl_sid_credentials_t caller{};
    if (credutl_get_sid_credentials(&caller) != TBS_ST_OK) return TBS_ST_FAILED;
    const bool is_owner = credutl_sid_eq(&owner.user, &caller.user) != 0;
    // For a storage only its server host reaches, ownership alone decides: the owner gets OK,
    // anyone else TBS_ST_NOT_PRIVILEGED.
    if (stg_path == nullptr) return is_owner ? TBS_ST_OK : TBS_ST_NOT_PRIVILEGED;
    // For a reachable storage, write access is required first, even of the owner; then the owner
    // passes and others need privileged credentials.
    if (unix_nt_access(stg_path, W_OK) != 0) return tbs_errno2status(errno);
    if (is_owner) return TBS_ST_OK;
    credutl_whole_credentials_t whole{};
    if (credutl_sid_credentials_to_whole(&caller, &whole) != TBS_ST_OK) return TBS_ST_FAILED;
    const bool privileged = credutl_is_privileged(&whole) != 0;
    // The whole credentials are freed before the result is returned.
    credutl_free_whole_credentials(&whole);
    return privileged ? TBS_ST_OK : TBS_ST_NOT_PRIVILEGED;
}

// Matches only the exact VIEW_NO_GPATH marker; null never matches.
bool is_no_gpath(const char *path) { return path != nullptr && std::strcmp(path, VIEW_NO_GPATH) == 0; }

}  // namespace

extern "C" {

// Replaces any earlier hook; a null hook turns it off for every later creation.
void view_create_set_uuid_hook(view_create_uuid_hook_t hook, void *data) {
    g_uuid_hook = hook;
    g_uuid_hook_data = data;
}

tbs_status_t view_create_from_hostpaths(const char *stg_path, const char *host, const char *host_path,
                                        const char *alt_priv_path, tbs_text_mode_t text_mode, int no_default_spec,
                                        int32_t cache_size, unsigned int flags, int hijacked_mode, tbs_uuid_t *uuid) {
    // Each text must be non-null and non-empty and uuid non-null; otherwise nothing is created.
    if (stg_path == nullptr || *stg_path == '\0' || host == nullptr || *host == '\0' || host_path == nullptr ||
        *host_path == '\0' || uuid == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    // When the platform query reports nonzero, hijacked_mode is forced to 1 whatever the caller
    // passed.
    if (nt_is_citrix_metaframe() != 0) hijacked_mode = 1;
    HostpathCreation creation{stg_path, host, host_path};
    if (credutl_get_sid_credentials(&creation.owner) != TBS_ST_OK) return TBS_ST_FAILED;
    // Well-known groups are dropped from the owner before any object is made with it.
    credutl_remove_well_known_groups(&creation.owner);
    creation.mode = default_mode();
    // An existing stg_path is refused with an EEXIST message before any rollback is armed, so
    // nothing of it is removed.
    if (fileutl_exists(stg_path, 0) != 0) {
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_MKDIR, stg_path, imsg_strerror(EEXIST));
        return TBS_ST_FAILED;
    }
    // Made before run_undoing, so from here on any failure removes it.
    if (server_create_fsobj(stg_path, &creation.owner, creation.mode, 1) != 0) {
        return file_failure(TBS_MSG_CANT_MKDIR, stg_path, errno);
    }
    // *uuid is written inside run and keeps its value even when a later step fails and rolls back.
    return run_undoing(creation, [&] {
        return creation.run(alt_priv_path, text_mode, no_default_spec, cache_size, flags, hijacked_mode, uuid);
    });
}

tbs_status_t view_create_from_stgloc(const char *stgloc, const char *text, tbs_text_mode_t text_mode,
                                     int no_default_spec, int32_t cache_size, unsigned int flags, int hijacked_mode,
                                     size_t host_size, char *host, size_t host_path_size, char *host_path,
                                     size_t gpath_size, char *gpath, tbs_uuid_t *uuid) {
    // Unlike the host-path form, empty strings are not refused here.
    if (stgloc == nullptr || host == nullptr || host_path == nullptr || gpath == nullptr || uuid == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    // Each of the five administration entry points must be present before anything is looked up.
    if (stgloc_rgy_kind_val == nullptr || stgloc_get_entry == nullptr || stgloc_entry_dtor == nullptr ||
        adm_stg_view_create == nullptr || adm_stg_view_delete == nullptr) {
        return no_administration(__LINE__);
    }
    StglocCreation creation;
    if (credutl_get_sid_credentials(&creation.owner) != TBS_ST_OK) return TBS_ST_FAILED;
    char region[RGY_REGION_LEN];
    tbs_status_t status = rgy_get_default_region(sizeof region, region);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CALL_FAILED, "rgy_get_default_region", tbs_strerror(status));
        return status;
    }
    const char *kind = nullptr;
    status = stgloc_rgy_kind_val(1, 0, &kind);
    if (status != TBS_ST_OK) return status;
    stgloc_entry_t entry{};
    // The location named stgloc is looked up in the default region read just above.
    status = stgloc_get_entry(0, region, stgloc, kind, &entry);
    // A missing entry gets its own text; snprintf cuts a long name to fit message.
    if (status == TBS_ST_NOT_FOUND) {
        char message[kPathSize + 64];
        std::snprintf(message, sizeof message, "No Server Storage Location entry named \"%s\".\n", stgloc);
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_TEXT, message);
        return TBS_ST_FAILED;
    }
    if (status != TBS_ST_OK) return status;
    // The entry's host, path and uuid are copied before stgloc_entry_dtor releases it; null fields
    // become empty.
    const std::string location_host = entry.host != nullptr ? entry.host : "";
    const std::string location_path = entry.local_path != nullptr ? entry.local_path : "";
    const tbs_uuid_t location_uuid = entry.uuid;
    stgloc_entry_dtor(&entry);
    // Every output is checked before any is written; e.g. a host_size of 8 accepts a host of up to
    // 7 characters.
    if (location_host.size() >= host_size || location_path.size() >= kPathSize ||
        std::strlen(VIEW_NO_GPATH) >= gpath_size) {
        tbs_log_int_error(kTag, tbs_catalog(), TBS_MSG_TOO_LONG, __FILE__, __LINE__, 0);
        return TBS_ST_NAME_TOO_LONG;
    }
    // Copies the terminator too, which the size check above left room for.
    std::memcpy(host, location_host.c_str(), location_host.size() + 1);
    std::strcpy(gpath, VIEW_NO_GPATH);
    const mode_t mode = default_mode();
    credutl_remove_well_known_groups(&creation.owner);
    // The uuid reaches *uuid before any storage exists; the hook gets a null host path, as none is
    // known yet.
    tbs_uuid_gen(&creation.uuid);
    *uuid = creation.uuid;
    if (g_uuid_hook != nullptr) g_uuid_hook(&creation.uuid, nullptr, g_uuid_hook_data);
    Definition definition;
    // The host path is unknown until the administration call runs, so the location is
    // "host:<no-hpath>", and the host is the caller's buffer just filled.
    status = definition.fill(location_host + ":<no-hpath>", host, creation.uuid, text_mode, cache_size, flags,
                             hijacked_mode);
    if (status != TBS_ST_OK) return status;
    creation.host = host;
    // definition is a local that outlives run_undoing, so the texts info points to stay valid
    // during the call.
    return run_undoing(creation, [&] {
        return creation.run(location_uuid, location_path.c_str(), definition, mode, text, host_path_size, host_path,
                            flags, no_default_spec);
    });
}

tbs_status_t view_init_storage_from_hostpaths(const char *stg_path, const credutl_sid_credentials_t *owner,
                                              const view_definition_info_t *definition) {
    if (stg_path == nullptr || *stg_path == '\0' || owner == nullptr || definition == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    // A given mode keeps the special bits (mask 07777), unlike the environment override's 0777;
    // otherwise the process default applies. Nothing is rolled back here on failure.
    const mode_t mode = definition->mode_given != 0 ? static_cast<mode_t>(definition->mode & 07777) : default_mode();
    const tbs_status_t status = init_storage(stg_path, *owner, *definition, mode, nullptr);
    if (status != TBS_ST_OK) return status;
    return create_initial_files(stg_path, *owner, mode);
}

tbs_status_t view_set_hostname(const char *host_path, const char *host) {
    // Without the administration library the call is as absent as on a server that lacks it.
    if (adm_stg_hostname_create == nullptr) return TBS_ST_OK;
    const tbs_status_t status = adm_stg_hostname_create(host_path, host);
    // A version mismatch counts as success, as does a missing administration library; any other
    // failure becomes TBS_ST_FAILED without a message.
    if (status == TBS_ST_OK || status == TBS_ST_VERSION_MISMATCH) return TBS_ST_OK;
    return TBS_ST_FAILED;
}

tbs_status_t view_delete(view_clnt_h_t *view) {
    if (view == nullptr) return TBS_ST_INVALID_ARG;
    // A restricted handle may not delete its view.
    if (view_is_restricted_handle(view) != 0) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgRestrictedHandle);
        return TBS_ST_FAILED;
    }
    const char *path = view_get_path(view);
    if (path == nullptr) return TBS_ST_FAILED;
    // A path other than VIEW_NO_GPATH means this client reaches the storage, which is deleted
    // here; the test of view_has_remove_perms is not run.
    if (!is_no_gpath(path)) return delete_storage(view, path);
    // Otherwise the administration library deletes the storage with the caller's credentials.
    if (adm_stg_view_delete == nullptr) return no_administration(__LINE__);
    credutl_sid_credentials_t caller{};
    if (credutl_get_sid_credentials(&caller) != TBS_ST_OK) return TBS_ST_FAILED;
    const tbs_uuid_t uuid = view_get_uuid(view);
    return adm_stg_view_delete(&caller, &uuid, view_get_host_path(view));
}

tbs_status_t view_delete_by_hostpath(const credutl_sid_t *owner, const tbs_uuid_t *uuid, const char *host_path) {
    if (owner == nullptr || host_path == nullptr || *host_path == '\0') return TBS_ST_INVALID_ARG;
    credutl_sid_credentials_t storage_owner{};
    // The storage's owner, read from the file system, must match the given user before anything
    // else is read.
    if (server_get_ids(host_path, &storage_owner) != 0) return tbs_errno2status(errno);
    if (credutl_sid_eq(&storage_owner.user, owner) == 0) return TBS_ST_NOT_PRIVILEGED;
    tbs_uuid_t found{};
    tbs_status_t status = view_get_uuid_from_pname(host_path, &found);
    if (status != TBS_ST_OK) return status;
    // A null pointer or TBS_UUID_NULL skips the comparison; any other uuid must match the one
    // stored at host_path.
    if (uuid != nullptr && tbs_uuid_eq(uuid, &TBS_UUID_NULL) == 0 && tbs_uuid_eq(uuid, &found) == 0) {
        char text[TBS_ID_STR_SIZE];
        imsg_print(IMSG_ERROR, view_catalog(), kMsgInvalidUuid, tbs_uuid_to_str(uuid, text));
        return TBS_ST_FAILED;
    }
    view_clnt_h_t *view = nullptr;
    // The handle names this host and the uuid found at host_path, not the caller's.
    status = view_get_handle_config(VIEW_NO_GPATH, sysutl_myhostname(), host_path, &found, 1, &view);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_WARNING, view_catalog(), kMsgNoSnapshotConnection, host_path, tbs_strerror(status));
        return status;
    }
    // The storage is this host's: the removal test of a storage this client reaches.
    status = check_remove_perms(view, host_path);
    if (status == TBS_ST_OK) status = delete_storage(view, host_path);
    // Freed here after delete_storage has idled its server, on success or failure.
    view_free_handle(view);
    return status;
}

tbs_status_t view_has_remove_perms(view_clnt_h_t *view) {
    if (view == nullptr) return TBS_ST_INVALID_ARG;
    const char *path = view_get_path(view);
    if (path == nullptr) return TBS_ST_FAILED;
    // VIEW_NO_GPATH views pass null, so only ownership is tested.
    return check_remove_perms(view, is_no_gpath(path) ? nullptr : path);
}

}  // extern "C"
