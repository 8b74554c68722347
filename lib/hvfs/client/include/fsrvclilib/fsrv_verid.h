/* Version line of fsrvclilib, the file-server client. */
#ifndef FSRVCLILIB_FSRV_VERID_H
#define FSRVCLILIB_FSRV_VERID_H

#ifdef __cplusplus
extern "C" {
#endif

/* Prints "fsrvclilib", the version and the build date as one plain line. */
void fsrvclilib_print_verid(void);

#ifdef __cplusplus
}
#endif

#endif
