/* Drive letters mapped to dynamic views, through the network name of the driver's root
 * ("\\<server>\<tag>") or a DOS device under the dynamic-views drive ("\??\<drive>\<tag>"). */
#ifndef VIEWCLILIB_VIEW_MAPPING_H
#define VIEWCLILIB_VIEW_MAPPING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Connects local (a drive such as "X:") to the view's network name, remembered in the user's
 * profile when persistent is non-zero. The server name is driver parameter 28, else "view".
 * A Windows error code: 0; 67 when the name is too long; else the connection's failure. */
uint32_t view_add_mapping(const char *tag, const char *local, int persistent);
/* Removes every drive letter, Z: down to A:, that is connected to the view's network name
 * (also a remembered one that is unavailable) or defined as its DOS device; letters of
 * other views stay. Failures are not reported. */
void view_remove_mappings(const char *tag, int persistent);

#ifdef __cplusplus
}
#endif

#endif
