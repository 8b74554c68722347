/* One-shot timers on the process clock (clock.h).
 *
 * A due callback runs only when the inhibit and suspend counts (pfm.h) are 0, no other
 * thread is inside a library call (an open pfm frame) and the library lock
 * (hvthread_enter_critical_section) can be taken. It runs on one of:
 *  - the scheduler thread, with the real clock (started at the first timer);
 *  - the pfm_enable or pfm_enable_suspend that brings both counts to 0;
 *  - rt_advance and rt_run_due, with the fake clock in tests.
 * Due callbacks run in time order, ties in scheduling order, each inside a frame: a status
 * raised in a callback is reported and goes no further. A callback may schedule and
 * unschedule timers. */
#ifndef KSSVCLIB_RT_H
#define KSSVCLIB_RT_H

#include <time.h>

struct timeval;

/* 0 means no timer. Handles are never reused. */
typedef unsigned long rt_handle_t;
typedef void (*rt_callback_t)(void *argument);

#ifdef __cplusplus
extern "C" {
#endif

/* Runs callback(argument) once at the absolute time when (a time already past is due at
 * once). 0 for a null callback, microseconds outside 0..999999, or exhaustion. */
rt_handle_t rt_sched(const struct timeval *when, rt_callback_t callback, void *argument);
/* As rt_sched, at the present time plus delay; 0 also for a negative delay. */
rt_handle_t rt_sched_rel(const struct timeval *delay, rt_callback_t callback, void *argument);
/* Cancels the timer; a fired, cancelled or unknown handle does nothing. When another thread
 * runs the timer's callback at that moment, returns once the callback has ended. */
void rt_unsched(rt_handle_t handle);

/* Fake clock only: advances it by seconds, running each timer that falls due on the way
 * with the clock set to its due time (unless dispatch is deferred, see above). Returns the
 * number of callbacks run; -1 with the real clock or a negative value. */
int rt_advance(time_t seconds);
/* Runs the timers due now, when dispatch is allowed; returns the number run. */
int rt_run_due(void);

#ifdef __cplusplus
}
#endif

#endif
