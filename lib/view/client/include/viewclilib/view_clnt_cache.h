/* The view client's name cache: its switch. */
#ifndef VIEWCLILIB_VIEW_CLNT_CACHE_H
#define VIEWCLILIB_VIEW_CLNT_CACHE_H

#include "tbs_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Cache actions. */
enum {
    VIEW_CLNT_CACHE_NULL = 0,
    VIEW_CLNT_CACHE_ON = 1,
    VIEW_CLNT_CACHE_OFF = 2,
    VIEW_CLNT_CACHE_INVALIDATE = 3,
    VIEW_CLNT_CACHE_DUMP_STATS = 4,
    VIEW_CLNT_CACHE_PUSH_ON = 5,
    VIEW_CLNT_CACHE_PUSH_OFF = 6,
    VIEW_CLNT_CACHE_POP = 7
};

/* One action on the client caches, keeping a stack of on/off states: 1 on (ignored while
 * HVANE_VCNC_NOCACHE is set) and 2 off replace the top of the stack when there is one; 5 and
 * 6 push on or off (the first push puts "off" below); 7 pops and applies the state below, so
 * popping the last push switches the cache off; 3 empties, 4 prints the statistics, 0 does
 * nothing. 0; 1001 for a pop of an empty stack; 1072 for an unknown action. */
tbs_status_t view_clnt_cache_all_action(int action);

/* Non-zero when the cache is switched on (enabled, or on and waiting for its first lookup). */
int view_clnt_cache_is_on(void);

#ifdef __cplusplus
}
#endif

#endif
