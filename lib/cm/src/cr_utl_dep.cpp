// Config-record object iterators and dependency-hash arrays.
#include <cstring>

#include "cm/cr_utl.h"
#include "kssvclib/pfm.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"

namespace {

constexpr const char *kTag = "cm/cr_utl";

// Takes the caller's line so the logged location is the failing allocation, not this helper.
void log_no_memory(int line) {
    tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY, __FILE__, line, 0);
}

// Scans from *cursor, skipping objects without flag and, when skip_text is nonzero, objects with
// ftype 5. A hit sets *index to its position and leaves *cursor one past it. Example: flags NEW,
// REF, NEW give index 0 with cursor 1, then index 2 with cursor 3, then null with the cursor at
// num_objs.
cr_obj_t *next_with_flag(const cr_t *cr, uint32_t flag, int skip_text, uint32_t *index, uint32_t *cursor) {
    for (; *cursor < cr->num_objs; ++*cursor) {
        cr_obj_t *obj = cr->objs[*cursor];
        if ((obj->flags & flag) == 0 || (skip_text != 0 && obj->ftype == 5)) continue;
        *index = (*cursor)++;
        return obj;
    }
    return nullptr;
}

// Copies count descriptions into descs, names into area; false when memory runs out.
bool copy_descs(stg_area_t area, const cr_utl_dep_desc_t *from, uint32_t count, cr_utl_dep_desc_t *descs) {
    for (uint32_t i = 0; i < count; ++i) {
        descs[i] = from[i];
        descs[i].name = stg_area_strdup(area, from[i].name != nullptr ? from[i].name : "");
        if (descs[i].name == nullptr) {
            // Names in a non-heap area are left to that area; only heap names are freed
            // individually on failure.
            if (area == STG_AREA_HEAP) {
                for (uint32_t j = 0; j < i; ++j) stg_free(descs[j].name);
            }
            return false;
        }
    }
    return true;
}

void free_arrays(stg_area_t area, tbs_cr_dep_hash_t *hashes, cr_utl_dep_desc_t *descs) {
    // Arrays in any area other than the heap are released with their area, not here.
    if (area != STG_AREA_HEAP) return;
    stg_free(hashes);
    stg_free(descs);
}

tbs_status_t append(cr_utl_dep_hash_array_t *array, const tbs_cr_dep_hash_t &pair, const cr_utl_dep_desc_t &desc) {
    if (array->max_num_deps == 0) pfm_assert_fail("desc_p->max_num_deps > 0", __FILE__, __LINE__);
    if (array->num_deps == array->max_num_deps) {
        // Grown into new arrays so that a failure leaves the array as it was.
        if (array->max_num_deps > UINT32_MAX / 2) {
            log_no_memory(__LINE__);
            return TBS_ST_FAILED;
        }
        const uint32_t capacity = array->max_num_deps * 2;
        auto *hashes = static_cast<tbs_cr_dep_hash_t *>(stg_alloc(array->area, sizeof(tbs_cr_dep_hash_t) * capacity));
        auto *descs = static_cast<cr_utl_dep_desc_t *>(stg_alloc(array->area, sizeof(cr_utl_dep_desc_t) * capacity));
        if (hashes == nullptr || descs == nullptr) {
            free_arrays(array->area, hashes, descs);
            log_no_memory(__LINE__);
            return TBS_ST_FAILED;
        }
        std::memcpy(hashes, array->dep_hashes, sizeof(tbs_cr_dep_hash_t) * array->num_deps);
        std::memcpy(descs, array->descs, sizeof(cr_utl_dep_desc_t) * array->num_deps);
        free_arrays(array->area, array->dep_hashes, array->descs);
        array->dep_hashes = hashes;
        array->descs = descs;
        array->max_num_deps = capacity;
    }
    // The name is duplicated into the array's area, so the caller's string need not outlive the
    // array. If this fails after a growth, the larger capacity is kept but num_deps is unchanged.
    char *name = stg_area_strdup(array->area, desc.name != nullptr ? desc.name : "");
    if (name == nullptr) {
        log_no_memory(__LINE__);
        return TBS_ST_FAILED;
    }
    array->dep_hashes[array->num_deps] = pair;
    array->descs[array->num_deps] = desc;
    array->descs[array->num_deps].name = name;
    ++array->num_deps;
    return TBS_ST_OK;
}

}  // namespace

extern "C" {

cr_obj_t *cr_utl_first_new_do_in_cr(const cr_t *cr, int skip_text, uint32_t *index, uint32_t *cursor) {
    *cursor = 0;
    return next_with_flag(cr, CR_OBJ_NEW_DO, skip_text, index, cursor);
}

cr_obj_t *cr_utl_next_new_do_in_cr(const cr_t *cr, int skip_text, uint32_t *index, uint32_t *cursor) {
    return next_with_flag(cr, CR_OBJ_NEW_DO, skip_text, index, cursor);
}

cr_obj_t *cr_utl_first_referenced_do_in_cr(const cr_t *cr, int skip_text, uint32_t *index, uint32_t *cursor) {
    *cursor = 0;
    return next_with_flag(cr, CR_OBJ_REFERENCED_DO, skip_text, index, cursor);
}

cr_obj_t *cr_utl_next_referenced_do_in_cr(const cr_t *cr, int skip_text, uint32_t *index, uint32_t *cursor) {
    return next_with_flag(cr, CR_OBJ_REFERENCED_DO, skip_text, index, cursor);
}

cr_utl_dep_hash_array_t *cr_utl_new_dep_hash_array(uint32_t capacity, stg_area_t area) {
    // A capacity of 0 is raised to 1 because append asserts a positive capacity before doubling
    // it.
    if (capacity < 1) capacity = 1;
    auto *array = static_cast<cr_utl_dep_hash_array_t *>(stg_alloc(area, sizeof(cr_utl_dep_hash_array_t)));
    if (array == nullptr) {
        log_no_memory(__LINE__);
        return nullptr;
    }
    array->area = area;
    array->max_num_deps = capacity;
    array->num_deps = 0;
    array->dep_hashes = static_cast<tbs_cr_dep_hash_t *>(stg_alloc(area, sizeof(tbs_cr_dep_hash_t) * capacity));
    array->descs = static_cast<cr_utl_dep_desc_t *>(stg_alloc(area, sizeof(cr_utl_dep_desc_t) * capacity));
    if (array->dep_hashes == nullptr || array->descs == nullptr) {
        free_arrays(area, array->dep_hashes, array->descs);
        // The header is freed only on the heap; other areas reclaim it themselves.
        if (area == STG_AREA_HEAP) stg_free(array);
        log_no_memory(__LINE__);
        return nullptr;
    }
    return array;
}

cr_utl_dep_hash_array_t *cr_utl_clone_dep_hash_array(const cr_utl_dep_hash_array_t *array) {
    // The clone keeps the source's capacity and area, and its descriptions get freshly duplicated
    // names.
    cr_utl_dep_hash_array_t *clone = cr_utl_new_dep_hash_array(array->max_num_deps, array->area);
    if (clone == nullptr) return nullptr;
    if (!copy_descs(array->area, array->descs, array->num_deps, clone->descs)) {
        log_no_memory(__LINE__);
        cr_utl_destroy_dep_hash_array(clone);
        return nullptr;
    }
    std::memcpy(clone->dep_hashes, array->dep_hashes, sizeof(tbs_cr_dep_hash_t) * array->num_deps);
    clone->num_deps = array->num_deps;
    return clone;
}

tbs_status_t cr_utl_add_dep_hash(cr_utl_dep_hash_array_t *array, vob_vob_h_t vobh, const char *name,
                                 const tbs_oid_t *elem_oid, const tbs_oid_t *ver_oid) {
    // For a version, the pair holds the 32-bit hashes of the element OID and the version OID.
    const tbs_cr_dep_hash_t pair = {tbs_oid_to_hash32(elem_oid), tbs_oid_to_hash32(ver_oid)};
    const cr_utl_dep_desc_t desc = {CR_UTL_DEP_ELEM_VERSION, const_cast<char *>(name), vobh, *elem_oid, *ver_oid};
    return append(array, pair, desc);
}

tbs_status_t cr_utl_add_do_dep_hash(cr_utl_dep_hash_array_t *array, vob_vob_h_t vobh, const char *name,
                                    const tbs_oid_t *do_oid) {
    // For a derived object, the first hash comes from the name with seed 0 and the element OID is
    // TBS_OID_NULL.
    const tbs_cr_dep_hash_t pair = {strutl_str_to_hash32(0, name), tbs_oid_to_hash32(do_oid)};
    const cr_utl_dep_desc_t desc = {CR_UTL_DEP_DO, const_cast<char *>(name), vobh, TBS_OID_NULL, *do_oid};
    return append(array, pair, desc);
}

// Returns the array's own storage. A later append that grows the array replaces it, and destroy
// frees it.
tbs_cr_dep_hash_t *cr_utl_get_dep_hash_array(const cr_utl_dep_hash_array_t *array, uint32_t *count) {
    *count = array->num_deps;
    return array->dep_hashes;
}

void cr_utl_destroy_dep_hash_array(cr_utl_dep_hash_array_t *array) {
    // Arrays outside the heap are left entirely to their area, names included.
    if (array == nullptr || array->area != STG_AREA_HEAP) return;
    pfm::Inhibited inhibited;
    for (uint32_t i = 0; i < array->num_deps; ++i) stg_free(array->descs[i].name);
    free_arrays(STG_AREA_HEAP, array->dep_hashes, array->descs);
    stg_free(array);
}

}  // extern "C"
