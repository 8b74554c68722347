/* Version line of cmdlib, the command implementations. */
#ifndef CMDLIB_CMDLIB_H
#define CMDLIB_CMDLIB_H

#ifdef __cplusplus
extern "C" {
#endif

/* Prints "cmdlib", the version and the build date as one plain line. */
void cmdlib_print_verid(void);

#ifdef __cplusplus
}
#endif

#endif
