/* Object-base reads: what the handle modules need of them so far. */
#ifndef VOBSTORLIB_OB_H
#define VOBSTORLIB_OB_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A fresh identifier (random); the handle is not read. 0. */
tbs_status_t ob_gen_oid(vob_vob_h_t vobh, tbs_oid_t *oid);

#ifdef __cplusplus
}
#endif

#endif
