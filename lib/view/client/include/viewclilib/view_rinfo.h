/* Remote-information data files of a view storage: written under the storage's
 * "admin/view_space" directory, one file per writing, named by its creation time in seconds
 * since 1970. */
#ifndef VIEWCLILIB_VIEW_RINFO_H
#define VIEWCLILIB_VIEW_RINFO_H

#include <stdint.h>
#include <stdio.h>

#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The view-space data type, {813c2c0c-4e51-11d2-928c-00c04f8ece30}. */
extern const tbs_uuid_t VIEW_RINFO_VIEW_SPACE;

/* A new data file of the type in the view storage at path, open for binary writing; null
 * after a message when the type is unknown, a directory cannot be made (or is not one) or no
 * unused name was found (a taken name waits one second for the next, eleven tries in all). */
FILE *view_rinfo_open_write(const char *path, const tbs_uuid_t *type);

/* The data file of the type made at time (0: the newest) in the view storage at path, open
 * for binary reading; null when there is none (or it is no regular file), or after message
 * 371 for an unknown type. Only names of decimal digits are data files. */
FILE *view_rinfo_open_read(const char *path, const tbs_uuid_t *type, int64_t time);
/* The creation times of the data files of the type: *times a growable array in area
 * (kssvclib/grow_array.h) of *count values, in directory order; null with *count 0 when
 * there are none or the directory cannot be read. 0; 1001 after message 371 for an unknown
 * type; 1062 when memory runs out. Names that are not all decimal digits are left out. */
tbs_status_t view_rinfo_list(const char *path, const tbs_uuid_t *type, stg_area_t area, int *count, int64_t **times);
/* Frees a list of view_rinfo_list made in the heap (a list in another area goes with its
 * area) and sets *times to null. The first argument is not used. 0. */
int view_rinfo_free_list(void *unused, int64_t **times);
/* Removes old data files of the type: of the files made at or before days days ago, only the
 * newest of each calendar month (local time) is kept; newer files, and names that are not
 * all decimal digits, are left alone. 0 (also when the directory cannot be read); 1072 for a
 * negative age; 1001 after message 371 for an unknown type. */
tbs_status_t view_rinfo_scrub(const char *path, const tbs_uuid_t *type, int days);

#ifdef __cplusplus
}
#endif

#endif
