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

#endif
