/* The family health file, setting values and the environment-variable list.
 *
 * Every call traces its entry and exit under the tag "fkinfo" at level 3. */
#ifndef FKINFO_FKINFO_HEALTH_H
#define FKINFO_FKINFO_HEALTH_H

#include <stdio.h>

#include "fkinfo/fkinfo_types.h"
#include "kssvclib/stg.h"
#include "tbs_status.h"

/* The one variable an environment-variable list may carry. */
#define FKINFO_ENV_PRINT_WIN32_STATUS "HELVANE_PRINT_WIN32_STATUS"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- health file: the epoch status, then the sync status, as XDR ----
 * The records must agree: at least two replicas with their array in the epoch status, as many
 * in the sync status with its array and the same time, and every replica epoch status with
 * one epoch per replica of the family in both of its arrays. */

/* Writes both records to file. 0; 1072 for a null argument or records that do not agree;
 * 1001 when the stream cannot be made or encoding fails. */
tbs_status_t fkinfo_write_health_file(const fkinfo_family_sync_status_t *sync_status,
                                      const fkinfo_family_epoch_status_t *epoch_status, FILE *file);
/* Reads the epoch status and, unless epoch_only, the sync status from file (the sync status is
 * cleared with epoch_only). Free them with the two calls below, also after a failed check. 0;
 * 1072 for a null argument or records that do not agree; 1001 when decoding fails (nothing is
 * left to free then). */
tbs_status_t fkinfo_read_health_file(fkinfo_family_sync_status_t *sync_status,
                                     fkinfo_family_epoch_status_t *epoch_status, FILE *file, int epoch_only);
/* Free what reading put in the record (not the record); null does nothing. */
void fkinfo_free_family_sync_status_from_file(fkinfo_family_sync_status_t *status);
void fkinfo_free_family_epoch_status_from_file(fkinfo_family_epoch_status_t *status);

/* ---- settings ---- */

/* Type 1 with value. 0; 1072 for a null setting. */
tbs_status_t fkinfo_setting_set_int_value(int value, fkinfo_setting_val_t *setting);
/* 0 with the value; 1072 unless the setting is present and of type 1. */
tbs_status_t fkinfo_setting_get_int_value(const fkinfo_setting_val_t *setting, int *value);
/* Type 2 with a copy of text in area, or text itself for area 0. 0; 1062 when a present text
 * cannot be copied; 1072 for a null setting. */
tbs_status_t fkinfo_setting_set_str_value(const char *text, stg_area_t area, fkinfo_setting_val_t *setting);
/* The text of a type 2 setting, copied into area or the stored pointer for area 0. 0; 1062
 * when the copy fails; 1072 otherwise. */
tbs_status_t fkinfo_setting_get_str_value(const fkinfo_setting_val_t *setting, stg_area_t area, char **text);
/* 1 or 2; 0 for a null setting or another type. */
fkinfo_setting_type_t fkinfo_setting_get_type(const fkinfo_setting_val_t *setting);
/* 1 when both are present, of one type and: equal integers (type 1); the same pointer or equal
 * non-empty texts (type 2); any other type. Else 0. */
int fkinfo_setting_eq(const fkinfo_setting_val_t *a, const fkinfo_setting_val_t *b);

/* ---- environment-variable lists ---- */

/* A list in area of every allowed variable that is set to a non-empty value. 0; 1072 for area 0
 * or 1 or a null output; 1062 when memory runs out (*list cleared). */
tbs_status_t fkinfo_generate_env_list(stg_area_t area, u_int *count, fkinfo_nvpair_t **list);
/* 1 when every name of the list is allowed; each other name prints "env variable %s not
 * allowed" and makes it 0. A count of 0 is 1; a positive count without a list is 0. */
int fkinfo_verify_env_list(u_int count, const fkinfo_nvpair_t *list);

#ifdef __cplusplus
}
#endif

#endif
