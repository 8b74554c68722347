// Writing remote-information data files of a view storage.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>

#include "kssvclib/date.h"
#include "kssvclib/imsg.h"
#include "kssvclib/stamp_files.h"
#include "ntcompatlib/unix_nt.h"
#include "ntcompatlib/unix_nt_dir.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "view_stg_files.h"
#include "viewclilib/view_rinfo.h"

extern "C" const tbs_uuid_t VIEW_RINFO_VIEW_SPACE = {
    {0x81, 0x3c, 0x2c, 0x0c, 0x4e, 0x51, 0x11, 0xd2, 0x92, 0x8c, 0x00, 0xc0, 0x4f, 0x8e, 0xce, 0x30}};

namespace {

// The first try is immediate and each later one sleeps a second, so ten seconds of name clashes
// are waited out before giving up.
constexpr int kAttempts = 11;

using view_stg_files::tbs_catalog;

// Makes the directory (0744) when missing; false after a message.
bool ensure_directory(const std::string &path) {
    if (unix_nt_mkdir(path.c_str(), 0744) == 0) return true;
    const int error = errno;
    struct stat status{};
    // EEXIST alone does not prove a directory: a file of that name gets its own message and false.
    if (error == EEXIST && stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return true;
        imsg_print(IMSG_ERROR, view_stg_files::view_catalog(), view_stg_files::kMsgRinfoNotADirectory, path.c_str());
        return false;
    }
    imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_MKDIR, path.c_str(), imsg_strerror(error));
    return false;
}

}  // namespace

// Makes admin and admin/view_space under the storage path as needed, then creates a file there
// named by the current time in seconds.
extern "C" FILE *view_rinfo_open_write(const char *path, const tbs_uuid_t *type) {
    if (path == nullptr || type == nullptr) return nullptr;
    const std::string admin = std::string(path) + "/admin";
    if (!ensure_directory(admin)) return nullptr;
    if (!view_stg_files::rinfo_known_type(type)) return nullptr;
    const std::string space = admin + "/view_space";
    if (!ensure_directory(space)) return nullptr;
    std::string name;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) unix_nt_sleep(1);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%" PRId64, unix_nt_time(nullptr));
        name = space + "/" + seconds;
        // O_CREAT | O_EXCL claims the name in one step, so two writers in the same second cannot
        // share a file. The descriptor is only a claim: it is closed and the file reopened with
        // fopen, whose "wb" truncates the still empty file.
        const int fd = open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
        if (fd >= 0) {
            close(fd);
            return std::fopen(name.c_str(), "wb");
        }
        // Only EEXIST, a clash on the name, is worth a retry after a second; any other error stops
        // the loop at once.
        if (errno != EEXIST) break;
    }
    // Reached when every attempt clashed or another open error occurred; name is the last path
    // tried.
    imsg_print(IMSG_ERROR, view_stg_files::view_catalog(), view_stg_files::kMsgRinfoNoUniqueName, name.c_str());
    return nullptr;
}

extern "C" tbs_status_t view_rinfo_scrub(const char *path, const tbs_uuid_t *type, int days) {
    if (path == nullptr) return TBS_ST_INVALID_ARG;
    if (!view_stg_files::rinfo_known_type(type)) return TBS_ST_FAILED;
    // One survivor per calendar month, by year x 100 + month.
    return stamp_files::prune(view_stg_files::rinfo_directory(path), days, [](int64_t stamp) -> std::optional<int64_t> {
        struct tm local{};
        // A stamp that date_get_localtime cannot convert gets no month key, and stamp_files::prune
        // decides what becomes of it.
        if (date_get_localtime(stamp, &local) != 0) return std::nullopt;
        // tm_year counts from 1900 and tm_mon from 0, hence the added 1900 and 1. The key sorts by
        // year, then month.
        return (local.tm_year + 1900) * 100 + local.tm_mon + 1;
    });
}
