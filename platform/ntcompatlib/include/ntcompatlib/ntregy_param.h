/* Numbered parameters of the host ("number=value" lines of $HELVANE_HOME/config/params). */
#ifndef NTCOMPATLIB_NTREGY_PARAM_H
#define NTCOMPATLIB_NTREGY_PARAM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Reads parameter number as a 32-bit integer into value (size must be 4; flags: pass 0).
 * 0 when read; non-zero, value untouched, when the parameter is absent, is not a decimal
 * 32-bit integer, or the arguments are bad: the caller keeps its default. */
int ntregy_get_param(int number, int size, void *value, int flags);

#ifdef __cplusplus
}
#endif

#endif
