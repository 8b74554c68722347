/* Flat credentials made from a given user and group. */
#ifndef KSSVCLIB_CREDUTL_INIT_H
#define KSSVCLIB_CREDUTL_INIT_H

#include "kssvclib/credutl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The user and the primary group given, with the calling process's supplementary groups
 * (the first 32). 1072 for a null argument; 1001 when the groups cannot be read (out is
 * untouched then). */
tbs_status_t credutl_init_sid_credentials(credutl_sid_credentials_t *out, const credutl_sid_t *user,
                                          const credutl_sid_t *group);

#ifdef __cplusplus
}
#endif

#endif
