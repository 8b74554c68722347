/* The local host's platform name and domain. */
#ifndef TBSSVCLIB_TBS_PLATFORM_H
#define TBSSVCLIB_TBS_PLATFORM_H

#include <stddef.h>

#include "tbs_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Copies this host's platform name ("platform=" of config/host, else "Linux") into name.
 * 0, or 1084 with name empty when it does not fit. */
tbs_status_t tbs_platform_info(char *name, size_t size);
/* Copies this host's domain identifier (credutl_get_domain) into id. 0, or 1084 with id empty
 * when it does not fit. */
tbs_status_t tbs_get_my_domain_id(char *id, size_t size);
/* Copies the calling user's identity, the text form of its user SID ("S-1-22-1-<uid>"), into
 * identity. 0, or 1084 with identity empty when it does not fit (size 0 included). */
tbs_status_t tbs_get_my_user_identity(char *identity, size_t size);

#ifdef __cplusplus
}
#endif

#endif
