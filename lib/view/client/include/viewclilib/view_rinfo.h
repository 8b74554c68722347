/* Remote-information data files of a view storage: written under the storage's
 * "admin/view_space" directory, one file per writing, named by its creation time in seconds
 * since 1970. */
#ifndef VIEWCLILIB_VIEW_RINFO_H
#define VIEWCLILIB_VIEW_RINFO_H

#include <stdio.h>

#include "tbs_ids.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The view-space data type, {813c2c0c-4e51-11d2-928c-00c04f8ece30}. */
extern const tbs_uuid_t VIEW_RINFO_VIEW_SPACE;

/* A new data file of the type in the view storage at path, open for binary writing; null
 * after a message when the type is unknown, a directory cannot be made (or is not one) or no
 * unused name was found (a taken name waits one second for the next, eleven tries in all). */
FILE *view_rinfo_open_write(const char *path, const tbs_uuid_t *type);

#ifdef __cplusplus
}
#endif

#endif
