// Time of the compatibility layer, read from the one clock.
#include <sys/time.h>

#include "kssvclib/clock.h"
#include "ntcompatlib/unix_nt.h"

extern "C" int64_t unix_nt_time(int64_t *out) {
    struct timeval now {};
    ks_clock_now(&now);
    const int64_t seconds = now.tv_sec;
    if (out != nullptr) {
        *out = seconds;
    }
    return seconds;
}
