/* Temporary files with a chosen prefix and extension. */
#ifndef KSSVCLIB_FILEUTL_TMPFILE_H
#define KSSVCLIB_FILEUTL_TMPFILE_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Creates a new file (mode 0600) "<prefix>XXXXXX.<extension>" in $TMPDIR (else /tmp), a null
 * prefix giving "hv", a null or empty extension none; a prefix holding a separator names the
 * file's directory too ("<dir>/" gives "<dir>/XXXXXX.<extension>"). Its path goes to path
 * (size bytes, "/" joins) and the file comes back open for reading and writing. flags are accepted for the callers' form
 * (0) and not used. Null with errno set on failure (ENAMETOOLONG when the path does not fit);
 * the caller removes the file. The _binary form is the same file opened in binary mode. */
FILE *fileutl_tmpfile_ext(const char *prefix, const char *extension, int flags, char *path, size_t size);
FILE *fileutl_tmpfile_ext_binary(const char *prefix, const char *extension, int flags, char *path, size_t size);

#ifdef __cplusplus
}
#endif

#endif
