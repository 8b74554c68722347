/* Config records of derived objects as the build library reads them. */
#ifndef CM_CM_CR_H
#define CM_CM_CR_H

#include <stdint.h>

#include "cm/cr_utl.h"
#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_cr.h"
#include "vobstorlib/map.h"

/* Texts of the "cm/cm_cr" catalog. */
enum {
    CM_CR_MSG_NO_VIEW_INFO = 0,
    CM_CR_MSG_CANT_CONTACT_VIEW = 1,
    CM_CR_MSG_CANT_FREE_VOB_CR = 2,
    CM_CR_MSG_CANT_GET_CR_FROM_VIEW = 3,
    CM_CR_MSG_VIEW_UNAVAILABLE = 8,
    CM_CR_MSG_DOWN_VIEW_COUNT = 9,
    CM_CR_MSG_CANT_GET_CR_FROM_NAMED_VIEW = 10,
    CM_CR_MSG_COUNT = 11
};

#ifdef __cplusplus
extern "C" {
#endif

const imsg_msg_table_t *_cm_cr_cm_msg_table_adr(void);
/* The library-wide catalog; it holds no texts. */
const imsg_msg_table_t *_cm_cm_msg_table_adr(void);

/* The expanded config record of a derived object: from the VOB when it holds the record's
 * data, else from the view that built the object (the VOB's view, or view_uuid when the VOB
 * has no record and view_uuid is given). Area 1: *cr is the working record, freed with
 * cm_cr_free_cr; another area: a copy made there. A view that cannot be reached is noted
 * and not contacted again by this process for an hour ("HVANE_DNVW_RETRY" minutes).
 * report_all also reports a view of another protocol version. 0; 1002 when neither the VOB
 * nor the view has a record; 1007 for a view of another version; 1023 as the view answers;
 * 1001 for other failures (reported, except for a view skipped as down). */
tbs_status_t cm_cr_get_cr(vob_vob_h_t vobh, const tbs_oid_t *do_oid, stg_area_t area, int report_all,
                          const tbs_uuid_t *view_uuid, cr_t **cr);
/* cm_cr_get_cr with the VOB's information about the record: its new derived objects (from
 * the view's record when it came from a view), the primary-dependency and build-script
 * hashes and the dependency hashes. Any output but cr and vob_info may be null (an array
 * with its count). On success *vob_info tells whether VOB information was handed out; free
 * everything with cm_cr_free_cr_info. On failure nothing is left to free. */
tbs_status_t cm_cr_get_cr_info(vob_vob_h_t vobh, const tbs_oid_t *do_oid, stg_area_t area, int report_all,
                               const tbs_uuid_t *view_uuid, cr_t **cr, int *vob_info, tbs_oid_t **new_dos,
                               int *new_do_count, uint32_t *pdep_hash, uint32_t *script_hash,
                               tbs_cr_dep_hash_t **dep_hashes, int *dep_hash_count);
/* Frees what cm_cr_get_cr_info handed out (cr may be null); the status of the VOB's release,
 * else 0. */
tbs_status_t cm_cr_free_cr_info(vob_vob_h_t vobh, cr_t *cr, int vob_info, tbs_oid_t *new_dos, int new_do_count,
                                tbs_cr_dep_hash_t *dep_hashes, int dep_hash_count);
/* Frees a record of area 1 (tbs_cr_free_cr_xdr); 0. */
tbs_status_t cm_cr_free_cr(vob_vob_h_t vobh, cr_t *cr);
/* The new derived objects of a record (flag 0x20, file type not 5) in object order, in a
 * heap block (stg_free); with none, *count is 0 and *oids untouched. 0, or 1001 when memory
 * runs out. */
tbs_status_t cm_cr_get_cr_new_do_oids(const cr_t *cr, uint32_t *count, tbs_oid_t **oids);
/* The version oid of the first object with flag 0x1000, else TBS_OID_NULL. 0. */
tbs_status_t cm_cr_get_cr_primary_dep_oid(const cr_t *cr, tbs_oid_t *oid);
/* The record's dependency hashes, in a new dependency-hash array of area (destroy it with
 * cr_utl_destroy_dep_hash_array); *dep_hashes are its pairs. 0, or 1001 (nothing left
 * allocated) when the array cannot be made or grown. */
tbs_status_t cm_cr_get_dep_hashes(const cr_t *cr, stg_area_t area, uint32_t *num_dep_hashes,
                                  tbs_cr_dep_hash_t **dep_hashes, cr_utl_dep_hash_array_t **dep_hashes_h_p);

#ifdef __cplusplus
}
#endif

#endif
