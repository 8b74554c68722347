/* Version line of sumcmdlib, the command-tool strings library. */
#ifndef SUMCMDLIB_SUMCMDLIB_H
#define SUMCMDLIB_SUMCMDLIB_H

#ifdef __cplusplus
extern "C" {
#endif

/* Prints "sumcmdlib", the version and the build date as one plain line. */
void sumcmdlib_print_verid(void);

#ifdef __cplusplus
}
#endif

#endif
