/* Sync status values, the sync window, sleep points, epoch rows and their comparison, job
 * identifiers, message lists and the sync log.
 *
 * Every call traces its entry and exit under the tag "fkinfo" at level 3. */
#ifndef FKINFO_FKINFO_SYNC_H
#define FKINFO_FKINFO_SYNC_H

#include <stdint.h>
#include <stdio.h>

#include "fkinfo/fkinfo_types.h"
#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "tbs_status.h"

/* Sync status values. */
enum { FKINFO_SYNC_STATUS_INVALID = 0, FKINFO_SYNC_STATUS_2 = 2, FKINFO_SYNC_STATUS_3 = 3, FKINFO_SYNC_STATUS_4 = 4 };

/* Epoch-row relations of table 1 against table 2. */
enum {
    FKINFO_EPOCH_ROWS_MIXED = 1,
    FKINFO_EPOCH_ROWS_BEHIND = 2,
    FKINFO_EPOCH_ROWS_EQUAL = 3,
    FKINFO_EPOCH_ROWS_AHEAD = 4
};

/* Job identifier pair kinds. */
enum { FKINFO_JOB_ID_LOCAL = 1, FKINFO_JOB_ID_UUID = 2, FKINFO_JOB_ID_BOTH = 3 };

/* Size of the text fkinfo_sync_job_id_to_str writes. */
#define FKINFO_JOB_ID_STR_SIZE 256
/* Highest message kind a message list keeps. */
#define FKINFO_MSG_KIND_MAX 10

/* Called for a row of table 1 that is ahead of table 2, with the matching table 2 entry (null
 * when table 2 has none) and the caller's argument. Non-zero ends the comparison with it. */
typedef int (*fkinfo_epoch_row_functor_t)(const fkinfo_epoch_row_entry_t *entry1,
                                          const fkinfo_epoch_row_entry_t *entry2, void *argument);

#ifdef __cplusplus
extern "C" {
#endif

/* ---- sync status ---- */

/* 2 when the last status is neither 0 nor 1033, or an attempt has a direction other than 1 or 2
 * (an internal error); 4 when, for a partner replica met first in an attempt, that attempt's
 * counter1 is non-zero and counter2 is 0; else 3. A null record gives 2. */
fkinfo_sync_status_value_t fkinfo_compute_replica_sync_status_value(const fkinfo_replica_sync_status_t *status);
/* 4 at the first stored value 4; 0 (with the invalid-argument message) at the first value
 * outside 2..4; else 2 when some value is 2, else 3. A null record gives 0. */
fkinfo_sync_status_value_t fkinfo_compute_family_sync_status_value(const fkinfo_family_sync_status_t *status);
/* -1, 0 or 1 by the attempts' time. */
int fkinfo_sync_attempt_data_cmp_by_time(const fkinfo_sync_attempt_data_t *a, const fkinfo_sync_attempt_data_t *b);
/* *start = time - hours * 3600, where time 0 means now (unix_nt_time). 0; 1072 for a null
 * output, hours not above 0, hours whose product with 3600 does not fit 32 signed bits, or a
 * start not before the time. */
tbs_status_t fkinfo_sync_window_to_date_time(int hours, int64_t time, int64_t *start);

/* ---- sleep points ---- */

/* Copies count and points into area (STG_AREA_HEAP: free the points with stg_free). 0; 1072
 * for a null list or output; 1062 when memory runs out. */
tbs_status_t fkinfo_copy_st_sleepers(const fkinfo_st_sleep_points_t *list, stg_area_t area,
                                     fkinfo_st_sleep_points_t *out);
/* 1 when the point at index is non-zero; *value is it, or 0 for an index outside the list. A
 * null value is an internal error (0). */
int fkinfo_st_is_sleep_point(int index, const fkinfo_st_sleep_points_t *list, int *value);

/* ---- epoch rows ---- */

/* Copies row into *out with entries of its own (stg_malloc; free with
 * fkinfo_free_new_epoch_row_entry). 0; 1072 for a null argument or a row whose count and
 * entries disagree; 1062 when memory runs out. */
tbs_status_t fkinfo_create_new_epoch_row(const fkinfo_epoch_row_t *row, fkinfo_epoch_row_t *out);
/* Frees the row's entries and clears count and entries. 0; 1072 for a null row. */
tbs_status_t fkinfo_free_new_epoch_row_entry(fkinfo_epoch_row_t *row);
/* Clears the row (empty names, no entries, zero integers) and returns it. */
fkinfo_epoch_row_t *fkinfo_make_null_row(fkinfo_epoch_row_t *row);

/* Compares table 1 (the packet's) with table 2 (the target replica's) into *relation
 * (FKINFO_EPOCH_ROWS_*). Rows are matched by selector; entries of the skipped selector (may be
 * null) are ignored. When both tables have entries and their first entries name different
 * families, the family order decides (behind or ahead) without the rows; an empty table takes
 * no part in the family check, and two empty tables are equal. For every row of table 1
 * ahead of table 2 the functor (may be null) is called. 0; the functor's non-zero result;
 * 1072 for a null output, a negative count, entries missing for a positive count, or a selector
 * without a text; 1001 when the families cannot be compared; 1062 when memory runs out. */
tbs_status_t fkinfo_epoch_row_compare(int count1, const fkinfo_epoch_row_entry_t *entries1, int count2,
                                      const fkinfo_epoch_row_entry_t *entries2, const fkinfo_selector_t *skipped,
                                      fkinfo_epoch_row_functor_t functor, void *argument, int *relation);

/* ---- job identifiers ---- */

/* Pairs of kind 3 (both), 2 (identifier, local 0) and 1 (local, null identifier). */
void fkinfo_sync_job_ids_to_id_pair(const tbs_uuid_t *job_uuid, fkinfo_sync_job_id_t local_job_id,
                                    fkinfo_sync_job_id_pair_t *pair);
void fkinfo_sync_job_uuid_to_id_pair(const tbs_uuid_t *job_uuid, fkinfo_sync_job_id_pair_t *pair);
void fkinfo_sync_job_local_id_to_id_pair(fkinfo_sync_job_id_t local_job_id, fkinfo_sync_job_id_pair_t *pair);
/* *out = *pair. */
void fkinfo_sync_job_id_pair_copy(const fkinfo_sync_job_id_pair_t *pair, fkinfo_sync_job_id_pair_t *out);
/* An identifier text gives kind 2; a decimal number from 0 to 4294967295 kind 1. 0; 1072 (with a warning) for
 * anything else or a null argument. */
tbs_status_t fkinfo_str_to_sync_job_id_pair(const char *text, fkinfo_sync_job_id_pair_t *pair);
/* Decimal text of the local identifier into text (FKINFO_JOB_ID_STR_SIZE bytes). 0; 1001 when
 * the conversion fails; 1084 when it does not fit; 1072 for a null text. */
tbs_status_t fkinfo_sync_job_id_to_str(fkinfo_sync_job_id_t local_job_id, char *text);
/* Hash and equality of job identifiers, for hash tables keyed by them. */
uint32_t fkinfo_jobuuid_hash(const tbs_uuid_t *job_uuid);
int fkinfo_jobuuid_eq(const tbs_uuid_t *a, const tbs_uuid_t *b);

/* ---- message lists ---- */

/* Appends a message (a copy of text in area, its length, kind, the present time). The list
 * must be empty or built by this call in the same area. 0; 1072 for a kind outside
 * 0..FKINFO_MSG_KIND_MAX, area 0 or 1, or a null list; 1062 when memory runs out. */
tbs_status_t fkinfo_add_msg_to_list(int kind, const char *text, stg_area_t area, fkinfo_msg_list_t *list);
/* Prints every message with a non-empty text from first_index on, with its own kind. */
void fkinfo_print_msg_list(const fkinfo_msg_list_t *list, int first_index);
/* Adds every non-empty text to messages. */
void fkinfo_msg_list_to_imsg_list(const fkinfo_msg_list_t *list, imsg_list_t *messages);

/* ---- sync log ---- */

/* 1 when the first line of "shipping\gm_log.conf" in the product's host-private directory holds
 * "LOG=TRUE", else 0. */
int fkinfo_do_gm_logging(void);
/* Appends one entry to "gm_log" in the product's log directory (whether or not logging is on).
 * direction: FKINFO_SYNC_EXPORT or import. error_text null or empty: the status's text. */
void fkinfo_log_gm_sync_entry(tbs_oid_t family_uuid, const char *local_tag, tbs_oid_t import_replica_uuid,
                              const char *import_replica_name, tbs_oid_t export_replica_uuid,
                              const char *export_replica_name, const char *packet_name,
                              fkinfo_epoch_row_t packet_epoch_row, fkinfo_epoch_row_t replica_epoch_row,
                              fkinfo_sync_direction_t direction, const char *error_text, tbs_status_t status);
/* Flushes file and sets it to position from its beginning (negative: the current position). 0
 * (also for a null file); the status of a failing seek's error number. */
tbs_status_t fkinfo_fflush_and_reposition(FILE *file, int64_t position);

#ifdef __cplusplus
}
#endif

#endif
