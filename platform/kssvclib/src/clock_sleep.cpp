// Waits on the process clock.
#include <time.h>

#include <cerrno>

#include "kssvclib/clock.h"
#include "kssvclib/rt.h"

extern "C" void ks_clock_sleep(time_t seconds, long microseconds) {
    if (seconds < 0 || microseconds < 0) {
        return;
    }
    // Normalizes the wait: 2 s and 1500000 us become 3 s and 500000 us.
    seconds += microseconds / 1000000;
    microseconds %= 1000000;
    // With the fake clock nothing waits: whole seconds go through rt_advance, and the rest moves
    // the clock directly.
    if (ks_clock_is_fake() != 0) {
        if (seconds > 0) {
            rt_advance(seconds);
        }
        ks_clock_advance(0, microseconds);
        return;
    }
    struct timespec rest {seconds, microseconds * 1000};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}
