// Host name syntax.
#include <cctype>
#include <cstring>

#include "kssvclib/server_fsobj.h"
#include "tbs_status.h"

// Checks a host name: 1 to 253 characters, made of labels of 1 to 63 letters, digits and hyphens
// that neither start nor end with a hyphen.
extern "C" int server_validate_hostname(const char *host) {
    if (host == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    const std::size_t length = std::strlen(host);
    if (length == 0 || length > 253) {
        return TBS_ST_INVALID_ARG;
    }
    std::size_t label = 0;
    char previous = '.';
    for (const char *at = host;; ++at) {
        const char c = *at;
        if (c == '.' || c == '\0') {
            // An empty label rejects leading, trailing and doubled dots; previous == '-' rejects a
            // trailing hyphen, so "a-.b" fails while "a-b.c" passes.
            if (label == 0 || label > 63 || previous == '-') {
                return TBS_ST_INVALID_ARG;
            }
            if (c == '\0') {
                return TBS_ST_OK;
            }
            label = 0;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || (c == '-' && label > 0)) {
            ++label;
        } else {
            return TBS_ST_INVALID_ARG;
        }
        previous = c;
    }
}
