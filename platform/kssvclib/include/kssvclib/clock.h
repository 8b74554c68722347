/* The one clock of the process. Every time read and every timed wait of the platform layer
 * goes through it. Real by default; tests switch to a fake clock they advance by hand. */
#ifndef KSSVCLIB_CLOCK_H
#define KSSVCLIB_CLOCK_H

#include <time.h>

struct timeval;

#ifdef __cplusplus
extern "C" {
#endif

/* Present time: the system time, or the fake clock's reading. */
void ks_clock_now(struct timeval *now);
/* Switches to a fake clock that reads start_seconds (and 0 microseconds) until advanced. */
void ks_clock_use_fake(time_t start_seconds);
/* Advances the fake clock; runs no timer (rt_advance does). Non-zero when the clock is real
 * or a value is negative. */
int ks_clock_advance(time_t seconds, long microseconds);
/* Back to the system time. */
void ks_clock_use_real(void);
int ks_clock_is_fake(void);

/* Waits on the one clock: a real clock sleeps (resuming after signals); a fake clock is
 * advanced by the time, running the timers that fall due on the way (rt.h), and returns at
 * once. Negative values wait nothing. */
void ks_clock_wait(time_t seconds, long microseconds);

#ifdef __cplusplus
}
#endif

#endif
