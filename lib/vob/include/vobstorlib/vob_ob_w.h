/* Public administration calls on a VOB as a whole: creation, feature levels, VOB-wide flags,
 * dump and load. Each runs in a call frame of its own. */
#ifndef VOBSTORLIB_VOB_OB_W_H
#define VOBSTORLIB_VOB_OB_W_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creation, well-known objects and feature levels. */

/* VOB-wide flags, modes and owner. */

/* Dump, load and reformat. */

/* ob_needs_reformat in a call frame. */
tbs_status_t vob_ob_needs_reformat(vob_vob_h_t vobh, const char *db_pathname, int silent, int *needs);
/* ob_dump in a call frame. *vobh takes the fresh handle after success; after a failure it is
 * left as it was unless the dump closed it, and is then null. */
tbs_status_t vob_ob_dump(vob_vob_h_t *vobh, int keep_dump_dir);
/* ob_load with the loader's own schema, in a call frame; *vobh as with vob_ob_dump. */
tbs_status_t vob_ob_load(vob_vob_h_t *vobh, int remove_old, const vob_event_info_t *event);
/* ob_load with the schema version (0x7fffffff: the loader's own), in a call frame. */
tbs_status_t vob_ob_load_schema(vob_vob_h_t *vobh, int remove_old, const vob_event_info_t *event, long schema);
/* ob_reformat in a call frame; *vobh the handle opened (null when none was). */
tbs_status_t vob_ob_reformat(const char *stg_pname, const char *host, const char *host_pname, vob_vob_h_t *vobh);
/* ob_replica_finish in a call frame. */
tbs_status_t vob_ob_replica_finish(vob_vob_h_t vobh, const tbs_oid_t *new_replica_oid);
/* ob_replica_dump and ob_replica_load (the loader's own schema, or the one given), traced
 * without a call frame. */
tbs_status_t vob_ob_replica_dump(vob_vob_h_t vobh, const char *directory);
tbs_status_t vob_ob_replica_load(vob_vob_h_t vobh, const char *directory);
tbs_status_t vob_ob_replica_load_schema(vob_vob_h_t vobh, const char *directory, long schema);

#ifdef __cplusplus
}
#endif

#endif
