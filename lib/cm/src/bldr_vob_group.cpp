// Grouping the derived objects of a build by object.
#include <cstdio>

#include "bldr_vob_internal.h"
#include "cm/bldr_vob.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"

extern "C" {

// A null list is accepted. Each inner group list is destroyed before the outer list. The
// descriptors the groups point at are not freed here, because bldr_vob_new_do_desc allocates them
// from a storage area that owns them.
void bldr_vob_free_do_group_list(list_t *groups) {
    if (groups == nullptr) return;
    list_cursor_t cursor = 0;
    while (auto *group = static_cast<list_t *>(list_next(groups, &cursor))) list_destroy(group);
    list_destroy(groups);
}

// Groups descriptors by version OID, and the first descriptor of a group decides who else joins
// it. For example, descriptors A(oid1), B(oid2), C(oid1) give the groups [A, C] and [B], with
// *group_count 2. The area argument is not used.
tbs_status_t bldr_vob_get_do_group_list(stg_area_t /*area*/, list_t *descs, int count, list_t **groups,
                                        int *group_count) {
    *groups = nullptr;
    *group_count = 0;
    list_t *result = list_create(LIST_KIND_POINTER, 0);
    int made = 0;
    list_cursor_t cursor = 0;
    // The loop ends after count descriptors, at the end of descs, or as soon as a failure has
    // freed and nulled result.
    for (int i = 0; result != nullptr && i < count; ++i) {
        auto *desc = static_cast<bldr_vob_do_desc_t *>(list_next(descs, &cursor));
        if (desc == nullptr) break;
        list_t *home = nullptr;
        list_cursor_t at = 0;
        while (auto *group = static_cast<list_t *>(list_next(result, &at))) {
            list_cursor_t first_at = 0;
            auto *first = static_cast<bldr_vob_do_desc_t *>(list_next(group, &first_at));
            if (tbs_oid_eq(&first->obj->ver_oid, &desc->obj->ver_oid)) {
                if (bldr_vob::traced(2)) {
                    bldr_vob::say(IMSG_TRACE, BLDR_VOB_MSG_SAME_DO, desc->pname, first->pname);
                }
                home = group;
                break;
            }
        }
        if (home == nullptr) {
            home = list_create(LIST_KIND_POINTER, 0);
            if (home == nullptr || list_append(result, home) != TBS_ST_OK) {
                list_destroy(home);
                bldr_vob_free_do_group_list(result);
                result = nullptr;
                break;
            }
            ++made;
        }
        if (list_append(home, desc) != TBS_ST_OK) {
            bldr_vob_free_do_group_list(result);
            result = nullptr;
        }
    }
    // Any list failure frees every group built so far. It then prints the shared no-list error and
    // returns failed, leaving *groups null and *group_count 0.
    if (result == nullptr) {
        imsg_print_shared(IMSG_ERROR, bldr_vob::kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_NO_LIST);
        return TBS_ST_FAILED;
    }
    *groups = result;
    *group_count = made;
    return TBS_ST_OK;
}

}  // extern "C"
