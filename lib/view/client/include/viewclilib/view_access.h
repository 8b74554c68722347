/* The access information of a view storage, the text file ".access_info": one record per key
 * of who used the view, kept by the view server and read by the view information. */
#ifndef VIEWCLILIB_VIEW_ACCESS_H
#define VIEWCLILIB_VIEW_ACCESS_H

#include <stdint.h>

#include "kssvclib/credutl.h"
#include "tbs_status.h"

/* One access record. The view server gives the numbers their meaning. */
typedef struct view_raw_access_info {
    int32_t number;
    int32_t key;      /* records are found by it */
    uint32_t flags;   /* VIEW_ACCESS_NO_USER bits set: no user, time or text of interest */
    int64_t value;
    credutl_sid_t user;
    credutl_sid_t group;
    char *text;       /* owned (stg_strdup); "<>" when none was given */
} view_raw_access_info_t;

#define VIEW_ACCESS_NO_USER 0x3u

/* The records of a file: records is a heap growable array (kssvclib/grow_array.h, first
 * capacity 16) of count records, null while empty. */
typedef struct view_raw_access_info_vec {
    uint32_t count;
    view_raw_access_info_t *records;
} view_raw_access_info_vec_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the ".access_info" of the storage directory stg_path into *vec (emptied first):
 * format version 1 (numeric ids, turned into SIDs) or 2. *old_format becomes 1 unless the
 * file says version 2; a missing file gives an empty vector, 0 and *old_format untouched.
 * 0; the system error's status after the common open (18) or read (20) message; 1001 after
 * message 340 for another version, or message 342 (341 first for an unknown record word)
 * for any other fault of the data. On failure *vec is empty. */
tbs_status_t view_load_raw_access_info_vec(const char *stg_path, view_raw_access_info_vec_t *vec, int *old_format);
/* Replaces the ".access_info" of stg_path by the records in version 2, read-only, through
 * "<file>_tmp" renamed into place. 0; 1072 for a record text holding a line end (nothing
 * written); 1084 after the common message 45 for a path too long; the system error's status
 * (1001 when it has none) after the common message 18, 21 or 49 of the step that failed; a
 * temporary file is removed. */
tbs_status_t view_store_raw_access_info_vec(const char *stg_path, const view_raw_access_info_vec_t *vec);
/* The first record of the key, or null. */
view_raw_access_info_t *view_lookup_raw_access_info(const view_raw_access_info_vec_t *vec, int32_t key);
/* Sets the record of the key (appended when the vector has none) from the arguments; a null
 * or empty text becomes "<>", a text equal to the stored one keeps it. 0; 1062 when memory
 * runs out (the vector unchanged); 1072 for a null vector. */
tbs_status_t view_upd_raw_access_info(view_raw_access_info_vec_t *vec, int32_t number, int32_t key, uint32_t flags,
                                      const credutl_sid_t *user, const credutl_sid_t *group, int64_t value,
                                      const char *text);
/* Frees every record's text and the array; the vector becomes empty. 0. */
int view_free_raw_access_info_vec(view_raw_access_info_vec_t *vec);

#ifdef __cplusplus
}
#endif

#endif
