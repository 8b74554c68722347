/* Public calls on config records, behind the call barrier; the arguments and results are
 * those of the inner calls of the same name without "vob_" (vobstorlib/cr.h), except as
 * noted. */
#ifndef VOBSTORLIB_VOB_CR_H
#define VOBSTORLIB_VOB_CR_H

#include <stdint.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_cr.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

tbs_status_t vob_cr_get_view(vob_vob_h_t vobh, tbs_dbid_t cr, tbs_dbid_t *view);
/* The two hashes are always read; they are copied to the outputs given. */
tbs_status_t vob_cr_get_cr_info(vob_vob_h_t vobh, tbs_dbid_t cr, tbs_dbid_t *view, tbs_cr_compressed_t **data,
                                tbs_oid_t **dos, int *do_count, tbs_dbid_t **subs, int *sub_count,
                                uint32_t *pdep_hash, uint32_t *script_hash, tbs_cr_dep_hash_t **deps, int *dep_count);
tbs_status_t vob_cr_free_cr(vob_vob_h_t vobh, tbs_cr_compressed_t *data);
tbs_status_t vob_cr_free_cr_info(vob_vob_h_t vobh, tbs_cr_compressed_t *data, tbs_oid_t *dos, int do_count,
                                 tbs_dbid_t *subs, int sub_count, tbs_cr_dep_hash_t *deps, int dep_count);
tbs_status_t vob_cr_create(vob_vob_h_t vobh, const char *view_host, const char *view_path,
                           const tbs_uuid_t *view_uuid, const tbs_cr_compressed_t *data, const tbs_oid_t *dos,
                           int do_count, const tbs_dbid_t *subs, int sub_count, uint32_t pdep_hash,
                           uint32_t script_hash, const tbs_cr_dep_hash_t *deps, int dep_count, tbs_dbid_t *new_cr);
/* Unless the handle replays, the caller needs the right cr_create checks; its refusal is
 * returned and nothing changes. */
tbs_status_t vob_cr_set_data(vob_vob_h_t vobh, tbs_dbid_t cr, const char *view_host, const char *view_path,
                             const tbs_uuid_t *view_uuid, const tbs_cr_compressed_t *data);
/* cr_delete_stranded_crs for every view. */
tbs_status_t vob_cr_delete_stranded_crs(vob_vob_h_t vobh, int option, int *count);
/* cr_copy_cr: both handles' calls end here. After success a transaction left open on the
 * source, then on the destination, is aborted and the call answers 1001; a raise aborts the
 * transactions of both before it travels on. */
tbs_status_t vob_cr_copy_cr(vob_vob_h_t source, tbs_dbid_t cr, vob_vob_h_t dest, tbs_dbid_t *dest_cr);
/* cr_collapse_sub_cr_array, without the call barrier. */
int vob_cr_collapse_sub_cr_array(int *count, tbs_dbid_t *subs);

#ifdef __cplusplus
}
#endif

#endif
