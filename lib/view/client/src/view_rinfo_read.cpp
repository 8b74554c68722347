// Reading the remote-information data files of a view storage.
#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "kssvclib/fileutl.h"
#include "kssvclib/grow_array.h"
#include "ntcompatlib/unix_nt.h"
#include "ntcompatlib/unix_nt_readdir.h"
#include "view_stg_files.h"
#include "viewclilib/view_rinfo.h"

namespace {

constexpr size_t kFirstCapacity = 5;

// The name of the newest data file, "" when there is none.
std::string newest(const std::string &directory) {
    DIR *dir = unix_nt_opendir(directory.c_str());
    if (dir == nullptr) return {};
    std::optional<int64_t> found;
    std::string name;
    while (const struct dirent *entry = unix_nt_readdir(dir)) {
        const std::optional<int64_t> time = view_stg_files::rinfo_time(entry->d_name);
        if (time && (!found || *time > *found)) {
            found = time;
            name = entry->d_name;
        }
    }
    unix_nt_closedir(dir);
    return name;
}

}  // namespace

extern "C" FILE *view_rinfo_open_read(const char *path, const tbs_uuid_t *type, int64_t time) {
    if (path == nullptr || !view_stg_files::rinfo_known_type(type)) return nullptr;
    const std::string directory = view_stg_files::rinfo_directory(path);
    std::string name;
    if (time != 0) {
        char text[32];
        std::snprintf(text, sizeof text, "%" PRId64, time);
        name = text;
    } else {
        name = newest(directory);
    }
    if (name.empty()) return nullptr;
    const std::string file = directory + "\\" + name;
    struct stat status{};
    if (fileutl_stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
    return unix_nt_fopen(file.c_str(), "rb");
}

extern "C" tbs_status_t view_rinfo_list(const char *path, const tbs_uuid_t *type, stg_area_t area, int *count,
                                        int64_t **times) {
    if (path == nullptr || count == nullptr || times == nullptr) return TBS_ST_INVALID_ARG;
    *count = 0;
    *times = nullptr;
    if (!view_stg_files::rinfo_known_type(type)) return TBS_ST_FAILED;
    DIR *dir = unix_nt_opendir(view_stg_files::rinfo_directory(path).c_str());
    if (dir == nullptr) return TBS_ST_OK;
    int64_t *found = nullptr;
    int found_count = 0;
    tbs_status_t status = TBS_ST_OK;
    while (const struct dirent *entry = unix_nt_readdir(dir)) {
        const std::optional<int64_t> time = view_stg_files::rinfo_time(entry->d_name);
        if (!time) continue;
        void *grown = found == nullptr ? grow_array_create(area, sizeof(int64_t), kFirstCapacity)
                                       : grow_array_reserve(found, found_count + 1);
        if (grown == nullptr) {
            status = TBS_ST_NO_MEMORY;
            break;
        }
        found = static_cast<int64_t *>(grown);
        found[found_count++] = *time;
    }
    unix_nt_closedir(dir);
    if (status != TBS_ST_OK) {
        grow_array_free(found);
        return status;
    }
    *times = found;
    *count = found_count;
    return TBS_ST_OK;
}

extern "C" int view_rinfo_free_list(void *, int64_t **times) {
    if (times == nullptr) return 0;
    grow_array_free(*times);
    *times = nullptr;
    return 0;
}
