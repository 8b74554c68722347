// The process's file-creation mask.
#include "kssvclib/sysutl_umask.h"

#include <sys/stat.h>

#include <mutex>
#include <optional>

namespace {

// The file-creation mask is process-wide, and reading it needs a set and a reset, so all three
// functions take this lock.
std::mutex mask_mutex;
std::optional<mode_t> saved_mask;

}  // namespace

extern "C" int sysutl_get_umask(mode_t *mask) {
    if (mask == nullptr) return -1;
    std::lock_guard lock(mask_mutex);
    // umask has no read-only form: it is set to 0 and put back, and the lock keeps the other
    // functions here out of that window.
    const mode_t current = umask(0);
    umask(current);
    *mask = current;
    return 0;
}

extern "C" int sysutl_set_umask(mode_t mask) {
    std::lock_guard lock(mask_mutex);
    // Keeps only the permission bits and saves the previous mask; a second set replaces the saved
    // mask, so restore goes back only one step.
    saved_mask = umask(mask & 0777);
    return 0;
}

extern "C" int sysutl_restore_umask(void) {
    std::lock_guard lock(mask_mutex);
    // Without a saved mask it returns -1; a successful restore uses up the saved mask.
    if (!saved_mask) return -1;
    umask(*saved_mask);
    saved_mask.reset();
    return 0;
}
