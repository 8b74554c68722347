// A build's config record stored in the view for its derived objects, which are then either
// kept non-shareable or advertised to the VOBs that hold them.
#include <cstring>
#include <memory>

#include "bldr_vob_internal.h"
#include "cm/bldr_vob.h"
#include "cm/cm_cr.h"
#include "cm/cr_utl.h"
#include "cm_view_peers.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/vob_ob.h"
#include "vobstorlib/vob_ob_mount.h"

namespace bldr_vob {

namespace {

// Message types compared and set by make_non_shareable. A derived object that still has the first
// type is changed to the second, and objects of any other type are left alone.
constexpr vob_mtype_t kMtypeNewNonShareable = 23;
constexpr vob_mtype_t kMtypeNonShareable = 26;

// Prints the out-of-memory message from the shared tbs catalog, so each failed zeroed allocation
// in this file reports the same way before its caller returns TBS_ST_FAILED.
void no_memory() { say_in(_tbs_cmsg_tbs_msg_table_adr(), IMSG_ERROR, TBS_MSG_NO_MEMORY); }

// count elements of T in area, zero-filled; null after the message when memory runs out.
template <typename T>
T *zeroed(stg_area_t area, size_t count) {
    // A count of zero still allocates one element. A build with no sub-objects or no groups
    // therefore gets a non-null pointer and is not taken for an allocation failure by the null
    // checks in bldr_vob_write_crs_dos. For example, sub_do_count 0 allocates sizeof(tbs_oid_t)
    // bytes.
    void *block = stg_alloc(area, (count != 0 ? count : 1) * sizeof(T));
    if (block == nullptr) {
        no_memory();
        return nullptr;
    }
    std::memset(block, 0, (count != 0 ? count : 1) * sizeof(T));
    return static_cast<T *>(block);
}

// Uses a fresh cursor on each call, so it never disturbs the caller's walk over the outer group
// list. Callers take this first descriptor's pathname, VOB index and OID to stand for the whole
// group.
bldr_vob_do_desc_t *first_of(list_t *group) {
    list_cursor_t at = 0;
    return static_cast<bldr_vob_do_desc_t *>(list_next(group, &at));
}

// After the view refused the record (1002): which derived object it no longer holds as built.
void report_refused(list_t *groups) {
    // Records whether any group got its own message. If none did, the general message below is
    // printed, so a refused save is never left unexplained.
    bool named = false;
    list_cursor_t at = 0;
    while (auto *group = static_cast<list_t *>(list_next(groups, &at))) {
        const bldr_vob_do_desc_t *first = first_of(group);
        view_vstat_t vstat{};
        // A view library without view_get_xstat yields TBS_ST_NOT_APPLICABLE, which is reported
        // below the same way as an object that was not found.
        const tbs_status_t status = view_get_xstat != nullptr
                                        ? view_get_xstat(first->pname, 0, &vstat, nullptr, nullptr, nullptr, nullptr)
                                        : TBS_ST_NOT_APPLICABLE;
        int index = -1;
        if (status != TBS_ST_OK) {
            index = BLDR_VOB_MSG_DO_NOT_FOUND;
        } else if (!tbs_oid_eq(&vstat.obj_oid, &first->obj->ver_oid)) {
            index = BLDR_VOB_MSG_NAMED_DO_MODIFIED;
        }
        // This group still matches what was built, so there is nothing to report for it.
        if (index < 0) continue;
        say(IMSG_ERROR, index, first->pname);
        say(IMSG_FOLLOW_ON, BLDR_VOB_MSG_INTERFERENCE);
        named = true;
    }
    if (!named) {
        say(IMSG_ERROR, BLDR_VOB_MSG_DO_MODIFIED);
        say(IMSG_FOLLOW_ON, BLDR_VOB_MSG_INTERFERENCE);
    }
}

// Frees the heap-allocated compressed record on every return after tbs_cr_to_compressed succeeds,
// including the returns taken when the view save fails.
struct CompressedDeleter {
    void operator()(tbs_cr_compressed_t *record) const { tbs_cr_free_compressed_stg(STG_AREA_HEAP, record); }
};

}  // namespace

// Walks at most count descriptors and stops early at the end of the list. Only descriptors still
// of the new non-shareable type are changed. The first failed change ends the walk and its status
// is returned, so later descriptors keep their old type. If view_mfs_change_mtype_vobextpn is
// absent, the first matching descriptor makes the function return TBS_ST_NOT_APPLICABLE.
tbs_status_t make_non_shareable(list_t *descs, int count) {
    list_cursor_t at = 0;
    for (int i = 0; i < count; ++i) {
        auto *desc = static_cast<bldr_vob_do_desc_t *>(list_next(descs, &at));
        if (desc == nullptr) break;
        if (desc->obj->mtype != kMtypeNewNonShareable) continue;
        const tbs_status_t status = view_mfs_change_mtype_vobextpn != nullptr
                                        ? view_mfs_change_mtype_vobextpn(desc->pname, kMtypeNonShareable, 0)
                                        : TBS_ST_NOT_APPLICABLE;
        if (status != TBS_ST_OK) return status;
    }
    return TBS_ST_OK;
}

}  // namespace bldr_vob

// Steps, in order: a scratch area, the group list, the per-VOB and per-group arrays, the
// compressed record saved in the view, then a check of the primary dependency. After that it
// either makes the objects non-shareable or requires shareability and advertises. The unique_ptr
// owners release the area, the groups and the compressed record on every return.
extern "C" tbs_status_t bldr_vob_write_crs_dos(cr_t *cr, struct cr_utl_nametable *nametable, int keep_non_shareable,
                                               list_t *descs, int do_count, list_t *sub_dos, int sub_do_count,
                                               const tbs_oid_t *pdep_oid, uint32_t script_hash,
                                               const tbs_cr_dep_hash_t *deps, int dep_count, const char *view_tag,
                                               struct view_handle *view, bldr_vob_dir_resolver_t resolver) {
    using namespace bldr_vob;
    detail(4, "bldr_vob: Writing CR for %d DOs, %d sub-DOs\n", do_count, sub_do_count);
    // Every temporary array below comes from this area, and AreaDeleter frees it on return.
    // Nothing taken from it, including what is passed to bldr_vob_advertise_crs_dos, may be used
    // after this call.
    const std::unique_ptr<stg_area_s, AreaDeleter> area_owner(stg_create_area(2048));
    stg_area_t area = area_owner.get();
    if (area == nullptr) {
        say_in(_tbs_cmsg_tbs_msg_table_adr(), IMSG_ERROR, TBS_MSG_NO_AREA);
        return TBS_ST_FAILED;
    }
    // Hash of the dependency OID the caller expected. After the save it is compared with the hash
    // of the OID the record actually names.
    const uint32_t pdep_hash = tbs_oid_to_hash32(pdep_oid);
    detail(4, "bldr_vob: Predefined dep OID hash = %ul\n", pdep_hash);

    list_t *group_list = nullptr;
    int group_count = 0;
    if (bldr_vob_get_do_group_list(area, descs, do_count, &group_list, &group_count) != TBS_ST_OK) {
        return TBS_ST_FAILED;
    }
    const std::unique_ptr<list_t, GroupsDeleter> groups(group_list);
    auto *sub_oids = zeroed<tbs_oid_t>(area, static_cast<size_t>(sub_do_count));
    auto *vobhs = zeroed<vob_vob_h_t>(area, cr->num_vobs);
    // Sized one slot past the record's VOB count and seeded with -1 below, before
    // bldr_vob_require_vob_index_in_array records the indexes the groups use.
    auto *vob_indexes = zeroed<int>(area, cr->num_vobs + 1);
    // Zero-filled: only groups with a VOB fill a position, and the view is told how many did.
    auto *dos = zeroed<tbs_oid_t>(area, static_cast<size_t>(group_count));
    auto *replicas = zeroed<tbs_oid_t>(area, static_cast<size_t>(group_count));
    if (sub_oids == nullptr || vobhs == nullptr || vob_indexes == nullptr || dos == nullptr || replicas == nullptr) {
        return TBS_ST_FAILED;
    }
    vob_indexes[0] = -1;
    list_cursor_t at = 0;
    // Copies up to sub_do_count version OIDs. If the list ends early, the remaining slots stay
    // zero from zeroed, yet the full sub_do_count is still passed to view_cr_save.
    for (int i = 0; i < sub_do_count; ++i) {
        const auto *sub = static_cast<const cr_obj_t *>(list_next(sub_dos, &at));
        if (sub == nullptr) break;
        sub_oids[i] = sub->ver_oid;
    }
    // Resolves every VOB the record names to a handle. A single failure abandons the write before
    // anything reaches the view.
    for (uint32_t i = 0; i < cr->num_vobs; ++i) {
        if (vob_ob_vob_oid_to_vobh(&cr->vobs[i]->vob_oid, &vobhs[i], nullptr) != TBS_ST_OK) return TBS_ST_FAILED;
    }

    unsigned int filled = 0;
    at = 0;
    // Each group that has a VOB takes the next position in dos and replicas, in group order, and
    // filled counts these positions. For example, with three groups where the second has
    // CR_VOB_INDEX_NONE, filled ends at 2: dos[0] comes from group one and dos[1] from group
    // three.
    while (auto *group = static_cast<list_t *>(list_next(groups.get(), &at))) {
        const bldr_vob_do_desc_t *first = first_of(group);
        const uint16_t index = first->obj->vob_index;
        if (index == CR_VOB_INDEX_NONE) continue;
        detail(4, "bldr_vob: DO named %s in VOB #%d, OID %s\n", first->pname, static_cast<int>(index),
               OidText(first->obj->ver_oid).text);
        // An index at or beyond num_vobs has no handle in vobhs, so it cannot be looked up.
        if (index >= cr->num_vobs) {
            say(IMSG_ERROR, BLDR_VOB_MSG_VOB_NOT_RECORDED, first->pname);
            return TBS_ST_FAILED;
        }
        dos[filled] = first->obj->ver_oid;
        bldr_vob_require_vob_index_in_array(vob_indexes, index);
        // Stored at the same position as the object's OID, so that dos and replicas stay parallel
        // up to filled.
        if (vob_ob_get_replica_oid(vobhs[index], &replicas[filled]) != TBS_ST_OK) return TBS_ST_FAILED;
        ++filled;
    }

    detail(4, "bldr_vob: Compressing CR...\n");
    tbs_cr_compressed_t *compressed_record = nullptr;
    // Allocated on the heap rather than in the scratch area, and freed by CompressedDeleter.
    if (tbs_cr_to_compressed(cr, STG_AREA_HEAP, &compressed_record) != TBS_ST_OK) return TBS_ST_FAILED;
    const std::unique_ptr<tbs_cr_compressed_t, CompressedDeleter> compressed(compressed_record);
    detail(4, "bldr_vob: Writing compressed CR to view...\n");
    const tbs_status_t saved =
        view_cr_save != nullptr
            ? view_cr_save(view, dos, replicas, filled, sub_oids, static_cast<unsigned int>(sub_do_count),
                           compressed.get())
            : TBS_ST_NOT_APPLICABLE;
    // TBS_ST_NOT_FOUND is explained group by group before the write fails. Any other status other
    // than OK fails with no explanation here.
    if (saved == TBS_ST_NOT_FOUND) report_refused(groups.get());
    if (saved != TBS_ST_OK) return TBS_ST_FAILED;

    tbs_oid_t recorded{};
    if (cm_cr_get_cr_primary_dep_oid(cr, &recorded) != TBS_ST_OK) return TBS_ST_FAILED;
    // A changed primary dependency is only a warning, and only when trace level 2 is on. The write
    // continues either way.
    if (tbs_oid_to_hash32(&recorded) != pdep_hash && traced(2)) say(IMSG_WARNING, BLDR_VOB_MSG_MAKEFILE_DEPS, cr->target);

    // Keeping objects non-shareable skips the shareability check and advertising entirely. Only
    // the type changes run.
    if (keep_non_shareable) return make_non_shareable(descs, do_count);
    detail(4, "bldr_vob: Requiring shareable DOs...\n");
    // When the view library has no view_get_uuid, the null UUID is passed instead.
    const tbs_uuid_t view_uuid = view_get_uuid != nullptr ? view_get_uuid(view) : TBS_UUID_NULL;
    // When shareability cannot be required, the saved record stands. After a warning, the objects
    // fall back to non-shareable, and the result of make_non_shareable becomes the function's
    // status.
    if (bldr_vob_require_shareable_crs_dos(cr, nametable, 0, area, &view_uuid) != TBS_ST_OK) {
        say(IMSG_WARNING, BLDR_VOB_MSG_SUB_NOT_ADVERTISED);
        return make_non_shareable(descs, do_count);
    }
    detail(4, "bldr_vob: Advertising DOs...\n");
    // Advertising gets only the first filled positions of dos, plus the same group list and the
    // scratch area that still hold them.
    return bldr_vob_advertise_crs_dos(cr, vob_indexes, vobhs, sub_do_count, sub_dos, area, pdep_oid, script_hash, dos,
                                      static_cast<int>(filled), groups.get(), deps, dep_count, view_tag, resolver);
}
