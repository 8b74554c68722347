/* Object-base reads: what the handle modules need of them so far. */
#ifndef VOBSTORLIB_OB_H
#define VOBSTORLIB_OB_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A fresh identifier (random); the handle is not read. 0. */
tbs_status_t ob_gen_oid(vob_vob_h_t vobh, tbs_oid_t *oid);
/* *flag 1 when any bit of mask is set in the object's flag word (read through the cache),
 * else 0; 0 or the read's status (flag 0 then). */
tbs_status_t obj_get_flag(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_object_flags_t mask, int *flag);
/* 1 when privileged users may act on the VOB from other hosts: while replaying, or when the
 * VOB object's flag 0x800000 is clear; 0 when it is set or cannot be read. */
int ob_remote_privileged_allowed(vob_vob_h_t vobh);
/* Releases a lock record read with storage area 1 (obj_get_lock) through the VOB's database
 * session, opened when none is; the record is released in any case; the session's status. */
tbs_status_t ob_free_lock_info(vob_vob_h_t vobh, vob_lock_info_t *lock);

#ifdef __cplusplus
}
#endif

#endif
