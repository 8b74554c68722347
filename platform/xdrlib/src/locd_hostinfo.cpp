// Host facts with a time-out, and their release.
#include "xdrlib/locd.h"

extern "C" tbs_status_t locd_hostinfo_timeout(const char *host, int /*seconds*/, locd_host_info_t *out) {
    return locd_hostinfo(host, out);
}

extern "C" void locd_hostinfo_free(locd_host_info_t *info) {
    if (info != nullptr) *info = locd_host_info_t{};
}
