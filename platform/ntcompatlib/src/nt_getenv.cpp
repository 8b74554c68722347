/*
 * Copies an environment variable into a caller buffer, failing rather than truncating when the
 * value and its terminator do not fit; the flags argument is ignored.
 */
#include "ntcompatlib/nt_getenv.h"

#include <cstdlib>
#include <cstring>

extern "C" tbs_status_t nt_getenv_safe(const char *name, char *buffer, size_t size, int /*flags*/) {
    if (name == nullptr || buffer == nullptr || size == 0) {
        return TBS_ST_INVALID_ARG;
    }
    // Cleared first, so every failure after the argument checks leaves an empty string.
    buffer[0] = '\0';
    const char *value = std::getenv(name);
    if (value == nullptr) {
        return TBS_ST_NOT_FOUND;
    }
    const size_t length = std::strlen(value);
    if (length >= size) {
        return TBS_ST_NAME_TOO_LONG;
    }
    std::memcpy(buffer, value, length + 1);
    return TBS_ST_OK;
}
