// The storage directory of a view: item names, verification and the listing of its items.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "kssvclib/fileutl.h"
#include "kssvclib/grow_array.h"
#include "kssvclib/imsg.h"
#include "ntcompatlib/unix_nt.h"
#include "ntcompatlib/unix_nt_readdir.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "view_adm_peers.h"
#include "view_stg_files.h"
#include "viewclilib/view_defn.h"
#include "viewclilib/view_stg.h"

namespace {

using view_stg_files::tbs_catalog;
using view_stg_files::view_catalog;

// Tag under which trace_failure checks the trace level and prints its trace lines.
constexpr const char *kTag = "view";
// Message numbers in the view catalog. 11 reports an internal error, 367 an unknown item number,
// 348 and 349 a failed remote or local path check, and 346 a pointer to the admin log of a host.
constexpr int kMsgUnexpectedError = 11;
constexpr int kMsgUnknownItem = 367;
constexpr int kMsgAdminLog = 346;
constexpr int kMsgVerifyRemote = 348;
constexpr int kMsgVerifyLocal = 349;
// Starting capacity of the two grow arrays that view_get_stg_info fills. They are enlarged one
// entry at a time as names arrive.
constexpr size_t kFirstCapacity = 15;

// One row of the item table. The path is relative to the storage directory and is joined with
// "\\", so "admin\\view_space" lies one level down.
struct Item {
    const char *path;
    int description; // view catalog index; -1: none
};

// By item number.
constexpr Item kItems[] = {
    {"", 354},
    {".s", 355},
    {"db", 356},
    {"view_db.state", 357},
    {"db.dumped", 358},
    {"config_spec", 361},
    {".compiled_spec", 362},
    {"identity.sd", 364},
    {"groups.sd", 359},
    {".pid", 366},
    {".view", 365},
    {"readme.txt", 360},
    {"admin", 372},
    {"admin\\view_space", -1},
    {"config_spec.bak", 373},
    {".compiled_spec.bak", 374},
    {".new_db", 375},
    {".access_info", 376},
    {".hostname", 395},
};
// Ties the table to the item numbers: each number from 0 to VIEW_STG_ITEM_LAST needs exactly one
// row, in order. Adding an item number without adding a row stops the build.
static_assert(sizeof kItems / sizeof kItems[0] == VIEW_STG_ITEM_LAST + 1);

// Item 0, whose path is empty, is refused here, as is any number outside 1 to VIEW_STG_ITEM_LAST.
bool known(int item) { return item > 0 && item <= VIEW_STG_ITEM_LAST; }

// Traced at level 1 with the source line.
void trace_failure(int line, const char *format, const char *path, int error) {
    // Unless tag "view" traces at level 1, nothing is formatted or printed. Otherwise the message
    // comes first, then a continuation line naming this file and the caller's line.
    if (imsg_should_trace(kTag, 1) == 0) return;
    imsg_print_shared(IMSG_TRACE, kTag, tbs_catalog(), IMSG_LITERAL, format, path, imsg_strerror(error));
    imsg_print_shared(IMSG_TRACE_CONTINUATION, kTag, tbs_catalog(), TBS_MSG_FAILED_AT, __FILE__, line);
}

}  // namespace

namespace view_adm_peers {

// Fills service from an administration handle; false means the caller must fail. A null handle
// succeeds and leaves the default Service. When adm_get_svch_info is null, only the handle's own
// kind field is read, and every kind other than in-process is logged as an internal error at
// source:line.
bool service_of(const adm_svch_t *svch, Service &service, const char *source, int line) {
    service = Service{};
    if (svch == nullptr) return true;
    if (adm_get_svch_info != nullptr) {
        adm_get_svch_info(svch, &service.kind, &service.handle, &service.host);
    } else {
        service.kind = svch->kind;
    }
    if (service.kind == ADM_SVCH_INPROC) return true;
    if (adm_get_svch_info == nullptr) {
        tbs_log_int_error(kTag, view_catalog(), kMsgUnexpectedError, source, line, 0);
        return false;
    }
    // A direct handle is called without a host, and any other kind is called on its host. host
    // itself becomes "" when absent, so later messages always have a string to print.
    service.call_host = service.kind == ADM_SVCH_DIRECT ? nullptr : service.host;
    if (service.host == nullptr) service.host = "";
    return true;
}

}  // namespace view_adm_peers

// The result lives in one static buffer that the next call overwrites, and an empty string means
// failure. For example, stg_path "S" with item 2 gives "S\\db", while a null stg_path gives the
// bare leaf "db".
extern "C" const char *view_get_stg_item_pname(const char *stg_path, int item) {
    static char pname[view_stg_files::kPathSize];
    pname[0] = '\0';
    if (!known(item)) return pname;
    const int written = stg_path != nullptr
                            ? std::snprintf(pname, sizeof pname, "%s\\%s", stg_path, kItems[item].path)
                            : std::snprintf(pname, sizeof pname, "%s", kItems[item].path);
    // snprintf reports the length it needed. A value as large as the buffer means the name was
    // cut, so the partial text is cleared rather than returned.
    if (written < 0 || static_cast<size_t>(written) >= sizeof pname) {
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_TOO_LONG);
        pname[0] = '\0';
    }
    return pname;
}

// Unlike known(), this accepts item 0. Item 13 has no description (-1), so it gets the
// unknown-item text carrying its number, as 99 would. The text sits in a static buffer reused by
// each call.
extern "C" const char *view_stg_item_to_str(int item) {
    static char text[256];
    const int description = item >= 0 && item <= VIEW_STG_ITEM_LAST ? kItems[item].description : -1;
    if (description >= 0) {
        imsg_snprintf(text, sizeof text, view_catalog(), description);
    } else {
        imsg_snprintf(text, sizeof text, view_catalog(), kMsgUnknownItem, static_cast<long>(item));
    }
    return text;
}

// Checks two things in order: the path must stat as a directory, then its ".view" file must be
// reachable. Permission errors give TBS_ST_NO_PERMISSION, and any other failure gives
// TBS_ST_NOT_FOUND.
extern "C" tbs_status_t view_vrfy_stg_dir(const char *stg_path) {
    if (stg_path == nullptr) return TBS_ST_INVALID_ARG;
    struct stat status{};
    // errno from a failed stat; otherwise 0 for a directory, or ENOTDIR for anything else. So a
    // plain file is reported as not found.
    const int error = fileutl_stat(stg_path, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
    if (error != 0) {
        trace_failure(__LINE__, "view_vrfy_stg_dir: Unable to stat view-stg-dir \"%s\": %s.\n", stg_path, error);
        if (error == EACCES) {
            imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_ACCESS, stg_path, imsg_strerror(EACCES));
            return TBS_ST_NO_PERMISSION;
        }
        return TBS_ST_NOT_FOUND;
    }
    const std::string definition = view_stg_files::item_path(stg_path, ".view");
    // Mode 0 asks only whether the file exists, not whether it can be read.
    if (unix_nt_access(definition.c_str(), 0) != 0) {
        const int error = errno;
        trace_failure(__LINE__, "view_vrfy_stg_dir: Unable to access view definition file \"%s\": %s.\n",
                      definition.c_str(), error);
        return error == EACCES ? TBS_ST_NO_PERMISSION : TBS_ST_NOT_FOUND;
    }
    return TBS_ST_OK;
}

// Reports through *state whether stg_path holds a view, and which one. The check runs here for
// in-process handles and on the handle's host otherwise. A path that is simply not a view still
// returns TBS_ST_OK with VIEW_STG_PATH_NOT_VIEW.
extern "C" tbs_status_t view_vrfy_stg_path(const struct adm_svch *svch, const char *stg_path,
                                           const tbs_uuid_t *expected, int *state, tbs_uuid_t *uuid) {
    if (stg_path == nullptr || state == nullptr) return TBS_ST_INVALID_ARG;
    view_adm_peers::Service service;
    if (!view_adm_peers::service_of(svch, service, __FILE__, __LINE__)) return TBS_ST_FAILED;
    tbs_uuid_t found = TBS_UUID_NULL;
    tbs_status_t status = TBS_ST_OK;
    if (service.kind == ADM_SVCH_INPROC) {
        status = view_vrfy_stg_dir(stg_path);
        // Only TBS_ST_NO_PERMISSION falls through. It skips the uuid read below and is returned
        // after the local-verify message.
        if (status != TBS_ST_OK && status != TBS_ST_NO_PERMISSION) {
            *state = VIEW_STG_PATH_NOT_VIEW;
            if (uuid != nullptr) *uuid = TBS_UUID_NULL;
            return TBS_ST_OK;
        }
        if (status == TBS_ST_OK) status = view_get_uuid_from_pname(stg_path, &found);
        if (status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, view_catalog(), kMsgVerifyLocal, stg_path, imsg_strerror(status));
            return status;
        }
        // A null or nil expected uuid accepts any view. Otherwise a different uuid marks the path
        // as another view's storage.
        const bool other = expected != nullptr && !tbs_uuid_eq(expected, &TBS_UUID_NULL) && !tbs_uuid_eq(expected, &found);
        *state = other ? VIEW_STG_PATH_OTHER_VIEW : VIEW_STG_PATH_OK;
    } else {
        // Starts as NOT_VIEW in case the remote call leaves it unset.
        int32_t verdict = VIEW_STG_PATH_NOT_VIEW;
        status = adm_view_vrfy_stg_path(service.handle, service.call_host, stg_path, expected, &verdict, &found);
        if (status != TBS_ST_OK) {
            // A version mismatch is handed back without messages, so the caller can act on it
            // itself.
            if (status != TBS_ST_VERSION_MISMATCH) {
                imsg_print(IMSG_ERROR, view_catalog(), kMsgVerifyRemote, stg_path, service.host, imsg_strerror(status));
                imsg_print(IMSG_FOLLOW_ON, view_catalog(), kMsgAdminLog, service.host);
            }
            return status;
        }
        *state = verdict;
    }
    // Filled only on success; the NOT_VIEW return above writes the nil uuid instead.
    if (uuid != nullptr) *uuid = found;
    return TBS_ST_OK;
}

// Lists every entry of stg_path except "." and "..", pairing each name with its item number, or
// VIEW_STG_ITEM_UNKNOWN. Names and arrays come from area. On any failure the outputs stay null and
// zero.
extern "C" tbs_status_t view_get_stg_info(const char *stg_path, stg_area_t area, char ***names, int *count,
                                          int **items) {
    if (stg_path == nullptr || names == nullptr || count == nullptr || items == nullptr) return TBS_ST_INVALID_ARG;
    *names = nullptr;
    *items = nullptr;
    *count = 0;
    // The outputs are already cleared, so this early failure leaves them null and zero.
    DIR *dir = unix_nt_opendir(stg_path);
    if (dir == nullptr) {
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_OPENDIR, stg_path, imsg_strerror(errno));
        return TBS_ST_FAILED;
    }
    auto *found_names = static_cast<char **>(grow_array_create(area, sizeof(char *), kFirstCapacity));
    auto *found_items = static_cast<int *>(grow_array_create(area, sizeof(int), kFirstCapacity));
    int found = 0;
    // A failed array creation skips the loop and goes straight to cleanup.
    tbs_status_t status = found_names != nullptr && found_items != nullptr ? TBS_ST_OK : TBS_ST_NO_MEMORY;
    while (status == TBS_ST_OK) {
        const struct dirent *entry = unix_nt_readdir(dir);
        if (entry == nullptr) break;
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        int item = VIEW_STG_ITEM_UNKNOWN;
        // Starts at 1 because item 0 has an empty path. The first matching row wins.
        for (int i = 1; i <= VIEW_STG_ITEM_LAST && item == VIEW_STG_ITEM_UNKNOWN; ++i) {
            if (std::strcmp(kItems[i].path, name) == 0) item = i;
        }
        // Any other name starting with "db.dumped", such as "db.dumped.2", still counts as the
        // dumped database.
        if (item == VIEW_STG_ITEM_UNKNOWN && std::strncmp(name, "db.dumped", 9) == 0) item = VIEW_STG_ITEM_DB_DUMPED;
        // Each reserved array is taken from the return value and kept before the failure check, so
        // the cleanup below always frees the arrays currently in use. The name is copied only
        // after both reserves succeed.
        auto *more_names = static_cast<char **>(grow_array_reserve(found_names, found + 1));
        auto *more_items = more_names != nullptr ? static_cast<int *>(grow_array_reserve(found_items, found + 1))
                                                 : nullptr;
        char *copy = more_items != nullptr ? stg_area_strdup(area, name) : nullptr;
        if (more_names != nullptr) found_names = more_names;
        if (more_items != nullptr) found_items = more_items;
        if (copy == nullptr) {
            status = TBS_ST_NO_MEMORY;
            break;
        }
        found_names[found] = copy;
        found_items[found] = item;
        ++found;
    }
    // Closed before either return, on success and on failure alike.
    unix_nt_closedir(dir);
    if (status != TBS_ST_OK) {
        // Only in the heap area are the copied names freed one by one here, before the arrays
        // themselves.
        if (area == STG_AREA_HEAP) {
            for (int i = 0; i < found; ++i) stg_free(found_names[i]);
        }
        grow_array_free(found_names);
        grow_array_free(found_items);
        return status;
    }
    *names = found_names;
    *items = found_items;
    *count = found;
    return TBS_ST_OK;
}
