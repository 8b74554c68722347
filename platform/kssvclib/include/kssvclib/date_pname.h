/* A date-time token fit for a pathname. */
#ifndef KSSVCLIB_DATE_PNAME_H
#define KSSVCLIB_DATE_PNAME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes time as local "yyyymmdd.HHMMSS" into buffer (DATE_FMT_TOKEN_NUMERIC_SIZE bytes of
 * kssvclib/date.h) and returns it; "" for a time the host cannot convert. */
char *date_fmt_token_date_time_pname(int64_t time, char *buffer);

#ifdef __cplusplus
}
#endif

#endif
