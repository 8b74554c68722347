/* Remote-information data files of a VOB storage: one directory per data type under the
 * storage's "admin" directory, one file per writing, named by its creation time in seconds
 * since 1970. */
#ifndef VOBSTORLIB_VOB_RINFO_H
#define VOBSTORLIB_VOB_RINFO_H

#include <stdint.h>
#include <stdio.h>

#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"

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

/* The data file of the type written at stamp (0: the newest), open for binary reading; null
 * when there is none (or it is not a regular file), the VOB cannot be found, or after a
 * message for an unknown type. Open to any caller. Only names of decimal digits are data
 * files. */
FILE *vob_rinfo_open_read(const char *stg_pname, const tbs_uuid_t *type, int64_t stamp);

/* The stamps of the data files of the type: *stamps a growable array in area
 * (kssvclib/grow_array.h) of *count values, in directory order; null with *count 0 when there
 * are none or the directory cannot be read. Open to any caller. 0; 1001 when the VOB cannot
 * be found or after a message for an unknown type; 1062 when memory runs out; 1072 for null
 * arguments. Names that are not all decimal digits are left out. */
tbs_status_t vob_rinfo_list(const char *stg_pname, const tbs_uuid_t *type, stg_area_t area, int *count,
                            int64_t **stamps);

/* Removes old data files of the type: of the files written days or more days ago, only the
 * newest of each local calendar month (VOB space data) or the newest of all (derived-object
 * space data) stays; newer files, and names that are not all decimal digits, are left alone.
 * Privileged callers only. 0 (also when the directory cannot be read); 1072 for a negative
 * age; 1001 when the VOB cannot be found, the caller is not privileged, or after a message
 * for an unknown type. */
tbs_status_t vob_rinfo_scrub(const char *stg_pname, const tbs_uuid_t *type, int days);

#ifdef __cplusplus
}
#endif

#endif
