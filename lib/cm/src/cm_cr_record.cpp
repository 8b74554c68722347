// Reading a config record: its new derived objects, primary dependency and dependency hashes.
#include "cm/cm_cr.h"
#include "kssvclib/pfm.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/vob_ob_mount.h"

namespace {

// Both passes of cm_cr_get_cr_new_do_oids use this one test, so the count and the fill agree;
// NEW_DO objects of ftype 5 do not count.
bool is_new_do(const cr_obj_t *obj) { return (obj->flags & CR_OBJ_NEW_DO) != 0 && obj->ftype != 5; }

// The handle of an object's VOB; null for an object of no recorded VOB or one not found.
vob_vob_h_t vob_of(const cr_t *cr, const cr_obj_t *obj) {
    // An index of CR_VOB_INDEX_NONE or past num_vobs gives null rather than reading outside
    // cr->vobs; a failed lookup gives null too.
    if (obj->vob_index == CR_VOB_INDEX_NONE || obj->vob_index >= cr->num_vobs) return nullptr;
    vob_vob_h_t vobh = nullptr;
    if (vob_ob_vob_oid_to_vobh(&cr->vobs[obj->vob_index]->vob_oid, &vobh, nullptr) != TBS_ST_OK) return nullptr;
    return vobh;
}

}  // namespace

extern "C" {

// The VOB handle is ignored and the status is always OK.
tbs_status_t cm_cr_free_cr(vob_vob_h_t, cr_t *cr) {
    tbs_cr_free_cr_xdr(cr);
    return TBS_ST_OK;
}

tbs_status_t cm_cr_get_cr_new_do_oids(const cr_t *cr, uint32_t *count, tbs_oid_t **oids) {
    uint32_t found = 0;
    // Counting first lets the array be allocated once at its exact size: three NEW_DO objects, one
    // of them of ftype 5, give found = 2.
    for (uint32_t i = 0; i < cr->num_objs; ++i) found += is_new_do(cr->objs[i]) ? 1 : 0;
    *count = found;
    // With none found *oids is left unwritten, so read it only when *count is nonzero.
    if (found == 0) return TBS_ST_OK;
    auto *array = static_cast<tbs_oid_t *>(stg_malloc(sizeof(tbs_oid_t) * found));
    if (array == nullptr) {
        tbs_log_int_error("cm/cm_cr", _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY, __FILE__, __LINE__, 0);
        *count = 0;
        return TBS_ST_FAILED;
    }
    uint32_t at = 0;
    for (uint32_t i = 0; i < cr->num_objs; ++i) {
        if (is_new_do(cr->objs[i])) array[at++] = cr->objs[i]->ver_oid;
    }
    *oids = array;
    return TBS_ST_OK;
}

// The first object flagged CR_OBJ_PRIMARY_DEP wins; with none, *oid stays the null OID and the
// status is still OK.
tbs_status_t cm_cr_get_cr_primary_dep_oid(const cr_t *cr, tbs_oid_t *oid) {
    *oid = TBS_OID_NULL;
    for (uint32_t i = 0; i < cr->num_objs; ++i) {
        if ((cr->objs[i]->flags & CR_OBJ_PRIMARY_DEP) != 0) {
            *oid = cr->objs[i]->ver_oid;
            break;
        }
    }
    return TBS_ST_OK;
}

tbs_status_t cm_cr_get_dep_hashes(const cr_t *cr, stg_area_t area, uint32_t *num_dep_hashes,
                                  tbs_cr_dep_hash_t **dep_hashes, cr_utl_dep_hash_array_t **dep_hashes_h_p) {
    if (cr == nullptr) pfm_assert_fail("cr_p != NULL", __FILE__, __LINE__);
    if (num_dep_hashes == nullptr) pfm_assert_fail("num_dep_hashes != NULL", __FILE__, __LINE__);
    if (dep_hashes == nullptr) pfm_assert_fail("dep_hashes != NULL", __FILE__, __LINE__);
    if (dep_hashes_h_p == nullptr) pfm_assert_fail("dep_hashes_h_p != NULL", __FILE__, __LINE__);
    // Sized for every object, an upper bound, since the filter below may drop any of them.
    cr_utl_dep_hash_array_t *array = cr_utl_new_dep_hash_array(cr->num_objs, area);
    if (array == nullptr) return TBS_ST_FAILED;
    for (uint32_t i = 0; i < cr->num_objs; ++i) {
        const cr_obj_t *obj = cr->objs[i];
        const bool referenced_do = (obj->flags & CR_OBJ_REFERENCED_DO) != 0;
        // Kept only: ftype 1 or 5, in the makefile or accessed, not a new derived object, and with
        // an element OID unless it is a referenced derived object, which is hashed by version OID
        // alone.
        if ((obj->ftype != 1 && obj->ftype != 5) || (obj->flags & (CR_OBJ_IN_MAKEFILE | CR_OBJ_ACCESSED)) == 0 ||
            (obj->flags & CR_OBJ_NEW_DO) != 0 || (tbs_oid_eq(&obj->elem_oid, &TBS_OID_NULL) && !referenced_do)) {
            continue;
        }
        const vob_vob_h_t vobh = vob_of(cr, obj);
        const tbs_status_t status = referenced_do
                                        ? cr_utl_add_do_dep_hash(array, vobh, obj->name, &obj->ver_oid)
                                        : cr_utl_add_dep_hash(array, vobh, obj->name, &obj->elem_oid, &obj->ver_oid);
        // A failed add destroys the partial array and leaves every output unwritten.
        if (status != TBS_ST_OK) {
            cr_utl_destroy_dep_hash_array(array);
            return TBS_ST_FAILED;
        }
    }
    *dep_hashes = cr_utl_get_dep_hash_array(array, num_dep_hashes);
    *dep_hashes_h_p = array;
    return TBS_ST_OK;
}

}  // extern "C"
