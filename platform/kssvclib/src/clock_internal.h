/* The process clock in microseconds, for the scheduler. */
#ifndef KSSVCLIB_CLOCK_INTERNAL_H
#define KSSVCLIB_CLOCK_INTERNAL_H

long long ks_clock_now_micros(void);
/* Moves the fake clock forward to micros; an earlier value or the real clock is left alone. */
void ks_clock_forward_fake_to(long long micros);

#endif
