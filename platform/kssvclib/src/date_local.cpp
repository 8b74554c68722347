// Local calendar time.
#include <cstring>
#include <ctime>

#include "kssvclib/date.h"

extern "C" int date_get_localtime(int64_t seconds, struct tm *out) {
    if (out == nullptr) {
        return -1;
    }
    std::memset(out, 0, sizeof *out);
    // time_t may be narrower than int64_t, so a value that changes on the round trip is refused;
    // every failure leaves out zeroed.
    const time_t host_seconds = static_cast<time_t>(seconds);
    if (static_cast<int64_t>(host_seconds) != seconds || localtime_r(&host_seconds, out) == nullptr) {
        std::memset(out, 0, sizeof *out);
        return -1;
    }
    return 0;
}
