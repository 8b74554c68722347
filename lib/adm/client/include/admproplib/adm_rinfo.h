/* Remote-information data files: the client of a server's files (procedures 26 to 29) and
 * the writer of such a file on this host.
 *
 * A data file is text: "# Helvane Admin data file", "# Data type: <uuid>", "# host: <host>",
 * "# <24-character date>" header lines, then one "KKKK:LLLL:value" line per record, KKKK the
 * 4-character key and LLLL the value's length in decimal, zero-padded to four digits. Keys and
 * values hold no newline; values are shorter than 10000 characters. */
#ifndef ADMPROPLIB_ADM_RINFO_H
#define ADMPROPLIB_ADM_RINFO_H

#include <stdint.h>
#include <stdio.h>

#include "admproplib/adm_protocol.h"

#define ADM_RINFO_KEY_LENGTH 4
#define ADM_RINFO_VALUE_LIMIT 10000

#ifdef __cplusplus
extern "C" {
#endif

/* The times of the server's files of the kind (procedure 26); free with adm_rinfo_list_free. */
tbs_status_t adm_rinfo_list(adm_handle_t *handle, const char *kind, tbs_uuid_t uuid1, tbs_uuid_t uuid2, int *count,
                            int64_t **times);
tbs_status_t adm_rinfo_list_free(adm_handle_t *handle, int count, int64_t *times);
/* Opens the file of that time (procedure 27). */
tbs_status_t adm_rinfo_open(adm_handle_t *handle, const char *kind, tbs_uuid_t uuid1, tbs_uuid_t uuid2, int64_t time,
                            adm_rinfo_handle_t *rinfo);
/* Up to most records (procedure 28); free with adm_rinfo_get_free. */
tbs_status_t adm_rinfo_get(adm_handle_t *handle, adm_rinfo_handle_t rinfo, int most, int *count,
                           adm_rinfo_record_t **records);
tbs_status_t adm_rinfo_get_free(adm_handle_t *handle, int count, adm_rinfo_record_t *records);
/* Closes the server's file (procedure 29). */
tbs_status_t adm_rinfo_close(adm_handle_t *handle, adm_rinfo_handle_t rinfo);

/* Creates a data file of the type (VIEW_RINFO_VIEW_SPACE in a view storage directory,
 * VOB_RINFO_VOB_SPACE or VOB_RINFO_DO_SPACE in a VOB storage directory) and writes its
 * header. Another type prints index 47 and gives 1001 with no file made; any failure 1001. */
tbs_status_t adm_rinfo_encode_init(const char *directory, const tbs_uuid_t *type, FILE **file);
/* Appends one record. 1001 after index 46 for a value of 10000 characters or more or a key
 * not of 4 characters, after index 50 for a newline in the key or the value (its position
 * and the string printed), or after a failed write. */
tbs_status_t adm_rinfo_encode_write_record(FILE *file, const adm_rinfo_record_t *record);
/* Closes the file and clears *file; 1001 when the close fails. */
tbs_status_t adm_rinfo_encode_close(FILE **file);

#ifdef __cplusplus
}
#endif

#endif
