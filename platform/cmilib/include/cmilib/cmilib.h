/* Version line of cmilib, the change-management interface layer. */
#ifndef CMILIB_CMILIB_H
#define CMILIB_CMILIB_H

#ifdef __cplusplus
extern "C" {
#endif

/* Prints "cmilib", the version and the build date as one plain line. */
void cmilib_print_verid(void);

#ifdef __cplusplus
}
#endif

#endif
