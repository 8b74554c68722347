/*
 * Reads the current time of day from the library clock.
 */
#include "kssvclib/date.h"

#include "kssvclib/clock.h"

extern "C" void date_get_timeval(struct timeval *now) { ks_clock_now(now); }
