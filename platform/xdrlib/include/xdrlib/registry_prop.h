/* This host's registry properties: its region and peer region, and its registry server and
 * backup hosts (rgy/props). */
#ifndef XDRLIB_REGISTRY_PROP_H
#define XDRLIB_REGISTRY_PROP_H

#include <stdint.h>

#include "tbs_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Copy the two texts, each with its NUL, into first (size1 bytes) and second (size2 bytes)
 * and set *length1 and *length2 to their lengths with the NUL. A property never set reads
 * "". 1072 for a null argument; 1084 when a text does not fit (nothing copied). */
tbs_status_t registry_prop_get_region_names_local(uint32_t size1, uint32_t size2, uint32_t *length1,
                                                  uint32_t *length2, char *first, char *second);
tbs_status_t registry_prop_get_hostnames_local(uint32_t size1, uint32_t size2, uint32_t *length1,
                                               uint32_t *length2, char *first, char *second);
/* Store the two texts; each length counts the text's NUL. 1072 for a null text, a length that
 * does not match its text, or a text holding a line break. */
tbs_status_t registry_prop_set_region_names_local(uint32_t length1, uint32_t length2, const char *first,
                                                  const char *second);
tbs_status_t registry_prop_set_hostnames_local(uint32_t length1, uint32_t length2, const char *first,
                                               const char *second);

#ifdef __cplusplus
}
#endif

#endif
