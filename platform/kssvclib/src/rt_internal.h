/* What the clock and the frame counters tell the scheduler. */
#ifndef KSSVCLIB_RT_INTERNAL_H
#define KSSVCLIB_RT_INTERNAL_H

/* The clock switched between real and fake. */
void rt_clock_changed(void);
/* The last open library call of the process ended. */
void rt_calls_ended(void);
/* A thread entering its outermost library call: waits while another thread runs a timer
 * callback, so that no call runs alongside one. */
void rt_wait_for_callback(void);
/* The inhibit and suspend counts both reached 0 on the calling thread: runs what is due. */
void rt_counts_reached_zero(void);

#endif
