/* Checker transcript logs: a log is one text file opened for appending, a log set is the
 * directory that holds the logs of one checker session. A log whose file stayed empty is
 * removed when it is destroyed unless it was marked as kept. The paths "NUL" and "/dev/null"
 * (exactly), the empty path and a null path mean "no file": the record is made and what is
 * written to it goes nowhere. */
#ifndef VOBSTORLIB_CK_LOG_H
#define VOBSTORLIB_CK_LOG_H

#include <stdio.h>

#include "kssvclib/stg.h"
#include "tbs_status.h"

typedef struct log {
    stg_area_t area;
    char *path;     /* absent for a null log */
    int keep_empty; /* 0 or 1 */
    FILE *file;     /* open for appending; absent for a null log */
} log_t;

typedef struct log_set {
    stg_area_t area;    /* where the set's path, logs and vector live; area 1: each freed alone */
    int keep_empty;     /* copied into each log made afterwards */
    int has_directory;  /* 1 when the set was given a real directory */
    char *directory;    /* absent without a directory */
    int log_count;
    log_t **logs;       /* growable array (kssvclib grow_array.h) */
} log_set_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Fills *set. A null-device, empty or null path gives a set without a directory. Otherwise,
 * with must_exist set, path must name an existing directory (20 when it is something else);
 * without it, the directory is made with mode 0777 and the call fails when it cannot be made,
 * also when it exists. Failures return the mapped system error and keep nothing. */
tbs_status_t log_set_create(stg_area_t area, const char *path, int must_exist, log_set_t *set);
/* Logs made in the set afterwards are kept when empty. Returns set. */
log_set_t *log_set_preserve_empty(log_set_t *set);
/* Makes and opens the log <directory>\<leaf> of the set, owned by the set (a null log in a
 * set without a directory). 1084 when the path does not fit 1024 bytes; else the mapped
 * error of the open. */
tbs_status_t log_set_create_log(log_set_t *set, const char *leaf, log_t **log);
/* Flushes every open log; the status of the first failed flush. A null set gives 0. */
tbs_status_t log_set_flush(log_set_t *set);
/* Destroys every log of the set as log_destroy does, frees the set's records (area 1) and
 * clears *set; the status of the first log that failed, after handling all. Null gives 0. */
tbs_status_t log_set_destroy(log_set_t *set);

/* Fills the caller's *log and opens path for appending (created when missing). A
 * null-device, empty or null path gives a null log. The mapped system error when the open
 * fails. */
tbs_status_t log_create(stg_area_t area, const char *path, log_t *log);
/* Keeps the log's file at destroy even when empty. Returns log. */
log_t *log_preserve_empty(log_t *log);
/* Closes the file, removes it when it is empty and not kept (a file already gone is fine),
 * frees the path (area 1) and clears *log; the record itself stays the caller's. Null gives 0. */
tbs_status_t log_destroy(log_t *log);

#ifdef __cplusplus
}
#endif

#endif
