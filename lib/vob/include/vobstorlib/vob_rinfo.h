/* Remote-information data files of a VOB storage: one directory per data type under the
 * storage's "admin" directory, one file per writing, named by its creation time in seconds
 * since 1970. */
#ifndef VOBSTORLIB_VOB_RINFO_H
#define VOBSTORLIB_VOB_RINFO_H

#include <stdio.h>

#include "tbs_ids.h"

#ifdef __cplusplus
extern "C" {
#endif

/* VOB space data, {4a244210-0b8c-11d2-890f-00609703fb7f}, in "admin/vob_space". */
extern const tbs_uuid_t VOB_RINFO_VOB_SPACE;
/* Derived-object space data, {50f86090-0b8c-11d2-890f-00609703fb7f}, in "admin/do_space". */
extern const tbs_uuid_t VOB_RINFO_DO_SPACE;

/* A new data file of the type in the VOB storage at stg_pname, open for binary writing; null
 * after a message when the type is unknown, the VOB cannot be found, the caller is not
 * privileged, a directory cannot be made (or is not one) or no unused name was found (a
 * taken name waits one second for the next, eleven tries in all). */
FILE *vob_rinfo_open_write(const char *stg_pname, const tbs_uuid_t *type);

#ifdef __cplusplus
}
#endif

#endif
