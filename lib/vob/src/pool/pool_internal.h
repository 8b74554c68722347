// Shared by the pool modules: container pathnames and the container life cycle.
#ifndef VOBSTORLIB_POOL_INTERNAL_H
#define VOBSTORLIB_POOL_INTERNAL_H

#include <stddef.h>

#include "../read_frame.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_fstat.h"
#include "vobstorlib/map.h"

namespace pool_mod {

constexpr vob_read::Module kPool{"vob/pool", "lib/vob/pool"};

// The container pathname of leaf under the two bucket directories of oid; with make_dirs the
// directories are first made on the server (an existing one accepted).
tbs_status_t gen_pname_in_pool(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *oid, const char *leaf,
                               bool make_dirs, size_t size, char *buffer);
// A fresh temporary container pathname for oid, its bucket directories made.
tbs_status_t gen_tmp_container_pname(vob_vob_h_t vobh, tbs_dbid_t pool, const tbs_oid_t *oid, size_t size,
                                     char *buffer);
// "<prefix><oid text><suffix>" as a leaf (null prefix and suffix: none); 1084 past 255.
tbs_status_t gen_oid_leaf(const char *prefix, const tbs_oid_t *oid, const char *suffix, size_t size, char *buffer);
// The pathname the VOB server takes: the pool's storage-relative pathname and the container.
tbs_status_t server_pname(vob_vob_h_t vobh, tbs_dbid_t pool, const char *container, size_t size, char *buffer);

}  // namespace pool_mod

#endif
