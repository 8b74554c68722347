// Directories of data files named by their creation time.
#include "kssvclib/stamp_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "kssvclib/clock.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/grow_array.h"

namespace stamp_files {

namespace {

// The capacity of the first array that list() creates; it grows by one slot per file after that.
constexpr std::size_t kFirstCapacity = 5;

using Directory = std::unique_ptr<DIR, int (*)(DIR *)>;

// A failed open yields a null pointer, and unique_ptr does not call closedir on null.
Directory open(const std::string &directory) { return Directory(fileutl_opendir(directory.c_str()), closedir); }

// Calls visit(name, stamp) for each data file of the directory.
template <class Visit>
void each_file(const Directory &dir, Visit visit) {
    while (const struct dirent *entry = readdir(dir.get())) {
        // Entries such as "." and ".." or temporary names have no stamp and are skipped.
        if (const std::optional<int64_t> stamp = stamp_of(entry->d_name)) visit(entry->d_name, *stamp);
    }
}

}  // namespace

std::optional<int64_t> stamp_of(const char *name) {
    const char *end = name + std::strlen(name);
    int64_t value = 0;
    // The first character must be a digit, which rejects the sign that from_chars would accept as
    // well as empty names.
    if (name == end || *name < '0' || *name > '9') return std::nullopt;
    const auto [stop, error] = std::from_chars(name, end, value, 10);
    // The whole name must parse, so "123" gives 123 while "123.tmp" or a value too large for
    // int64_t gives nothing.
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::string newest(const std::string &directory) {
    const Directory dir = open(directory);
    if (dir == nullptr) return {};
    std::optional<int64_t> found;
    std::string name;
    each_file(dir, [&](const char *file, int64_t stamp) {
        // Ties keep the first entry read; a missing or empty directory yields an empty name.
        if (!found || stamp > *found) {
            found = stamp;
            name = file;
        }
    });
    return name;
}

std::string file_of(const std::string &directory, int64_t stamp) {
    // A stamp of 0 means the newest file.
    const std::string name = stamp != 0 ? std::to_string(stamp) : newest(directory);
    if (name.empty()) return {};
    std::string path = directory + "\\" + name;
    struct stat status {};
    // Only a regular file with a nonzero link count counts.
    if (fileutl_stat(path.c_str(), &status) != 0 || status.st_nlink == 0 || !S_ISREG(status.st_mode)) return {};
    return path;
}

tbs_status_t list(const std::string &directory, stg_area_t area, int *count, int64_t **stamps) {
    *count = 0;
    *stamps = nullptr;
    const Directory dir = open(directory);
    // A directory that cannot be opened is reported as an empty list, not as an error.
    if (dir == nullptr) return TBS_ST_OK;
    int64_t *found = nullptr;
    int found_count = 0;
    bool full = false;
    each_file(dir, [&](const char *, int64_t stamp) {
        if (full) return;
        void *grown = found == nullptr ? grow_array_create(area, sizeof(int64_t), kFirstCapacity)
                                       : grow_array_reserve(found, static_cast<size_t>(found_count) + 1);
        if (grown == nullptr) {
            full = true;
            return;
        }
        found = static_cast<int64_t *>(grown);
        found[found_count++] = stamp;
    });
    // On an allocation failure, what was gathered is freed and both outputs stay at zero and null.
    if (full) {
        grow_array_free(found);
        return TBS_ST_NO_MEMORY;
    }
    *stamps = found;
    *count = found_count;
    return TBS_ST_OK;
}

tbs_status_t prune(const std::string &directory, int days,
                   const std::function<std::optional<int64_t>(int64_t)> &group) {
    if (days < 0) return TBS_ST_INVALID_ARG;
    struct timeval now {};
    ks_clock_now(&now);
    // With days 7, cutoff is now minus 604800 seconds; only files stamped at or before it are
    // candidates for removal.
    const int64_t cutoff = static_cast<int64_t>(now.tv_sec) - static_cast<int64_t>(days) * 86400;
    const Directory dir = open(directory);
    if (dir == nullptr) return TBS_ST_OK;
    // The survivor of each group so far: its stamp and name.
    std::map<int64_t, std::pair<int64_t, std::string>> survivors;
    const auto remove = [&](const std::string &name) { fileutl_rm((directory + "/" + name).c_str(), 0); };
    each_file(dir, [&](const char *name, int64_t stamp) {
        if (stamp > cutoff) return;
        const std::optional<int64_t> key = group(stamp);
        // A stamp for which group returns no key is never removed.
        if (!key) return;
        const auto [found, fresh] = survivors.try_emplace(*key, stamp, name);
        if (fresh) return;
        // Within a group only the latest stamp survives; on a tie the file read later stays and
        // the earlier one is removed.
        if (stamp >= found->second.first) {
            remove(found->second.second);
            found->second = {stamp, name};
        } else {
            remove(name);
        }
    });
    // Removal results are not checked, so this returns TBS_ST_OK even when a file could not be
    // removed.
    return TBS_ST_OK;
}

}  // namespace stamp_files
