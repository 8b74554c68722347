/* Version line of vvfsclilib, the driver control layer. */
#ifndef VVFSCLILIB_VVFS_VERID_H
#define VVFSCLILIB_VVFS_VERID_H

#ifdef __cplusplus
extern "C" {
#endif

/* Prints "vvfsclilib", the version and the build date as one plain line. */
void vvfsclilib_print_verid(void);

#ifdef __cplusplus
}
#endif

#endif
