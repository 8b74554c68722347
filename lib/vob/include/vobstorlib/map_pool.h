/* A pool directory's identity file "pool_id": which pool of which VOB replica it holds. */
#ifndef VOBSTORLIB_MAP_POOL_H
#define VOBSTORLIB_MAP_POOL_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

/* The identity a pool_id file records. */
typedef struct map_pool_stg_id_info {
    int pool_kind; /* 1 source, 2 derived, 3 cleartext */
    tbs_oid_t pool_oid;
    tbs_uuid_t replica_uuid;
    tbs_oid_t vob_oid;
} map_pool_stg_id_info_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the pool_id file of a pool directory. A file that cannot be opened answers 0 with
 * its errno's status in *file_status (1052 when missing) and a cleared record; a file without
 * an identity line or with a bad value prints why and answers 1001; *file_status is 0 when
 * the record was read. */
tbs_status_t map_get_pool_stg_id_info(vob_vob_h_t vobh, const char *pool_dir, map_pool_stg_id_info_t *info,
                                      tbs_status_t *file_status);

#ifdef __cplusplus
}
#endif

#endif
