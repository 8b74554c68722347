// Rules on hyperlink creation: the display name of a type, the cycle search and the
// protection of the process layer's hyperlinks.
#include <cstdio>
#include <set>
#include <utility>
#include <vector>

#include "hlink_internal.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_selector.h"

using hlink_internal::kModule;

namespace {

constexpr int kCycleBatch = 8;

bool pfl_index(int index) {
    return index == 23 || (index >= 25 && index <= 32) || index == 53 || (index >= 66 && index <= 69) ||
           (index >= 75 && index <= 77);
}

// One object in one VOB.
using Node = std::pair<vob_vob_h_t, tbs_dbid_t>;

// Walks the hyperlinks of index leaving node: new far objects onto pending, *found set when
// one of them is target.
tbs_status_t step(int index, const Node &node, const Node &target, const std::set<Node> &seen,
                  std::vector<Node> *pending, bool *found) {
    tbs_dbid_t type = 0;
    if (const tbs_status_t status = map_get_wk_obj(node.first, index, &type); status != TBS_ST_OK) return status;
    ob_cursor_t *cursor = nullptr;
    do {
        vob_vob_h_t vobhs[kCycleBatch] = {};
        tbs_dbid_t dbids[kCycleBatch] = {};
        int unavailable[kCycleBatch] = {};
        int count = 0;
        tbs_status_t status = obj_next_hlink_objs(node.first, node.second, type, OBJ_HLINK_FROM_OBJ, &cursor,
                                                  kCycleBatch, vobhs, dbids, unavailable, &count);
        for (int i = 0; status == TBS_ST_OK && i < count; ++i) {
            if (unavailable[i] != 0) {
                char name[HLINK_TYPE_DISPLAY_SIZE];
                imsg_print(IMSG_ERROR, _hlink_vob_msg_table_adr(), HLINK_MSG_FAR_UNAVAILABLE,
                           hlink_type_display_name(type, node.first, name));
                status = TBS_ST_FAILED;
            } else if (vobhs[i] == nullptr || dbids[i] == 0) {
                continue;  // no end there
            } else if (Node far{vobhs[i], dbids[i]}; far == target) {
                *found = true;
                break;
            } else if (seen.count(far) == 0) {
                pending->push_back(far);
            }
        }
        if (status != TBS_ST_OK || *found) {
            ob_cursor_close(node.first, &cursor);
            return status;
        }
    } while (cursor != nullptr);
    return TBS_ST_OK;
}

}  // namespace

extern "C" char *hlink_type_display_name(tbs_dbid_t type, vob_vob_h_t vobh, char *buffer) {
    if (obj_get_selector(vobh, type, HLINK_TYPE_DISPLAY_SIZE, buffer) != TBS_ST_OK) {
        imsg_snprintf(buffer, HLINK_TYPE_DISPLAY_SIZE, _hlink_vob_msg_table_adr(), HLINK_MSG_TYPE_NOT_AVAILABLE);
    }
    return buffer;
}

extern "C" tbs_status_t hlink_check_circular(int index, vob_vob_h_t from_vobh, tbs_dbid_t from, vob_vob_h_t to_vobh,
                                             tbs_dbid_t to, int *circular) {
    constexpr const char *routine = "hlink_check_circular";
    vob_read::trace_called(kModule, routine);
    if (circular == nullptr || from_vobh == nullptr || to_vobh == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    *circular = 0;
    const Node target{from_vobh, from};
    if (Node{to_vobh, to} == target) {
        *circular = 1;
        return TBS_ST_OK;
    }
    // Depth first from the to-end; an object already walked is not walked again.
    std::set<Node> seen;
    std::vector<Node> pending{{to_vobh, to}};
    while (!pending.empty()) {
        const Node node = pending.back();
        pending.pop_back();
        if (!seen.insert(node).second) continue;
        bool found = false;
        if (const tbs_status_t status = step(index, node, target, seen, &pending, &found); status != TBS_ST_OK) {
            return status;
        }
        if (found) {
            *circular = 1;
            return TBS_ST_OK;
        }
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t hlink_check_pfl_internal(tbs_dbid_t type, vob_vob_h_t vobh, int index, int internal,
                                                 int strict) {
    vob_read::trace_called(kModule, "hlink_check_pfl_internal");
    if (internal != 0 || !pfl_index(index)) return TBS_ST_OK;
    char name[HLINK_TYPE_DISPLAY_SIZE];
    hlink_type_display_name(type, vobh, name);
    if (map_is_privileged(vobh, 1) != TBS_ST_OK &&
        (strict != 0 || map_is_privileged_anywhere(vobh, 1) != TBS_ST_OK)) {
        imsg_print(IMSG_ERROR, _hlink_vob_msg_table_adr(), HLINK_MSG_PFL_REFUSED, name);
        return TBS_ST_FAILED;
    }
    imsg_print(IMSG_WARNING, _hlink_vob_msg_table_adr(), HLINK_MSG_PFL_WARNING, name);
    return TBS_ST_OK;
}
