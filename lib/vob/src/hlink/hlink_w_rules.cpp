// Rules on hyperlink creation: the end check, the rules of the predefined types, the display
// name of a type, the cycle search and the protection of the process layer's hyperlinks.
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "../write_frame.h"
#include "hlink_internal.h"
#include "kssvclib/grow_array.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/act.h"
#include "vobstorlib/act_dep.h"
#include "vobstorlib/event.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_selector.h"
#include "vobstorlib/attype.h"
#include "vobstorlib/hltype.h"
#include "vobstorlib/type.h"
#include "vobstorlib/ver.h"

using hlink_internal::Acquisition;
using hlink_internal::kModule;

namespace {

// Number of far ends fetched per call in the cycle search; a node with more hyperlinks than this
// is read over several cursor calls.
constexpr int kCycleBatch = 8;
// Room of the description of one global type.
constexpr size_t kDescriptionArea = 1024;

// The well-known indices whose hyperlink types get the protection of hlink_check_pfl_internal: 23,
// 25 to 32, 53, 66 to 69 and 75 to 77. For example, 24 gives false and 26 gives true.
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
    // The well-known index is resolved to a type dbid inside the node's own VOB, because each VOB
    // holds its own copy of a predefined type.
    tbs_dbid_t type = 0;
    if (const tbs_status_t status = map_get_wk_obj(node.first, index, &type); status != TBS_ST_OK) return status;
    ob_cursor_t *cursor = nullptr;
    // The cursor is created by the first call and stays non-null while more batches remain; the
    // loop ends when it comes back null.
    do {
        vob_vob_h_t vobhs[kCycleBatch] = {};
        tbs_dbid_t dbids[kCycleBatch] = {};
        int unavailable[kCycleBatch] = {};
        int count = 0;
        tbs_status_t status = obj_next_hlink_objs(node.first, node.second, type, OBJ_HLINK_FROM_OBJ, &cursor,
                                                  kCycleBatch, vobhs, dbids, unavailable, &count);
        // A failed fetch leaves status non-OK, so this loop is skipped and the cursor is closed
        // below.
        for (int i = 0; status == TBS_ST_OK && i < count; ++i) {
            // A far end that cannot be reached makes the whole search fail, since a cycle through
            // it could not be ruled out.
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
        // An early return would leave the cursor open, so it is closed here. On normal exhaustion
        // the cursor is already null and needs no close.
        if (status != TBS_ST_OK || *found) {
            ob_cursor_close(node.first, &cursor);
            return status;
        }
    } while (cursor != nullptr);
    return TBS_ST_OK;
}

}  // namespace

// Writes the type's selector into buffer, which must hold HLINK_TYPE_DISPLAY_SIZE bytes. If the
// selector cannot be read, the "type not available" message text is written instead, so the result
// is always printable. The buffer is returned so that callers can pass the call straight into a
// message.
extern "C" char *hlink_type_display_name(tbs_dbid_t type, vob_vob_h_t vobh, char *buffer) {
    if (obj_get_selector(vobh, type, HLINK_TYPE_DISPLAY_SIZE, buffer) != TBS_ST_OK) {
        imsg_snprintf(buffer, HLINK_TYPE_DISPLAY_SIZE, _hlink_vob_msg_table_adr(), HLINK_MSG_TYPE_NOT_AVAILABLE);
    }
    return buffer;
}

// Adding from to to closes a cycle exactly when from is already reachable from to along hyperlinks
// of the given well-known index. For example, if A already links to B and B to A is now being
// made, the search starts at A, finds B as a far end and reports circular. *circular is cleared
// first, so it reads 0 on every error after the argument check.
extern "C" tbs_status_t hlink_check_circular(int index, vob_vob_h_t from_vobh, tbs_dbid_t from, vob_vob_h_t to_vobh,
                                             tbs_dbid_t to, int *circular) {
    constexpr const char *routine = "hlink_check_circular";
    vob_read::trace_called(kModule, routine);
    if (circular == nullptr || from_vobh == nullptr || to_vobh == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    *circular = 0;
    const Node target{from_vobh, from};
    // Linking an object to itself is a cycle of length one and needs no search.
    if (Node{to_vobh, to} == target) {
        *circular = 1;
        return TBS_ST_OK;
    }
    // Depth first from the to-end; an object already walked is not walked again.
    std::set<Node> seen;
    // The vector is used as a stack, giving a depth-first walk. seen bounds the walk, because each
    // object is expanded at most once even where hyperlinks loop.
    std::vector<Node> pending{{to_vobh, to}};
    while (!pending.empty()) {
        const Node node = pending.back();
        pending.pop_back();
        // insert fails for an object already expanded, which covers the duplicates that step may
        // push.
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

// Returns OK without any message when the link is internal or the index is not one of the
// protected indices. Otherwise the creation is refused when map_is_privileged fails for vobh and
// either strict is set or map_is_privileged_anywhere also fails. With strict 0, passing
// map_is_privileged_anywhere is therefore enough. Every accepted case prints a warning naming the
// type.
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

namespace hlink_internal {

// Fills *data with everything describing one type. data is zeroed first, so fields the kind does
// not use stay zero, and the name is truncated to the field's size. Master kind is read only for
// attribute, hyperlink and label types, and a failure there ends the call before the kind-specific
// reads. Attribute value info is allocated in area, so area must outlive every use of *data.
tbs_status_t describe_type(vob_vob_h_t vobh, tbs_dbid_t type, vob_mtype_t kind, const char *name, stg_area_t area,
                           type_data_t *data) {
    *data = type_data_t{};
    std::snprintf(data->name, sizeof data->name, "%s", name);
    data->mtype = kind;
    data->vobh = vobh;
    tbs_status_t status = TBS_ST_OK;
    if (kind == VOB_MTYPE_ATTR_TYPE || kind == VOB_MTYPE_HLINK_TYPE || kind == VOB_MTYPE_LABEL_TYPE) {
        status = type_get_master_kind(vobh, type, &data->master_kind);
    }
    if (status != TBS_ST_OK) return status;
    switch (kind) {
    // Element types read their fields in sequence, and the first failure stops the rest.
    case VOB_MTYPE_ELEM_TYPE:
        status = type_get_supertype(vobh, type, &data->supertype);
        if (status == TBS_ST_OK) {
            status = type_get_mgr_name(vobh, type, sizeof data->mgr_name, data->mgr_name);
            // An element type without a manager of its own leaves mgr_name empty instead of
            // failing.
            if (status == TBS_ST_NOT_FOUND) status = TBS_ST_OK;  // no manager of its own
        }
        if (status == TBS_ST_OK) status = eltype_get_mergetype(vobh, type, &data->merge_type);
        if (status == TBS_ST_OK) status = eltype_get_info(vobh, type, &data->elem_mtype, &data->preserve);
        return status;
    case VOB_MTYPE_BRANCH_TYPE:
    case VOB_MTYPE_LABEL_TYPE:
        return type_get_occurs(vobh, type, &data->occurs);
    case VOB_MTYPE_ATTR_TYPE:
        status = type_get_occurs(vobh, type, &data->occurs);
        if (status == TBS_ST_OK) status = attype_get_info(vobh, type, area, &data->vinfo);
        return status;
    // Every other kind, hyperlink types included, is read as a hyperlink type, whose occurrence
    // data comes as two counts.
    default:
        return hltype_get_occurs(vobh, type, &data->second_occurs, &data->occurs);
    }
}

}  // namespace hlink_internal

namespace {

// Operation codes passed to the access checks: one for hyperlink creation, one for the
// independent-guard check.
constexpr vob_op_t kOpMkhlink = 21;
constexpr vob_op_t kOpGuard = 56;
constexpr int kWkVobObject = 1;
constexpr int kLevelV3 = 1;
// Feature level at and above which the process-layer forms of the Integrate, Foundation and
// IndependentGuard rules apply.
constexpr int kLevelProcessLayer = 7;
// Well-known indices of the predefined hyperlink types that index_rule handles by name; indices 28
// to 31 are handled there by number.
constexpr int kWkIntegrate = 23;
constexpr int kWkGlobalDefinition = 24;
constexpr int kWkChange = 25;
constexpr int kWkIndependentGuard = 26;
constexpr int kWkAdminVob = 35;
constexpr int kWkRelocationVob = 36;
constexpr int kWkFoundation = 32;
// Number of type dbids fetched per cursor call in each_type.
constexpr int kTypeBatch = 64;
constexpr size_t kNameSize = 256;
// Flag words for utl_check_type_eclipse. The first is used when the client's own types are
// checked, the second when the global types above are checked against the client's hierarchy.
constexpr uint32_t kEclipseFromTypes = 194;
constexpr uint32_t kEclipseHierarchy = 14;
constexpr const char *kV3Create = "v3 hyperlink create";


// Kinds that may be an end below feature level 1: elements, versions, symbolic links, branches.
bool older_end(vob_mtype_t mtype) {
    // For example, mtype 4 gives false and 5 gives true.
    return (mtype >= 2 && mtype <= 3) || (mtype >= 5 && mtype <= 8) || mtype == 11;
}

bool is_version(vob_mtype_t mtype) { return mtype == VOB_MTYPE_VERSION || mtype == VOB_MTYPE_DO_VERSION; }

// Cycles are allowed for these predefined types.
bool may_cycle(int index) { return index == 13 || index == 36 || index == 76; }

// A rule that failed: a warning passed over with warn_only, else an error and 1001.
tbs_status_t refuse(bool warn_only, int message, const char *name) {
    // Used for every rule failure, so warn_only turns each of them into a printed warning with
    // success.
    imsg_print(warn_only ? IMSG_WARNING : IMSG_ERROR, _hlink_vob_msg_table_adr(), message, name);
    return warn_only ? TBS_ST_OK : TBS_ST_FAILED;
}

// The rule passes when ok; otherwise refuse.
tbs_status_t require(bool ok, bool warn_only, int message, const char *name) {
    return ok ? TBS_ST_OK : refuse(warn_only, message, name);
}

// Thin wrapper around map_get_feature_level.
tbs_status_t feature_level(vob_vob_h_t vobh, int *level) { return map_get_feature_level(vobh, level); }

// The mtypes counted as type objects by the GlobalDefinition rule. Both ends must share one of
// these kinds.
bool type_kind(vob_mtype_t mtype) {
    return (mtype >= 13 && mtype <= 18) || mtype == 20 || mtype == 27 || mtype == 29 || mtype == 43 || mtype == 44;
}

// GlobalDefinition: two types of one kind and one name, from an ordinary type to a global one.
tbs_status_t global_definition_rule(const char *name, const hlink_internal::CreateEnd &from,
                                    const hlink_internal::CreateEnd &to, bool warn_only) {
    // When warn_only passes a kind mismatch, the name and globalness checks below still run.
    if (const tbs_status_t status = require(type_kind(from.mtype) && from.mtype == to.mtype, warn_only,
                                            HLINK_MSG_SAME_KIND, name);
        status != TBS_ST_OK) {
        return status;
    }
    char from_name[kNameSize] = "";
    char to_name[kNameSize] = "";
    if (const tbs_status_t status = map_obj_get_name(from.vobh, from.object, sizeof from_name, from_name);
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = map_obj_get_name(to.vobh, to.object, sizeof to_name, to_name);
        status != TBS_ST_OK) {
        return status;
    }
    // The names must match exactly; each is cut to kNameSize bytes before the comparison.
    if (const tbs_status_t status =
            require(std::strcmp(from_name, to_name) == 0, warn_only, HLINK_MSG_SAME_NAME, name);
        status != TBS_ST_OK) {
        return status;
    }
    int globalness = 0;
    if (const tbs_status_t status = type_get_globalness(from.vobh, from.object, &globalness); status != TBS_ST_OK) {
        return status;
    }
    if (globalness != 0) {
        // An error even when only warned of; warn-only still goes on.
        imsg_print(IMSG_ERROR, _hlink_vob_msg_table_adr(), HLINK_MSG_FROM_GLOBAL, name);
        if (!warn_only) return TBS_ST_FAILED;
    }
    if (const tbs_status_t status = type_get_globalness(to.vobh, to.object, &globalness); status != TBS_ST_OK) {
        return status;
    }
    // Only a globalness of exactly 1 counts as global for the to-end; any other value fails the
    // rule.
    return require(globalness == 1, warn_only, HLINK_MSG_TO_GLOBAL, name);
}

// The kinds of type whose names an AdminVOB hyperlink may make collide.
constexpr vob_mtype_t kEclipseKinds[] = {VOB_MTYPE_ELEM_TYPE, VOB_MTYPE_BRANCH_TYPE, VOB_MTYPE_ATTR_TYPE,
                                         VOB_MTYPE_HLINK_TYPE, VOB_MTYPE_LABEL_TYPE};

// Every type of kind in vobh (global ones only when global_only) through check(type, name);
// *eclipse set by check when a collision was found.
template <class Check>
tbs_status_t each_type(vob_vob_h_t vobh, vob_mtype_t kind, bool global_only, Check &&check) {
    // Walks every object of kind in vobh, a batch at a time through one cursor. Any failure,
    // whether in a globalness read, a name read or check itself, stops the walk, closes the cursor
    // and is returned.
    ob_cursor_t *cursor = nullptr;
    do {
        tbs_dbid_t types[kTypeBatch] = {};
        int count = 0;
        tbs_status_t status = ob_next_objs(vobh, kind, &cursor, kTypeBatch, types, &count);
        for (int i = 0; status == TBS_ST_OK && i < count; ++i) {
            if (global_only) {
                int globalness = 0;
                status = type_get_globalness(vobh, types[i], &globalness);
                // A failed read leaves status non-OK, and continue then reaches the loop test,
                // which ends the batch.
                if (status != TBS_ST_OK || globalness != 1) continue;
            }
            char name[kNameSize] = "";
            status = map_obj_get_name(vobh, types[i], sizeof name, name);
            if (status == TBS_ST_OK) status = check(types[i], name);
        }
        if (status != TBS_ST_OK) {
            ob_cursor_close(vobh, &cursor);
            return status;
        }
    } while (cursor != nullptr);
    return TBS_ST_OK;
}

// The handles of vobh and of the administrative VOBs above it, nearest first.
tbs_status_t hierarchy(vob_vob_h_t vobh, std::vector<vob_vob_h_t> *vobs) {
    // Resets vobs to just vobh and then appends the administrative VOBs reported for it. The heap
    // array is freed once its handles are copied.
    vobs->assign(1, vobh);
    int count = 0;
    vob_vob_h_t *admins = nullptr;
    if (const tbs_status_t status = ob_get_admin_vobs(vobh, 1, STG_AREA_HEAP, &count, &admins); status != TBS_ST_OK) {
        return status;
    }
    for (int i = 0; i < count; ++i) vobs->push_back(admins[i]);
    grow_array_free(admins);
    return TBS_ST_OK;
}

// Whether one of vobs was made strictly after when.
tbs_status_t any_younger(const std::vector<vob_vob_h_t> &vobs, const struct timeval &when, bool *younger) {
    *younger = false;
    // Stops at the first VOB whose creation time is later by seconds, or equal in seconds and
    // later in microseconds. Equal times do not count.
    for (const vob_vob_h_t vobh : vobs) {
        struct timeval made{};
        if (const tbs_status_t status = hlink_get_vob_create_time(&made, vobh, 1); status != TBS_ST_OK) return status;
        if (made.tv_sec > when.tv_sec || (made.tv_sec == when.tv_sec && made.tv_usec > when.tv_usec)) {
            *younger = true;
            return TBS_ST_OK;
        }
    }
    return TBS_ST_OK;
}

// An AdminVOB hyperlink from the client from_vobh to the administrative to_vobh must not let
// types on one side eclipse global types on the other. Checks print their findings; any
// eclipse is 1001. With acquisitions, identical local types are not eclipses but are
// collected there.
tbs_status_t eclipse_check(vob_vob_h_t from_vobh, vob_vob_h_t to_vobh, std::vector<Acquisition> *acquisitions) {
    // above holds to_vobh and its administrative VOBs.
    std::vector<vob_vob_h_t> above;
    if (const tbs_status_t status = hierarchy(to_vobh, &above); status != TBS_ST_OK) return status;
    int clients = 0;
    vob_vob_h_t *client_vobs = nullptr;
    if (const tbs_status_t status = ob_get_client_vobs(from_vobh, 0, STG_AREA_HEAP, 1, &clients, &client_vobs);
        status != TBS_ST_OK) {
        return status;
    }
    // Only the number of clients is used, so the array is freed at once.
    grow_array_free(client_vobs);
    // The check runs against from_vobh's side when from_vobh has clients of its own, or when a VOB
    // above was created after from_vobh. In that case the global types above are checked for
    // eclipses on the client side. Otherwise every type of from_vobh is checked against to_vobh.
    bool against_from = clients > 0;
    if (!against_from) {
        struct timeval from_made{};
        if (const tbs_status_t status = hlink_get_vob_create_time(&from_made, from_vobh, 1); status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = any_younger(above, from_made, &against_from); status != TBS_ST_OK) {
            return status;
        }
    }
    bool eclipsed = false;
    // Records an eclipse and turns the failure it caused into OK, so the walk goes on and every
    // eclipse is printed. The overall FAILED is returned once at the end.
    const auto note = [&](tbs_status_t status, int eclipse) {
        if (eclipse != 0) eclipsed = true;
        return status == TBS_ST_FAILED && eclipse != 0 ? TBS_ST_OK : status;
    };
    // The acquiring form of the check; what it found goes to *acquisition's lists.
    const auto acquiring = [&](vob_vob_h_t vobh, vob_mtype_t kind, const char *name, vob_vob_h_t start,
                               uint32_t flags, tbs_dbid_t type, const type_data_t *data, Acquisition *acquisition) {
        int eclipse = 0;
        int count = 0;
        vob_vob_h_t *vobhs = nullptr;
        tbs_dbid_t *types = nullptr;
        const tbs_status_t status =
            utl_check_type_eclipse_acquire(vobh, kind, name, start, flags, type, data, &eclipse, &count, &vobhs, &types);
        // The found lists are kept only when there is no eclipse. The arrays are freed on every
        // path.
        if (status == TBS_ST_OK && eclipse == 0) {
            acquisition->vobhs.assign(vobhs, vobhs + count);
            acquisition->types.assign(types, types + count);
        }
        grow_array_free(vobhs);
        grow_array_free(types);
        return note(status, eclipse);
    };
    for (const vob_mtype_t kind : kEclipseKinds) {
        if (against_from) {
            for (const vob_vob_h_t admin : above) {
                if (const tbs_status_t status = each_type(admin, kind, true,
                                                          [&](tbs_dbid_t type, const char *name) -> tbs_status_t {
                    if (acquisitions == nullptr) {
                        int eclipse = 0;
                        return note(utl_check_type_eclipse(admin, kind, name, from_vobh, kEclipseHierarchy, 0, 0,
                                                           &eclipse),
                                    eclipse);
                    }
                    // Each type gets its own description area, deleted after the check whatever
                    // its result. Its size is kDescriptionArea.
                    stg_area_t area = stg_create_area(kDescriptionArea);
                    if (area == nullptr) return TBS_ST_NO_MEMORY;
                    type_data_t data{};
                    Acquisition acquisition{admin, type, {}, {}};
                    tbs_status_t checked = hlink_internal::describe_type(admin, type, kind, name, area, &data);
                    if (checked == TBS_ST_OK) {
                        checked = acquiring(admin, kind, name, from_vobh, kEclipseHierarchy, 0, &data, &acquisition);
                    }
                    stg_delete_area(area);
                    // A global type is recorded as an acquisition only when the check found local
                    // types to acquire.
                    if (checked == TBS_ST_OK && !acquisition.types.empty()) {
                        acquisitions->push_back(std::move(acquisition));
                    }
                    return checked;
                });
                    status != TBS_ST_OK) {
                    return status;
                }
            }
        } else if (const tbs_status_t status = each_type(from_vobh, kind, false,
                                                         [&](tbs_dbid_t type, const char *name) -> tbs_status_t {
            if (acquisitions == nullptr) {
                int eclipse = 0;
                return note(utl_check_type_eclipse(from_vobh, kind, name, to_vobh, kEclipseFromTypes, type, 0,
                                                   &eclipse),
                            eclipse);
            }
            const type_data_t empty{};
            Acquisition found;
            const tbs_status_t checked =
                acquiring(from_vobh, kind, name, to_vobh, kEclipseFromTypes, type, &empty, &found);
            // A local type with no identical global counterpart adds nothing.
            if (checked != TBS_ST_OK || found.types.empty()) return checked;
            // More than one match for a single local type is logged as an internal error and fails
            // the check.
            if (found.types.size() > 1) {
                tbs_log_int_error(kModule.tag, _hlink_vob_msg_table_adr(), HLINK_MSG_LOCAL_TYPE_COUNT,
                                  kModule.source, __LINE__, 0, static_cast<int>(found.types.size()));
                return TBS_ST_FAILED;
            }
            // What this check finds is the global definition above: the type here is its copy.
            acquisitions->push_back({found.vobhs[0], found.types[0], {from_vobh}, {type}});
            return TBS_ST_OK;
        });
                   status != TBS_ST_OK) {
            return status;
        }
    }
    return eclipsed ? TBS_ST_FAILED : TBS_ST_OK;
}

// The rule of the home type's own index.
tbs_status_t index_rule(const hlink_internal::CreateRules &rules, const char *name,
                        const hlink_internal::CreateEnd &from, const hlink_internal::CreateEnd &to) {
    // Rules for the home type's well-known index, checked only after both ends are known to be
    // present. A required shape that is wrong fails the rule, or only warns when warn_only is set.
    const bool warn_only = rules.warn_only;
    switch (rules.home_index) {
    case kWkIntegrate:
    case kWkFoundation: {
        int level = 0;
        if (const tbs_status_t status = feature_level(rules.home, &level); status != TBS_ST_OK) return status;
        // Below the process-layer feature level, Integrate and Foundation links go from a
        // checkpoint to an activity; at that level and above, from a baseline to a timeline.
        if (level < kLevelProcessLayer) {
            return require(from.mtype == VOB_MTYPE_CHECKPOINT && to.mtype == VOB_MTYPE_ACTIVITY, warn_only,
                           HLINK_MSG_CHKPT_TO_ACTIVITY, name);
        }
        return require(from.mtype == VOB_MTYPE_BASELINE && to.mtype == VOB_MTYPE_TIMELINE, warn_only,
                       HLINK_MSG_BASELINE_TO_TIMELINE, name);
    }
    case kWkGlobalDefinition:
        return global_definition_rule(name, from, to, warn_only);
    case kWkChange:
        return require((from.mtype == VOB_MTYPE_ACTIVITY || from.mtype == VOB_MTYPE_CSET_ACTIVITY) &&
                           (to.mtype == VOB_MTYPE_VERSION || to.mtype == VOB_MTYPE_DO_VERSION ||
                            to.mtype == VOB_MTYPE_DIR_VERSION),
                       warn_only, HLINK_MSG_ACTIVITY_TO_VERSION, name);
    case kWkIndependentGuard: {
        // A failed guard check is returned as FAILED even under warn_only.
        if (acc_check_independent_guard(to.vobh, to.object, kOpGuard) != TBS_ST_OK) return TBS_ST_FAILED;
        int level = 0;
        if (const tbs_status_t status = feature_level(rules.home, &level); status != TBS_ST_OK) return status;
        // At or above the process-layer level, the guardian may be any mtype from COMPONENT
        // through TIMELINE.
        const bool guardian = level < kLevelProcessLayer
                                  ? from.mtype == VOB_MTYPE_ACTIVITY
                                  : from.mtype >= VOB_MTYPE_COMPONENT && from.mtype <= VOB_MTYPE_TIMELINE;
        return require(guardian, warn_only, HLINK_MSG_GUARD_ACTIVITY, name);
    }
    case 28:
    case 29:
    case 30:
    case 31:
        if (const tbs_status_t status =
                require(from.mtype == VOB_MTYPE_ACTIVITY && to.mtype == VOB_MTYPE_ACTIVITY, warn_only,
                        HLINK_MSG_ACTIVITY_TO_ACTIVITY, name);
            status != TBS_ST_OK) {
            return status;
        }
        // Reached with a non-activity only when warn_only let the shape through. The dependency
        // check is then skipped.
        if (to.mtype != VOB_MTYPE_ACTIVITY) return TBS_ST_OK;  // warned of: nothing to ask
        return act_dependency_check(to.vobh, to.object, rules.home_index);
    case kWkAdminVob: {
        int has = 0;
        if (const tbs_status_t status =
                obj_has_hlink(from.vobh, from.object, rules.home_type, OBJ_HLINK_FROM_OBJ, &has);
            status != TBS_ST_OK) {
            return status;
        }
        // A VOB that already has a hyperlink of this type from it is refused even under warn_only.
        if (has != 0) {
            imsg_print(IMSG_ERROR, _hlink_vob_msg_table_adr(), HLINK_MSG_ALREADY_CLIENT, name);
            return TBS_ST_FAILED;
        }
        if (const tbs_status_t status = eclipse_check(from.vobh, to.vobh, rules.acquisitions); status != TBS_ST_OK) {
            return status;
        }
        // After the AdminVob checks, the two-VOB-objects shape rule of RelocationVob applies as
        // well.
        [[fallthrough]];
    }
    case kWkRelocationVob:
        // Both ends must be VOB objects of two different VOBs, compared by oid.
        return require(from.mtype == VOB_MTYPE_VOB && to.mtype == VOB_MTYPE_VOB && !tbs_oid_eq(&from.vob, &to.vob),
                       warn_only, HLINK_MSG_TWO_VOB_OBJECTS, name);
    default:
        return TBS_ST_OK;
    }
}

}  // namespace

// The well-known indices for which check_predefined searches for duplicate links and cycles.
bool hlink_internal::is_hltype_index(int index) {
    switch (index) {
    case 13: case 23: case 24: case 25: case 26: case 27: case 28: case 29: case 30: case 31: case 32: case 35:
    case 36: case 66: case 67: case 68: case 69: case 76:
        return true;
    default:
        return false;
    }
}

// Both ends must be present. A unidirectional link must have its other type in the same VOB as the
// home type. Under warn_only, either failure only warns.
tbs_status_t hlink_internal::check_batch(const CreateRules &rules, const CreateEnd &from, const CreateEnd &to) {
    char name[HLINK_TYPE_DISPLAY_SIZE];
    hlink_type_display_name(rules.home_type, rules.home, name);
    const bool both = from.vobh != nullptr && to.vobh != nullptr;
    if (const tbs_status_t status = require(both, rules.warn_only, HLINK_MSG_NULL_END, name); status != TBS_ST_OK) {
        return status;
    }
    return require(!rules.unidirectional || rules.other == rules.home, rules.warn_only, HLINK_MSG_UNIDIRECTIONAL,
                   name);
}

// Runs the checks in a fixed order: ends present, matching predefined indices, no duplicate, no
// cycle, protected types, then the index's own rule. Each check returns as soon as it refuses.
// Missing ends, which only warn_only lets through, skip the checks that need both objects.
tbs_status_t hlink_internal::check_predefined(const CreateRules &rules, const CreateEnd &from, const CreateEnd &to) {
    const bool warn_only = rules.warn_only;
    char name[HLINK_TYPE_DISPLAY_SIZE];
    hlink_type_display_name(rules.home_type, rules.home, name);
    const bool both = from.vobh != nullptr && to.vobh != nullptr;
    if (const tbs_status_t status = check_batch(rules, from, to); status != TBS_ST_OK) return status;
    // The two copies of the type must stand for the same predefined index.
    if (both && rules.home_index != rules.other_index) {
        char other_name[HLINK_TYPE_DISPLAY_SIZE];
        hlink_type_display_name(rules.other_type, rules.other, other_name);
        imsg_print(warn_only ? IMSG_WARNING : IMSG_ERROR, _hlink_vob_msg_table_adr(), HLINK_MSG_SAME_PREDEFINED, name,
                   other_name);
        if (!warn_only) return TBS_ST_FAILED;
    }
    if (both && is_hltype_index(rules.home_index)) {
        vob_vob_h_t found_vobh = nullptr;
        tbs_dbid_t found = 0;
        const tbs_status_t status =
            obj_find_wk_hlink(from.vobh, from.object, to.vobh, to.object, rules.home_index, &found_vobh, &found);
        // OK means a link of this index already joins the two objects; NOT_FOUND is the normal
        // case.
        if (status == TBS_ST_OK) {
            if (const tbs_status_t refused = refuse(warn_only, HLINK_MSG_ONCE, name); refused != TBS_ST_OK) {
                return refused;
            }
        } else if (status != TBS_ST_NOT_FOUND) {
            return status;
        }
        int circular = 0;
        // For the indices that may form cycles, circular stays 0, so the require below always
        // passes.
        if (!may_cycle(rules.home_index)) {
            if (const tbs_status_t searched =
                    hlink_check_circular(rules.home_index, from.vobh, from.object, to.vobh, to.object, &circular);
                searched != TBS_ST_OK) {
                return searched;
            }
        }
        if (const tbs_status_t refused = require(circular == 0, warn_only, HLINK_MSG_CIRCULAR, name);
            refused != TBS_ST_OK) {
            return refused;
        }
    }
    // The home type is checked strictly. The other type, when it lies in another VOB, is checked
    // with strict 0, so passing map_is_privileged_anywhere is enough for it.
    if (const tbs_status_t status =
            hlink_check_pfl_internal(rules.home_type, rules.home, rules.home_index, rules.internal, 1);
        status != TBS_ST_OK) {
        return status;
    }
    if (rules.other != nullptr && rules.other != rules.home) {
        if (const tbs_status_t status =
                hlink_check_pfl_internal(rules.other_type, rules.other, rules.other_index, rules.internal, 0);
            status != TBS_ST_OK) {
            return status;
        }
    }
    if (!both) return TBS_ST_OK;
    return index_rule(rules, name, from, to);
}

// Checks that object in vobh may be one end of a hyperlink of type and returns its mtype, oid and
// predefined index. *index is read as well as written: a non-zero value is taken as known, and 0
// asks for a lookup. Every failure after level.start passes through level.fail so the level is
// closed. *oid can be written before a later failure.
extern "C" tbs_status_t hlink_check_obj(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t type, int is_from,
                                        int cross_vob, int unidirectional, int internal, int *remote_owner,
                                        vob_mtype_t *mtype, tbs_oid_t *oid, int *index) {
    constexpr const char *routine = "hlink_check_obj";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || object == 0 || mtype == nullptr || oid == nullptr || index == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    vob_mtype_t kind = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &kind); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (!hlink_internal::may_be_end(kind)) {
        tbs_log_int_error(kModule.tag, _vob_vob_msg_table_adr(), VOB_MSG_OP_NOT_SUPPORTED, kModule.source, __LINE__, 0,
                          routine, utl_mtype_to_str(kind));
        return level.fail(TBS_ST_FAILED, __LINE__);
    }
    int feature = 0;
    if (const tbs_status_t status = feature_level(vobh, &feature); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // Below feature level v3, only the kinds in older_end may be ends.
    if (feature < kLevelV3 && !older_end(kind)) {
        return level.fail(vob_write::require_feature_level_named(vobh, kLevelV3, kV3Create), __LINE__);
    }
    // The to-end of a unidirectional cross-VOB link gets no access check here. Instead, a version
    // at that end must not be checked out.
    const bool one_way_to = is_from == 0 && cross_vob != 0 && unidirectional != 0;
    if (!one_way_to) {
        // When the caller passes no remote_owner, the access check writes into this local word
        // instead.
        int owner_word = 1;
        if (const tbs_status_t status =
                acc_check_modify_hlink(kOpMkhlink, vobh, object, type, 0, 0, 0, internal, is_from,
                                       remote_owner != nullptr ? remote_owner : &owner_word);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    } else if (is_version(kind)) {
        int checked_out = 0;
        if (const tbs_status_t status = ver_is_checked_out(vobh, object, &checked_out); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        if (checked_out != 0) {
            imsg_print(IMSG_ERROR, _hlink_vob_msg_table_adr(), HLINK_MSG_CHECKED_OUT_TO);
            return level.fail(TBS_ST_FAILED, __LINE__);
        }
    }
    if (const tbs_status_t status = map_obj_get_oid(vobh, object, oid); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    *mtype = kind;
    // A zero type means no hyperlink type is given, so the index is set to 0 and no lookup is
    // made.
    if (type == 0) {
        *index = 0;
        return level.end();
    }
    if (*index == 0) {
        if (const tbs_status_t status = obj_find_wkobj(vobh, type, index); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    // Indices from 22 upward need feature level v3 even when the kind passed. For example, with
    // feature 0, kind 2 and index 24, the call fails here.
    if (*index >= 22 && feature < kLevelV3) {
        return level.fail(vob_write::require_feature_level_named(vobh, kLevelV3, kV3Create), __LINE__);
    }
    return level.end();
}

// Reads the VOB's creation time from an event recorded on the VOB object, which is well-known
// object 1. The event info is released only when free_event is 1.
extern "C" tbs_status_t hlink_get_vob_create_time(struct timeval *when, vob_vob_h_t vobh, int free_event) {
    constexpr const char *routine = "hlink_get_vob_create_time";
    vob_read::trace_called(kModule, routine);
    if (when == nullptr || vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    tbs_dbid_t vob_object = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, kWkVobObject, &vob_object); status != TBS_ST_OK) {
        return status;
    }
    vob_event_info_t info{};
    if (const tbs_status_t status = obj_find_event(vobh, vob_object, 1, STG_AREA_HEAP, nullptr, &info);
        status != TBS_ST_OK) {
        return status;
    }
    *when = info.time;
    if (free_event == 1) event_info_free(vobh, &info);
    return TBS_ST_OK;
}

// Accepts mtypes 1 to 44 except 4, 10, 19, 21, 22, 23 and 26. For example, 10 gives false and 11
// gives true.
bool hlink_internal::may_be_end(vob_mtype_t mtype) {
    if (mtype < 1 || mtype > 44) return false;
    return mtype != 4 && mtype != 10 && mtype != 19 && mtype != 21 && mtype != 22 && mtype != 23 && mtype != 26;
}
