// Waits on the process clock.
#include "kssvclib/clock.h"
#include "ntcompatlib/unix_nt.h"

extern "C" void unix_nt_sleep(unsigned int seconds) { ks_clock_wait(static_cast<time_t>(seconds), 0); }
