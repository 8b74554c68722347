// Disk usage of a directory tree, over the tree walk.
#include "kssvclib/fileutl_du.h"

#include <cstring>
#include <memory>

#include "kssvclib/fileutl.h"

// Adds into *size the sizes the tree walk reports: files always, directories and the root itself
// only with FILEUTL_DU_DIRS, and names containing a slash only with FILEUTL_DU_TREE. *size stays 0
// on any failure.
extern "C" int fileutl_du(const char *path, int flags, double *size) {
    *size = 0;
    struct stat root {};
    if (fileutl_stat(path, &root) != 0) {
        return FILEUTL_ERRNO_FAILURE;
    }
    const bool dirs = (flags & FILEUTL_DU_DIRS) != 0;
    fileutl_scan_tree_t *walk = nullptr;
    if (fileutl_scan_tree_begin(path, FILEUTL_SCAN_DIRS | FILEUTL_SCAN_FILES, &walk) != 0) {
        return FILEUTL_ERRNO_FAILURE;
    }
    // Ends the walk on every return, including a failure inside the loop.
    const std::unique_ptr<fileutl_scan_tree_t, void (*)(fileutl_scan_tree_t *)> owned(walk, fileutl_scan_tree_end);
    double total = dirs ? static_cast<double>(root.st_size) : 0;
    auto entry = std::make_unique<fileutl_scan_entry_t>();
    for (;;) {
        const int status = fileutl_scan_tree_next(walk, entry.get());
        if (status != 0) {
            return FILEUTL_ERRNO_FAILURE;
        }
        if (entry->end) break;
        const bool nested = std::strchr(entry->name, '/') != nullptr;
        if (nested && (flags & FILEUTL_DU_TREE) == 0) continue;
        if (!entry->is_dir || dirs) total += static_cast<double>(entry->size);
    }
    *size = total;
    return 0;
}
