/* Dates and times. */
#ifndef KSSVCLIB_DATE_H
#define KSSVCLIB_DATE_H

struct timeval;

#ifdef __cplusplus
extern "C" {
#endif

/* Present time from the process clock (clock.h). */
void date_get_timeval(struct timeval *now);

#ifdef __cplusplus
}
#endif

#include <stdint.h>
#include <time.h>
#ifdef __cplusplus
extern "C" {
#endif
/* Local calendar time of seconds since the epoch (localtime_r), stored through out. 0, or -1
 * when the time cannot be represented or out is null (out is then zero-filled when given). */
int date_get_localtime(int64_t seconds, struct tm *out);
#ifdef __cplusplus
}
#endif

#endif
