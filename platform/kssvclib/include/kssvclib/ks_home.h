/* The configuration home: $HELVANE_HOME, default ~/.helvane, owner-only (0700). */
#ifndef KSSVCLIB_KS_HOME_H
#define KSSVCLIB_KS_HOME_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes home + "/" + relative (relative may be null or empty) into buffer; creates the
 * home directory (0700) when missing. Non-zero when the result does not fit or the home
 * cannot be made. */
int ks_home_path(char *buffer, size_t size, const char *relative);

/* Reads "key=value" lines of the configuration file home + "/" + file ("config/host", ...):
 * copies the value of the last line naming key, without trailing blanks, into buffer.
 * 0 when found, 1 when the file or the key is absent, -1 when the value does not fit. */
int ks_home_config_value(const char *file, const char *key, char *buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif
