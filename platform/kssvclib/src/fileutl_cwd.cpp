// The working directory.
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "kssvclib/fileutl.h"
#include "kssvclib/strutl.h"

extern "C" tbs_status_t fileutl_getcwd(char *buffer, size_t size) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        return FILEUTL_ERRNO_FAILURE;
    }
    // A null buffer, or a nonzero result from copying cwd into size bytes, is reported as a
    // too-long name, with errno set to ENAMETOOLONG.
    if (buffer == nullptr || strutl_cpy_buf(size, buffer, cwd) != 0) {
        errno = ENAMETOOLONG;
        return TBS_ST_NAME_TOO_LONG;
    }
    return TBS_ST_OK;
}
