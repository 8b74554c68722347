/* Version line of sumlib. */
#ifndef SUMLIB_SUM_VERID_H
#define SUMLIB_SUM_VERID_H

#ifdef __cplusplus
extern "C" {
#endif

/* Prints "sumlib", the version and the build date as one plain line. */
void sumlib_print_verid(void);

#ifdef __cplusplus
}
#endif

#endif
