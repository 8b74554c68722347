// Whole-directory reads.
#include "kssvclib/fileutl.h"
#include "kssvclib/stg.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

// On success *names holds *count names sorted by byte value, without . and .., to be released with
// fileutl_free_dir_list; a failure after the argument check leaves *names null and *count 0, with
// errno set.
extern "C" int fileutl_read_whole_dir(const char *path, char ***names, int *count) {
    if (names == nullptr || count == nullptr || path == nullptr) {
        errno = EINVAL;
        return FILEUTL_ERRNO_FAILURE;
    }
    *names = nullptr;
    *count = 0;
    DIR *dir = fileutl_opendir(path);
    if (dir == nullptr) {
        return FILEUTL_ERRNO_FAILURE;
    }
    std::vector<std::string> found;
    // Cleared so that after the loop a nonzero errno marks a readdir failure rather than the end
    // of the list.
    errno = 0;
    while (const struct dirent *entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            found.emplace_back(entry->d_name);
        }
    }
    // Saved before closedir, which could change errno.
    const int failure = errno;
    closedir(dir);
    if (failure != 0) {
        errno = failure;
        return FILEUTL_ERRNO_FAILURE;
    }
    std::sort(found.begin(), found.end());
    // An empty directory still gets a one-slot array, so success always returns a non-null list.
    char **list = static_cast<char **>(stg_malloc(sizeof(char *) * (found.empty() ? 1 : found.size())));
    if (list == nullptr) {
        errno = ENOMEM;
        return FILEUTL_ERRNO_FAILURE;
    }
    for (size_t i = 0; i < found.size(); ++i) {
        list[i] = stg_strdup(found[i].c_str());
        if (list[i] == nullptr) {
            // Frees only the i names already copied, then the array.
            fileutl_free_dir_list(list, static_cast<int>(i));
            errno = ENOMEM;
            return FILEUTL_ERRNO_FAILURE;
        }
    }
    *names = list;
    *count = static_cast<int>(found.size());
    return 0;
}

extern "C" void fileutl_free_dir_list(char **names, int count) {
    if (names == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        stg_free(names[i]);
    }
    stg_free(names);
}
