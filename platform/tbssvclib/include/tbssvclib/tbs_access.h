/* The caller's access to a file described by its stored status. */
#ifndef TBSSVCLIB_TBS_ACCESS_H
#define TBSSVCLIB_TBS_ACCESS_H

#include "kssvclib/credutl.h"
#include "tbssvclib/tbs_fstat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The access a caller with credentials (null: the calling process) has to a file of that
 * status: 4 read, 2 write, 1 execute, by the owner, group or other bits of the mode that
 * apply to it; every bit for a privileged caller; 0 for a null status. */
int tbs_access_fstat(const tbs_fstat_db_t *fstat, const credutl_whole_credentials_t *credentials);

#ifdef __cplusplus
}
#endif

#endif
