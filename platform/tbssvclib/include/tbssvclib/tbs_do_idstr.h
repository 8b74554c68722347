/* Derived-object id strings: "do.<dbid>.<modification seconds, 8 lower-case hex digits>". */
#ifndef TBSSVCLIB_TBS_DO_IDSTR_H
#define TBSSVCLIB_TBS_DO_IDSTR_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_fstat.h"

/* Room of an id string buffer. */
#define TBS_DO_IDSTR_SIZE 1024

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the id string of the derived object dbid, whose stored status is fstat, into buffer
 * (TBS_DO_IDSTR_SIZE bytes). vob_object 1 names a derived object of a VOB (the only form).
 * 0, or 1072 for a null buffer. */
tbs_status_t tbs_format_do_idstr(char *buffer, int vob_object, tbs_fstat_db_t fstat, tbs_dbid_t dbid);

#ifdef __cplusplus
}
#endif

#endif
