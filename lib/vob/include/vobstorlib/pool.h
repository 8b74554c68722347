/* Storage pools: the VOB objects (meta type 12) that stand for the directories holding a
 * VOB's containers, and the reads of their kind and pathname. */
#ifndef VOBSTORLIB_POOL_H
#define VOBSTORLIB_POOL_H

#include <stddef.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vob_types.h"
#include "vobstorlib/map.h"

/* Pool kinds (vob_poolkind_t). */
enum { POOL_KIND_NONE = 0, POOL_KIND_SOURCE = 1, POOL_KIND_DERIVED = 2, POOL_KIND_CLEARTEXT = 3 };

/* Forms of a pool's pathname. */
enum {
    POOL_PNAME_CLIENT = 0,  /* through the VOB's pool maps, else under the local storage */
    POOL_PNAME_RELATIVE = 1 /* "<kind directory>\<pool name>", relative to the VOB storage */
};

#ifdef __cplusplus
extern "C" {
#endif

/* The pool's kind through the handle's pool-kind cache; 0 on failure. */
tbs_status_t pool_get_poolkind(vob_vob_h_t vobh, tbs_dbid_t pool, vob_poolkind_t *kind);
/* The pathname of the pool's directory in the given form, copied into the buffer of size
 * bytes. 1084 after an internal error when it does not fit; a failed read of the pool's
 * name or kind returns its status (the read level of this call aborted). A null dbid is an
 * internal error and 1072; while tracing of "vob/pool" is at level 1, an object that is not
 * a pool is an internal error and 1001. */
tbs_status_t pool_get_pname(vob_vob_h_t vobh, tbs_dbid_t pool, int form, size_t size, char *buffer);

#ifdef __cplusplus
}
#endif

#endif
