// Checker transcript logs and log sets.
#include "vobstorlib/ck_log.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "kssvclib/grow_array.h"
#include "kssvclib/strutl.h"
#include "ntcompatlib/unix_nt.h"
#include "ntcompatlib/unix_nt_dir.h"
#include "tbssvclib/tbs_msg.h"

namespace {

// Manages append-mode transcript logs and directories of them. A log_t holds its area, a copied
// path, the open FILE and a keep_empty flag. log_destroy closes the file and deletes it if it is
// empty and not preserved. A log_set_t owns a directory path and a growable array of logs;
// log_set_create_log appends a new log named directory\leaf, and log_set_destroy destroys and
// frees each one. Strings and records come from the given area, or from the heap when the area is
// STG_AREA_HEAP, and only heap blocks are released one by one.
constexpr std::size_t kPathSize = 1024;
// Status returned by log_set_create when a must-exist path is not a directory.
constexpr tbs_status_t kNotADirectory = 20;

// A null, empty, "/dev/null" or "NUL" path means no file is opened; the log or set is still valid
// and does nothing.
bool is_null_device(const char *path) {
    return path == nullptr || path[0] == '\0' || std::strcmp(path, "/dev/null") == 0 || std::strcmp(path, "NUL") == 0;
}

// stat() of a path in the system's form (both separators).
int stat_system_path(const char *path, struct stat *info) {
    // The separators are translated in a copy so the caller's path is left as it was.
    std::string host(path);
    strutl_xlate_pname_sep(host.data());
    return ::stat(host.c_str(), info);
}

// Blocks taken from a real area are released with the area itself, so only heap blocks are freed
// here.
void free_in_heap(stg_area_t area, void *block) {
    if (area == STG_AREA_HEAP) stg_free(block);
}

char *copy_into(stg_area_t area, const char *text) {
    return area == STG_AREA_HEAP ? stg_strdup(text) : stg_area_strdup(area, text);
}

}  // namespace

// The log is set before any early return, so a null-device log has no path or file and log_destroy
// accepts it.
extern "C" tbs_status_t log_create(stg_area_t area, const char *path, log_t *log) {
    *log = log_t{area, nullptr, 0, nullptr};
    if (is_null_device(path)) return TBS_ST_OK;
    char *copy = copy_into(area, path);
    if (copy == nullptr) return TBS_ST_NO_MEMORY;
    FILE *file = unix_nt_fopen(copy, "a");
    if (file == nullptr) {
        // errno is saved before freeing the copy, since the free could change it.
        const int error = errno;
        free_in_heap(area, copy);
        return tbs_errno2status(error);
    }
    log->path = copy;
    log->file = file;
    return TBS_ST_OK;
}

extern "C" log_t *log_preserve_empty(log_t *log) {
    log->keep_empty = 1;
    return log;
}

// The file is closed before the stat so its final size is seen. A file that no longer exists is
// not an error. An empty file is unlinked unless keep_empty is set. The log is reset to zero
// whatever the status.
extern "C" tbs_status_t log_destroy(log_t *log) {
    if (log == nullptr) return TBS_ST_OK;
    tbs_status_t status = TBS_ST_OK;
    if (log->file != nullptr) unix_nt_fclose(log->file);
    if (log->path != nullptr && log->path[0] != '\0') {
        struct stat info {};
        if (stat_system_path(log->path, &info) != 0) {
            if (errno != ENOENT) status = tbs_errno2status(errno);
        } else if (static_cast<int64_t>(info.st_size) == 0 && log->keep_empty == 0) {
            if (unix_nt_unlink(log->path) != 0) status = tbs_errno2status(errno);
        }
    }
    free_in_heap(log->area, log->path);
    *log = log_t{};
    return status;
}

// With must_exist, the path must already be a directory. Without it, the directory is created, so
// an existing one fails with mkdir's errno. has_directory becomes 1 only on full success.
extern "C" tbs_status_t log_set_create(stg_area_t area, const char *path, int must_exist, log_set_t *set) {
    *set = log_set_t{area, 0, 0, nullptr, 0, nullptr};
    if (is_null_device(path)) return TBS_ST_OK;
    if (must_exist != 0) {
        struct stat info {};
        if (stat_system_path(path, &info) != 0) return tbs_errno2status(errno);
        if (!S_ISDIR(info.st_mode)) return kNotADirectory;
    } else if (unix_nt_mkdir(path, 0777) != 0) {
        return tbs_errno2status(errno);
    }
    char *directory = copy_into(area, path);
    auto **logs = static_cast<log_t **>(grow_array_create(area, sizeof(log_t *), 1));
    if (directory == nullptr || logs == nullptr) {
        free_in_heap(area, directory);
        grow_array_free(logs);
        return TBS_ST_NO_MEMORY;
    }
    *set = log_set_t{area, 0, 1, directory, 0, logs};
    return TBS_ST_OK;
}

extern "C" log_set_t *log_set_preserve_empty(log_set_t *set) {
    set->keep_empty = 1;
    return set;
}

// Without a directory the path stays "", which log_create treats as the null device, so the new
// log has no file. A directory\leaf path that does not fit 1024 bytes fails with ENAMETOOLONG
// before anything is allocated.
extern "C" tbs_status_t log_set_create_log(log_set_t *set, const char *leaf, log_t **log) {
    *log = nullptr;
    char path[kPathSize] = "";
    if (set->has_directory != 0) {
        const int length = std::snprintf(path, sizeof path, "%s\\%s", set->directory, leaf);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) return tbs_errno2status(ENAMETOOLONG);
    }
    // A set without a directory keeps no vector: its logs are made in the area alone.
    auto *made = static_cast<log_t *>(set->area == STG_AREA_HEAP ? stg_malloc(sizeof(log_t))
                                                                 : stg_alloc(set->area, sizeof(log_t)));
    if (made == nullptr) return TBS_ST_NO_MEMORY;
    if (const tbs_status_t status = log_create(set->area, path, made); status != TBS_ST_OK) {
        free_in_heap(set->area, made);
        return status;
    }
    if (set->keep_empty != 0) log_preserve_empty(made);
    if (set->logs == nullptr) {
        set->logs = static_cast<log_t **>(grow_array_create(set->area, sizeof(log_t *), 1));
    }
    log_t **logs = set->logs == nullptr
                       ? nullptr
                       : static_cast<log_t **>(grow_array_reserve(set->logs, static_cast<std::size_t>(set->log_count) + 1));
    // On failure the new log is closed and freed, so the set's count and array stay as they were.
    if (logs == nullptr) {
        log_destroy(made);
        free_in_heap(set->area, made);
        return TBS_ST_NO_MEMORY;
    }
    set->logs = logs;
    set->logs[set->log_count++] = made;
    *log = made;
    return TBS_ST_OK;
}

// Every file is flushed even after an error; the first failure's status is returned.
extern "C" tbs_status_t log_set_flush(log_set_t *set) {
    if (set == nullptr) return TBS_ST_OK;
    tbs_status_t first = TBS_ST_OK;
    for (int i = 0; i < set->log_count; ++i) {
        FILE *file = set->logs[i]->file;
        if (file != nullptr && std::fflush(file) != 0 && first == TBS_ST_OK) first = tbs_errno2status(errno);
    }
    return first;
}

// Every log is destroyed and freed even after an error, and the set is reset; the first failure's
// status is returned.
extern "C" tbs_status_t log_set_destroy(log_set_t *set) {
    if (set == nullptr) return TBS_ST_OK;
    tbs_status_t first = TBS_ST_OK;
    for (int i = 0; i < set->log_count; ++i) {
        const tbs_status_t status = log_destroy(set->logs[i]);
        if (status != TBS_ST_OK && first == TBS_ST_OK) first = status;
        free_in_heap(set->area, set->logs[i]);
    }
    free_in_heap(set->area, set->directory);
    grow_array_free(set->logs);
    *set = log_set_t{};
    return first;
}
