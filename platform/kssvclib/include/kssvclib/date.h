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

/* Date-time texts in local time. */
#define DATE_FMT_TOKEN_DATE_TIME_SIZE 32
#define DATE_FMT_SHORT_DATE_TIME_SIZE 32
#define DATE_FMT_TOKEN_NUMERIC_SIZE 32
#define DATE_FMT_LONG_DATE_TIME_SIZE 64

#ifdef __cplusplus
extern "C" {
#endif

/* Reads a date-time in local time: dd-Mon-yyyy[.hh:mm[:ss]], dd-Mon-yy[...],
 * yyyy-mm-dd[Thh:mm[:ss]], today, yesterday, now, a weekday name (its latest occurrence up to
 * today), each of the day forms optionally followed by .hh:mm[:ss], and hh:mm[:ss] alone
 * (today). Month and weekday names ignore case. 0 with *out set; -1 for anything else
 * (*out untouched). */
int date_str_to_time(const char *text, int64_t *out);
/* Writes time as local "dd-Mon-yy.HH:MM:SS" (C-locale month) into buffer
 * (DATE_FMT_TOKEN_DATE_TIME_SIZE bytes) and returns it; "" for a time the host cannot convert. */
char *date_fmt_token_date_time(int64_t time, char *buffer);
/* Writes time as local "dd-Mon-yy.HH:MM" (C-locale month) into buffer
 * (DATE_FMT_SHORT_DATE_TIME_SIZE bytes) and returns it; "" for a time the host cannot convert. */
char *date_fmt_short_date_time(int64_t time, char *buffer);
/* Writes time as local "Weekday dd Month yyyy HH:MM:SS" (C-locale names, e.g. "Thursday 05
 * March 2026 12:00:59") into buffer (DATE_FMT_LONG_DATE_TIME_SIZE bytes) and returns it; ""
 * for a time the host cannot convert; null for a null buffer. */
char *date_fmt_long_date_time(int64_t time, char *buffer);
/* Writes time in local time as digits into buffer (DATE_FMT_TOKEN_NUMERIC_SIZE bytes) and
 * returns it. Styles: 0 "yymmdd.hhmmss", 1 "yyyymmdd.hhmmss", 2 "yymmdd.hhmm",
 * 3 "yyyymmdd.hhmm", 4 "yymmdd", 5 "yyyymmdd", 6 "hhmmss", 7 "yyyymmddhhmmss". "" for
 * another style or a time the host cannot convert; null for a null buffer. */
char *date_fmt_token_numeric(int64_t time, int style, char *buffer);
/* Prints the forms date_str_to_time accepts as plain output. */
void date_usage_date_time(void);

#ifdef __cplusplus
}
#endif

#endif
