/* Version line of viewclilib, the view-server client. */
#ifndef VIEWCLILIB_VIEW_VERID_H
#define VIEWCLILIB_VIEW_VERID_H

#ifdef __cplusplus
extern "C" {
#endif

/* Prints "viewclilib", the version and the build date as one plain line. */
void viewclilib_print_verid(void);

#ifdef __cplusplus
}
#endif

#endif
