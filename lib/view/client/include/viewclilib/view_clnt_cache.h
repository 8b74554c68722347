/* The view client's name cache: the process-wide cache of view_lookup and view_lookup_ext
 * answers, its switch with a stack of on/off states, and its invalidation. */
#ifndef VIEWCLILIB_VIEW_CLNT_CACHE_H
#define VIEWCLILIB_VIEW_CLNT_CACHE_H

#include <stddef.h>
#include <sys/time.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "viewclilib/view_obj.h"
#include "viewclilib/view_protocol.h"
#include "viewclilib/view_vstat.h"

struct view_handle;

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

/* Kinds of view_clnt_cache_all_inval; any other value drops everything. */
enum {
    VIEW_CLNT_CACHE_INVAL_VIEW = 1,
    VIEW_CLNT_CACHE_INVAL_VOB = 2,
    VIEW_CLNT_CACHE_INVAL_OBJ = 3,
    VIEW_CLNT_CACHE_INVAL_NAME = 4
};

/* One action on the client caches, keeping a stack of on/off states: 1 on (ignored while
 * HVANE_VCNC_NOCACHE is set) and 2 off replace the top of the stack when there is one; 5 and
 * 6 push on or off (the first push puts "off" below); 7 pops and applies the state below, so
 * popping the last push switches the cache off; 3 empties, 4 prints the statistics, 0 does
 * nothing. "On" reads HVANE_VCNC_TIMEOUT (seconds before the whole cache is dropped, default
 * 8, 0 never) and HVANE_VCNC_ENTRY_LIMIT (new entries before it is dropped, default 200, 0 at
 * every lookup), warning about a value that is not a number or is negative. 0; 1001 for a
 * pop of an empty stack; 1072 for an unknown action. */
tbs_status_t view_clnt_cache_all_action(int action);
/* The same action without the stack. */
tbs_status_t view_clnt_cache_name_action(int action);

/* Non-zero when the cache is switched on (enabled, or on and waiting for its first lookup). */
int view_clnt_cache_is_on(void);

/* view_lookup and view_lookup_ext (without the automatic view's outputs) through the cache:
 * same arguments, outputs and statuses. Every answer is kept, failures included, until the
 * cache is dropped or the entry invalidated; a cache that is off passes the call through. */
tbs_status_t view_clnt_cache_name_lookup(struct view_handle *view, const view_fhandle_t *directory, const char *name,
                                         int flags, const char *pname, view_fhandle_t *fhandle, view_vstat_t *vstat,
                                         unsigned int *second_value, int *flag, unsigned int *value,
                                         struct timeval *time);
tbs_status_t view_clnt_cache_name_lookup_ext(struct view_handle *view, const view_fhandle_t *directory,
                                             const char *pname, view_fhandle_t *fhandle, view_vstat_t *vstat,
                                             view_name_state_t *name_state, unsigned int *value, tbs_uuid_t *uuid,
                                             size_t name_size, char *name);

/* Reports a change of the view's name space: kind 1 the view, 2 a VOB (vob_oid), 3 an object
 * (vob_oid, oid), 4 a name in a directory (vob_oid, the directory's oid, name); any other
 * kind drops every entry. unused has no effect. Nothing happens while the cache is off. 0. */
tbs_status_t view_clnt_cache_all_inval(struct view_handle *view, int kind, const tbs_oid_t *vob_oid,
                                       const tbs_oid_t *oid, const char *name, int unused);
/* The single kinds of view_clnt_cache_all_inval; view and VOB drop the whole cache. 0. */
tbs_status_t view_clnt_cache_name_inval_view(struct view_handle *view);
tbs_status_t view_clnt_cache_name_inval_vob(struct view_handle *view, const tbs_oid_t *vob_oid);
tbs_status_t view_clnt_cache_name_inval_obj(struct view_handle *view, const tbs_oid_t *vob_oid, const tbs_oid_t *oid);
tbs_status_t view_clnt_cache_name_inval_name(struct view_handle *view, const tbs_oid_t *vob_oid,
                                             const tbs_oid_t *dir_oid, const char *name);
/* Drops every entry (with reset the statistics too); 0, or 1001 when the tables cannot be
 * made again (the cache then waits for the next lookup to retry). */
tbs_status_t vcc_name_inval_whole(int reset);

#ifdef __cplusplus
}
#endif

#endif
