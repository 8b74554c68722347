/* File statuses as text for dumps, in a chosen form. */
#ifndef TBSSVCLIB_TBS_FSTAT_FMT_H
#define TBSSVCLIB_TBS_FSTAT_FMT_H

#include "tbssvclib/tbs_fstat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* tbs_format_fstat_db in a form: 0 its text, 1 the same with a "links" line (the count word)
 * after "size". buffer holds TBS_FSTAT_TEXT_SIZE bytes. 1072 for a null argument or another
 * form; 1084 when the text does not fit. */
tbs_status_t tbs_format_fstat_db_new(const tbs_fstat_db_t *fstat, char *buffer, int form);

#ifdef __cplusplus
}
#endif

#endif
