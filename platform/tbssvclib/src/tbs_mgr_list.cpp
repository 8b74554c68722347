// The type managers installed on this host.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "kssvclib/fileutl.h"
#include "kssvclib/stg.h"
#include "tbs_mgr_internal.h"
#include "tbssvclib/tbs_mgr.h"

namespace {

// Managers that need no directory of their own.
constexpr const char *kBuiltIn[] = {"whole_copy", "text_file_delta", "binary_delta", "directory"};

}  // namespace

// Returns a newly allocated array of stg-allocated names, to be released with
// tbs_mgr_free_mgr_list: the built-ins first, then each subdirectory of mgrs not already named, in
// the order the directory read returns them. Example: subdirectories "directory" and "mytype" plus
// a file "README" give count 5, the four built-ins and "mytype".
extern "C" tbs_status_t tbs_mgr_get_mgr_list(int reserved, int *count, char ***names) {
    (void)reserved;
    // Outputs are cleared first so any failure leaves a zero count and a null list.
    if (count != nullptr) *count = 0;
    if (names != nullptr) *names = nullptr;
    char directory[TBS_PRODUCT_PATH_MAX];
    if (const tbs_status_t status =
            tbs_mgr::managers_dir("tbs_mgr_get_mgr_list", count != nullptr && names != nullptr, directory);
        status != TBS_ST_OK) {
        return status;
    }
    std::vector<std::string> found(std::begin(kBuiltIn), std::end(kBuiltIn));
    char **entries = nullptr;
    int entry_count = 0;
    // Any read failure other than ENOENT or ENOTDIR is reported and ends the call; those two fall
    // through so the built-ins are still listed.
    if (fileutl_read_whole_dir(directory, &entries, &entry_count) != 0) {
        // No managers' directory: only the built-ins are installed.
        if (errno != ENOENT && errno != ENOTDIR) {
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_OPENDIR, directory,
                       imsg_strerror(errno));
            return tbs_errno2status(errno);
        }
    }
    for (int index = 0; index < entry_count; ++index) {
        const std::string path = std::string(directory) + "\\" + entries[index];
        struct stat status {};
        // Only directories count as managers; the find keeps a built-in that also has a directory
        // from being listed twice.
        if (fileutl_stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
            std::find(found.begin(), found.end(), entries[index]) == found.end()) {
            found.emplace_back(entries[index]);
        }
    }
    fileutl_free_dir_list(entries, entry_count);
    auto **list = static_cast<char **>(stg_malloc(found.size() * sizeof(char *)));
    if (list == nullptr) return TBS_ST_NO_MEMORY;
    for (std::size_t index = 0; index < found.size(); ++index) {
        list[index] = stg_strdup(found[index].c_str());
        if (list[index] == nullptr) {
            // Frees the names already copied and the array itself, so a failed copy leaks nothing
            // and the outputs stay cleared.
            tbs_mgr_free_mgr_list(static_cast<int>(index), list);
            return TBS_ST_NO_MEMORY;
        }
    }
    *count = static_cast<int>(found.size());
    *names = list;
    return TBS_ST_OK;
}

// Accepts a null list; count must match the number of names in it.
extern "C" void tbs_mgr_free_mgr_list(int count, char **names) {
    if (names == nullptr) return;
    for (int index = 0; index < count; ++index) stg_free(names[index]);
    stg_free(names);
}
