/*
 * Turns a pathname of the system into one the host accepts, for the layer's file, directory and
 * descriptor calls. Drive-style paths are mapped through fileutl_absobjpn into a fixed-size
 * buffer, and other paths are taken as given. Backslashes become slashes in both cases.
 */
#include "unix_nt_path.h"

#include <algorithm>
#include <cerrno>

#include "kssvclib/fileutl.h"

bool unix_nt_host_path(const char *path, std::string &out) {
    if (fileutl_is_drive_style(path)) {
        char mapped[FILEUTL_MAX_PNAME];
        const int status = fileutl_absobjpn(path, sizeof mapped, mapped);
        if (status == TBS_ST_NAME_TOO_LONG) {
            errno = ENAMETOOLONG;
            return false;
        }
        if (status != TBS_ST_OK) {
            // FILEUTL_ERRNO_FAILURE keeps the errno the mapping set, while any other failing
            // status becomes EINVAL.
            if (status != FILEUTL_ERRNO_FAILURE) {
                errno = EINVAL;
            }
            return false;
        }
        out = mapped;
    } else {
        out = path;
    }
    // The replacement runs after mapping, so backslashes in a mapped result are converted too.
    std::replace(out.begin(), out.end(), '\\', '/');
    return true;
}
