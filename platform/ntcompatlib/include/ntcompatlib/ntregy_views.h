/* The user's list of recently used views: values "0" (the latest) to "9" of the key
 * HKEY_CURRENT_USER "Software\Ostrel\Helvane\RecentViews" (ntcompatlib/winreg.h). */
#ifndef NTCOMPATLIB_NTREGY_VIEWS_H
#define NTCOMPATLIB_NTREGY_VIEWS_H

#include "tbs_status.h"

#define NTREGY_RECENT_VIEWS_KEY "Software\\Ostrel\\Helvane\\RecentViews"
#define NTREGY_RECENT_VIEWS_MAX 10

#ifdef __cplusplus
extern "C" {
#endif

/* Puts tag first in the list, dropping an older mention of it; the list keeps at most 10
 * tags. 0; 1072 for a null or empty tag or one with a line break; 1001 when the user's
 * registry cannot be written. */
tbs_status_t ntregy_add_to_recent_views(const char *tag);

#ifdef __cplusplus
}
#endif

#endif
