// Timed waits on the one clock.
#include <time.h>

#include <cerrno>

#include "kssvclib/clock.h"
#include "kssvclib/rt.h"

extern "C" void ks_clock_wait(time_t seconds, long microseconds) {
    if (seconds < 0 || microseconds < 0) {
        return;
    }
    seconds += microseconds / 1000000;
    microseconds %= 1000000;
    if (ks_clock_is_fake()) {
        if (seconds > 0) {
            rt_advance(seconds);
        }
        // Unlike ks_clock_sleep, the sub-second part also runs rt_run_due after moving the clock;
        // a zero remainder skips both.
        if (microseconds > 0) {
            ks_clock_advance(0, microseconds);
            rt_run_due();
        }
        return;
    }
    struct timespec left {seconds, microseconds * 1000};
    // nanosleep writes the unslept time back into left, so a signal only resumes the wait for what
    // remains.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
