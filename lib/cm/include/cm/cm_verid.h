/* Version line of cmbuildlib, the config-spec and config-record library. */
#ifndef CM_CM_VERID_H
#define CM_CM_VERID_H

#ifdef __cplusplus
extern "C" {
#endif

/* Prints "cmbuildlib", the version and the build date as one plain line. */
void cmbuildlib_print_verid(void);

#ifdef __cplusplus
}
#endif

#endif
