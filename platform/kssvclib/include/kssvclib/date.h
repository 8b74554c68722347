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

#include <stddef.h>
#include <stdint.h>
#include <time.h>

/* Size of the buffer date_fmt_token_utc writes into. */
#define DATE_FMT_TOKEN_UTC_SIZE 32

#ifdef __cplusplus
extern "C" {
#endif

/* Writes time (seconds since the epoch) as UTC "yyyy-mm-ddTHH:MM:SSZ" into buffer
 * (DATE_FMT_TOKEN_UTC_SIZE bytes) and returns it; "" for a time the host cannot convert. */
char *date_fmt_token_utc(int64_t time, char *buffer);

/* Local calendar time of seconds since the epoch (localtime_r), stored through out. 0, or -1
 * when the time cannot be represented or out is null (out is then zero-filled when given). */
int date_get_localtime(int64_t seconds, struct tm *out);
#ifdef __cplusplus
}
#endif

#endif
