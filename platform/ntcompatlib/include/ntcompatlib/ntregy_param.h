/* Numbered parameters of the host ("number=value" lines of $HELVANE_HOME/config/params). */
#ifndef NTCOMPATLIB_NTREGY_PARAM_H
#define NTCOMPATLIB_NTREGY_PARAM_H

#include <stddef.h>

#include "tbs_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads parameter number as a 32-bit integer into value (size must be 4; flags: pass 0).
 * 0 when read; non-zero, value untouched, when the parameter is absent, is not a decimal
 * 32-bit integer, or the arguments are bad: the caller keeps its default. */
int ntregy_get_param(int number, int size, void *value, int flags);

/* Text parameters of the file-system driver. */
#define NTREGY_VVFS_VIEWS_DRIVE 25 /* drive of the dynamic-views root, default "M:" */
#define NTREGY_VVFS_SERVER_NAME 28 /* server name of the driver's network root, default "view" */

/* Reads driver parameter number (25 or 28) as text into buffer (size bytes). 0 when read;
 * 1002 when it is not set (the caller keeps its default); 1084 when it does not fit; 1072 for
 * another number or bad arguments. */
tbs_status_t ntregy_get_vvfs_param(int number, char *buffer, size_t size);
/* The installation default of driver parameter number into buffer: 0; 1084 when it does not
 * fit; 1072 for another number or bad arguments. */
tbs_status_t ntregy_get_default_param(int number, char *buffer, size_t size);

/* The product's per-user registry key ("Software\Ostrel\Helvane", without a leading
 * backslash) into buffer (size bytes): 0; 1084 when it does not fit; 1072 for bad arguments. */
tbs_status_t ntregy_get_common_key(char *buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif
